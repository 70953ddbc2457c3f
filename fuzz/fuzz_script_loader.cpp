// The loaders of the compiled files. The first byte picks the file: 0 command definitions,
// 1 variable header, 2 script list, 3 variable declarations, 4 labels (then looked up),
// anything else a compiled script, loaded through LoadScript (de-scrambling, the checks
// against the command definitions, label resolution with the evaluator in load mode). The
// rest is the file, fed with its exact length so a read past any field is caught.
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error_report.hpp"
#include "formats/command_catalogue.hpp"
#include "resources/file_access.hpp"
#include "script/command_table.hpp"
#include "script/machine.hpp"
#include "script/script_loader.hpp"

namespace {

using namespace kesto;

// The engine's own command definitions, from the catalogue.
void DefineCommands(script::ScriptSystem& scripts)
{
    for (const auto& command : formats::CommandCatalogue()) {
        auto& definition = scripts.commands[static_cast<size_t>(command.slot)];
        definition.name = command.name.c_str();
        for (const auto& parameter : command.parameters) {
            definition.parameterNames.push_back(parameter.name.c_str());
            definition.valueForms.push_back(parameter.form);
            definition.checkKinds.push_back(parameter.check);
        }
    }
    scripts.commandCount = script::kCommandSlots;
    script::BindCommandTable(scripts);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t kind = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    base::ReportState report;
    resources::ResourceStore resources;
    resources.report = &report;
    script::Machine machine(report, resources);
    auto& scripts = machine.scripts;
    std::string problem;
    switch (kind) {
    case 0:
        script::ParseCommandDefinitions(scripts, std::move(bytes), problem);
        break;
    case 1:
        script::ParseVariableHeader(scripts, bytes, problem);
        break;
    case 2:
        script::ParseScriptList(scripts, bytes, problem);
        break;
    case 3:
        scripts.highestVariable = 65535;
        script::ParseVariableDeclarations(scripts, std::move(bytes), problem);
        break;
    case 4:
        if (script::ParseLabels(scripts, bytes, problem) == 0) {
            for (const auto& label : scripts.labels) {
                script::FindLabel(scripts, label.name);
            }
            script::FindLabel(scripts, "SYSTEM_START");
        }
        break;
    default: {
        DefineCommands(scripts);
        scripts.scripts.resize(1);
        const uint32_t checksum = static_cast<uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>("SYSTEM_START"), 12));
        scripts.labels.push_back({ "SYSTEM_START", checksum, 0, 0, 0, 0 });
        scripts.labelBuckets.fill(0);
        resources.compilerMemoryFiles.push_back({ "ktbin\\ktt00000.kbn", std::move(bytes) });
        script::LoadScript(machine, 0);
        break;
    }
    }
    return 0;
}
