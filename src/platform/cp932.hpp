// cp932 (Shift-JIS) byte texts: the engine keeps every name and message in cp932; these
// helpers step over two-byte characters whole and convert at the operating-system boundary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kesto::platform {

// A byte 0x81-0x9F or 0xE0-0xFC starts a two-byte character.
constexpr bool IsLeadByte(uint8_t byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Lower-cases ASCII 'A'-'Z' and leaves the second byte of every two-byte character alone.
void FoldFileName(std::string& text);
void FoldFileName(char* text);

// Turns every '/' outside two-byte characters into '\'.
void SlashesToBackslashes(std::string& text);

// Position just after the last '\' or '/' that is not a trail byte (0 when there is none).
size_t FileNameStart(std::string_view text);

// True when the text ends in a '\' that is not the trail byte of a two-byte character.
bool EndsWithSeparator(std::string_view text);

// Case-insensitive (ASCII letters only) comparison of two cp932 texts.
bool EqualsFolded(std::string_view a, std::string_view b);

// Conversions. Unmappable input becomes '?' so that the result is always valid text.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);

} // namespace kesto::platform
