/*
 * Measures and converts cp932 text one character at a time. CharacterLength decides at each
 * position whether a lead byte starts a two-byte character. The counting, locating, width and case
 * walkers all step with it, so a trail byte is never taken for a character of its own. Full-width
 * conversion looks up one-byte characters in two constant tables. Half-width conversion uses a
 * reverse table built from those same tables at compile time, so the two directions always agree.
 * Case changes step over two-byte characters, except that full-width Latin letters have their
 * trail bytes moved between the upper-case and lower-case ranges.
 */
#include "base/cp932_text.hpp"

#include <array>
#include <cstdint>

#include "platform/cp932.hpp"

namespace kesto::base {
namespace {

// Bytes of the character that starts at `i`: 2 for a lead byte followed by another byte.
size_t CharacterLength(std::string_view text, size_t i)
{
    // A lead byte that is the last byte counts as one byte, so no walk reads past the end: for the
    // one-byte text "\x82" at i = 0, 0 + 1 < 1 fails and the length is 1.
    return platform::IsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// Full-width forms of 0x20-0x7E. The quotes take the closing quotation marks, since the
// row of symbols has no straight ones.
constexpr std::array<uint16_t, 0x5F> kFullWidthAscii = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166, // space ! " # $ % & '
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E, // ( ) * + , - . /
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256, // 0-7
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, // 8 9 : ; < = > ?
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266, // @ A-G
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E, // H-O
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276, // P-W
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151, // X Y Z [ yen ] ^ _
    0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287, // ` a-g
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F, // h-o
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297, // p-w
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8150, // x y z { | } overline
};

// Full-width forms of the half-width katakana and punctuation 0xA1-0xDF.
constexpr std::array<uint16_t, 0x3F> kFullWidthKana = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, // 。「」、・ヲァィ
    0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362, 0x815B, // ゥェォャュョッー
    0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E, // アイウエオカキク
    0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, // ケコサシスセソタ
    0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C, // チツテトナニヌネ
    0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E, // ノハヒフヘホマミ
    0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389, 0x838A, // ムメモヤユヨラリ
    0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B, // ルレロワン゛゜
};

// Returns 0 for bytes with no full-width form (0x00-0x1F, 0x7F-0xA0 and 0xE0 upwards); ToFullWidth
// takes 0 to mean the byte is copied unchanged.
uint16_t FullWidthOf(uint8_t byte)
{
    if (byte >= 0x20 && byte <= 0x7E) {
        // The index is the byte's distance from the space: 'A' (0x41) gives 0x21 = 33, the second
        // entry of the fifth row, 0x8260.
        return kFullWidthAscii[byte - 0x20u];
    }
    if (byte >= 0xA1 && byte <= 0xDF) {
        return kFullWidthKana[byte - 0xA1u];
    }
    return 0;
}

// Every full-width form lies in 0x8140-0x8396; the reverse table maps a code there to its
// one-byte character, 0 where there is none.
constexpr uint16_t kReverseFirst = 0x8140;
// The reverse table spans 0x8396 - 0x8140 + 1 = 599 entries, each indexed by code - kReverseFirst.
constexpr uint16_t kReverseLast = 0x8396;

// Evaluated at compile time because kHalfWidth is constexpr. Zero can mark "no one-byte form"
// because every byte written here is 0x20 or above.
constexpr std::array<uint8_t, kReverseLast - kReverseFirst + 1> BuildHalfWidthTable()
{
    std::array<uint8_t, kReverseLast - kReverseFirst + 1> table {};
    for (size_t i = 0; i < kFullWidthAscii.size(); ++i) {
        // For 'A': i = 33, so table[0x8260 - 0x8140] = table[0x120] = 0x41.
        table[kFullWidthAscii[i] - kReverseFirst] = static_cast<uint8_t>(0x20 + i);
    }
    for (size_t i = 0; i < kFullWidthKana.size(); ++i) {
        table[kFullWidthKana[i] - kReverseFirst] = static_cast<uint8_t>(0xA1 + i);
    }
    return table;
}

constexpr auto kHalfWidth = BuildHalfWidthTable();

// Two-byte characters are skipped whole; otherwise a trail byte such as 0x61 would be read as 'a'
// and changed, breaking the character.
void ChangeAscii(std::string& text, char from, char to)
{
    for (size_t i = 0; i < text.size();) {
        const size_t length = CharacterLength(text, i);
        if (length == 1 && text[i] >= from && text[i] <= static_cast<char>(from + 25)) {
            // Shifts within the 26-letter range: 'c' - 'a' + 'A' = 'C'.
            text[i] = static_cast<char>(text[i] - from + to);
        }
        i += length;
    }
}

// Both cases of the full-width Latin letters share the lead byte 0x82.
void ChangeMultibyte(std::string& text, char from, char to, uint8_t trailFrom, uint8_t trailTo)
{
    for (size_t i = 0; i < text.size();) {
        const size_t length = CharacterLength(text, i);
        if (length == 1) {
            if (text[i] >= from && text[i] <= static_cast<char>(from + 25)) {
                text[i] = static_cast<char>(text[i] - from + to);
            }
        } else {
            const auto trail = static_cast<uint8_t>(text[i + 1]);
            // Only lead byte 0x82 with a trail byte in the 26-letter source range changes.
            // Upper-casing full-width 'b' (0x8282): 0x82 - 0x81 + 0x60 = 0x61, giving 0x8261,
            // full-width 'B'.
            if (static_cast<uint8_t>(text[i]) == 0x82 && trail >= trailFrom && trail <= trailFrom + 25) {
                text[i + 1] = static_cast<char>(trail - trailFrom + trailTo);
            }
        }
        i += length;
    }
}

} // namespace

