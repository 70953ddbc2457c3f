/*
 * Runs the script commands that work on variables: assignment, the three array declarations, the
 * variable tool and the variable query, plus the hook that applies a script's variable
 * declarations. Most handlers first have EvaluateArguments fill engine.vm.arguments for their
 * command slot, then look parameters up by number through Argument and check Reported after each
 * read, because the argument readers signal failure through the evaluator status rather than a
 * return value. Built-in variables, numbered below kFirstStoredVariable, go through the readers
 * and writers of engine.vm.builtins; stored variables are VariableRecords found with FindVariable,
 * whose integers, reals or texts vector is used according to the record's type. Handlers return 0
 * on success or when nothing is named, and -1 on failure; RegisterVariableCommands binds them to
 * their slots.
 */
#include "commands/variable_commands.hpp"
#include "base/error_codes.hpp"
#include "script/assignment.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "base/cp932_text.hpp"
#include "engine/engine.hpp"
#include "formats/command_numbers.hpp"
#include "platform/cp932.hpp"
#include "script/command_table.hpp"

namespace kesto::commands {

namespace slot = formats::slot;
namespace parameter = formats::parameter;

namespace {

// Null when the script did not give this parameter, which is how every handler tells a present
// option from an absent one.
const script::ArgumentSlot* Argument(const engine::Engine& engine, int parameter)
{
    return script::FindArgument(engine.vm.arguments, parameter);
}

// Both sides are compared as unsigned, so a negative element also fails: -1 becomes 2^64-1, which
// is never below the count.
bool InRange(const script::VariableRecord& record, int64_t element)
{
    return static_cast<uint64_t>(element) < static_cast<uint64_t>(record.elementCount);
}

// Real variables: 0-4 in doubles; the remainder and the bit operators work on both sides
// truncated to integers and give a whole number back.
double ApplyRealOperator(uint8_t op, double current, double value)
{
    switch (op) {
    case script::kAssignSet:
        return value;
    case script::kAssignAdd:
        return current + value;
    case script::kAssignSubtract:
        return current - value;
    case script::kAssignMultiply:
        return current * value;
    case script::kAssignDivide:
        // Division by zero leaves the variable unchanged, so 7.0 / 0 stays 7.0.
        return value == 0.0 ? current : current / value;
    case script::kAssignRemainder:
    case script::kAssignAnd:
    case script::kAssignOr:
    case script::kAssignXor: {
        // The divisor is truncated before the zero test, so a remainder by 0.5 also leaves the
        // value unchanged; and, or and xor still go through with a divisor of 0.
        const int64_t divisor = script::TruncateToInteger(value);
        if (op == script::kAssignRemainder && divisor == 0) {
            return current;
        }
        return static_cast<double>(
            script::ApplyAssignOperator(op, script::TruncateToInteger(current), divisor));
    }
    // An unknown operator code leaves the stored value as it was.
    default:
        return current;
    }
}

// The type a variable is read in. A built-in value without a declaration is read as an
// integer; a stored variable without one is undeclared.
uint8_t TypeOf(const engine::Engine& engine, int number)
{
    const script::VariableRecord* record = script::FindVariable(engine.vm.variables, number);
    const uint8_t type = record ? record->type : static_cast<uint8_t>(script::kTypeUndeclared);
    // Only undeclared numbers in the built-in range are promoted; a declared built-in keeps its
    // recorded type.
    if (type == script::kTypeUndeclared && number >= 0 && number < script::kFirstStoredVariable) {
        return script::kTypeInteger;
    }
    return type;
}

// As TypeOf, reporting 108010 for a variable that does not exist yet.
uint8_t ExistingTypeOf(engine::Engine& engine, int number)
{
    const uint8_t type = TypeOf(engine, number);
    if (type == script::kTypeUndeclared) {
        base::ReportScriptError(engine.report, base::kUndeclaredVariable, 1);
    }
    return type;
}

// Argument readers return a value even on failure, so callers test this after each read and stop
// with -1 once an error has been reported.
bool Reported(const engine::Engine& engine)
{
    return engine.vm.evaluator.status == script::EvaluationStatus::kReported;
}

bool IsBuiltIn(int number)
{
    return number >= 0 && number < script::kFirstStoredVariable;
}

// A number written as the C format "%f" writes it, whatever the C locale.
std::string RealText(double value)
{
    // A double written out in full needs at most 309 digits before the point.
    char buffer[400];
    // std::to_chars ignores the locale, so the point is always '.'; 3.5 gives "3.500000". On
    // failure the text is empty, since the end pointer then falls back to the buffer's start.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, written.ec == std::errc() ? written.ptr : buffer);
}

std::string IntegerText(int64_t value)
{
    // Twenty characters hold the longest int64 text, "-9223372036854775808", so 24 always
    // suffices.
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

// ---- Assign ------------------------------------------------------------------------------

int AssignBuiltIn(
    engine::Engine& engine, int number, int64_t element, uint8_t op, const script::ArgumentSlot* value)
{
    // Built-in texts accept only = and +=; any other operator is reported as a wrong-type use.
    if (TypeOf(engine, number) == script::kTypeText) {
        // Texts admit only set and append; every arithmetic operator on a text is rejected.
        if (op != script::kAssignSet && op != script::kAssignAdd) {
            base::ReportScriptError(engine.report, base::kWrongVariableType, 1);
            return -1;
        }
        std::string text;
        if (value) {
            text.assign(script::ArgumentText(engine.vm, *value, script::OwnTextKind(*value)));
            if (Reported(engine)) {
                return -1;
            }
        }
        // The new text is read first, then the current one is put in front of it, so += yields old
        // text followed by the added one before a single WriteText.
        if (op == script::kAssignAdd) {
            text.insert(0, script::ReadText(engine.vm, number, element));
        }
        if (!engine.vm.builtins->WriteText(number, element, text)) {
            base::ReportScriptError(engine.report, base::kBuiltInNotAssignable, 1);
            return -1;
        }
        return 0;
    }
    int64_t operand = 0;
    if (value) {
        operand = script::ArgumentInteger(engine.vm, *value);
        if (Reported(engine)) {
            return -1;
        }
    }
    // For a plain set the current value is not read, so a write-only built-in can still be
    // assigned.
    const int64_t current = op == script::kAssignSet ? 0 : script::ReadInteger(engine.vm, number, element);
    const int64_t result = script::ApplyAssignOperator(op, current, operand);
    if (!engine.vm.builtins->WriteNumber(number, element, result)) {
        base::ReportScriptError(engine.report, base::kBuiltInNotAssignable, 1);
        return -1;
    }
    return 0;
}

} // namespace

namespace {

// Handles every assignment that AssignIntegerDirectly declined: the target slot names the variable
// and carries the operator in its attribute, the value slot the right side.
[[gnu::noinline]] int AssignThroughArguments(engine::Engine& engine)
{
    // Fills engine.vm.arguments for the assignment slot; the Argument lookups below read from that
    // table.
    if (script::EvaluateArguments(engine.vm, slot::kAssign) != 0) {
        return -1;
    }
    const script::ArgumentSlot* target = Argument(engine, parameter::kAssignTarget);
    if (target == nullptr) {
        return 0;
    }
    script::VariableElement variable;
    if (script::ArgumentVariable(engine.vm, *target, variable) != 0) {
        return -1;
    }
    // A target that resolves to no named variable makes the command do nothing, without an error.
    if (!variable.named) {
        return 0;
    }
    const int number = variable.number;
    const int64_t element = variable.element;
    // The operator code travels in the target slot's attribute, not in a separate parameter.
    const uint8_t op = target->attribute;
    const script::ArgumentSlot* value = Argument(engine, parameter::kAssignValue);
    // Built-ins never have their type checked for existence, since TypeOf treats an undeclared
    // built-in as an integer.
    if (IsBuiltIn(number)) {
        return AssignBuiltIn(engine, number, element, op, value);
    }
    // For a stored variable, any type but undeclared means FindVariable found a record, so the
    // dereferences below cannot meet null. Undeclared falls to the default case with the error
    // already reported.
    const uint8_t type = ExistingTypeOf(engine, number);
    switch (type) {
    case script::kTypeInteger: {
        const int64_t operand = value ? script::ArgumentInteger(engine.vm, *value) : 0;
        if (value && Reported(engine)) {
            return -1;
        }
        // The operand is evaluated before the record is fetched; an element out of range then
        // drops the assignment silently.
        script::VariableRecord& record = *script::FindVariable(engine.vm.variables, number);
        if (InRange(record, element)) {
            int64_t& stored = record.integers[static_cast<size_t>(element)];
            stored = script::ApplyAssignOperator(op, stored, operand);
        }
        return 0;
    }
    case script::kTypeReal: {
        // Real arithmetic whatever the kind, so 7 / 2 assigns 3.5.
        const double operand = value ? script::ArgumentReal(engine.vm, *value) : 0.0;
        if (value && Reported(engine)) {
            return -1;
        }
        script::VariableRecord& record = *script::FindVariable(engine.vm.variables, number);
        if (InRange(record, element)) {
            double& stored = record.reals[static_cast<size_t>(element)];
            stored = ApplyRealOperator(op, stored, operand);
        }
        return 0;
    }
    case script::kTypeText: {
        if (op != script::kAssignSet && op != script::kAssignAdd) {
            base::ReportScriptError(engine.report, base::kWrongVariableType, 1);
            return -1;
        }
        std::string_view added;
        if (value) {
            added = script::ArgumentText(engine.vm, *value, script::OwnTextKind(*value));
            if (Reported(engine)) {
                return -1;
            }
        }
        script::VariableRecord& record = *script::FindVariable(engine.vm.variables, number);
        if (!InRange(record, element)) {
            return 0;
        }
        // Set replaces the stored text and add appends to it; the element is updated in place in
        // the record's texts vector.
        std::string& stored = record.texts[static_cast<size_t>(element)];
        // Growing a text can fail for lack of memory; that is turned into a script error instead
        // of escaping the command.
        try {
            if (op == script::kAssignSet) {
                stored.assign(added);
            } else {
                stored.append(added);
            }
        } catch (const std::bad_alloc&) {
            base::ReportScriptError(engine.report, base::kOutOfMemory, 1);
            return -1;
        }
        return 0;
    }
    default:
        return -1;
    }
}

} // namespace

// Also bound as coreHandlers.integerAssign, so the integer fast path and the general path share
// one entry point.
int Assign(engine::Engine& engine)
{
    // Integer work on an integer variable skips the argument pass (nothing of it is seen).
    if (script::AssignIntegerDirectly(engine.vm)) {
        return 0;
    }
    return AssignThroughArguments(engine);
}

// ---- Declarations and the dimension commands --------------------------------------------

int InitVariable(script::Machine& machine, int number, uint8_t type, std::span<const uint32_t> dimensions,
    const InitialValue& value)
{
    // ShapeVariable gives the record its type and dimensions before anything is stored; on its
    // failure nothing is written.
    if (script::ShapeVariable(machine, number, type, dimensions) != 0) {
        return -1;
    }
    // After a successful shape the record exists, so it is dereferenced without a null test.
    script::VariableRecord& record = *script::FindVariable(machine.variables, number);
    switch (type) {
    case script::kTypeInteger:
        std::fill(record.integers.begin(), record.integers.end(), value.integer);
        break;
    case script::kTypeReal:
        std::fill(record.reals.begin(), record.reals.end(), value.real);
        break;
    case script::kTypeText:
        // An empty initial text leaves the elements as ShapeVariable left them, skipping one
        // assignment per element.
        if (!value.text.empty()) {
            try {
                for (auto& text : record.texts) {
                    text.assign(value.text);
                }
            } catch (const std::bad_alloc&) {
                base::ReportScriptError(machine.report, base::kOutOfMemory, 1);
                return -1;
            }
        }
        break;
    default:
        break;
    }
    return 0;
}

// Hook run for each variable declaration of a script, setting the variable up with its fixed
// dimensions and initial value.
int ApplyDeclaration(script::Machine& machine, const script::VariableDeclaration& declaration)
{
    InitialValue value;
    uint8_t type = declaration.type;
    // value.text points into this buffer, so it has to stay alive until InitVariable below has
    // copied the text into every element.
    char text[script::kTextCapacity];
    switch (type) {
    case script::kTypeInteger:
        value.integer = declaration.integerValue;
        break;
    case script::kTypeReal:
        value.real = declaration.realValue;
        break;
    case script::kTypeText: {
        const int length
            = script::EvaluateText(machine, 3, text, declaration.textCode, declaration.textCodeLength);
        if (machine.evaluator.status == script::EvaluationStatus::kReported) {
            return -1;
        }
        // The length returned by EvaluateText bounds the view, so the buffer needs no terminator.
        value.text = std::string_view(text, static_cast<size_t>(length));
        break;
    }
    default:
        // No storage fits another type, so such a variable is left without one.
        type = script::kTypeUndeclared;
        break;
    }
    // An undeclared type reaches InitVariable too, which shapes the variable and then fills
    // nothing.
    return InitVariable(machine, declaration.variable, type, declaration.dimensions, value);
}

namespace {

// The part the three dimension commands share: record 0 in declaration mode gives the
// variable and its sizes, record 1 the initial value (read by `evaluateValue`).
template <typename EvaluateValue>
int Dimension(engine::Engine& engine, int slot, uint8_t type, EvaluateValue evaluateValue)
{
    // Passing the raw variable parameter makes the evaluator treat record 0 as a declaration,
    // filling declaredCount and declaredSizes.
    if (script::EvaluateArguments(engine.vm, slot, script::RawParameter(parameter::kDimensionVariable))
        != 0) {
        return -1;
    }
    const script::ArgumentSlot* variable = Argument(engine, parameter::kDimensionVariable);
    if (variable == nullptr) {
        return 0;
    }
    script::VariableElement declared;
    if (script::DeclaredVariable(engine.vm, *variable, declared) != 0) {
        return -1;
    }
    if (!declared.named) {
        return 0;
    }
    const script::EvaluatorState& state = engine.vm.evaluator;
    const int number = declared.number;
    // The sizes are checked as the script gave them, before they are narrowed to 32 bits: a
    // size of 0 or below is an empty array, a product above the limit too many elements.
    std::array<uint32_t, script::kMaxDimensions> sizes {};
    // At most kMaxDimensions sizes are taken; any further ones the script gave are ignored.
    const int count = std::min(state.declaredCount, script::kMaxDimensions);
    bool empty = false;
    bool tooMany = false;
    int64_t product = 1;
    // The loop keeps going after a bad size, so every dimension is checked, and an empty size wins
    // over too many elements in the reports below. For sizes 3 and 4 the product is 12 and sizes
    // holds {3, 4}.
    for (int k = 0; k < count; ++k) {
        const int64_t size = state.declaredSizes[static_cast<size_t>(k)];
        if (size <= 0) {
            empty = true;
        } else if (size > script::kMaxVariableElements || product > script::kMaxVariableElements / size) {
            tooMany = true;
        } else {
            product *= size;
            sizes[static_cast<size_t>(k)] = static_cast<uint32_t>(size);
        }
    }
    // The checks come before the initial value is evaluated, so bad sizes stop the command with
    // nothing evaluated or stored.
    if (empty) {
        base::ReportScriptError(engine.report, base::kArraySizeNotPositive, 1);
        return -1;
    }
    if (tooMany) {
        base::ReportScriptError(
            engine.report, base::kTooManyElements, 1, { static_cast<int>(script::kMaxVariableElements) });
        return -1;
    }
    // Without an initial value the InitialValue defaults are used for every element.
    InitialValue value;
    if (const script::ArgumentSlot* initial = Argument(engine, parameter::kDimensionValue)) {
        evaluateValue(*initial, value);
        if (Reported(engine)) {
            return -1;
        }
    }
    return InitVariable(
        engine.vm, number, type, std::span<const uint32_t>(sizes.data(), static_cast<size_t>(count)), value);
}

} // namespace

// Integer arrays: the initial value is evaluated through ArgumentNumber and its integer member
// kept.
int DimensionInteger(engine::Engine& engine)
{
    return Dimension(engine, slot::kDimensionInteger, script::kTypeInteger,
        [&engine](const script::ArgumentSlot& initial, InitialValue& value) {
            // The kind argument is fixed here, while the real variant below uses the slot's own
            // evaluatorKind.
            value.integer = script::ArgumentNumber(engine.vm, initial, 1).integer;
        });
}

int DimensionReal(engine::Engine& engine)
{
    return Dimension(engine, slot::kDimensionReal, script::kTypeReal,
        [&engine](const script::ArgumentSlot& initial, InitialValue& value) {
            // The slot's own evaluator kind is passed, and only the real member of the result is
            // kept.
            value.real = script::ArgumentNumber(engine.vm, initial, initial.evaluatorKind).real;
        });
}

int DimensionText(engine::Engine& engine)
{
    return Dimension(engine, slot::kDimensionText, script::kTypeText,
        [&engine](const script::ArgumentSlot& initial, InitialValue& value) {
            // The view returned by ArgumentText is kept in value.text and read by InitVariable
            // within the same Dimension call.
            value.text = script::ArgumentText(engine.vm, initial, script::OwnTextKind(initial));
        });
}

// ---- VariableTool ------------------------------------------------------------------------

namespace {

// A variable number with one element index, the unit that VariableTool's operations read and
// write.
struct Element {
    int number = 0;
    int64_t element = 0;
};

// A numeric parameter of the tool (start, length, array size and positions); 0 when absent.
// False after an evaluation that reported.
bool ToolNumber(engine::Engine& engine, int parameter, int64_t& value)
{
    // An absent parameter gives 0 and counts as success; only a present parameter whose evaluation
    // reported makes this false.
    const script::ArgumentSlot* argument = Argument(engine, parameter);
    value = argument ? script::ArgumentInteger(engine.vm, *argument) : 0;
    return argument == nullptr || !Reported(engine);
}

// Needs one text side and one numeric side: integer 42 becomes "42", real 3.5 becomes "3.500000",
// and text "12" becomes a number stored in the destination.
int ConvertNumberText(engine::Engine& engine, Element source, Element destination, bool destinationGiven)
{
    const uint8_t sourceType = ExistingTypeOf(engine, source.number);
    if (sourceType == script::kTypeUndeclared) {
        return -1;
    }
    // Without a destination the source type is used for both sides, so the check below always
    // rejects a conversion that has no destination.
    const uint8_t destinationType
        = destinationGiven ? ExistingTypeOf(engine, destination.number) : sourceType;
    if (destinationType == script::kTypeUndeclared) {
        return -1;
    }
    // Both text or both numeric is rejected; exactly one side must be a text.
    if ((sourceType == script::kTypeText) == (destinationType == script::kTypeText)) {
        base::ReportScriptError(engine.report, base::kConversionNeedsVariables, 1);
        return -1;
    }
    // Numeric sources become text here; only a text source falls through to the parsing below.
    switch (sourceType) {
    case script::kTypeInteger:
        return script::StoreText(engine.vm, destination.number, destination.element,
            IntegerText(script::ReadInteger(engine.vm, source.number, source.element)));
    case script::kTypeReal:
        return script::StoreText(engine.vm, destination.number, destination.element,
            RealText(script::ReadReal(engine.vm, source.number, source.element)));
    default:
        break;
    }
    script::NumberResult number;
    // ParseNumberText decides whether the stored value is an integer or a real, whatever the
    // destination's own type; StoreNumber and StoreReal do the writing.
    switch (script::ParseNumberText(script::ReadText(engine.vm, source.number, source.element), number)) {
    case script::NumberText::kInteger:
        return script::StoreNumber(engine.vm, destination.number, destination.element, number.integer);
    case script::NumberText::kReal:
        return script::StoreReal(engine.vm, destination.number, destination.element, number.real);
    case script::NumberText::kBadHexadecimal:
        // As the expression operator does: nothing is read and nothing is said.
        return 0;
    default:
        base::ReportScriptError(engine.report, base::kNotANumber, 1);
        return -1;
    }
}

// The source text of a text operation, with the check that both ends are texts.
bool TextOperands(
    engine::Engine& engine, Element source, Element destination, bool destinationGiven, std::string& text)
{
    const uint8_t sourceType = ExistingTypeOf(engine, source.number);
    if (sourceType == script::kTypeUndeclared) {
        return false;
    }
    uint8_t destinationType = script::kTypeText;
    if (destinationGiven) {
        destinationType = ExistingTypeOf(engine, destination.number);
        if (destinationType == script::kTypeUndeclared) {
            return false;
        }
    }
    if (sourceType != script::kTypeText || destinationType != script::kTypeText) {
        base::ReportScriptError(engine.report, base::kTextVariableRequired, 1);
        return false;
    }
    text.assign(script::ReadText(engine.vm, source.number, source.element));
    return true;
}

// Substring (parameter 3) or removal (parameter 2) of `length` characters from character
// position `start` (1-based; 0 also names the first character).
int CutText(engine::Engine& engine, Element source, Element destination, bool destinationGiven, bool remove)
{
    std::string text;
    if (!TextOperands(engine, source, destination, destinationGiven, text)) {
        return -1;
    }
    int64_t startValue = 0;
    int64_t lengthValue = 0;
    if (!ToolNumber(engine, parameter::kVariableToolStart, startValue)
        || !ToolNumber(engine, parameter::kVariableToolLength, lengthValue)) {
        return -1;
    }
    // Start 0, 1 and anything negative all name the first character; a negative length counts as
    // 0.
    const auto start = static_cast<uint64_t>(std::max<int64_t>(startValue, 1) - 1);
    const auto length = static_cast<uint64_t>(std::max<int64_t>(lengthValue, 0));
    std::string result;
    // A length of 0 needs no bounds check: a substring is then empty and a removal leaves the text
    // unchanged.
    if (length == 0) {
        result = remove ? text : std::string();
    } else {
        // Positions count characters, not bytes, so a two-byte character counts once here and
        // CharacterOffset maps back to bytes.
        const uint64_t count = base::CharacterCount(text);
        if (start >= count) {
            base::ReportScriptError(
                engine.report, remove ? base::kRemovalStartPastEnd : base::kSubstringStartPastEnd, 1);
            return -1;
        }
        // start is already below count here, so count - start cannot wrap around.
        if (length > count - start) {
            base::ReportScriptError(
                engine.report, remove ? base::kRemovalLengthPastEnd : base::kSubstringLengthPastEnd, 1);
            return -1;
        }
        // For "abcdef", start 2 and length 3: start becomes 1, the offsets are 1 and 4, the
        // substring is "bcd" and the removal "aef".
        const size_t begin = base::CharacterOffset(text, static_cast<size_t>(start));
        const size_t end = base::CharacterOffset(text, static_cast<size_t>(start + length));
        result = remove ? text.substr(0, begin) + text.substr(end) : text.substr(begin, end - begin);
    }
    return script::StoreText(engine.vm, destination.number, destination.element, result);
}

// Parameters 11, 12, 7, 8, 9, 10 in this order, each working on the text the one before
// left, so that for example full width and upper case can be asked for together.
int ChangeText(engine::Engine& engine, Element source, Element destination, bool destinationGiven)
{
    // Every present flag is applied; nothing stops two opposite ones, such as full and half width,
    // being applied one after the other.
    std::string text;
    if (!TextOperands(engine, source, destination, destinationGiven, text)) {
        return -1;
    }
    if (Argument(engine, parameter::kVariableToolFullWidth)) {
        text = base::ToFullWidth(text);
    }
    if (Argument(engine, parameter::kVariableToolHalfWidth)) {
        text = base::ToHalfWidth(text);
    }
    if (Argument(engine, parameter::kVariableToolUpperAscii)) {
        base::UpperAscii(text);
    }
    if (Argument(engine, parameter::kVariableToolUpper)) {
        base::UpperMultibyte(text);
    }
    if (Argument(engine, parameter::kVariableToolLowerAscii)) {
        base::LowerAscii(text);
    }
    if (Argument(engine, parameter::kVariableToolLower)) {
        base::LowerMultibyte(text);
    }
    return script::StoreText(engine.vm, destination.number, destination.element, text);
}

// The record of a one-dimensional array for the array operations; otherwise shows `message`
// (which does not stop the engine) and gives null.
script::VariableRecord* OneDimensionalArray(engine::Engine& engine, int number, const char* message)
{
    // An undeclared variable has been reported already, so no further message is shown for it.
    if (ExistingTypeOf(engine, number) == script::kTypeUndeclared) {
        return nullptr;
    }
    script::VariableRecord* record = script::FindVariable(engine.vm.variables, number);
    if (record == nullptr || record->dimensionCount != 1) {
        // The message goes out as CP932 through the backend, and the caller returns -1 with no
        // script error reported.
        base::ShowSystemMessage(&engine.backend, "", platform::Utf8ToCp932(message));
        return nullptr;
    }
    return record;
}

// New elements are value-initialized by resize, giving 0, 0.0 or an empty text; existing elements
// up to the new size are kept.
template <typename T> bool ResizeStorage(std::vector<T>& storage, int64_t size)
{
    try {
        storage.resize(static_cast<size_t>(size));
        // Releases the capacity left over after shrinking, so a reduced array gives its memory
        // back.
        storage.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Changes the element count of a one-dimensional array using the resize slot's operator: with 10
// elements, adding 5 gives 15 and setting 3 gives 3.
int ResizeArray(engine::Engine& engine, int number, const script::ArgumentSlot& resize)
{
    // The change is evaluated before the variable is checked to be an array.
    const int64_t change = script::ArgumentInteger(engine.vm, resize);
    if (Reported(engine)) {
        return -1;
    }
    script::VariableRecord* record = OneDimensionalArray(
        engine, number, "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。");
    if (record == nullptr) {
        return -1;
    }
    // The current count is the left side of the operator, so resizing works relative to the
    // present size.
    const int64_t size = script::ApplyAssignOperator(resize.attribute, record->elementCount, change);
    if (size <= 0) {
        base::ShowSystemMessage(&engine.backend, "", platform::Utf8ToCp932("変更後の配列サイズが不正です。"));
        return -1;
    }
    if (size > script::kMaxVariableElements) {
        base::ReportScriptError(
            engine.report, base::kTooManyElements, 1, { static_cast<int>(script::kMaxVariableElements) });
        return -1;
    }
    // An unchanged size returns early and the storage is left untouched.
    if (size == record->elementCount) {
        return 0;
    }
    // The record's sizes are updated only after the storage resized, so an allocation failure
    // leaves the array as it was.
    bool resized = true;
    switch (record->type) {
    case script::kTypeInteger:
        resized = ResizeStorage(record->integers, size);
        break;
    case script::kTypeReal:
        resized = ResizeStorage(record->reals, size);
        break;
    case script::kTypeText:
        resized = ResizeStorage(record->texts, size);
        break;
    default:
        break;
    }
    if (!resized) {
        base::ReportScriptError(engine.report, base::kOutOfMemory, 1);
        return -1;
    }
    record->dimensions[0] = static_cast<uint32_t>(size);
    record->elementCount = size;
    return 0;
}

// Inserting moves the elements from `at` up by one (the last is dropped); deleting moves the
// ones after `at` down by one. The element freed either way becomes 0, 0.0 or empty.
template <typename T> void ShiftElements(std::vector<T>& storage, size_t at, bool insert)
{
    // Insert: {1,2,3,4} at 1 rotates to {1,4,2,3}, and clearing position 1 gives {1,0,2,3}, the
    // old last element gone.
    if (insert) {
        std::rotate(storage.begin() + static_cast<std::ptrdiff_t>(at), storage.end() - 1, storage.end());
        storage[at] = T();
    } else {
        // Delete: {1,2,3,4} at 1 rotates to {1,3,4,2}, and clearing the last gives {1,3,4,0}. Both
        // branches need at to be below the size.
        std::rotate(storage.begin() + static_cast<std::ptrdiff_t>(at),
            storage.begin() + static_cast<std::ptrdiff_t>(at) + 1, storage.end());
        storage.back() = T();
    }
}

// The array keeps its size either way; only the elements move.
int ShiftArray(engine::Engine& engine, int number, int64_t at, bool insert)
{
    script::VariableRecord* record = OneDimensionalArray(engine, number,
        insert ? "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。"
               : "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。");
    if (record == nullptr) {
        return -1;
    }
    // A position outside the array makes the operation do nothing, without an error.
    if (!InRange(*record, at)) {
        return 0;
    }
    const auto position = static_cast<size_t>(at);
    switch (record->type) {
    case script::kTypeInteger:
        ShiftElements(record->integers, position, insert);
        break;
    case script::kTypeReal:
        ShiftElements(record->reals, position, insert);
        break;
    case script::kTypeText:
        ShiftElements(record->texts, position, insert);
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

// Convert, substring and remove exclude each other: the first one given runs and ends the command.
// Otherwise the text change, resize, insert and delete run in that order within one call, each on
// what the one before left.
int VariableTool(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kVariableTool) != 0) {
        return -1;
    }
    const script::ArgumentSlot* sourceArgument = Argument(engine, parameter::kVariableToolSource);
    if (sourceArgument == nullptr) {
        return 0;
    }
    script::VariableElement sourceVariable;
    if (script::ArgumentVariable(engine.vm, *sourceArgument, sourceVariable) != 0) {
        return -1;
    }
    if (!sourceVariable.named) {
        return 0;
    }
    const Element source { sourceVariable.number, sourceVariable.element };
    // Without a destination the result is written back to the source element itself.
    Element destination = source;
    const script::ArgumentSlot* destinationArgument = Argument(engine, parameter::kVariableToolDestination);
    const bool destinationGiven = destinationArgument != nullptr;
    // A destination that names no variable receives nothing: the operations that write one
    // are left out, the array operations on the source still run.
    bool writable = true;
    if (destinationGiven) {
        script::VariableElement destinationVariable;
        if (script::ArgumentVariable(engine.vm, *destinationArgument, destinationVariable) != 0) {
            return -1;
        }
        destination = { destinationVariable.number, destinationVariable.element };
        writable = destinationVariable.named;
    }
    // This early return covers only the three operations that need a destination.
    if (!writable
        && (Argument(engine, parameter::kVariableToolConvert)
            || Argument(engine, parameter::kVariableToolSubstring)
            || Argument(engine, parameter::kVariableToolRemove))) {
        return 0;
    }
    // The convert, substring and remove operations return at once, so nothing after them runs in
    // the same call.
    if (Argument(engine, parameter::kVariableToolConvert)) {
        return ConvertNumberText(engine, source, destination, destinationGiven);
    }
    if (Argument(engine, parameter::kVariableToolSubstring)) {
        return CutText(engine, source, destination, destinationGiven, false);
    }
    if (Argument(engine, parameter::kVariableToolRemove)) {
        return CutText(engine, source, destination, destinationGiven, true);
    }
    // The text change is skipped when the destination names no variable, while the array
    // operations below still run.
    const bool textChange = Argument(engine, parameter::kVariableToolFullWidth)
        || Argument(engine, parameter::kVariableToolHalfWidth)
        || Argument(engine, parameter::kVariableToolUpperAscii)
        || Argument(engine, parameter::kVariableToolUpper)
        || Argument(engine, parameter::kVariableToolLowerAscii)
        || Argument(engine, parameter::kVariableToolLower);
    if (textChange && writable && ChangeText(engine, source, destination, destinationGiven) != 0) {
        return -1;
    }
    // Resize, insert and delete act on the source variable, whatever destination was given.
    if (const script::ArgumentSlot* resize = Argument(engine, parameter::kVariableToolResize);
        resize && ResizeArray(engine, source.number, *resize) != 0) {
        return -1;
    }
    // The insert and delete positions come from the value of their own parameter, the same slot
    // that selects the operation; one shared variable holds each in turn.
    int64_t at = 0;
    if (Argument(engine, parameter::kVariableToolInsert)
        && (!ToolNumber(engine, parameter::kVariableToolInsert, at)
            || ShiftArray(engine, source.number, at, true) != 0)) {
        return -1;
    }
    if (Argument(engine, parameter::kVariableToolDelete)
        && (!ToolNumber(engine, parameter::kVariableToolDelete, at)
            || ShiftArray(engine, source.number, at, false) != 0)) {
        return -1;
    }
    return 0;
}

// ---- VariableInfo ------------------------------------------------------------------------

namespace {

// The first element from `start` on that equals the searched value, or -1. Stored variables
// are searched in their storage, built-in values through their readers.
int64_t SearchArray(engine::Engine& engine, int number, int64_t start)
{
    // Fetched even for built-ins, because the element count comes from the record; with no record
    // the count is 0, the loop never runs and the answer is -1.
    const script::VariableRecord* record = script::FindVariable(engine.vm.variables, number);
    const int64_t count = record ? record->elementCount : 0;
    const bool builtIn = IsBuiltIn(number);
    switch (TypeOf(engine, number)) {
    case script::kTypeInteger: {
        const script::ArgumentSlot* wanted = Argument(engine, parameter::kVariableInfoSearchInteger);
        if (wanted == nullptr) {
            return -1;
        }
        const int64_t target = script::ArgumentInteger(engine.vm, *wanted);
        if (Reported(engine)) {
            return -1;
        }
        for (int64_t e = start; e < count; ++e) {
            const int64_t value = builtIn ? script::ReadInteger(engine.vm, number, e)
                                          : record->integers[static_cast<size_t>(e)];
            if (value == target) {
                return e;
            }
        }
        return -1;
    }
    case script::kTypeReal: {
        const script::ArgumentSlot* wanted = Argument(engine, parameter::kVariableInfoSearchReal);
        if (wanted == nullptr) {
            return -1;
        }
        // Reals match only on exact equality, with no tolerance.
        const double target = script::ArgumentNumber(engine.vm, *wanted, wanted->evaluatorKind).real;
        if (Reported(engine)) {
            return -1;
        }
        for (int64_t e = start; e < count; ++e) {
            const double value
                = builtIn ? script::ReadReal(engine.vm, number, e) : record->reals[static_cast<size_t>(e)];
            if (value == target) {
                return e;
            }
        }
        return -1;
    }
    case script::kTypeText: {
        const script::ArgumentSlot* wanted = Argument(engine, parameter::kVariableInfoSearchText);
        if (wanted == nullptr) {
            return -1;
        }
        // The searched text is read with the slot's evaluatorKind, unlike the text assignments,
        // which use OwnTextKind.
        const std::string_view target = script::ArgumentText(engine.vm, *wanted, wanted->evaluatorKind);
        if (Reported(engine)) {
            return -1;
        }
        for (int64_t e = start; e < count; ++e) {
            const std::string_view value = builtIn ? script::ReadText(engine.vm, number, e)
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
bool QueriedText(engine::Engine& engine, int number, int64_t element, std::string_view& text)
{
    // Existence is checked first, so an undeclared variable reports only that and not the
    // wrong-type error too.
    const uint8_t type = ExistingTypeOf(engine, number);
    if (type == script::kTypeUndeclared) {
        return false;
    }
    if (type != script::kTypeText) {
        base::ReportScriptError(engine.report, base::kWrongVariableType, 1);
        return false;
    }
    text = script::ReadText(engine.vm, number, element);
    return true;
}

} // namespace

// Answers one question about a variable and stores the number in the result variable; when several
// selectors are given, only the first one in kSelectors counts.
int VariableInfo(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kVariableInfo) != 0) {
        return -1;
    }
    const script::ArgumentSlot* subject = Argument(engine, parameter::kVariableInfoVariable);
    if (subject == nullptr) {
        return 0;
    }
    script::VariableElement subjectVariable;
    if (script::ArgumentVariable(engine.vm, *subject, subjectVariable) != 0) {
        return -1;
    }
    if (!subjectVariable.named) {
        return 0;
    }
    const int number = subjectVariable.number;
    const int64_t element = subjectVariable.element;
    const script::VariableRecord* record = script::FindVariable(engine.vm.variables, number);
    // The first selector given decides what is asked.
    // Type, FirstCharacter, Dimensions, Size1 ... Size8, Length, Search: consecutive parameters.
    constexpr int kSelectors[] = { parameter::kVariableInfoType, parameter::kVariableInfoFirstCharacter,
        parameter::kVariableInfoDimensions, parameter::kVariableInfoSize1, parameter::kVariableInfoSize1 + 1,
        parameter::kVariableInfoSize1 + 2, parameter::kVariableInfoSize1 + 3,
        parameter::kVariableInfoSize1 + 4, parameter::kVariableInfoSize1 + 5,
        parameter::kVariableInfoSize1 + 6, parameter::kVariableInfoSize1 + 7, parameter::kVariableInfoLength,
        parameter::kVariableInfoSearch };
    // Argument's pointer is taken as the truth value, so this finds the first selector the script
    // gave.
    const int* selector = std::find_if(std::begin(kSelectors), std::end(kSelectors),
        [&engine](int parameter) { return Argument(engine, parameter); });
    if (selector == std::end(kSelectors)) {
        return 0;
    }
    // Each case sets a single number, which is then stored in the same way whatever was asked.
    int64_t answer = 0;
    switch (*selector) {
    case parameter::kVariableInfoType:
        answer = TypeOf(engine, number);
        break;
    case parameter::kVariableInfoFirstCharacter: {
        std::string_view text;
        if (!QueriedText(engine, number, element, text)) {
            return -1;
        }
        if (text.empty()) {
            base::ReportScriptError(engine.report, base::kEmptyText, 1,
                { script::CommandName(engine.vm.scripts, slot::kVariableInfo),
                    script::ParameterName(engine.vm.scripts.commands[slot::kVariableInfo],
                        parameter::kVariableInfoFirstCharacter) });
            return -1;
        }
        // A CP932 lead byte starts a two-byte character, so the answer is 2 for it and 1 for any
        // other first byte.
        answer = platform::IsLeadByte(static_cast<uint8_t>(text[0])) ? 2 : 1;
        break;
    }
    case parameter::kVariableInfoDimensions:
        // A variable with no record has 0 dimensions, as do its sizes below, instead of being an
        // error.
        answer = record ? record->dimensionCount : 0;
        break;
    case parameter::kVariableInfoLength: {
        std::string_view text;
        if (!QueriedText(engine, number, element, text)) {
            return -1;
        }
        answer = static_cast<int64_t>(base::CharacterCount(text));
        break;
    }
    case parameter::kVariableInfoSearch: {
        if (ExistingTypeOf(engine, number) == script::kTypeUndeclared) {
            return -1;
        }
        const script::ArgumentSlot* start = Argument(engine, parameter::kVariableInfoSearchStart);
        const int64_t from = start ? script::ArgumentInteger(engine.vm, *start) : 0;
        if (start && Reported(engine)) {
            return -1;
        }
        // SearchArray reads its own searched value, which can also report, hence the second check.
        answer = SearchArray(engine, number, from);
        if (Reported(engine)) {
            return -1;
        }
        break;
    }
    default: // Size1 ... Size8: the size of dimension 1-8
        // The selector's offset from Size1 picks the dimension: Size1 + 2 gives dimensions[2], the
        // third dimension.
        answer
            = record ? record->dimensions[static_cast<size_t>(*selector - parameter::kVariableInfoSize1)] : 0;
        break;
    }
    // Without a result parameter the answer is computed and dropped; any errors met on the way
    // have still been reported.
    const script::ArgumentSlot* result = Argument(engine, parameter::kVariableInfoResult);
    if (result == nullptr) {
        return 0;
    }
    script::VariableElement destination;
    if (script::ArgumentVariable(engine.vm, *result, destination) != 0) {
        return -1;
    }
    // The answer is stored through StoreNumber, and a result slot that names no variable receives
    // nothing.
    return destination.named ? script::StoreNumber(engine.vm, destination.number, destination.element, answer)
                             : 0;
}

// Binds the handlers to their command slots and sets the declaration hook; the variable commands
// have no handler until this has run.
void RegisterVariableCommands(script::ScriptSystem& scripts)
{
    // Assign is registered twice, once as the assignment command's handler and once as the core
    // integer-assignment entry.
    script::RegisterCommandHandler(scripts, slot::kAssign, Assign);
    scripts.coreHandlers.integerAssign = Assign;
    script::RegisterCommandHandler(scripts, slot::kDimensionInteger, DimensionInteger);
    script::RegisterCommandHandler(scripts, slot::kDimensionReal, DimensionReal);
    script::RegisterCommandHandler(scripts, slot::kDimensionText, DimensionText);
    script::RegisterCommandHandler(scripts, slot::kVariableTool, VariableTool);
    script::RegisterCommandHandler(scripts, slot::kVariableInfo, VariableInfo);
    scripts.applyDeclaration = ApplyDeclaration;
}

} // namespace kesto::commands
