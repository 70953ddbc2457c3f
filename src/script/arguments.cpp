/*
 * Fills the machine's ArgumentTable for the executing instruction and checks numeric ranges.
 * EvaluateCurrent reuses the records decoded when the script was loaded if the instruction's own
 * command slot is asked for. Otherwise EvaluateArgumentRecords decodes the raw 12-byte records
 * against the given definition. Both paths hand each record to PassRecord, which fills one slot
 * and evaluates it by its value form, and then run RangeCheck and ReportRange through
 * CheckArgumentRange. The accessors further down reuse what the pass left in a slot or evaluate
 * the slot's code again, so they assume the pass already ran for the current instruction.
 */
#include "script/arguments.hpp"
#include "base/error_codes.hpp"

#include <algorithm>
#include <new>

#include "base/error_report.hpp"
#include "script/evaluator.hpp"
#include "script/machine.hpp"

namespace kesto::script {
namespace {

// Inclusive bounds of one table check kind, compared against the value's low 32 bits.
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

// A negative parameter converts to a huge size_t and so takes the fallback, as does an index past
// the definition's bytes or an empty definition.
uint8_t DefinitionByte(const std::vector<uint8_t>& bytes, int parameter, uint8_t fallback)
{
    return static_cast<size_t>(parameter) < bytes.size() ? bytes[static_cast<size_t>(parameter)] : fallback;
}

// Passing {} resets the slot's reference fields to a default-constructed reference.
void CopyReference(ArgumentSlot& slot, const VariableReference& reference)
{
    slot.variable = reference.number;
    slot.element = reference.element;
    slot.reference = reference.reference;
    slot.sigil = reference.sigil;
    slot.named = reference.named;
}

// The accessors' counterpart of CopyReference: the evaluator's last reference is copied into the
// caller's VariableElement.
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
    return Evaluate(
        machine, mode != kModeNone ? mode : kModeInteger, slot.code, slot.codeLength, slot.decoded);
}

// The buffer is mutable, so a const slot can still get one; it is allocated once and reused by
// later instructions. On failure the slot stays without a buffer, so a later call reports and
// tries again.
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

// Fills slot i of the table from one record and evaluates it by its value form. Returns 0, or
// -1 when the evaluation reported or no text buffer could be had.
inline int PassRecord(Machine& machine, ArgumentTable& table, int i, const DecodedArgument& record,
    bool callVariant, RawParameters raw)
{
    // Slots are numbered from 1 because a presence entry of 0 means the parameter was not given.
    ArgumentSlot& slot = table.slots[static_cast<size_t>(i)];
    const int parameter = record.parameterIndex;
    slot.parameterIndex = record.parameterIndex;
    slot.evaluatorKind = record.evaluatorKind;
    slot.attribute = record.attribute;
    slot.length = record.length;
    slot.offset = record.offset;
    // A later record naming the same parameter overwrites its presence entry, so FindArgument sees
    // the last one. A parameter at or above kMaxParameters still fills its slot but cannot be
    // found.
    if (parameter < kMaxParameters) {
        table.presence[static_cast<size_t>(parameter)] = static_cast<uint8_t>(i);
    }
    // The slot keeps the definition's form even for a raw parameter. The default branch clears
    // `evaluated`, so the accessors evaluate its code.
    slot.form = record.form;
    // A parameter that the command reads itself only keeps its code, whatever its form.
    const uint8_t form = (raw & RawParameter(parameter)) != 0 ? uint8_t { kFormUnevaluated } : slot.form;
    slot.code = record.code;
    slot.codeLength = record.codeLength;
    slot.decoded = record.decoded;
    // Clearing textKind to -1 stops ArgumentText from reusing the text a previous instruction left
    // in this slot.
    slot.textLength = 0;
    slot.textKind = -1;
    switch (form) {
    // Both the integer and real results are kept, but the slot counts as evaluated only when the
    // record's kind has a numeric evaluator.
    case kFormNumber: {
        const NumberResult result
            = EvaluateNumber(machine, record.evaluatorKind, record.code, record.codeLength, record.decoded);
        slot.value = result.integer;
        slot.real = result.real;
        slot.evaluated = NumericMode(record.evaluatorKind) != kModeNone;
        CopyReference(slot, machine.evaluator.last);
        return machine.evaluator.status == EvaluationStatus::kReported ? -1 : 0;
    }
    case kFormText: {
        CopyReference(slot, {});
        if (!EnsureTextBuffer(machine, slot)) {
            return -1;
        }
        // The slot never shows the text of an earlier instruction.
        slot.text[0] = '\0';
        // The call variant evaluates every text-form parameter with text kind 3, whatever the
        // record's kind.
        const int kind = callVariant ? 3 : record.evaluatorKind;
        slot.textLength
            = EvaluateText(machine, kind, slot.text.get(), record.code, record.codeLength, record.decoded);
        slot.textKind = static_cast<int16_t>(kind);
        slot.evaluated = TextMode(kind) != kModeNone;
        CopyReference(slot, machine.evaluator.last);
        return machine.evaluator.status == EvaluationStatus::kReported ? -1 : 0;
    }
    default:
        // Forms other than 0 and 1 keep only the code. The reference is cleared and nothing is
        // evaluated, and the pass never fails here.
        CopyReference(slot, {});
        slot.evaluated = false;
        return 0;
    }
}

int EvaluateCurrent(Machine& machine, int slot, bool callVariant, RawParameters raw)
{
    // A slot outside the command table gets an empty definition. Through EvaluateArgumentRecords
    // every parameter then takes form kFormNone and check kind 0.
    static const CommandDefinition empty;
    const CommandDefinition& definition = slot >= 0 && slot < formats::kCommandSlots
        ? machine.scripts.commands[static_cast<size_t>(slot)]
        : empty;
    const ExecutionState& execution = machine.scripts.execution;
    const LoadedScript* script = execution.script;
    const int32_t index = execution.instructionIndex;
    // Without a valid executing instruction the table is cleared to zero arguments, and the call
    // returns 0.
    if (script == nullptr || index < 0 || index >= script->instructionCount
        || static_cast<size_t>(index) >= script->arguments.size()
        || static_cast<size_t>(index) >= script->argumentCounts.size()) {
        return EvaluateArgumentRecords(machine, definition, nullptr, 0, nullptr, 0, callVariant, raw);
    }
    const auto at = static_cast<size_t>(index);
    // The records read at load carry the forms and checks of the instruction's own command;
    // a handler that evaluates with another command's definitions takes the records as written.
    if (static_cast<size_t>(index) + 1 < script->firstArgument.size() && script->slots[at] == slot) {
        ArgumentTable& table = machine.arguments;
        table.presence.fill(0);
        const DecodedArgument* records = script->decodedArguments.data() + script->firstArgument[at];
        const int count = static_cast<int>(script->firstArgument[at + 1] - script->firstArgument[at]);
        table.argumentCount = count;
        for (int i = 1; i <= count; ++i) {
            const DecodedArgument& record = records[i - 1];
            if (PassRecord(machine, table, i, record, callVariant, raw) != 0) {
                return -1;
            }
            // The check kind was read at load. The zero test skips the call, as the definition
            // overload does itself.
            if (record.checkKind != 0
                && CheckArgumentRange(machine, record.checkKind, table.slots[static_cast<size_t>(i)].value,
                       definition, record.parameterIndex)
                    != 0) {
                return -1;
            }
        }
        return 0;
    }
    return EvaluateArgumentRecords(machine, definition, script->arguments[at], script->argumentCounts[at],
        script->expressions, script->expressionLength, callVariant, raw);
}

} // namespace

