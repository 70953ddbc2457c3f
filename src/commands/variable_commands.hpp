// The variable commands: applying the declarations of ktbin\ktv.kbn, assignment with its
// operators, the three dimension commands, the variable tool and the variable query.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "script/machine.hpp"

namespace kesto::engine {
struct Engine;
}

namespace kesto::commands {

// The value every element of a variable starts with; only the field of its type is read.
struct InitialValue {
    int64_t integer = 0;
    double real = 0.0;
    std::string_view text;
};

// Shapes a variable (ShapeVariable: type, sizes and the element limits) and gives every
// element the initial value. Returns 0, or -1 after a report (the variable then keeps its
// old shape, or its elements are partly set when memory ran out while copying texts).
int InitVariable(script::Machine& machine, int number, uint8_t type, std::span<const uint32_t> dimensions,
    const InitialValue& value);

// The declaration applier the loader calls for the global declarations at start-up and for a
// script's own declarations each time the script loads. A declaration of a type other than
// integer, real or text leaves the variable undeclared. Returns 0, or -1 after a report.
int ApplyDeclaration(script::Machine& machine, const script::VariableDeclaration& declaration);

// Command handlers.
int Assign(engine::Engine& engine);
int DimensionInteger(engine::Engine& engine);
int DimensionReal(engine::Engine& engine);
int DimensionText(engine::Engine& engine);
int VariableTool(engine::Engine& engine);
int VariableInfo(engine::Engine& engine);

// Offers the handlers above to the command table and installs ApplyDeclaration.
void RegisterVariableCommands(script::ScriptSystem& scripts);

} // namespace kesto::commands
