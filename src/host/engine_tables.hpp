// The engine's own tables, built once at start-up: the random generator, the path
// characters, the blend tables of the pixel kernels, the script key.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine.hpp"
#include "formats/script_key.hpp"

namespace kesto::host {

// The script key lives with the compiled-script code; the engine tables keep a copy.
using formats::DeriveScriptKey;
using formats::kScriptKeyText;

// Builds the tables on the first call only. `now` seeds the engine's MT19937.
void InitEngineTables(engine::EngineTables& tables, uint32_t now);

// Blend table entries: A[i][j] = i*(j-255)/256, B[i][j] = i*(j-255)/255 (truncated toward
// zero), C[j][k] = j*k/255.
inline int16_t BlendA(const engine::EngineTables& tables, int i, int j)
{
    return tables.blendA[i * 512 + j];
}
inline int16_t BlendB(const engine::EngineTables& tables, int i, int j)
{
    return tables.blendB[i * 512 + j];
}
inline uint8_t BlendC(const engine::EngineTables& tables, int j, int k)
{
    return tables.blendC[j * 256 + k];
}

} // namespace kesto::host
