/*
 * Passes the engine's game folder and dialog backend to the compiler link, moves the compiled
 * files it returns into the resource store, and records the data root on success.
 */
#include "host/compiler_link.hpp"

#include <utility>

#include "devtools/compiler_link.hpp"
#include "host/engine_tables.hpp"

namespace kesto::host {

int LinkCompiler(engine::Engine& engine)
{
    devtools::CompilerLinkRequest request;
    request.gameFolderHost = engine.paths.moduleFolderHost;
    request.gameFolder = engine.paths.moduleFolder;
    request.dialogs = &engine.backend;
    // The tables are built while the compiler runs; InitEngineTables returns at once on a later
    // call, so the start-up call after this does nothing more.
    request.whileCompiling = [&engine] { InitEngineTables(engine.tables, engine.backend.NowMs()); };
    devtools::CompilerLinkResult result;
    const int status = devtools::CompilerLink(request, result);
    // The compiled files are kept even when the link fails.
    for (auto& file : result.files) {
        engine.resources.compilerMemoryFiles.push_back(std::move(file));
    }
    if (status == 0) {
        engine.paths.dataRootFolder = result.dataRootFolder;
        if (!result.dataRootHost.empty()) {
            engine.resources.gameFolder = result.dataRootHost;
        }
    }
    return status;
}

} // namespace kesto::host
