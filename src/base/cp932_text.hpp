// Character-wise operations on cp932 texts for the variable tool: counting and locating
// characters (a two-byte character is one character), full-width and half-width forms, and
// the upper- and lower-case rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kesto::base {

// The number of characters; a lead byte at the very end, without its second byte, counts as
// one character.
size_t CharacterCount(std::string_view text);

// The byte offset at which character `index` (from 0) starts; text.size() when the text has
// no such character.
size_t CharacterOffset(std::string_view text, size_t index);

// One-byte characters that have a two-byte form take it: printable ASCII (0x5C and 0x7E as
// the yen sign and the overline that cp932 fonts show for them) and the half-width katakana
// and punctuation 0xA1-0xDF. Everything else is copied.
std::string ToFullWidth(std::string_view text);
// The reverse: each two-byte character that is the full-width form of a one-byte character
// becomes that byte. Voiced kana have no one-byte form of their own and stay as they are.
std::string ToHalfWidth(std::string_view text);

// ASCII letters only; two-byte characters are stepped over whole.
void UpperAscii(std::string& text);
void LowerAscii(std::string& text);
// The multibyte rules: ASCII letters and the full-width Latin letters (0x8260-0x8279
// upper case, 0x8281-0x829A lower case) change case; other characters are kept.
void UpperMultibyte(std::string& text);
void LowerMultibyte(std::string& text);

} // namespace kesto::base
