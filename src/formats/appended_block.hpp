// The data block appended to an executable so that a game ships as one file: at offset R
// (kept in the executable's resource section or trailer, exe_trailer.hpp) the magic "KTER", the pack offset P
// from R, the screen-saver flag word, and at R + P one complete pack; the new trailer follows.
#pragma once

#include <cstdint>
#include <string>

namespace kesto::formats {

constexpr uint32_t kAppendedPackOffset = 12; // P as the bundler writes it: right after the three words

struct AppendedBlock {
    uint32_t blockOffset = 0; // R from the resource section or the trailer; 0 when neither is there
    uint32_t packOffset = 0; // P, read when the magic is present
    uint32_t screenSaverFlag = 0; // non-zero: the game runs as a screen saver
    uint32_t executableSize = 0;
    bool hasMagic = false; // the four bytes at R are "KTER"
    // R is neither 0 nor 4, the size is not 0 and differs from R, and the magic is there.
    bool appendedMode = false;
};

// Reads the trailer and the block of an executable the way start-up does. False when the file
// cannot be read; a file without trailer or block gives true with appendedMode false.
bool ReadAppendedBlock(const std::string& executableHostPath, AppendedBlock& block);

// Writes OUT = the engine's bytes as they are, the block (magic, P, flag), the pack, and a
// trailer holding R = the engine's length; R also goes into the copy's resource section. Refuses an engine
// that already carries a game and a pack file without the pack magic. False with an English explanation in
// `error`.
bool BundleGame(const std::string& engineHostPath, const std::string& packHostPath,
    const std::string& outHostPath, bool screenSaver, std::string& error);

} // namespace kesto::formats
