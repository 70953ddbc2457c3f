// The script key: compiled scripts store each section XOR the four key bytes. The compiler
// derives the same key from the same text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kesto::formats {

// The six-character text from which the script key is derived.
inline constexpr char kScriptKeyText[] = "KtSeed";

// CRC-32 of kScriptKeyText, most significant byte first.
std::array<uint8_t, 4> DeriveScriptKey();

// The key, derived once.
const std::array<uint8_t, 4>& ScriptKey();

// XORs bytes with the key, key[k mod 4] for byte k counted from the start of the section.
void ScrambleSection(uint8_t* bytes, size_t length, const std::array<uint8_t, 4>& key);

} // namespace kesto::formats
