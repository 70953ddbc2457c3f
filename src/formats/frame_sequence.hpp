// Frame sequence files: many JPEG frames in one file, each with an optional grey JPEG that
// carries its alpha. Both parts of every frame are stored scrambled with a 16-byte pattern,
// indexed by the byte's position within its own part. The engine reads these files and ktpack
// writes them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kesto::formats {

// Shared with every writer of these files (docs/formats.md lists it).
inline constexpr std::array<uint8_t, 16> kFrameSequencePattern
    = { 0x4B, 0x65, 0x73, 0x74, 0x6F, 0x2D, 0x46, 0x53, 0x9A, 0x3C, 0xE1, 0x57, 0x0D, 0xB2, 0x68, 0xF4 };

constexpr uint32_t kFrameSequenceHeaderSize = 32;
// Only the three tables' own size is bounded by the file; this keeps a hostile count from
// asking for tables larger than any real sequence.
constexpr uint32_t kFrameSequenceMaxFrames = 1u << 24;

struct FrameSequenceHeader {
    uint32_t frameCount = 0;
    uint32_t alphaFlag = 0; // 1: every frame has an alpha part
    std::array<int32_t, 3> values {}; // passed to scripts as they are
};

struct FrameSequenceFrame {
    uint32_t offset = 0;
    uint32_t colourLength = 0;
    uint32_t alphaLength = 0;
};

// Exclusive-or with the pattern from position 0 of the part; its own inverse.
void ScrambleFramePart(std::span<uint8_t> part);

// Reads the header and tables and unscrambles both parts of every frame in place. False when
// the header or the tables run past the file or the count is absurd. A frame whose parts run
// past the file keeps lengths of 0 for them, so it decodes to nothing.
bool OpenFrameSequence(
    std::vector<uint8_t>& file, FrameSequenceHeader& header, std::vector<FrameSequenceFrame>& frames);

struct FrameSequenceSource {
    std::vector<uint8_t> colour; // a JPEG stream
    std::vector<uint8_t> alpha; // a grey JPEG stream, or empty
};

// A whole file from the frames: the alpha flag is 1 when every frame has an alpha part.
std::vector<uint8_t> BuildFrameSequence(
    const std::vector<FrameSequenceSource>& frames, const std::array<int32_t, 3>& values);

} // namespace kesto::formats
