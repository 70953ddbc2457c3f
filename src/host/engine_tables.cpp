#include "host/engine_tables.hpp"

namespace kesto::host {

void InitEngineTables(engine::EngineTables& tables, uint32_t now)
{
    if (tables.built) {
        return;
    }
    tables.built = true;
    tables.versionText = "revotsek";
    tables.random.seed(now);
    tables.pathCharacters.fill(false);
    tables.pathCharacters['.'] = tables.pathCharacters['/'] = tables.pathCharacters[':'] = true;

    tables.blendA.resize(257 * 512);
    tables.blendB.resize(257 * 512);
    for (int i = 0; i <= 256; ++i) {
        for (int j = 0; j < 512; ++j) {
            const int v = i * (j - 255);
            // C++ division truncates toward zero, as the tables require.
            tables.blendA[i * 512 + j] = static_cast<int16_t>(v / 256);
            tables.blendB[i * 512 + j] = static_cast<int16_t>(v / 255);
        }
    }
    tables.blendC.resize(256 * 256);
    for (int j = 0; j < 256; ++j) {
        for (int k = 0; k < 256; ++k) {
            tables.blendC[j * 256 + k] = static_cast<uint8_t>((j * k) / 255);
        }
    }
    // The pixel-kernel families, the evaluator's operator tables and the compiler link and
    // font list are registered by their subsystems as those are built.
    tables.scriptKey = DeriveScriptKey();
}

} // namespace kesto::host
