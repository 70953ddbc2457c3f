// Small builders for the instructions that test scripts use most: assignments to variables,
// marks appended to a trace text, waits, task commands. Built on the script writer.
#pragma once

#include <cstdint>
#include <string_view>

#include "formats/command_numbers.hpp"
#include "formats/script_writer.hpp"

namespace kesto::test {

namespace w = formats::writer;

constexpr uint8_t kAssignSlot = formats::slot::kAssign;
constexpr uint8_t kGotoSlot = formats::slot::kGoto;
constexpr uint8_t kTaskSetSlot = formats::slot::kTaskSet;
constexpr uint8_t kTaskEndSlot = formats::slot::kTaskEnd;
constexpr uint8_t kTaskInfoSlot = formats::slot::kTaskInfo;
constexpr uint8_t kWaitSlot = formats::slot::kWait;

// An argument record with expression code and an evaluator kind.
inline w::ArgumentSpec Code(uint8_t parameter, uint8_t kind, const w::Bytes& code, uint8_t attribute = 0)
{
    w::ArgumentSpec argument;
    argument.parameterIndex = parameter;
    argument.evaluatorKind = kind;
    argument.attribute = attribute;
    argument.code = code;
    return argument;
}

// A reference to a variable for writing ("v"), with an assignment operator.
inline w::ArgumentSpec Reference(uint8_t parameter, uint16_t variable, uint8_t attribute = 0)
{
    return Code(parameter, 1, w::Expression().Reference(variable), attribute);
}

// variable = value (operator 0), += (1), -= (2), *= (3), /= (4).
inline w::InstructionSpec Set(uint16_t variable, int64_t value, uint8_t op = 0)
{
    return { kAssignSlot, { Reference(0, variable, op), w::NumberArgument(1, value) } };
}

// Appends a text to a text variable.
inline w::InstructionSpec Mark(uint16_t trace, std::string_view text)
{
    return { kAssignSlot, { Reference(0, trace, 1), w::TextArgument(1, text) } };
}

inline w::InstructionSpec WaitFrames(int64_t frames = 1000000)
{
    return { kWaitSlot, { w::NumberArgument(0, frames) } };
}

inline w::InstructionSpec WaitMilliseconds(int64_t milliseconds)
{
    return { kWaitSlot, { w::NumberArgument(1, milliseconds) } };
}

inline w::InstructionSpec GotoLabel(std::string_view label)
{
    return { kGotoSlot, { w::TextArgument(0, label) } };
}

// TaskSet with a path, an order key (with its operator) and a start label.
inline w::InstructionSpec StartTask(
    std::string_view path, int64_t order, std::string_view label, uint8_t op = 0)
{
    return { kTaskSetSlot,
        { w::TextArgument(0, path), w::NumberArgument(3, order, op), w::TextArgument(34, label) } };
}

} // namespace kesto::test
