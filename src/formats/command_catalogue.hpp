// The command catalogue: for every command slot 0-99 the handler, the name authors write,
// and the parameters in order (name, value form, check kind) at the parameter indexes the
// handlers read. It is the one source for ktbin\ktc.kbn, the compiler, the tests and
// docs/commands.md.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kesto::formats {

constexpr int kCommandSlots = 100;

enum class SlotRole : uint8_t {
    Command, // a handler of its own
    EvaluateOnly, // evaluates and checks its arguments, nothing else
    NoOperation, // returns at once, arguments not evaluated
    Unassigned, // reports that the slot has no command
};

struct CatalogueParameter {
    std::string name;
    uint8_t form = 0; // ValueForm: 0 number, 1 text, 2 unevaluated, 3 not evaluated
    uint8_t check = 0; // check kind 0-27
    // Not read by the command: a place kept so that later parameters keep their index.
    bool unused = false;
};

struct CatalogueCommand {
    int slot = 0;
    std::string handler;
    std::string name;
    SlotRole role = formats::SlotRole::Unassigned;
    std::vector<CatalogueParameter> parameters; // index = parameter index
    // Choices the catalogue makes where the command's description leaves the list open.
    std::string note;
};

const std::array<CatalogueCommand, kCommandSlots>& CommandCatalogue();

// Index of a parameter of a slot by name, or -1.
int FindCatalogueParameter(int slot, std::string_view name);

// Slot of a command by its author-facing name (ASCII case ignored), or -1.
int FindCatalogueCommand(std::string_view name);

// docs/commands.md as generated from the catalogue.
std::string RenderCommandReference();

// Bounds of check kinds 3-22 (min, max); {0, 0} for other kinds.
struct CheckRange {
    int64_t minimum = 0;
    int64_t maximum = 0;
};
CheckRange CheckKindRange(int kind);

} // namespace kesto::formats
