// The engine's own tables, built once at start-up: the random generators, the path
// characters, the blend tables of the pixel kernels, the script key.
#pragma once

#include <array>
#include <cstdint>

#include "host/engine.hpp"

namespace kesto::host {

// The six-character text from which the script key is derived; the compiler uses the same.
inline constexpr char kScriptKeyText[] = "KtSeed";

// CRC-32 of kScriptKeyText, most significant byte first.
std::array<uint8_t, 4> DeriveScriptKey();

// Builds the tables on the first call only. `now` seeds the engine's MT19937.
void InitEngineTables(EngineTables& tables, uint32_t now);

// Blend table entries: A[i][j] = i*(j-255)/256, B[i][j] = i*(j-255)/255 (truncated toward
// zero), C[j][k] = j*k/255.
inline int16_t BlendA(const EngineTables& tables, int i, int j) { return tables.blendA[i * 512 + j]; }
inline int16_t BlendB(const EngineTables& tables, int i, int j) { return tables.blendB[i * 512 + j]; }
inline uint8_t BlendC(const EngineTables& tables, int j, int k) { return tables.blendC[j * 256 + k]; }

} // namespace kesto::host
