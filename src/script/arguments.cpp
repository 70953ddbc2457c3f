#include "script/arguments.hpp"
#include "base/error_codes.hpp"

#include <algorithm>
#include <new>

#include "base/error_report.hpp"
#include "script/evaluator.hpp"
#include "script/machine.hpp"

namespace kesto::script {
namespace {

struct Bounds {
    uint32_t min;
    uint32_t max;
};

// Check kinds 3 ... 22 compare the low 32 bits, unsigned, with these bounds.
constexpr std::array<Bounds, 20> kCheckBounds = { {
    { 0, 1 },
    { 0, 2 },
    { 0, 3 },
    { 1, 3 },
    { 0, 4 },
    { 1, 8 },
    { 0, 15 },
    { 0, 18 },
    { 0, 256 },
    { 1, 256 },
    { 0, 512 },
    { 0, 1024 },
    { 1, 1024 },
    { 128, 1024 },
    { 0, 2048 },
    { 1, 2048 },
    { 0, 8192 },
    { 1, 8192 },
    { 16, 8192 },
    { 128, 8192 },
} };

uint8_t DefinitionByte(const std::vector<uint8_t>& bytes, int parameter, uint8_t fallback)
{
    return static_cast<size_t>(parameter) < bytes.size() ? bytes[static_cast<size_t>(parameter)] : fallback;
}

void CopyReference(ArgumentSlot& slot, const VariableReference& reference)
{
    slot.variable = reference.number;
    slot.element = reference.element;
    slot.reference = reference.reference;
    slot.sigil = reference.sigil;
    slot.named = reference.named;
}

void TakeReference(VariableElement& variable, const VariableReference& reference)
{
    variable.named = reference.named;
    variable.number = reference.number;
    variable.element = reference.element;
    variable.reference = reference.reference;
    variable.sigil = reference.sigil;
}

// Runs a record's code for the variable it names alone. A kind without a numeric evaluator
// still names its variable: such code is run in integer arithmetic.
int EvaluateForReference(Machine& machine, const ArgumentSlot& slot)
{
    const EvaluationMode mode = NumericMode(slot.evaluatorKind);
    return Evaluate(machine, mode != kModeNone ? mode : kModeInteger, slot.code, slot.codeLength);
}

bool EnsureTextBuffer(Machine& machine, const ArgumentSlot& slot)
{
    if (!slot.text) {
        slot.text.reset(new (std::nothrow) char[kTextCapacity]);
        if (!slot.text) {
            base::ReportError(machine.report, base::kOutOfMemory, 1);
            return false;
        }
    }
    return true;
}

int EvaluateCurrent(Machine& machine, int slot, bool callVariant, RawParameters raw)
{
    const CommandDefinition empty;
    const CommandDefinition& definition = slot >= 0 && slot < formats::kCommandSlots
        ? machine.scripts.commands[static_cast<size_t>(slot)]
        : empty;
    const ExecutionState& execution = machine.scripts.execution;
    const LoadedScript* script = execution.script;
    const int32_t index = execution.instructionIndex;
    if (script == nullptr || index < 0 || index >= script->instructionCount
        || static_cast<size_t>(index) >= script->arguments.size()
        || static_cast<size_t>(index) >= script->argumentCounts.size()) {
        return EvaluateArgumentRecords(machine, definition, nullptr, 0, nullptr, 0, callVariant, raw);
    }
    return EvaluateArgumentRecords(machine, definition, script->arguments[static_cast<size_t>(index)],
        script->argumentCounts[static_cast<size_t>(index)], script->expressions, script->expressionLength,
        callVariant, raw);
}

} // namespace

int CheckArgumentRange(Machine& machine, int checkKind, int64_t value, std::string_view commandName,
    std::string_view parameterName)
{
    // The value goes into the message as two 32-bit halves, low half first, the order in
    // which a 64-bit argument fills two 32-bit placeholders.
    const auto low = static_cast<uint32_t>(value);
    const int lowHalf = static_cast<int32_t>(low);
    const int highHalf = static_cast<int32_t>(static_cast<uint64_t>(value) >> 32);
    auto fail = [&](base::ErrorCode code, std::initializer_list<base::ReportArg> bounds) {
        std::vector<base::ReportArg> args { base::ReportArg(commandName), base::ReportArg(parameterName),
            lowHalf, highHalf };
        args.insert(args.end(), bounds);
        base::ReportScriptError(machine.report, code, 1, std::span<const base::ReportArg>(args));
        return -1;
    };
    switch (checkKind) {
    case 1:
        return value >= 0 ? 0 : fail(base::kArgumentTooSmall, { 0 });
    case 2:
        return value >= 1 ? 0 : fail(base::kArgumentTooSmall, { 1 });
    case 23:
        return static_cast<uint32_t>(low + 1) <= 16777216u ? 0 : fail(base::kColourOrMinusOneOutOfRange, {});
    case 24:
        return low <= 16777215u ? 0 : fail(base::kColourOutOfRange, {});
    case 25:
    case 26: {
        const int size = checkKind == 25 ? machine.host->WindowWidth() : machine.host->WindowHeight();
        return low <= static_cast<uint32_t>(size - 1) ? 0 : fail(base::kArgumentOutOfRange, { 0, size - 1 });
    }
    case 27:
        if (value < 0) {
            return fail(base::kArgumentNegative, {});
        }
        return value > 3 ? fail(base::kArgumentTooLarge, { 3 }) : 0;
    default:
        if (checkKind >= 3 && checkKind <= 22) {
            const Bounds bounds = kCheckBounds[static_cast<size_t>(checkKind - 3)];
            if (low >= bounds.min && low <= bounds.max) {
                return 0;
            }
            return fail(
                base::kArgumentOutOfRange, { static_cast<int>(bounds.min), static_cast<int>(bounds.max) });
        }
        return 0;
    }
}

int EvaluateArgumentRecords(Machine& machine, const CommandDefinition& definition, const uint8_t* records,
    int count, const uint8_t* expressions, uint32_t expressionLength, bool callVariant, RawParameters raw)
{
    ArgumentTable& table = machine.arguments;
    table.presence.fill(0);
    if (records == nullptr) {
        count = 0;
    }
    count = std::clamp(count, 0, kArgumentSlots - 1);
    table.argumentCount = count;
    for (int i = 1; i <= count; ++i) {
        const ArgumentRecord record
            = DecodeArgumentRecord(records + static_cast<size_t>(i - 1) * kArgumentRecordSize);
        ArgumentSlot& slot = table.slots[static_cast<size_t>(i)];
        const int parameter = record.parameterIndex;
        slot.parameterIndex = record.parameterIndex;
        slot.evaluatorKind = record.evaluatorKind;
        slot.attribute = record.attribute;
        slot.length = record.length;
        slot.offset = record.offset;
        if (parameter < kMaxParameters) {
            table.presence[static_cast<size_t>(parameter)] = static_cast<uint8_t>(i);
        }
        // The expression never reaches outside the section, whatever the record says.
        const uint32_t offset = expressions ? std::min(record.offset, expressionLength) : 0;
        const uint32_t length = expressions ? std::min(record.length, expressionLength - offset) : 0;
        const uint8_t* code = expressions ? expressions + offset : nullptr;
        slot.form = DefinitionByte(definition.valueForms, parameter, kFormNone);
        // A parameter that the command reads itself only keeps its code, whatever its form.
        const uint8_t form = (raw & RawParameter(parameter)) != 0 ? uint8_t { kFormUnevaluated } : slot.form;
        slot.code = code;
        slot.codeLength = length;
        slot.textLength = 0;
        slot.textKind = -1;
        CopyReference(slot, {});
        switch (form) {
        case kFormNumber: {
            const NumberResult result = EvaluateNumber(machine, record.evaluatorKind, code, length);
            slot.value = result.integer;
            slot.real = result.real;
            slot.evaluated = NumericMode(record.evaluatorKind) != kModeNone;
            CopyReference(slot, machine.evaluator.last);
            break;
        }
        case kFormText: {
            if (!EnsureTextBuffer(machine, slot)) {
                return -1;
            }
            // The slot never shows the text of an earlier instruction.
            slot.text[0] = '\0';
            const int kind = callVariant ? 3 : record.evaluatorKind;
            slot.textLength = EvaluateText(machine, kind, slot.text.get(), code, length);
            slot.textKind = static_cast<int16_t>(kind);
            slot.evaluated = TextMode(kind) != kModeNone;
            CopyReference(slot, machine.evaluator.last);
            break;
        }
        default:
            slot.evaluated = false;
            break;
        }
        if ((form == kFormNumber || form == kFormText)
            && machine.evaluator.status == EvaluationStatus::kReported) {
            return -1;
        }
        const uint8_t checkKind = DefinitionByte(definition.checkKinds, parameter, 0);
        if (CheckArgumentRange(machine, checkKind, slot.value, definition.name ? definition.name : "",
                ParameterName(definition, parameter))
            != 0) {
            return -1;
        }
    }
    return 0;
}

int EvaluateArguments(Machine& machine, int slot, RawParameters raw)
{
    return EvaluateCurrent(machine, slot, false, raw);
}

int EvaluateCallArguments(Machine& machine, int slot)
{
    return EvaluateCurrent(machine, slot, true, 0);
}

int ArgumentVariable(Machine& machine, const ArgumentSlot& slot, VariableElement& variable)
{
    if (slot.evaluated) {
        variable.named = slot.named;
        variable.number = slot.variable;
        variable.element = slot.element;
        variable.reference = slot.reference;
        variable.sigil = slot.sigil;
        return 0;
    }
    const int result = EvaluateForReference(machine, slot);
    TakeReference(variable, machine.evaluator.last);
    return result;
}

int DeclaredVariable(Machine& machine, const ArgumentSlot& slot, VariableElement& variable)
{
    EvaluatorState& state = machine.evaluator;
    state.declarationMode = true;
    const int result = EvaluateForReference(machine, slot);
    state.declarationMode = false;
    TakeReference(variable, state.last);
    return result;
}

NumberResult ArgumentNumber(Machine& machine, const ArgumentSlot& slot, int kind)
{
    // The pass ran this very evaluator on the record.
    if (slot.evaluated && slot.form == kFormNumber && kind == slot.evaluatorKind) {
        machine.evaluator.status = EvaluationStatus::kOk;
        return { slot.value, slot.real, NumericResultIsReal(kind) };
    }
    return EvaluateNumber(machine, kind, slot.code, slot.codeLength);
}

std::string_view ArgumentText(Machine& machine, const ArgumentSlot& slot, int kind)
{
    if (slot.textKind == kind) {
        machine.evaluator.status = EvaluationStatus::kOk;
        return ArgumentText(slot);
    }
    if (!EnsureTextBuffer(machine, slot)) {
        machine.evaluator.status = EvaluationStatus::kReported;
        return {};
    }
    slot.text[0] = '\0';
    slot.textLength = EvaluateText(machine, kind, slot.text.get(), slot.code, slot.codeLength);
    slot.textKind = EvaluationFailed(machine.evaluator) ? -1 : static_cast<int16_t>(kind);
    return ArgumentText(slot);
}

} // namespace kesto::script
