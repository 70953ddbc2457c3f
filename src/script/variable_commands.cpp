/*
 * Runs the script commands that write and query variables (Assign, the three dimension commands,
 * VariableTool and VariableInfo) and the declaration hook, and RegisterVariableCommands puts them
 * into the command table. Each command first has its slot's arguments evaluated by
 * EvaluateArguments. It then looks up argument records by parameter index through Argument. It
 * works either on a stored VariableRecord's integers, reals or texts, or, for built-in numbers
 * below kFirstStoredVariable, through the engine's reader and writer callbacks. Failures are
 * reported with ReportScriptError and return -1. An evaluator status of kReported after an
 * evaluation means the error was already reported, and the command stops there.
 */
#include "script/variable_commands.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "host/engine.hpp"
#include "platform/cp932.hpp"
#include "script/command_table.hpp"
#include "script/cp932_text.hpp"

namespace kesto::script {
namespace {

// Operators of Assign; the attribute arguments of other commands use 0-4 of them.
enum AssignOperator : uint8_t {
    // Codes 0-8 come from an argument's attribute byte; any other code makes both Apply functions
    // below return the current value unchanged.
    kSet = 0,
    kAdd = 1,
    kSubtract = 2,
    kMultiply = 3,
    kDivide = 4,
    kRemainder = 5,
    kBitAnd = 6,
    kBitOr = 7,
    kBitXor = 8,
};

// The name stored for a command slot, or an empty view when the slot has none; it fills the 101450
// message below. The slot index is not range-checked.
std::string_view CommandName(const host::Engine& engine, int slot)
{
    const char* name = engine.scripts.commands[static_cast<size_t>(slot)].name;
    return name ? name : "";
}

// A parameter index past the slot's name list, or a null entry, gives an empty view instead of an
// out-of-range read.
std::string_view ParameterName(const host::Engine& engine, int slot, int parameter)
{
    const auto& names = engine.scripts.commands[static_cast<size_t>(slot)].parameterNames;
    const char* name
        = static_cast<size_t>(parameter) < names.size() ? names[static_cast<size_t>(parameter)] : nullptr;
    return name ? name : "";
}

// Callers treat a null result as the parameter not given. For many VariableTool and VariableInfo
// parameters, being given is the whole meaning: the value is never read.
const ArgumentSlot* Argument(const host::Engine& engine, int parameter)
{
    return FindArgument(engine.arguments, parameter);
}

// The cast to unsigned turns a negative element into a huge number, so one comparison rejects both
// negatives and elements at or past elementCount. For example, -1 becomes 2^64-1.
bool InRange(const VariableRecord& record, int64_t element)
{
    return static_cast<uint64_t>(element) < static_cast<uint64_t>(record.elementCount);
}

// Integer sums, differences and products wrap around in 64 bits.
int64_t Wrap(uint64_t value)
{
    // The arithmetic is done on uint64_t, where overflow is defined, and only the final bits are
    // read back as signed.
    return static_cast<int64_t>(value);
}

// Division truncates; a divisor of 0 leaves the value as it was, and the one quotient that
// does not fit (the smallest number divided by -1) wraps as the processor's would.
int64_t ApplyIntegerOperator(uint8_t op, int64_t current, int64_t value)
{
    // Unsigned copies let sums, differences and products overflow without undefined behaviour; for
    // example, INT64_MAX + 1 gives INT64_MIN.
    const auto a = static_cast<uint64_t>(current);
    const auto b = static_cast<uint64_t>(value);
    switch (op) {
    case kSet:
        return value;
    case kAdd:
        return Wrap(a + b);
    case kSubtract:
        return Wrap(a - b);
    case kMultiply:
        return Wrap(a * b);
    case kDivide:
        if (value == 0) {
            return current;
        }
        // Division by -1 is done as 0 - a in unsigned, so INT64_MIN / -1 gives INT64_MIN back
        // instead of trapping. Any other divisor uses C++ truncation toward zero, so -7 / 2 is -3.
        return value == -1 ? Wrap(0 - a) : current / value;
    case kRemainder:
        if (value == 0) {
            return current;
        }
        // Any remainder by -1 is 0, and returning it directly keeps INT64_MIN % -1 from ever being
        // evaluated. Otherwise the sign follows the dividend: -7 % 2 is -1.
        return value == -1 ? 0 : current % value;
    case kBitAnd:
        return current & value;
    case kBitOr:
        return current | value;
    case kBitXor:
        return current ^ value;
    default:
        return current;
    }
}

// Real variables: 0-4 in doubles; the remainder and the bit operators work on both sides
// truncated to integers and give a whole number back.
double ApplyRealOperator(uint8_t op, double current, double value)
{
    switch (op) {
    case kSet:
        return value;
    case kAdd:
        return current + value;
    case kSubtract:
        return current - value;
    case kMultiply:
        return current * value;
    case kDivide:
        // Only an exact zero divisor (including -0.0, which compares equal) leaves the value;
        // other divisions follow IEEE rules.
        return value == 0.0 ? current : current / value;
    case kRemainder:
    case kBitAnd:
    case kBitOr:
    case kBitXor: {
        // The divisor is truncated before the zero test, so a remainder by 0.5 counts as a
        // remainder by 0 and leaves the value. For example, 7.9 % 2.5 becomes 7 % 2 = 1.0.
        const int64_t divisor = TruncateToInteger(value);
        if (op == kRemainder && divisor == 0) {
            return current;
        }
        // The bit operators reuse the same op code on the truncated integers, so 5.7 | 2.2 gives 5
        // | 2 = 7.0.
        return static_cast<double>(ApplyIntegerOperator(op, TruncateToInteger(current), divisor));
    }
    default:
        return current;
    }
}

// The type a variable is read in. A built-in value without a declaration is read as an
// integer; a stored variable without one is undeclared.
uint8_t TypeOf(const host::Engine& engine, int number)
{
    // A missing record reads as undeclared first. Built-in numbers therefore count as integers
    // unless a record declares another type for them.
    const VariableRecord* record = FindVariable(engine.variables, number);
    const uint8_t type = record ? record->type : static_cast<uint8_t>(kTypeUndeclared);
    if (type == kTypeUndeclared && number >= 0 && number < kFirstStoredVariable) {
        return kTypeInteger;
    }
    return type;
}

// As TypeOf, reporting 108010 for a variable that does not exist yet.
uint8_t ExistingTypeOf(host::Engine& engine, int number)
{
    // Callers still test for kTypeUndeclared and return -1 themselves; this only adds the report.
    const uint8_t type = TypeOf(engine, number);
    if (type == kTypeUndeclared) {
        ReportScriptError(engine.report, 108010, 1);
    }
    return type;
}

// Evaluates an expression that names a variable element, for its reference alone (left in
// the evaluator's last reference). A kind without a numeric evaluator still names its
// variable: such code is run in integer arithmetic.
int EvaluateReference(host::Engine& engine, const ArgumentSlot& slot)
{
    const EvaluationMode mode = NumericMode(slot.evaluatorKind);
    // Callers use only the evaluator's last reference (its number and element); the value computed
    // along the way is not read.
    return Evaluate(engine, mode != kModeNone ? mode : kModeInteger, slot.code, slot.codeLength);
}

bool IsBuiltIn(int number)
{
    // The same range TypeOf uses to treat undeclared numbers as integers.
    return number >= 0 && number < kFirstStoredVariable;
}

// A number written as the C format "%f" writes it, whatever the C locale.
std::string RealText(double value)
{
    // A double written out in full needs at most 309 digits before the point.
    char buffer[400];
    // Fixed notation with six decimals, so 2.5 gives "2.500000". If to_chars fails, the end falls
    // back to the buffer start and the text is empty.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, written.ec == std::errc() ? written.ptr : buffer);
}

std::string IntegerText(int64_t value)
{
    char buffer[24];
    // 24 bytes hold the 20 characters of INT64_MIN with its sign, so this conversion cannot run
    // out of room.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

// ---- Assign ------------------------------------------------------------------------------

int AssignBuiltIn(host::Engine& engine, int number, int64_t element, uint8_t op, const ArgumentSlot* value)
{
    auto& variables = engine.variables;
    // Built-in values have no record storage and are written through the engine's callbacks. A
    // text one accepts only set and append.
    if (TypeOf(engine, number) == kTypeText) {
        if (op != kSet && op != kAdd) {
            ReportScriptError(engine.report, 101140, 1);
            return -1;
        }
        std::string text;
        if (value) {
            // An evaluator kind with no text mode is replaced by kind 3 for the text evaluation.
            const int kind = TextMode(value->evaluatorKind) != kModeNone ? value->evaluatorKind : 3;
            EvaluateText(engine, kind, text, value->code, value->codeLength);
            if (engine.evaluator.status == EvaluationStatus::kReported) {
                return -1;
            }
        }
        if (op == kAdd) {
            // Append puts the current text in front of the newly evaluated one, so the stored
            // result is old followed by new.
            text.insert(0, ReadText(engine, number, element));
        }
        // A missing writer, or a writer that returns false, is reported as 101150 and nothing is
        // stored.
        if (variables.writeBuiltInText == nullptr
            || !variables.writeBuiltInText(engine, number, element, text)) {
            ReportScriptError(engine.report, 101150, 1);
            return -1;
        }
        return 0;
    }
    int64_t operand = 0;
    if (value) {
        // Without a value argument the operand stays 0, so kSet stores 0 and kAdd leaves the
        // value.
        operand = EvaluateNumber(engine, value->evaluatorKind, value->code, value->codeLength).integer;
        if (engine.evaluator.status == EvaluationStatus::kReported) {
            return -1;
        }
    }
    // kSet does not call the reader at all, since the current value cannot affect the result.
    const int64_t current = op == kSet ? 0 : ReadInteger(engine, number, element);
    const int64_t result = ApplyIntegerOperator(op, current, operand);
    if (variables.writeBuiltInNumber == nullptr
        || !variables.writeBuiltInNumber(engine, number, element, result)) {
        ReportScriptError(engine.report, 101150, 1);
        return -1;
    }
    return 0;
}

} // namespace

// Parameter 0 is the target element and carries the operator in its attribute byte; parameter 1 is
// the value expression.
int Assign(host::Engine& engine)
{
    if (EvaluateArguments(engine, kAssignSlot) != 0) {
        return -1;
    }
    const ArgumentSlot* target = Argument(engine, 0);
    if (target == nullptr) {
        // A missing target is not an error: the command does nothing.
        return 0;
    }
    if (EvaluateReference(engine, *target) != 0) {
        return -1;
    }
    // The target is taken from the evaluator's last reference after re-evaluating parameter 0, so
    // indexed targets such as an element chosen by an expression resolve here.
    const int number = engine.evaluator.last.number;
    const int64_t element = engine.evaluator.last.element;
    const uint8_t op = target->attribute;
    const ArgumentSlot* value = Argument(engine, 1);
    if (IsBuiltIn(number)) {
        return AssignBuiltIn(engine, number, element, op, value);
    }
    // For a stored variable that does not exist, ExistingTypeOf reports 108010 and the default
    // case returns -1.
    const uint8_t type = ExistingTypeOf(engine, number);
    const uint8_t* code = value ? value->code : nullptr;
    const uint32_t length = value ? value->codeLength : 0;
    // Without a value argument the numeric branches still evaluate a null code of length 0, and
    // the text branch skips evaluation and assigns an empty text.
    const int kind = value ? value->evaluatorKind : 1;
    switch (type) {
    case kTypeInteger: {
        const int64_t operand = EvaluateNumber(engine, kind, code, length).integer;
        if (engine.evaluator.status == EvaluationStatus::kReported) {
            return -1;
        }
        // The record surely exists: the number is not built-in and TypeOf found a declared type,
        // which can only come from a record.
        VariableRecord& record = *FindVariable(engine.variables, number);
        // An element outside the array is ignored and the command still succeeds, after the value
        // was evaluated.
        if (InRange(record, element)) {
            int64_t& stored = record.integers[static_cast<size_t>(element)];
            stored = ApplyIntegerOperator(op, stored, operand);
        }
        return 0;
    }
    case kTypeReal: {
        // Real arithmetic whatever the kind, so 7 / 2 assigns 3.5.
        Evaluate(engine, kModeReal, code, length);
        if (engine.evaluator.status == EvaluationStatus::kReported) {
            return -1;
        }
        // The result of a kModeReal evaluation is read from the bottom of the evaluator stack.
        const double operand = engine.evaluator.stack[0].real;
        VariableRecord& record = *FindVariable(engine.variables, number);
        if (InRange(record, element)) {
            double& stored = record.reals[static_cast<size_t>(element)];
            stored = ApplyRealOperator(op, stored, operand);
        }
        return 0;
    }
    case kTypeText: {
        if (op != kSet && op != kAdd) {
            ReportScriptError(engine.report, 101140, 1);
            return -1;
        }
        // EvaluateText writes into this fixed buffer and returns the number of bytes written.
        char text[kTextCapacity];
        int textLength = 0;
        if (value) {
            const int textKind = TextMode(kind) != kModeNone ? kind : 3;
            textLength = EvaluateText(engine, textKind, text, code, length);
            if (engine.evaluator.status == EvaluationStatus::kReported) {
                return -1;
            }
        }
        VariableRecord& record = *FindVariable(engine.variables, number);
        // An out-of-range element is skipped silently, as in the numeric cases.
        if (!InRange(record, element)) {
            return 0;
        }
        std::string& stored = record.texts[static_cast<size_t>(element)];
        const std::string_view added(text, static_cast<size_t>(textLength));
        // Allocation failure while growing the stored text is reported as 100010 and leaves the
        // command failed.
        try {
            if (op == kSet) {
                stored.assign(added);
            } else {
                stored.append(added);
            }
        } catch (const std::bad_alloc&) {
            ReportScriptError(engine.report, 100010, 1);
            return -1;
        }
        return 0;
    }
    default:
        return -1;
    }
}

// ---- Declarations and the dimension commands --------------------------------------------

int InitVariable(host::Engine& engine, int number, uint8_t type, std::span<const uint32_t> dimensions,
    const InitialValue& value)
{
    // ShapeVariable gives the record its type and sizes. On success the record is looked up and
    // every element is filled with the one initial value.
    if (ShapeVariable(engine, number, type, dimensions) != 0) {
        return -1;
    }
    VariableRecord& record = *FindVariable(engine.variables, number);
    switch (type) {
    case kTypeInteger:
        std::fill(record.integers.begin(), record.integers.end(), value.integer);
        break;
    case kTypeReal:
        std::fill(record.reals.begin(), record.reals.end(), value.real);
        break;
    case kTypeText:
        // An empty initial text skips the loop and leaves the texts as ShapeVariable shaped them.
        if (!value.text.empty()) {
            try {
                for (auto& text : record.texts) {
                    text.assign(value.text);
                }
            } catch (const std::bad_alloc&) {
                ReportScriptError(engine.report, 100010, 1);
                return -1;
            }
        }
        break;
    default:
        break;
    }
    return 0;
}

// Integer and real declarations carry their initial values ready-made; a text one is evaluated
// from its code with kind 3 into a local buffer that value.text views until InitVariable copies
// it.
int ApplyDeclaration(host::Engine& engine, const VariableDeclaration& declaration)
{
    InitialValue value;
    uint8_t type = declaration.type;
    char text[kTextCapacity];
    switch (type) {
    case kTypeInteger:
        value.integer = declaration.integerValue;
        break;
    case kTypeReal:
        value.real = declaration.realValue;
        break;
    case kTypeText: {
        const int length = EvaluateText(engine, 3, text, declaration.textCode, declaration.textCodeLength);
        if (engine.evaluator.status == EvaluationStatus::kReported) {
            return -1;
        }
        value.text = std::string_view(text, static_cast<size_t>(length));
        break;
    }
    default:
        // No storage fits another type, so such a variable is left without one.
        type = kTypeUndeclared;
        break;
    }
    // The dimensions come straight from the declaration; unlike Dimension, no size check is done
    // here.
    return InitVariable(engine, declaration.variable, type, declaration.dimensions, value);
}

namespace {

// The part the three dimension commands share: record 0 in declaration mode gives the
// variable and its sizes, record 1 the initial value (read by `evaluateValue`).
template <typename EvaluateValue>
int Dimension(host::Engine& engine, int slot, uint8_t type, EvaluateValue evaluateValue)
{
    if (EvaluateArguments(engine, slot) != 0) {
        return -1;
    }
    const ArgumentSlot* variable = Argument(engine, 0);
    if (variable == nullptr) {
        return 0;
    }
    EvaluatorState& state = engine.evaluator;
    // declarationMode is on only for this one reference evaluation, and it is cleared before the
    // error test so a failed evaluation cannot leave it set. The sizes read below come from
    // declaredSizes and declaredCount.
    state.declarationMode = true;
    const int evaluated = EvaluateReference(engine, *variable);
    state.declarationMode = false;
    if (evaluated != 0) {
        return -1;
    }
    const int number = state.last.number;
    // The sizes are checked as the script gave them, before they are narrowed to 32 bits: a
    // size of 0 or below is an empty array, a product above the limit too many elements.
    std::array<uint32_t, kMaxDimensions> sizes {};
    // More sizes than kMaxDimensions are cut to the first kMaxDimensions.
    const int count = std::min(state.declaredCount, kMaxDimensions);
    bool empty = false;
    bool tooMany = false;
    int64_t product = 1;
    // Every size is checked even after a fault, so an empty size is reported ahead of too many
    // elements. The division test catches overflow before multiplying: with a limit of 1000 and
    // sizes 100 then 20, 100 > 1000 / 20 = 50 sets tooMany.
    for (int k = 0; k < count; ++k) {
        const int64_t size = state.declaredSizes[static_cast<size_t>(k)];
        if (size <= 0) {
            empty = true;
        } else if (size > kMaxVariableElements || product > kMaxVariableElements / size) {
            tooMany = true;
        } else {
            product *= size;
            sizes[static_cast<size_t>(k)] = static_cast<uint32_t>(size);
        }
    }
    if (empty) {
        ReportScriptError(engine.report, 101110, 1);
        return -1;
    }
    if (tooMany) {
        ReportScriptError(engine.report, 101100, 1, { static_cast<int>(kMaxVariableElements) });
        return -1;
    }
    InitialValue value;
    char text[kTextCapacity];
    // The initial value in parameter 1 is optional. Without it, value keeps its defaults. `text`
    // lives in this frame so value.text may view it until InitVariable has copied it.
    if (const ArgumentSlot* initial = Argument(engine, 1)) {
        evaluateValue(*initial, value, text);
        if (state.status == EvaluationStatus::kReported) {
            return -1;
        }
    }
    return InitVariable(
        engine, number, type, std::span<const uint32_t>(sizes.data(), static_cast<size_t>(count)), value);
}

} // namespace

int DimensionInteger(host::Engine& engine)
{
    // The initial value is evaluated as kind 1 whatever kind the argument carries.
    return Dimension(engine, kDimensionIntegerSlot, kTypeInteger,
        [&engine](const ArgumentSlot& initial, InitialValue& value, char*) {
            value.integer = EvaluateNumber(engine, 1, initial.code, initial.codeLength).integer;
        });
}

int DimensionReal(host::Engine& engine)
{
    return Dimension(engine, kDimensionRealSlot, kTypeReal,
        [&engine](const ArgumentSlot& initial, InitialValue& value, char*) {
            // The argument's own kind is used, and the real part of the result is taken.
            value.real = EvaluateNumber(engine, initial.evaluatorKind, initial.code, initial.codeLength).real;
        });
}

int DimensionText(host::Engine& engine)
{
    return Dimension(engine, kDimensionTextSlot, kTypeText,
        [&engine](const ArgumentSlot& initial, InitialValue& value, char* text) {
            // A kind without a text mode falls back to kind 3, as in Assign.
            const int kind = TextMode(initial.evaluatorKind) != kModeNone ? initial.evaluatorKind : 3;
            const int length = EvaluateText(engine, kind, text, initial.code, initial.codeLength);
            value.text = std::string_view(text, static_cast<size_t>(length));
        });
}

// ---- VariableTool ------------------------------------------------------------------------

namespace {

// One variable element as named by an argument record's variable and element fields, with no
// evaluation.
struct Element {
    int number = 0;
    int64_t element = 0;
};

Element ElementOf(const ArgumentSlot& slot)
{
    return { slot.variable, slot.element };
}

// The two ends must differ in being text, otherwise 108200 is reported. Without a destination, the
// source's type stands for both ends, so that check fails.
int ConvertNumberText(host::Engine& engine, Element source, Element destination, bool destinationGiven)
{
    const uint8_t sourceType = ExistingTypeOf(engine, source.number);
    if (sourceType == kTypeUndeclared) {
        return -1;
    }
    const uint8_t destinationType
        = destinationGiven ? ExistingTypeOf(engine, destination.number) : sourceType;
    if (destinationType == kTypeUndeclared) {
        return -1;
    }
    if ((sourceType == kTypeText) == (destinationType == kTypeText)) {
        ReportScriptError(engine.report, 108200, 1);
        return -1;
    }
    switch (sourceType) {
    case kTypeInteger:
        return StoreText(engine, destination.number, destination.element,
            IntegerText(ReadInteger(engine, source.number, source.element)));
    case kTypeReal:
        return StoreText(engine, destination.number, destination.element,
            RealText(ReadReal(engine, source.number, source.element)));
    default:
        break;
    }
    NumberResult number;
    // A text source is parsed: an integer result is stored with StoreNumber, a real one with
    // StoreReal.
    switch (ParseNumberText(ReadText(engine, source.number, source.element), number)) {
    case NumberText::kInteger:
        return StoreNumber(engine, destination.number, destination.element, number.integer);
    case NumberText::kReal:
        return StoreReal(engine, destination.number, destination.element, number.real);
    case NumberText::kBadHexadecimal:
        // As the expression operator does: nothing is read and nothing is said.
        return 0;
    default:
        // Any other parse outcome reports 108210 and stores nothing.
        ReportScriptError(engine.report, 108210, 1);
        return -1;
    }
}

// The source text of a text operation, with the check that both ends are texts.
bool TextOperands(
    host::Engine& engine, Element source, Element destination, bool destinationGiven, std::string& text)
{
    const uint8_t sourceType = ExistingTypeOf(engine, source.number);
    if (sourceType == kTypeUndeclared) {
        return false;
    }
    // Without a destination, the destination counts as text, so only the source's type is checked.
    uint8_t destinationType = kTypeText;
    if (destinationGiven) {
        destinationType = ExistingTypeOf(engine, destination.number);
        if (destinationType == kTypeUndeclared) {
            return false;
        }
    }
    if (sourceType != kTypeText || destinationType != kTypeText) {
        ReportScriptError(engine.report, 108220, 1);
        return false;
    }
    text.assign(ReadText(engine, source.number, source.element));
    return true;
}

// Substring (parameter 3) or removal (parameter 2) of `length` characters from character
// position `start` (1-based; 0 also names the first character).
int CutText(host::Engine& engine, Element source, Element destination, bool destinationGiven, bool remove)
{
    std::string text;
    if (!TextOperands(engine, source, destination, destinationGiven, text)) {
        return -1;
    }
    const ArgumentSlot* startArgument = Argument(engine, 4);
    const ArgumentSlot* lengthArgument = Argument(engine, 5);
    // Start is raised to at least 1 and made 0-based, so 0 and 1 both name the first character. A
    // missing or negative length is 0.
    const auto start
        = static_cast<uint64_t>(std::max<int64_t>(startArgument ? startArgument->value : 0, 1) - 1);
    const auto length
        = static_cast<uint64_t>(lengthArgument ? std::max<int64_t>(lengthArgument->value, 0) : 0);
    std::string result;
    // Length 0 never checks start: a substring is empty and a removal keeps the whole text.
    if (length == 0) {
        result = remove ? text : std::string();
    } else {
        // Positions count characters, not bytes; CharacterOffset turns them into byte offsets. For
        // a 5-character text with start 3 and length 2: index 2 < 5 and 2 <= 5 - 2, so characters
        // 3 and 4 are taken or removed.
        const uint64_t count = CharacterCount(text);
        if (start >= count) {
            ReportScriptError(engine.report, remove ? 120110 : 120010, 1);
            return -1;
        }
        if (length > count - start) {
            ReportScriptError(engine.report, remove ? 120120 : 120020, 1);
            return -1;
        }
        const size_t begin = CharacterOffset(text, static_cast<size_t>(start));
        const size_t end = CharacterOffset(text, static_cast<size_t>(start + length));
        result = remove ? text.substr(0, begin) + text.substr(end) : text.substr(begin, end - begin);
    }
    return StoreText(engine, destination.number, destination.element, result);
}

// Parameters 11, 12, 7, 8, 9, 10 in this order, each working on the text the one before
// left, so that for example full width and upper case can be asked for together.
int ChangeText(host::Engine& engine, Element source, Element destination, bool destinationGiven)
{
    std::string text;
    if (!TextOperands(engine, source, destination, destinationGiven, text)) {
        return -1;
    }
    if (Argument(engine, 11)) {
        // When both 11 and 12 are given, half width runs last and wins.
        text = ToFullWidth(text);
    }
    if (Argument(engine, 12)) {
        text = ToHalfWidth(text);
    }
    if (Argument(engine, 7)) {
        UpperAscii(text);
    }
    if (Argument(engine, 8)) {
        UpperMultibyte(text);
    }
    if (Argument(engine, 9)) {
        LowerAscii(text);
    }
    if (Argument(engine, 10)) {
        LowerMultibyte(text);
    }
    return StoreText(engine, destination.number, destination.element, text);
}

// The record of a one-dimensional array for the array operations; otherwise shows `message`
// (which does not stop the engine) and gives null.
VariableRecord* OneDimensionalArray(host::Engine& engine, int number, const char* message)
{
    // An undeclared variable was already reported as 108010 by ExistingTypeOf.
    if (ExistingTypeOf(engine, number) == kTypeUndeclared) {
        return nullptr;
    }
    VariableRecord* record = FindVariable(engine.variables, number);
    if (record == nullptr || record->dimensionCount != 1) {
        // The message is converted to cp932 before it is shown, and the command then returns -1.
        ShowSystemMessage(&engine.backend, "", platform::Utf8ToCp932(message));
        return nullptr;
    }
    return record;
}

template <typename T> bool ResizeStorage(std::vector<T>& storage, int64_t size)
{
    try {
        // New elements are value-initialized (0, 0.0 or empty). shrink_to_fit asks the library to
        // give memory back after shrinking, which it may ignore.
        storage.resize(static_cast<size_t>(size));
        storage.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int ResizeArray(host::Engine& engine, int number, const ArgumentSlot& resize)
{
    VariableRecord* record = OneDimensionalArray(
        engine, number, "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。");
    if (record == nullptr) {
        return -1;
    }
    // The attribute operator acts on the current size: for a 10-element array, set 4 gives 4 and
    // add 5 gives 15.
    const int64_t size = ApplyIntegerOperator(resize.attribute, record->elementCount, resize.value);
    // A resulting size of 0 or below shows a message and fails.
    if (size <= 0) {
        ShowSystemMessage(&engine.backend, "", platform::Utf8ToCp932("変更後の配列サイズが不正です。"));
        return -1;
    }
    if (size > kMaxVariableElements) {
        ReportScriptError(engine.report, 101100, 1, { static_cast<int>(kMaxVariableElements) });
        return -1;
    }
    // An unchanged size returns before touching storage.
    if (size == record->elementCount) {
        return 0;
    }
    bool resized = true;
    switch (record->type) {
    case kTypeInteger:
        resized = ResizeStorage(record->integers, size);
        break;
    case kTypeReal:
        resized = ResizeStorage(record->reals, size);
        break;
    case kTypeText:
        resized = ResizeStorage(record->texts, size);
        break;
    default:
        break;
    }
    // Allocation failure is reported as 100010, and the record's size fields are not changed.
    if (!resized) {
        ReportScriptError(engine.report, 100010, 1);
        return -1;
    }
    // The size fields are updated only after the storage has been resized.
    record->dimensions[0] = static_cast<uint32_t>(size);
    record->elementCount = size;
    return 0;
}

// Inserting moves the elements from `at` up by one (the last is dropped); deleting moves the
// ones after `at` down by one. The element freed either way becomes 0, 0.0 or empty.
template <typename T> void ShiftElements(std::vector<T>& storage, size_t at, bool insert)
{
    if (insert) {
        // Rotating right by one moves the last element to `at`, and it is then cleared: [1,2,3,4]
        // with at 1 becomes [1,4,2,3], then [1,0,2,3].
        std::rotate(storage.begin() + static_cast<std::ptrdiff_t>(at), storage.end() - 1, storage.end());
        storage[at] = T();
    } else {
        // Rotating left moves `at` to the end, and it is then cleared: [1,2,3,4] with at 1 becomes
        // [1,3,4,2], then [1,3,4,0].
        std::rotate(storage.begin() + static_cast<std::ptrdiff_t>(at),
            storage.begin() + static_cast<std::ptrdiff_t>(at) + 1, storage.end());
        storage.back() = T();
    }
}

int ShiftArray(host::Engine& engine, int number, int64_t at, bool insert)
{
    VariableRecord* record = OneDimensionalArray(engine, number,
        insert ? "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。"
               : "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。");
    if (record == nullptr) {
        return -1;
    }
    // A position outside the array does nothing and succeeds; this also keeps an empty array away
    // from the rotations.
    if (!InRange(*record, at)) {
        return 0;
    }
    const auto position = static_cast<size_t>(at);
    switch (record->type) {
    case kTypeInteger:
        ShiftElements(record->integers, position, insert);
        break;
    case kTypeReal:
        ShiftElements(record->reals, position, insert);
        break;
    case kTypeText:
        ShiftElements(record->texts, position, insert);
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

// Parameters 6, 3 and 2 each select a whole mode, tried in that order. Otherwise the text changes,
// resize, insert and delete run in turn for whichever are given, stopping at the first failure.
int VariableTool(host::Engine& engine)
{
    if (EvaluateArguments(engine, kVariableToolSlot) != 0) {
        return -1;
    }
    const ArgumentSlot* sourceArgument = Argument(engine, 0);
    if (sourceArgument == nullptr) {
        return 0;
    }
    const ArgumentSlot* destinationArgument = Argument(engine, 1);
    const Element source = ElementOf(*sourceArgument);
    // Without a destination the result is written back to the source element.
    const Element destination = destinationArgument ? ElementOf(*destinationArgument) : source;
    const bool destinationGiven = destinationArgument != nullptr;
    if (Argument(engine, 6)) {
        return ConvertNumberText(engine, source, destination, destinationGiven);
    }
    if (Argument(engine, 3)) {
        return CutText(engine, source, destination, destinationGiven, false);
    }
    if (Argument(engine, 2)) {
        return CutText(engine, source, destination, destinationGiven, true);
    }
    const bool textChange = Argument(engine, 11) || Argument(engine, 12) || Argument(engine, 7)
        || Argument(engine, 8) || Argument(engine, 9) || Argument(engine, 10);
    if (textChange && ChangeText(engine, source, destination, destinationGiven) != 0) {
        return -1;
    }
    // Resize, insert and delete act on the source variable's whole array, never on the
    // destination.
    if (const ArgumentSlot* resize = Argument(engine, 13);
        resize && ResizeArray(engine, source.number, *resize) != 0) {
        return -1;
    }
    if (const ArgumentSlot* insert = Argument(engine, 14);
        insert && ShiftArray(engine, source.number, insert->value, true) != 0) {
        return -1;
    }
    if (const ArgumentSlot* remove = Argument(engine, 15);
        remove && ShiftArray(engine, source.number, remove->value, false) != 0) {
        return -1;
    }
    return 0;
}

// ---- VariableInfo ------------------------------------------------------------------------

namespace {

// The first element from `start` on that equals the searched value, or -1. Stored variables
// are searched in their storage, built-in values through their readers.
int64_t SearchArray(host::Engine& engine, int number, int64_t start)
{
    // Without a record the count is 0, so nothing is found.
    const VariableRecord* record = FindVariable(engine.variables, number);
    const int64_t count = record ? record->elementCount : 0;
    const bool builtIn = IsBuiltIn(number);
    switch (TypeOf(engine, number)) {
    case kTypeInteger: {
        // Integer searches compare against parameter 15's already evaluated value field.
        const ArgumentSlot* wanted = Argument(engine, 15);
        if (wanted == nullptr) {
            return -1;
        }
        for (int64_t e = start; e < count; ++e) {
            const int64_t value
                = builtIn ? ReadInteger(engine, number, e) : record->integers[static_cast<size_t>(e)];
            if (value == wanted->value) {
                return e;
            }
        }
        return -1;
    }
    case kTypeReal: {
        const ArgumentSlot* wanted = Argument(engine, 16);
        if (wanted == nullptr) {
            return -1;
        }
        // Real searches evaluate parameter 16 here and compare with exact equality, so 0.1 + 0.2
        // does not match 0.3.
        const double target
            = EvaluateNumber(engine, wanted->evaluatorKind, wanted->code, wanted->codeLength).real;
        if (engine.evaluator.status == EvaluationStatus::kReported) {
            return -1;
        }
        for (int64_t e = start; e < count; ++e) {
            const double value
                = builtIn ? ReadReal(engine, number, e) : record->reals[static_cast<size_t>(e)];
            if (value == target) {
                return e;
            }
        }
        return -1;
    }
    case kTypeText: {
        const ArgumentSlot* wanted = Argument(engine, 17);
        if (wanted == nullptr) {
            return -1;
        }
        // Text searches compare bytes for bytes with parameter 17's text.
        const std::string_view target = ArgumentText(*wanted);
        for (int64_t e = start; e < count; ++e) {
            const std::string_view value = builtIn ? ReadText(engine, number, e)
                                                   : std::string_view(record->texts[static_cast<size_t>(e)]);
            if (value == target) {
                return e;
            }
        }
        return -1;
    }
    default:
        return -1;
    }
}

// The text a text query reads; reports 101140 when the variable is not a text.
bool QueriedText(host::Engine& engine, int number, int64_t element, std::string_view& text)
{
    // Used by selectors 3 and 13; an undeclared variable was already reported as 108010.
    const uint8_t type = ExistingTypeOf(engine, number);
    if (type == kTypeUndeclared) {
        return false;
    }
    if (type != kTypeText) {
        ReportScriptError(engine.report, 101140, 1);
        return false;
    }
    text = ReadText(engine, number, element);
    return true;
}

} // namespace

int VariableInfo(host::Engine& engine)
{
    if (EvaluateArguments(engine, kVariableInfoSlot) != 0) {
        return -1;
    }
    const ArgumentSlot* subject = Argument(engine, 0);
    if (subject == nullptr) {
        return 0;
    }
    const int number = subject->variable;
    const int64_t element = subject->element;
    const VariableRecord* record = FindVariable(engine.variables, number);
    // The first selector given decides what is asked.
    constexpr int kSelectors[] = { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 };
    const int* selector = std::find_if(std::begin(kSelectors), std::end(kSelectors),
        [&engine](int parameter) { return Argument(engine, parameter); });
    if (selector == std::end(kSelectors)) {
        return 0;
    }
    int64_t answer = 0;
    switch (*selector) {
    // Selector 2 gives the type as TypeOf reads it, with no existence check, so a built-in value
    // without a record reads as an integer.
    case 2:
        answer = TypeOf(engine, number);
        break;
    case 3: {
        std::string_view text;
        if (!QueriedText(engine, number, element, text)) {
            return -1;
        }
        if (text.empty()) {
            ReportScriptError(engine.report, 101450, 1,
                { CommandName(engine, kVariableInfoSlot), ParameterName(engine, kVariableInfoSlot, 3) });
            return -1;
        }
        // 2 when the first byte is a cp932 lead byte, otherwise 1. An empty text is reported above
        // with the command and parameter names.
        answer = platform::IsLeadByte(static_cast<uint8_t>(text[0])) ? 2 : 1;
        break;
    }
    case 4:
        // The dimension count, or 0 without a record.
        answer = record ? record->dimensionCount : 0;
        break;
    case 13: {
        std::string_view text;
        if (!QueriedText(engine, number, element, text)) {
            return -1;
        }
        // The length in characters, not bytes.
        answer = static_cast<int64_t>(CharacterCount(text));
        break;
    }
    case 14: {
        // The existence check comes first so a missing variable is reported as 108010 before any
        // search.
        if (ExistingTypeOf(engine, number) == kTypeUndeclared) {
            return -1;
        }
        const ArgumentSlot* start = Argument(engine, 18);
        // The search starts at parameter 18 or at 0 and gives -1 when nothing matches.
        answer = SearchArray(engine, number, start ? start->value : 0);
        if (engine.evaluator.status == EvaluationStatus::kReported) {
            return -1;
        }
        break;
    }
    default: // 5-12: the size of dimension 1-8
        // Selectors 5-12 map to dimensions[0]-[7]; for example, selector 6 reads dimensions[1].
        answer = record ? record->dimensions[static_cast<size_t>(*selector - 5)] : 0;
        break;
    }
    // Without parameter 1 the answer is computed and then dropped.
    const ArgumentSlot* result = Argument(engine, 1);
    if (result == nullptr) {
        return 0;
    }
    return StoreNumber(engine, result->variable, result->element, answer);
}

// Binds each handler to its command slot and stores ApplyDeclaration in scripts.applyDeclaration.
void RegisterVariableCommands(ScriptSystem& scripts)
{
    RegisterCommandHandler(scripts, kAssignSlot, Assign);
    RegisterCommandHandler(scripts, kDimensionIntegerSlot, DimensionInteger);
    RegisterCommandHandler(scripts, kDimensionRealSlot, DimensionReal);
    RegisterCommandHandler(scripts, kDimensionTextSlot, DimensionText);
    RegisterCommandHandler(scripts, kVariableToolSlot, VariableTool);
    RegisterCommandHandler(scripts, kVariableInfoSlot, VariableInfo);
    scripts.applyDeclaration = ApplyDeclaration;
}

} // namespace kesto::script