// For "A\x82\x60" the walk takes 1 byte and then 2 bytes, giving 2; an empty text gives 0.
size_t CharacterCount(std::string_view text)
{
    size_t count = 0;
    for (size_t i = 0; i < text.size(); i += CharacterLength(text, i)) {
        ++count;
    }
    return count;
}

// For "A\x82\x60", index 1 gives offset 1 and index 5 stops at the end, offset 3.
size_t CharacterOffset(std::string_view text, size_t index)
{
    size_t i = 0;
    for (; i < text.size() && index > 0; --index) {
        i += CharacterLength(text, i);
    }
    return i;
}

std::string ToFullWidth(std::string_view text)
{
    std::string out;
    // Each input byte yields at most two output bytes.
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size();) {
        const size_t length = CharacterLength(text, i);
        // Only one-byte characters are looked up; two-byte characters and a dangling lead byte are
        // copied as they are.
        const uint16_t full = length == 1 ? FullWidthOf(static_cast<uint8_t>(text[i])) : 0;
        if (full != 0) {
            // The lead byte goes first, as cp932 stores it: 0x8260 becomes 0x82, 0x60. This is the
            // reverse of the little-endian helpers.
            out += static_cast<char>(full >> 8);
            out += static_cast<char>(full & 0xFF);
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string ToHalfWidth(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = CharacterLength(text, i);
        uint8_t half = 0;
        // Only complete two-byte characters are looked up, so a dangling lead byte at the end is
        // copied.
        if (length == 2) {
            const auto code = static_cast<uint16_t>(
                static_cast<uint8_t>(text[i]) << 8 | static_cast<uint8_t>(text[i + 1]));
            if (code >= kReverseFirst && code <= kReverseLast) {
                // 0x8260 maps to 0x41 ('A'). Codes in range but absent from both tables read 0 and
                // are copied.
                half = kHalfWidth[code - kReverseFirst];
            }
        }
        if (half != 0) {
            out += static_cast<char>(half);
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

void UpperAscii(std::string& text)
{
    ChangeAscii(text, 'a', 'A');
}

void LowerAscii(std::string& text)
{
    platform::FoldFileName(text);
}

void UpperMultibyte(std::string& text)
{
    // Trail 0x81-0x9A (full-width a-z) moves to 0x60-0x79 (full-width A-Z).
    ChangeMultibyte(text, 'a', 'A', 0x81, 0x60);
}

void LowerMultibyte(std::string& text)
{
    // Trail 0x60-0x79 moves back to 0x81-0x9A: 0x8260 becomes 0x8281.
    ChangeMultibyte(text, 'A', 'a', 0x60, 0x81);
}

} // namespace kesto::base
