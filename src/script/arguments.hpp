// The ArgumentTable: the evaluated arguments of the executing instruction, addressed by
// parameter index, and EvaluateArguments, which fills it and checks numeric ranges.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "script/script_system.hpp"

namespace kesto::script {

struct Machine;

// Slots 1 ... A; the argument count is one byte.
constexpr int kArgumentSlots = 256;

struct ArgumentSlot {
    uint8_t parameterIndex = 0;
    uint8_t evaluatorKind = 0;
    // For numeric arguments written with an assignment operator: 0 set, 1 add, 2 subtract,
    // 3 multiply, 4 divide.
    uint8_t attribute = 0;
    // The record's expression length and offset as written (a jump target in the length
    // field of the control-flow commands' extra records).
    uint32_t length = 0;
    uint32_t offset = 0;
    int64_t value = 0;
    // kTextCapacity bytes, allocated on first use and kept.
    std::unique_ptr<char[]> text;
    int textLength = 0;
    // Unevaluated parameters: the expression code and its length, kept inside the expression
    // section.
    const uint8_t* code = nullptr;
    uint32_t codeLength = 0;
    // The last variable the expression referred to.
    int32_t variable = 0;
    int64_t element = 0;
    uint8_t reference = 0;
    uint8_t sigil = 0;
};

struct ArgumentTable {
    // The slot holding each parameter, 0 when it was not given.
    std::array<uint8_t, kMaxParameters> presence {};
    int argumentCount = 0;
    std::array<ArgumentSlot, kArgumentSlots> slots;
};

// The slot of parameter k, or null when the instruction did not give it.
inline const ArgumentSlot* FindArgument(const ArgumentTable& table, int parameter)
{
    if (parameter < 0 || parameter >= kMaxParameters || table.presence[parameter] == 0) {
        return nullptr;
    }
    return &table.slots[table.presence[parameter]];
}
inline bool HasArgument(const ArgumentTable& table, int parameter)
{
    return FindArgument(table, parameter) != nullptr;
}
inline std::string_view ArgumentText(const ArgumentSlot& slot)
{
    return slot.text ? std::string_view(slot.text.get(), static_cast<size_t>(slot.textLength))
                     : std::string_view();
}

// Evaluates `count` argument records (12 bytes each) against a command's parameter
// definitions: numbers, texts or the code pointer by the parameter's value form, then the
// range check of its check kind. The call variant evaluates every text-form parameter with
// text kind 3. Returns 0, or -1 after a reported error (a failed check, or an evaluation
// that reported).
int EvaluateArgumentRecords(Machine& machine, const CommandDefinition& definition, const uint8_t* records,
    int count, const uint8_t* expressions, uint32_t expressionLength, bool callVariant);

// The same for the executing instruction of the current script, with the definitions of
// command slot `slot`.
int EvaluateArguments(Machine& machine, int slot);
int EvaluateCallArguments(Machine& machine, int slot);

// The range check of one check kind (1-27) on a value; 0 when it passes, else reports the
// error with the command and parameter names and returns -1. Kind 0 and unknown kinds pass.
int CheckArgumentRange(Machine& machine, int checkKind, int64_t value, std::string_view commandName,
    std::string_view parameterName);

} // namespace kesto::script
