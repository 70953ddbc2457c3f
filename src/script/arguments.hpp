// The ArgumentTable: the evaluated arguments of the executing instruction, addressed by
// parameter index, and EvaluateArguments, which fills it and checks numeric ranges.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "script/evaluator.hpp"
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
    // The value form the game's ktbin\ktc.kbn gives the parameter; it, not the command, decides
    // what the pass below did with the record.
    uint8_t form = kFormNone;
    // True when the pass ran the record's code: forms 0 and 1 with a kind that has that
    // evaluator, and never a parameter that its command evaluates itself in declaration mode.
    // Only then do `variable` ... `named` describe the record.
    bool evaluated = false;
    // The record's expression length and offset as written (a jump target in the length
    // field of the control-flow commands' extra records).
    uint32_t length = 0;
    uint32_t offset = 0;
    // Form 0: the numeric evaluator's result for the record's kind, in both forms.
    int64_t value = 0;
    double real = 0.0;
    // kTextCapacity bytes, allocated on first use and kept. Form 1 leaves the pass's text here;
    // ArgumentText(machine, ...) puts the text of another kind or form here, so the buffer is a
    // cache of "the record's text with evaluator kind `textKind`" (-1: none).
    mutable std::unique_ptr<char[]> text;
    mutable int textLength = 0;
    mutable int16_t textKind = -1;
    // The record's expression code and its length, kept inside the expression section, for
    // every form: a command evaluates it itself whenever the pass did not.
    const uint8_t* code = nullptr;
    uint32_t codeLength = 0;
    // The same code decoded when its script was loaded, or not valid.
    DecodedCode decoded;
    // The last variable the expression referred to, copied after the pass's evaluation;
    // `named` is false when the code referred to none.
    int32_t variable = 0;
    int64_t element = 0;
    uint8_t reference = 0;
    uint8_t sigil = 0;
    bool named = false;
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
// The text the slot holds now: the pass's text for form 1 (empty for other forms) or the last
// text an accessor below put there.
inline std::string_view ArgumentText(const ArgumentSlot& slot)
{
    return slot.text ? std::string_view(slot.text.get(), static_cast<size_t>(slot.textLength))
                     : std::string_view();
}

// ---- What a command asks of its arguments, whatever their value form -------------------------
//
// A game's ktbin\ktc.kbn, not our catalogue, decides each parameter's value form, so a command
// never reads `value`, `text`, `code` or `variable` of a slot on the strength of the form it
// expects. It asks for what it needs: the pass's result is reused when the pass computed it
// the same way, and otherwise the record's code is evaluated here. For the forms our own
// catalogue gives, every accessor reuses the pass's result or evaluates what the command
// evaluated before, so nothing is evaluated twice.
//
// The accessors that evaluate leave machine.evaluator.status as the evaluation left it
// (kReported after a reported error); a reused result sets it to kOk.

// The variable element a parameter names (a destination, a source, an array).
struct VariableElement {
    // False when the code refers to no variable at all: the command then stores nothing.
    bool named = false;
    int32_t number = 0;
    int64_t element = 0;
    // 1 when the code was a reference to a whole variable for writing (operator "v"), which
    // tells a whole array from its element 0.
    uint8_t reference = 0;
    uint8_t sigil = 0;
};

// The reference the pass copied when it evaluated the record; otherwise the record's code is
// evaluated with the numeric evaluator mode of its kind (integer arithmetic when the kind has
// none) and the evaluator's last reference taken. Returns 0, or -1 when that evaluation failed.
int ArgumentVariable(Machine& machine, const ArgumentSlot& slot, VariableElement& variable);

// The same in declaration mode, for the dimension commands: the index expressions of the
// element are collected as dimension sizes (machine.evaluator.declaredCount and declaredSizes)
// instead of being checked and read. Always evaluates; such a parameter is never evaluated by
// the pass (EvaluateArguments with the parameter among its raw parameters).
int DeclaredVariable(Machine& machine, const ArgumentSlot& slot, VariableElement& variable);

// The parameter's value from the numeric evaluator of `kind` (EvaluateNumber): the pass's
// value for form 0 when `kind` is the record's kind, else the record's code evaluated now.
NumberResult ArgumentNumber(Machine& machine, const ArgumentSlot& slot, int kind);
// The value as the pass computes a form-0 parameter: with the record's own kind.
inline int64_t ArgumentInteger(Machine& machine, const ArgumentSlot& slot)
{
    return ArgumentNumber(machine, slot, slot.evaluatorKind).integer;
}
// The value in real arithmetic whatever the record's kind (the numeric evaluator of kind 7).
inline double ArgumentReal(Machine& machine, const ArgumentSlot& slot)
{
    return ArgumentNumber(machine, slot, 7).real;
}

// The parameter's text from the text evaluator of `kind` (EvaluateText): the text the slot
// holds when it was computed with that kind, else the record's code evaluated now into the
// slot's buffer. The view stays valid until the next argument pass or the next text
// evaluation of this slot. A kind without a text evaluator gives the empty text.
std::string_view ArgumentText(Machine& machine, const ArgumentSlot& slot, int kind);
// The record's own text kind, or kind 3 (integer arithmetic) when its kind has no text
// evaluator: how the value of an assignment or a declaration is read as a text.
inline int OwnTextKind(const ArgumentSlot& slot)
{
    return TextMode(slot.evaluatorKind) != kModeNone ? slot.evaluatorKind : 3;
}

// Evaluates `count` argument records (12 bytes each) against a command's parameter
// definitions: numbers, texts or the code pointer by the parameter's value form, then the
// range check of its check kind. The call variant evaluates every text-form parameter with
// text kind 3. Returns 0, or -1 after a reported error (a failed check, or an evaluation
// that reported).
// `raw` names the parameters that the command reads from the record itself, whatever form the
// game's definitions give them: a variable it evaluates in declaration mode (evaluating an index
// that the command is about to grow would report a valid statement), or a jump target that the
// compiler keeps in the record's length field (there is no code to evaluate). The pass keeps
// their code and length and evaluates nothing.
using RawParameters = uint64_t; // bit k: parameter index k (the raw parameters are below 64)
constexpr RawParameters RawParameter(int parameter)
{
    return parameter >= 0 && parameter < 64 ? RawParameters { 1 } << parameter : 0;
}
int EvaluateArgumentRecords(Machine& machine, const CommandDefinition& definition, const uint8_t* records,
    int count, const uint8_t* expressions, uint32_t expressionLength, bool callVariant,
    RawParameters raw = 0);

// The same for the executing instruction of the current script, with the definitions of
// command slot `slot`.
int EvaluateArguments(Machine& machine, int slot, RawParameters raw = 0);
int EvaluateCallArguments(Machine& machine, int slot);

// The range check of one check kind (1-27) on a value; 0 when it passes, else reports the
// error with the command and parameter names and returns -1. Kind 0 and unknown kinds pass.
int CheckArgumentRange(Machine& machine, int checkKind, int64_t value, std::string_view commandName,
    std::string_view parameterName);
// The same with the names taken from a command's definition, and only when a check fails.
int CheckArgumentRange(
    Machine& machine, int checkKind, int64_t value, const CommandDefinition& definition, int parameter);

} // namespace kesto::script