namespace {

// What a failed range check reports besides the names and the value: the code and up to two
// bounds. A code of 0 means the value passed.
struct CheckResult {
    base::ErrorCode code {};
    int boundCount = 0;
    std::array<int, 2> bounds {};
};

// boundCount tells ReportRange how many bounds to add after the four fixed arguments.
CheckResult Failed(base::ErrorCode code)
{
    return { code, 0, {} };
}
CheckResult Failed(base::ErrorCode code, int bound)
{
    return { code, 1, { bound, 0 } };
}
CheckResult Failed(base::ErrorCode code, int min, int max)
{
    return { code, 2, { min, max } };
}

CheckResult RangeCheck(Machine& machine, int checkKind, int64_t value)
{
    // Comparing the low 32 bits makes -1 read as 4294967295, which fails {0, 1}. A value of
    // 4294967297 (2^32 + 1) passes {0, 1}, because its low half is 1.
    const auto low = static_cast<uint32_t>(value);
    switch (checkKind) {
    case 1:
        // Kinds 1 and 2 compare the full signed 64-bit value.
        return value >= 0 ? CheckResult {} : Failed(base::kArgumentTooSmall, 0);
    case 2:
        return value >= 1 ? CheckResult {} : Failed(base::kArgumentTooSmall, 1);
    case 23:
        // Adding 1 wraps -1 to 0, so the check accepts -1 and 0 ... 16777215. For example,
        // 16777216 becomes 16777217 and fails.
        return static_cast<uint32_t>(low + 1) <= 16777216u ? CheckResult {}
                                                           : Failed(base::kColourOrMinusOneOutOfRange);
    case 24:
        return low <= 16777215u ? CheckResult {} : Failed(base::kColourOutOfRange);
    case 25:
    case 26: {
        // The window size is read from the host when the check runs. With a width of 640, values 0
        // ... 639 pass.
        const int size = checkKind == 25 ? machine.host->WindowWidth() : machine.host->WindowHeight();
        return low <= static_cast<uint32_t>(size - 1) ? CheckResult {}
                                                      : Failed(base::kArgumentOutOfRange, 0, size - 1);
    }
    // Kind 27 also uses the full 64-bit value: negative values get their own code with no bound,
    // and values above 3 report the bound 3.
    case 27:
        if (value < 0) {
            return Failed(base::kArgumentNegative);
        }
        return value > 3 ? Failed(base::kArgumentTooLarge, 3) : CheckResult {};
    default:
        if (checkKind >= 3 && checkKind <= 22) {
            // Kind 8, for example, reads entry 5, {1, 8}.
            const Bounds bounds = kCheckBounds[static_cast<size_t>(checkKind - 3)];
            if (low >= bounds.min && low <= bounds.max) {
                return {};
            }
            return Failed(
                base::kArgumentOutOfRange, static_cast<int>(bounds.min), static_cast<int>(bounds.max));
        }
        // Kind 0 and any kind outside 1 ... 27 pass.
        return {};
    }
}

int ReportRange(Machine& machine, const CheckResult& result, int64_t value, std::string_view commandName,
    std::string_view parameterName)
{
    // The value goes into the message as two 32-bit halves, low half first, the order in
    // which a 64-bit argument fills two 32-bit placeholders.
    const int lowHalf = static_cast<int32_t>(static_cast<uint32_t>(value));
    const int highHalf = static_cast<int32_t>(static_cast<uint64_t>(value) >> 32);
    std::vector<base::ReportArg> args { base::ReportArg(commandName), base::ReportArg(parameterName), lowHalf,
        highHalf };
    // The bounds follow the command name, the parameter name and the two halves of the value.
    for (int k = 0; k < result.boundCount; ++k) {
        args.emplace_back(result.bounds[static_cast<size_t>(k)]);
    }
    base::ReportScriptError(machine.report, result.code, 1, std::span<const base::ReportArg>(args));
    return -1;
}

} // namespace

