// The trailer at the end of the engine executable that tells where a data block appended to
// the executable starts. A plain engine build carries its own size there; a bundled game
// carries the size of the engine part, so the two differ and the block is found.
//
// Layout (the last 16 bytes of the file): the 8 bytes "KT_RES\0\xC9" (0xC9 = 201), the 32-bit
// little-endian block offset, 4 zero bytes.
#pragma once

#include <cstdint>
#include <string>

namespace kesto::formats {

constexpr int kTrailerSize = 16;

// False when the file cannot be read or carries no trailer (offset is then 0).
bool ReadExecutableTrailer(const std::string& hostPath, uint32_t& offset);
// Appends a trailer holding `offset` to the file.
bool AppendExecutableTrailer(const std::string& hostPath, uint32_t offset);
// Makes sure a plain build carries its own size: appends a trailer holding the file's size
// after the append, unless the file already ends with exactly that trailer.
bool StampExecutableSize(const std::string& hostPath);

} // namespace kesto::resources
