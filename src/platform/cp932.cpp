/*
 * Handles cp932 byte strings in which a lead byte makes the following byte part of the same
 * character. Every scanning helper therefore skips that trail byte, so a trail equal to '\\', '/'
 * or an ASCII letter is never changed or matched. Conversion to UTF-8 reads the included
 * double-byte table, indexed by LeadIndex and trail - 0x40. Conversion back does a binary search
 * of the reverse table, which must be sorted by Unicode value. Half-width katakana in both
 * directions are a fixed offset, not a table lookup.
 */
#include "platform/cp932.hpp"

#include <algorithm>
#include <array>

namespace kesto::platform {
namespace {

#include "platform/cp932_table.inc"
#include "platform/cp932_reverse.inc"

int LeadIndex(uint8_t lead)
{
    // Packs the two lead ranges into consecutive rows: 0x81-0x9F become 0-30 and 0xE0-0xFC become
    // 31-59, so 0xE0 gives 31.
    return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
}

void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[pos]; malformed input yields U+FFFD and one byte.
uint32_t NextCodePoint(std::string_view text, size_t& pos)
{
    const auto b0 = static_cast<uint8_t>(text[pos]);
    // Length comes from the lead byte's high bits, with 0 for a stray continuation byte or an
    // invalid lead.
    int length = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    // Masks off the length marker: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4. For example, E3 81
    // 82 gives 3, then 0xC1, then 0x3042.
    uint32_t cp = length == 1 ? b0 : b0 & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto b = static_cast<uint8_t>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the bad continuation byte is read again as the
            // start of the next sequence.
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += length;
    return cp;
}

} // namespace

void FoldFileName(std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (IsLeadByte(byte)) {
            ++i;
        } else if (byte >= 'A' && byte <= 'Z') {
            text[i] = static_cast<char>(byte + 32);
        }
    }
}

void FoldFileName(char* text)
{
    for (; *text; ++text) {
        const auto byte = static_cast<uint8_t>(*text);
        if (IsLeadByte(byte)) {
            // A lead byte just before the terminator stops the loop rather than stepping past the
            // null.
            if (!*++text) {
                break;
            }
        } else if (byte >= 'A' && byte <= 'Z') {
            *text = static_cast<char>(byte + 32);
        }
    }
}

void SlashesToBackslashes(std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsLeadByte(static_cast<uint8_t>(text[i]))) {
            ++i;
        } else if (text[i] == '/') {
            text[i] = '\\';
        }
    }
}

size_t FileNameStart(std::string_view text)
{
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsLeadByte(static_cast<uint8_t>(text[i]))) {
            ++i;
        } else if (text[i] == '\\' || text[i] == '/') {
            start = i + 1;
        }
    }
    return start;
}

bool EndsWithSeparator(std::string_view text)
{
    bool last = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsLeadByte(static_cast<uint8_t>(text[i]))) {
            ++i;
            last = false;
        } else {
            last = text[i] == '\\';
        }
    }
    return last;
}

bool EqualsFolded(std::string_view a, std::string_view b)
{
    // Folding never changes the length, so differing sizes can be rejected before copying.
    if (a.size() != b.size()) {
        return false;
    }
    std::string fa(a), fb(b);
    FoldFileName(fa);
    FoldFileName(fb);
    return fa == fb;
}

std::string Cp932ToUtf8(std::string_view cp932)
{
    std::string out;
    out.reserve(cp932.size() * 3 / 2);
    for (size_t i = 0; i < cp932.size(); ++i) {
        const auto byte = static_cast<uint8_t>(cp932[i]);
        if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else if (byte >= 0xA1 && byte <= 0xDF) {
            // Half-width katakana are a linear run. For example, 0xB1 gives U+FF71.
            AppendUtf8(out, 0xFF61 + (byte - 0xA1));
        } else if (IsLeadByte(byte) && i + 1 < cp932.size()) {
            const auto trail = static_cast<uint8_t>(cp932[i + 1]);
            uint16_t cp = 0;
            if (trail >= 0x40 && trail <= 0xFC) {
                cp = kCp932DoubleByte[LeadIndex(byte)][trail - 0x40];
            }
            // A table value of 0 marks an unmapped pair.
            if (cp != 0) {
                AppendUtf8(out, cp);
                ++i;
            } else {
                out += '?';
                // A trail byte that is plain ASCII stands for itself.
                if (trail >= 0x40) {
                    ++i;
                }
            }
        } else {
            out += '?';
        }
    }
    return out;
}

std::string Utf8ToCp932(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const uint32_t cp = NextCodePoint(utf8, pos);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp >= 0xFF61 && cp <= 0xFF9F) {
            out += static_cast<char>(0xA1 + (cp - 0xFF61));
        } else {
            const auto* end = std::end(kCp932Reverse);
            // lower_bound requires kCp932Reverse to be ascending in its first column. The second
            // column holds the cp932 pair, high byte first.
            const auto* it = std::lower_bound(std::begin(kCp932Reverse), end, cp,
                [](const unsigned short(&pair)[2], uint32_t value) { return pair[0] < value; });
            if (it != end && (*it)[0] == cp) {
                out += static_cast<char>((*it)[1] >> 8);
                out += static_cast<char>((*it)[1] & 0xFF);
            } else {
                out += '?';
            }
        }
    }
    return out;
}

} // namespace kesto::platform