int CheckArgumentRange(Machine& machine, int checkKind, int64_t value, std::string_view commandName,
    std::string_view parameterName)
{
    // Unlike the definition overload, kind 0 reaches RangeCheck here and passes through its
    // default branch.
    const CheckResult result = RangeCheck(machine, checkKind, value);
    if (result.code == base::ErrorCode {}) {
        return 0;
    }
    return ReportRange(machine, result, value, commandName, parameterName);
}

int CheckArgumentRange(
    Machine& machine, int checkKind, int64_t value, const CommandDefinition& definition, int parameter)
{
    if (checkKind == 0) {
        return 0;
    }
    // The names are looked up only for the message.
    const CheckResult result = RangeCheck(machine, checkKind, value);
    if (result.code == base::ErrorCode {}) {
        return 0;
    }
    // A definition without a name reports an empty command name.
    return ReportRange(
        machine, result, value, definition.name ? definition.name : "", ParameterName(definition, parameter));
}

int EvaluateArgumentRecords(Machine& machine, const CommandDefinition& definition, const uint8_t* records,
    int count, const uint8_t* expressions, uint32_t expressionLength, bool callVariant, RawParameters raw)
{
    ArgumentTable& table = machine.arguments;
    table.presence.fill(0);
    if (records == nullptr) {
        count = 0;
    }
    // Clamping to 0 ... 255 keeps the indices 1 ... count inside the 256 slots and inside
    // presence's uint8_t. A negative count gives no arguments.
    count = std::clamp(count, 0, kArgumentSlots - 1);
    table.argumentCount = count;
    for (int i = 1; i <= count; ++i) {
        const ArgumentRecord record
            = DecodeArgumentRecord(records + static_cast<size_t>(i - 1) * kArgumentRecordSize);
        // `decoded` is left as constructed, so these slots carry no code decoded at load.
        DecodedArgument argument;
        argument.parameterIndex = record.parameterIndex;
        argument.evaluatorKind = record.evaluatorKind;
        argument.attribute = record.attribute;
        argument.length = record.length;
        argument.offset = record.offset;
        // Forms and check kinds come from the definition passed in, not from the instruction's own
        // command.
        argument.form = DefinitionByte(definition.valueForms, record.parameterIndex, kFormNone);
        argument.checkKind = DefinitionByte(definition.checkKinds, record.parameterIndex, 0);
        // The expression never reaches outside the section, whatever the record says.
        const uint32_t offset = expressions ? std::min(record.offset, expressionLength) : 0;
        argument.codeLength = expressions ? std::min(record.length, expressionLength - offset) : 0;
        argument.code = expressions ? expressions + offset : nullptr;
        if (PassRecord(machine, table, i, argument, callVariant, raw) != 0) {
            return -1;
        }
        // A check kind of 0 returns at once inside this overload.
        if (CheckArgumentRange(machine, argument.checkKind, table.slots[static_cast<size_t>(i)].value,
                definition, record.parameterIndex)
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
    // The call variant passes no raw parameters, so every parameter is evaluated by its form.
    return EvaluateCurrent(machine, slot, true, 0);
}

int ArgumentVariable(Machine& machine, const ArgumentSlot& slot, VariableElement& variable)
{
    // The pass already evaluated this record, so its reference is reused without running the code
    // again.
    if (slot.evaluated) {
        variable.named = slot.named;
        variable.number = slot.variable;
        variable.element = slot.element;
        variable.reference = slot.reference;
        variable.sigil = slot.sigil;
        return 0;
    }
    const int result = EvaluateForReference(machine, slot);
    // The reference is taken even when the evaluation failed; the caller must look at the result.
    TakeReference(variable, machine.evaluator.last);
    return result;
}

int DeclaredVariable(Machine& machine, const ArgumentSlot& slot, VariableElement& variable)
{
    EvaluatorState& state = machine.evaluator;
    // Declaration mode is set only around this evaluation and cleared whatever the result, so
    // later evaluations read indices normally.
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
    return EvaluateNumber(machine, kind, slot.code, slot.codeLength, slot.decoded);
}

std::string_view ArgumentText(Machine& machine, const ArgumentSlot& slot, int kind)
{
    // A slot whose pass produced text with this same kind is served from the buffer without
    // evaluating.
    if (slot.textKind == kind) {
        machine.evaluator.status = EvaluationStatus::kOk;
        return ArgumentText(slot);
    }
    if (!EnsureTextBuffer(machine, slot)) {
        // Out of memory is reported by EnsureTextBuffer, so the status marks it as reported and
        // the empty text is returned.
        machine.evaluator.status = EvaluationStatus::kReported;
        return {};
    }
    slot.text[0] = '\0';
    slot.textLength = EvaluateText(machine, kind, slot.text.get(), slot.code, slot.codeLength, slot.decoded);
    // After a failed evaluation the cache is marked empty, so the next request evaluates again
    // instead of reusing partial text.
    slot.textKind = EvaluationFailed(machine.evaluator) ? -1 : static_cast<int16_t>(kind);
    return ArgumentText(slot);
}

} // namespace kesto::script
