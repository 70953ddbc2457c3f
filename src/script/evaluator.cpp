/*
 * Evaluates the postfix expression code of scripts. Each token is an operator byte, a 16-bit
 * little-endian operand length and the operand; handlers push and combine entries on the
 * evaluator's value stack, whose entry 0 is the result and whose `last` names the latest variable
 * read. A raw walk dispatches every token through a 256-entry operator table, while
 * DecodeExpression turns the bytes into DecodedTokens once so EvaluateDecoded can switch on kinds.
 * For code IsIntegerOnly accepts, RunIntegers and the tree built by BuildIntegerTree compute in
 * integers on small local structures, returning false whenever the full walk must run and report.
 */
#include "script/evaluator.hpp"
#include "base/bytes.hpp"
#include "base/error_codes.hpp"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "base/error_report.hpp"
#include "platform/cp932.hpp"
#include "script/builtin_numbers.hpp"
#include "script/integer_arithmetic.hpp"
#include "script/machine.hpp"

namespace kesto::script {
namespace {

// An operator handler gets the operand of its token (the bytes after the 3-byte head, already
// checked to lie inside the expression) and returns 0 to go on, non-zero to stop the
// evaluation, with `status` saying why.
using OperatorHandler = int (*)(Machine& machine, const uint8_t* operand, uint32_t length);

// A non-zero handler result stops the walk; kStop is the one value the handlers here use for it,
// with evaluator.status telling a quiet stop from a reported one.
constexpr int kStop = 1;

// A stop with no report, used when load mode meets a variable and when a hexadecimal text is bad,
// so callers see kFailed rather than kReported.
int FailQuietly(EvaluatorState& state)
{
    state.status = EvaluationStatus::kFailed;
    return kStop;
}

// Reports `code` with the level argument 1 and marks the evaluation reported; every typed error of
// the evaluator goes through here.
int FailWith(Machine& machine, base::ErrorCode code)
{
    base::ReportError(machine.report, code, 1);
    machine.evaluator.status = EvaluationStatus::kReported;
    return kStop;
}

// Code the compiler never writes: a token or operand running past the expression, an operand
// too short for its operator, a stack that would overflow or underflow, an unmatched ")".
int Malformed(Machine& machine)
{
    return FailWith(machine, base::kUnknownOperator);
}

// Integer arithmetic applies in the integer and text-integer modes and, whatever the mode, while
// an array index is open; e.g. in real mode a[7/2] indexes with 3.
bool IntegerArithmetic(const EvaluatorState& state)
{
    return state.mode == kModeInteger || state.mode == kModeTextInteger || state.indexDepth > 0;
}

// text holds the stack position plus 1 of the buffer the entry owns, so 0 marks a number.
bool IsText(const StackEntry& entry)
{
    return entry.text != 0;
}

// The longest prefix of a text that fits in `room` bytes without ending inside a two-byte
// character.
size_t FitLength(const char* text, size_t length, size_t room)
{
    if (length <= room) {
        return length;
    }
    // The scan steps one byte, or two from a lead byte, and stops before a step that would pass
    // room; e.g. room 3 with a lead byte at offset 2 returns 2, dropping the whole character.
    size_t i = 0;
    while (i < room) {
        const size_t step = platform::IsLeadByte(static_cast<uint8_t>(text[i])) ? 2 : 1;
        if (i + step > room) {
            break;
        }
        i += step;
    }
    return i;
}

// The buffer that stack position `position` owns; null when it cannot be allocated, and then
// StopFlag is set and the evaluation ends.
char* TextBuffer(Machine& machine, int position)
{
    // Each stack position owns one textPool buffer of kTextCapacity bytes, allocated on first use
    // and kept, so later evaluations reuse it without allocating.
    auto& buffer = machine.evaluator.textPool[static_cast<size_t>(position)];
    if (!buffer) {
        buffer.reset(new (std::nothrow) char[kTextCapacity]);
        if (!buffer) {
            // Allocation failure sets the report's stopFlag directly instead of reporting a code;
            // callers get null and return kStop.
            machine.report.stopFlag = 1;
            machine.evaluator.status = EvaluationStatus::kReported;
            return nullptr;
        }
    }
    return buffer.get();
}

char* EntryText(EvaluatorState& state, const StackEntry& entry)
{
    // The inverse of the position + 1 stored by PushTextEntry and OperatorNumberToText.
    return state.textPool[entry.text - 1u].get();
}

int PushInteger(Machine& machine, int64_t value)
{
    EvaluatorState& state = machine.evaluator;
    // Overflowing kValueStackSize counts as malformed code and reports kUnknownOperator.
    if (state.depth >= kValueStackSize) {
        return Malformed(machine);
    }
    StackEntry& entry = state.stack[static_cast<size_t>(state.depth++)];
    entry.integer = value;
    // Both views are kept in step so either arithmetic can read the entry; e.g. pushing 5 stores 5
    // and 5.0.
    entry.real = static_cast<double>(value);
    entry.text = 0;
    return 0;
}

int PushReal(Machine& machine, double value)
{
    EvaluatorState& state = machine.evaluator;
    if (state.depth >= kValueStackSize) {
        return Malformed(machine);
    }
    StackEntry& entry = state.stack[static_cast<size_t>(state.depth++)];
    // The integer view comes from TruncateToInteger, so an index or an integer-mode read of a real
    // still has a value.
    entry.integer = TruncateToInteger(value);
    entry.real = value;
    entry.text = 0;
    return 0;
}

// Starts a text entry on top of the stack; the caller writes the text and its length.
char* PushTextEntry(Machine& machine)
{
    EvaluatorState& state = machine.evaluator;
    if (state.depth >= kValueStackSize) {
        Malformed(machine);
        return nullptr;
    }
    // The new entry uses the buffer owned by its own stack position, looked up before depth grows.
    char* buffer = TextBuffer(machine, state.depth);
    if (buffer == nullptr) {
        return nullptr;
    }
    StackEntry& entry = state.stack[static_cast<size_t>(state.depth)];
    entry.integer = 0;
    entry.real = 0.0;
    // Position + 1 because 0 marks a number; e.g. the entry at depth 0 gets text 1.
    entry.text = static_cast<uint16_t>(state.depth + 1);
    entry.length = 0;
    buffer[0] = '\0';
    ++state.depth;
    return buffer;
}

int PushText(Machine& machine, std::string_view text)
{
    char* buffer = PushTextEntry(machine);
    if (buffer == nullptr) {
        return kStop;
    }
    // Longer values are cut at 4095 bytes without splitting a two-byte character; e.g. a 5000-byte
    // text keeps 4095 bytes, or 4094 when byte 4094 is a lead byte.
    const size_t length = FitLength(text.data(), text.size(), kMaxTextLength);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    machine.evaluator.stack[static_cast<size_t>(machine.evaluator.depth - 1)].length
        = static_cast<uint16_t>(length);
    return 0;
}

// Pushes element `element` of a variable in its own type.
int PushVariableValue(Machine& machine, int number, int64_t element)
{
    const VariableRecord* record = FindVariable(machine.variables, number);
    // Built-ins are read through the installed BuiltinValues in the type their record declares,
    // integer when there is no record; stored variables are read from their record.
    if (number < kFirstStoredVariable) {
        switch (record ? record->type : static_cast<uint8_t>(kTypeUndeclared)) {
        case kTypeReal:
            return PushReal(machine, ReadReal(machine, number, element));
        case kTypeText:
            return PushText(machine, ReadText(machine, number, element));
        default:
            // With loopCounterFromTask set, variable 48 comes from the running task's innermost
            // loop instead of ReadInteger.
            if (number == builtin::kLoopCounter && machine.builtins->loopCounterFromTask) {
                return PushInteger(machine, InnermostLoopCounter(machine.scripts.execution.task));
            }
            return PushInteger(machine, ReadInteger(machine, number, element));
        }
    }
    // A stored variable must be declared; reading an undeclared one reports kUndeclaredVariable.
    if (record == nullptr || record->type == kTypeUndeclared) {
        return FailWith(machine, base::kUndeclaredVariable);
    }
    // The unsigned compare also rejects negative elements; an element outside the record reads as
    // 0, 0.0 or an empty text without a report.
    const bool inside = static_cast<uint64_t>(element) < static_cast<uint64_t>(record->elementCount);
    const auto e = static_cast<size_t>(element);
    switch (record->type) {
    case kTypeInteger:
        return PushInteger(machine, inside ? record->integers[e] : 0);
    case kTypeReal:
        return PushReal(machine, inside ? record->reals[e] : 0.0);
    default:
        return PushText(machine, inside ? std::string_view(record->texts[e]) : std::string_view());
    }
}

uint8_t SigilClass(uint8_t sigil)
{
    // Only the backquote and '#' sigil bytes are told apart; every other byte classes as 0.
    if (sigil == '`') {
        return 1;
    }
    return sigil == '#' ? 2 : 0;
}

uint64_t ReadLittleEndian(const uint8_t* bytes, int size)
{
    uint64_t value = 0;
    // Byte 0 is least significant: the loop starts from the last byte and shifts left, e.g. bytes
    // 34 12 with size 2 give 0x1234.
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// ---- Constants -------------------------------------------------------------------------

template <typename T> int OperatorIntegerConstant(Machine& machine, const uint8_t* operand, uint32_t length)
{
    // The operand may be longer than the constant; only its first sizeof(T) bytes are read.
    if (length < sizeof(T)) {
        return Malformed(machine);
    }
    // Reading as the unsigned type and casting to T sign-extends: e.g. a 'B' operand byte FF
    // pushes -1 and 'W' bytes FF 7F push 32767.
    const auto bits = static_cast<std::make_unsigned_t<T>>(ReadLittleEndian(operand, sizeof(T)));
    return PushInteger(machine, static_cast<T>(bits));
}

int OperatorRealConstant(Machine& machine, const uint8_t* operand, uint32_t length)
{
    if (length < 8) {
        return Malformed(machine);
    }
    // The 8 operand bytes are the double's bit pattern in little-endian order.
    return PushReal(machine, std::bit_cast<double>(ReadLittleEndian(operand, 8)));
}

// A delimiter byte, then the text up to the next delimiter. A backslash escapes: "\\", "\n"
// and "\t" stand for themselves; before any other character the backslash is dropped and that
// character read normally, so an escaped delimiter still ends the literal. Two-byte characters
// are copied whole, so a trail byte equal to the delimiter or a backslash is plain text.
int OperatorTextLiteral(Machine& machine, const uint8_t* operand, uint32_t length)
{
    if (length < 1) {
        return Malformed(machine);
    }
    // The entry is pushed first so its buffer can be written directly; the scan below starts after
    // the delimiter at operand[0].
    char* out = PushTextEntry(machine);
    if (out == nullptr) {
        return kStop;
    }
    const uint8_t delimiter = operand[0];
    size_t written = 0;
    // A NUL ends a text, and a text is cut at 4095 bytes: later bytes are skipped.
    bool ended = false;
    auto put = [&](uint8_t byte) {
        // ended latches: once a NUL is met or 4095 bytes are written, every later byte is dropped,
        // though the scan still runs on to the delimiter.
        ended = ended || byte == 0 || written >= kMaxTextLength;
        if (!ended) {
            out[written++] = static_cast<char>(byte);
        }
    };
    uint32_t i = 1;
    while (i < length) {
        const uint8_t c = operand[i];
        if (c == delimiter) {
            break;
        }
        if (platform::IsLeadByte(c)) {
            // A lead byte that is the last operand byte is copied alone; i then steps past the end
            // and the loop ends.
            if (i + 1 < length) {
                // Whole or not at all, so a cut text never ends in half a character.
                if (written + 2 <= kMaxTextLength) {
                    put(c);
                    put(operand[i + 1]);
                } else {
                    ended = true;
                }
            } else {
                put(c);
            }
            // Stepping by two skips the trail byte even when it equals the delimiter or a
            // backslash.
            i += 2;
            continue;
        }
        if (c == '\\') {
            // next is -1 past the operand end, so a closing backslash is just dropped; e.g. a\qb
            // gives aqb and a doubled backslash gives one.
            const int next = i + 1 < length ? operand[i + 1] : -1;
            if (next == '\\' || next == 'n' || next == 't') {
                put(next == 'n' ? '\n' : next == 't' ? '\t' : '\\');
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        put(c);
        ++i;
    }
    // No closing delimiter is required: the end of the operand also ends the text.
    out[written] = '\0';
    machine.evaluator.stack[static_cast<size_t>(machine.evaluator.depth - 1)].length
        = static_cast<uint16_t>(written);
    return 0;
}

// ---- Variables -------------------------------------------------------------------------

int VariableValue(Machine& machine, int number, uint8_t sigil)
{
    EvaluatorState& state = machine.evaluator;
    // In load mode any variable makes the expression non-constant: the walk stops quietly with
    // notConstant set, so the caller can tell the expression depends on variables.
    if (state.loadMode) {
        state.notConstant = true;
        return FailQuietly(state);
    }
    // last records the latest named variable, element 0 for a plain read, so a caller such as
    // RunAssignPlan can find its target after evaluation.
    state.last.number = number;
    state.last.element = 0;
    state.last.sigil = sigil;
    state.last.named = true;
    return PushVariableValue(machine, number, 0);
}

int OperatorVariableValue(Machine& machine, const uint8_t* operand, uint32_t length)
{
    // Operand: a sigil byte, then the variable number as 16-bit little-endian; shorter operands
    // are malformed.
    if (length < 3) {
        return Malformed(machine);
    }
    return VariableValue(machine, base::ReadLe16(operand + 1), SigilClass(operand[0]));
}

int ElementStart(Machine& machine, int number, uint8_t sigil)
{
    EvaluatorState& state = machine.evaluator;
    if (state.loadMode) {
        state.notConstant = true;
        return FailQuietly(state);
    }
    // indexFrames has kValueStackSize entries, so deeper nesting is malformed.
    if (state.indexDepth >= kValueStackSize) {
        return Malformed(machine);
    }
    IndexFrame& frame = state.indexFrames[static_cast<size_t>(state.indexDepth)];
    frame.variable = number;
    // base is the depth of the placeholder 0 pushed below; index values go above it and ElementEnd
    // replaces the placeholder with the element's value.
    frame.base = state.depth;
    frame.sigil = sigil;
    // Only the sigil of last changes here; number and element are set when the element closes.
    state.last.sigil = frame.sigil;
    if (PushInteger(machine, 0) != 0) {
        return kStop;
    }
    ++state.indexDepth;
    return 0;
}

int OperatorElementStart(Machine& machine, const uint8_t* operand, uint32_t length)
{
    if (length < 3) {
        return Malformed(machine);
    }
    return ElementStart(machine, base::ReadLe16(operand + 1), SigilClass(operand[0]));
}

// Pops the index values pushed since the matching "V", finds the element (row-major, the
// last index fastest) and replaces the placeholder by the element's value.
int OperatorElementEnd(Machine& machine, const uint8_t*, uint32_t)
{
    EvaluatorState& state = machine.evaluator;
    if (state.indexDepth <= 0) {
        return Malformed(machine);
    }
    // The innermost open frame; its placeholder must still be on the stack, so depth must exceed
    // base.
    const IndexFrame frame = state.indexFrames[static_cast<size_t>(state.indexDepth - 1)];
    if (state.depth <= frame.base) {
        return Malformed(machine);
    }
    // Indices sit from base + 1 to the top; count may be 0, which addresses element 0.
    const int first = frame.base + 1;
    const int count = state.depth - first;
    for (int k = 0; k < count; ++k) {
        if (IsText(state.stack[static_cast<size_t>(first + k)])) {
            return FailWith(machine, base::kNumberWithText);
        }
    }
    // In declaration mode the indices are sizes, not positions: up to declaredSizes.size() of them
    // are copied without range checks, last names the variable, and the whole element collapses to
    // a 0.
    if (state.declarationMode) {
        state.declaredCount = std::min(count, static_cast<int>(state.declaredSizes.size()));
        for (int k = 0; k < state.declaredCount; ++k) {
            state.declaredSizes[static_cast<size_t>(k)] = state.stack[static_cast<size_t>(first + k)].integer;
        }
        state.last.number = frame.variable;
        state.last.element = 0;
        state.last.sigil = frame.sigil;
        state.last.named = true;
        state.depth = frame.base;
        --state.indexDepth;
        return PushInteger(machine, 0);
    }
    const VariableRecord* record = FindVariable(machine.variables, frame.variable);
    if (frame.variable >= kFirstStoredVariable && (record == nullptr || record->type == kTypeUndeclared)) {
        return FailWith(machine, base::kUndeclaredVariable);
    }
    uint64_t element = 0;
    // Row-major: each index must be below its dimension, then element = element * size + index;
    // e.g. dimensions {3, 4} with indices 2, 1 give 2, then 2 * 4 + 1 = 9. Indices past
    // kMaxDimensions, or of a built-in without a record, meet size 0 and report kIndexOutOfRange.
    for (int k = 0; k < count; ++k) {
        const auto index = static_cast<uint64_t>(state.stack[static_cast<size_t>(first + k)].integer);
        const uint64_t size = record && k < kMaxDimensions ? record->dimensions[static_cast<size_t>(k)] : 0;
        if (index >= size) {
            return FailWith(machine, base::kIndexOutOfRange);
        }
        element = element * size + index;
    }
    state.last.number = frame.variable;
    state.last.element = static_cast<int64_t>(element);
    state.last.sigil = frame.sigil;
    state.last.named = true;
    // Dropping to base makes the pushed value take the placeholder's place.
    state.depth = frame.base;
    const int result = PushVariableValue(machine, frame.variable, static_cast<int64_t>(element));
    --state.indexDepth;
    return result;
}

int ReferToVariable(Machine& machine, int number, uint8_t sigil)
{
    EvaluatorState& state = machine.evaluator;
    if (state.loadMode) {
        state.notConstant = true;
        return FailQuietly(state);
    }
    state.last.number = number;
    state.last.element = 0;
    // A reference marks last with reference 1 and pushes 0, so it holds a stack place without
    // contributing a number; the caller reads the variable from last.
    state.last.reference = 1;
    state.last.sigil = sigil;
    state.last.named = true;
    return PushInteger(machine, 0);
}

int OperatorVariableReference(Machine& machine, const uint8_t* operand, uint32_t length)
{
    if (length < 3) {
        return Malformed(machine);
    }
    return ReferToVariable(machine, base::ReadLe16(operand + 1), SigilClass(operand[0]));
}

// ---- Two-operand operators -------------------------------------------------------------

// Pops the right operand; `left` is then the top entry, which receives the result.
bool PopOperands(EvaluatorState& state, StackEntry*& left, StackEntry*& right)
{
    // Only the right operand is popped; the left stays on the stack and is overwritten with the
    // result, so depth falls by one.
    if (state.depth < 2) {
        return false;
    }
    right = &state.stack[static_cast<size_t>(state.depth - 1)];
    left = &state.stack[static_cast<size_t>(state.depth - 2)];
    --state.depth;
    return true;
}

// Only the integer view and the text mark change; the real view keeps its old value, and
// IntegerArithmetic decides which view is read later.
void SetInteger(StackEntry& entry, int64_t value)
{
    entry.integer = value;
    entry.text = 0;
}

// The mirror of SetInteger: the integer view keeps its old value.
void SetReal(StackEntry& entry, double value)
{
    entry.real = value;
    entry.text = 0;
}

// Comparisons and logical operators give 1 or 0 in the arithmetic of the evaluation.
void SetTruth(const EvaluatorState& state, StackEntry& entry, bool truth)
{
    // e.g. 2 < 3 gives integer 1 in integer arithmetic and 1.0 in real arithmetic.
    if (IntegerArithmetic(state)) {
        SetInteger(entry, truth ? 1 : 0);
    } else {
        SetReal(entry, truth ? 1.0 : 0.0);
    }
}

template <typename IntegerOp, typename RealOp>
int Arithmetic(Machine& machine, IntegerOp integerOp, RealOp realOp)
{
    EvaluatorState& state = machine.evaluator;
    StackEntry* left = nullptr;
    StackEntry* right = nullptr;
    if (!PopOperands(state, left, right)) {
        return Malformed(machine);
    }
    // The integer op returns its value while the real op writes the entry itself, so operators
    // with no real form can leave the left operand untouched.
    if (IntegerArithmetic(state)) {
        SetInteger(*left, integerOp(left->integer, right->integer));
    } else {
        realOp(*left, right->real);
    }
    return 0;
}

// Texts join (the right text appended to the left, cut at 4095 bytes); a text with a number
// is a type error.
int OperatorAdd(Machine& machine, const uint8_t*, uint32_t)
{
    EvaluatorState& state = machine.evaluator;
    StackEntry* left = nullptr;
    StackEntry* right = nullptr;
    if (!PopOperands(state, left, right)) {
        return Malformed(machine);
    }
    // Two texts join into the left entry's own buffer; a text with a number reports
    // kNumberWithText.
    if (IsText(*left) || IsText(*right)) {
        if (!IsText(*left) || !IsText(*right)) {
            return FailWith(machine, base::kNumberWithText);
        }
        char* target = EntryText(state, *left);
        const char* source = EntryText(state, *right);
        // The room is 4095 minus the left length, cut at a character boundary; e.g. a left text of
        // 4090 bytes and a right one of 10 single-byte characters keep 5 of them.
        const size_t added = FitLength(source, right->length, kMaxTextLength - left->length);
        std::memcpy(target + left->length, source, added);
        left->length = static_cast<uint16_t>(left->length + added);
        target[left->length] = '\0';
        return 0;
    }
    if (IntegerArithmetic(state)) {
        // The sum is formed in unsigned 64 bits, where overflow is defined, and Wrap turns it back
        // into int64.
        SetInteger(*left, Wrap(static_cast<uint64_t>(left->integer) + static_cast<uint64_t>(right->integer)));
    } else {
        SetReal(*left, left->real + right->real);
    }
    return 0;
}

int OperatorSubtract(Machine& machine, const uint8_t*, uint32_t)
{
    return Arithmetic(
        machine,
        [](int64_t a, int64_t b) { return Wrap(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); },
        [](StackEntry& left, double b) { SetReal(left, left.real - b); });
}

int OperatorMultiply(Machine& machine, const uint8_t*, uint32_t)
{
    return Arithmetic(
        machine,
        [](int64_t a, int64_t b) { return Wrap(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); },
        [](StackEntry& left, double b) { SetReal(left, left.real * b); });
}

// Truncating division; a divisor of 0 gives 0 in both arithmetics.
int OperatorDivide(Machine& machine, const uint8_t*, uint32_t)
{
    return Arithmetic(
        machine,
        [](int64_t a, int64_t b) -> int64_t {
            // e.g. 7 / 0 gives 0, and -7 / 2 gives -3 since integer division truncates.
            if (b == 0) {
                return 0;
            }
            // The one quotient that does not fit wraps, as the processor's would.
            return b == -1 ? Wrap(0 - static_cast<uint64_t>(a)) : a / b;
        },
        [](StackEntry& left, double b) { SetReal(left, b == 0.0 ? 0.0 : left.real / b); });
}

// The remainder takes the dividend's sign; divisor 0 gives 0. Real arithmetic leaves the left
// operand as it is.
int OperatorRemainder(Machine& machine, const uint8_t*, uint32_t)
{
    return Arithmetic(
        machine, [](int64_t a, int64_t b) -> int64_t { return b == 0 || b == -1 ? 0 : a % b; },
        [](StackEntry&, double) {});
}

// Bit operations work only in integer arithmetic; in real arithmetic the left operand stays as it
// was, as for Or and Xor below.
int OperatorBitAnd(Machine& machine, const uint8_t*, uint32_t)
{
    return Arithmetic(
        machine, [](int64_t a, int64_t b) { return a & b; }, [](StackEntry&, double) {});
}

int OperatorBitOr(Machine& machine, const uint8_t*, uint32_t)
{
    return Arithmetic(
        machine, [](int64_t a, int64_t b) { return a | b; }, [](StackEntry&, double) {});
}

int OperatorBitXor(Machine& machine, const uint8_t*, uint32_t)
{
    return Arithmetic(
        machine, [](int64_t a, int64_t b) { return a ^ b; }, [](StackEntry&, double) {});
}

// Equality of two texts byte for byte, or of two numbers; a text with a number is an error.
int Equality(Machine& machine, bool negate)
{
    EvaluatorState& state = machine.evaluator;
    StackEntry* left = nullptr;
    StackEntry* right = nullptr;
    if (!PopOperands(state, left, right)) {
        return Malformed(machine);
    }
    bool equal = false;
    if (IsText(*left) || IsText(*right)) {
        if (!IsText(*left) || !IsText(*right)) {
            return FailWith(machine, base::kNumberWithText);
        }
        // Texts are equal only with equal lengths and equal bytes, so no case folding applies;
        // e.g. "ab" and "ab " differ.
        equal = left->length == right->length
            && std::memcmp(EntryText(state, *left), EntryText(state, *right), left->length) == 0;
    } else if (IntegerArithmetic(state)) {
        equal = left->integer == right->integer;
    } else {
        equal = left->real == right->real;
    }
    // equal != negate yields equality for '=' and its opposite for '!'.
    SetTruth(state, *left, equal != negate);
    return 0;
}

int OperatorEqual(Machine& machine, const uint8_t*, uint32_t)
{
    return Equality(machine, false);
}
int OperatorNotEqual(Machine& machine, const uint8_t*, uint32_t)
{
    return Equality(machine, true);
}

template <typename Compare> int Comparison(Machine& machine, Compare compare)
{
    EvaluatorState& state = machine.evaluator;
    StackEntry* left = nullptr;
    StackEntry* right = nullptr;
    if (!PopOperands(state, left, right)) {
        return Malformed(machine);
    }
    // Only the view chosen by IntegerArithmetic is compared; e.g. in real arithmetic 2.5 > 2.4 is
    // true though both integer views are 2.
    const bool truth = IntegerArithmetic(state) ? compare(left->integer, right->integer)
                                                : compare(left->real, right->real);
    SetTruth(state, *left, truth);
    return 0;
}

int OperatorGreater(Machine& machine, const uint8_t*, uint32_t)
{
    return Comparison(machine, [](auto a, auto b) { return a > b; });
}
int OperatorLess(Machine& machine, const uint8_t*, uint32_t)
{
    return Comparison(machine, [](auto a, auto b) { return a < b; });
}
int OperatorGreaterEqual(Machine& machine, const uint8_t*, uint32_t)
{
    return Comparison(machine, [](auto a, auto b) { return a >= b; });
}
int OperatorLessEqual(Machine& machine, const uint8_t*, uint32_t)
{
    return Comparison(machine, [](auto a, auto b) { return a <= b; });
}
int OperatorLogicalAnd(Machine& machine, const uint8_t*, uint32_t)
{
    // Each operand is tested against 0 in the current arithmetic; both were already computed by
    // the postfix order, so nothing is skipped.
    return Comparison(machine, [](auto a, auto b) { return a != 0 && b != 0; });
}
int OperatorLogicalOr(Machine& machine, const uint8_t*, uint32_t)
{
    return Comparison(machine, [](auto a, auto b) { return a != 0 || b != 0; });
}

// ---- One-operand operators -------------------------------------------------------------

StackEntry* Top(EvaluatorState& state)
{
    // Null on an empty stack, which the one-operand operators treat as malformed code.
    return state.depth > 0 ? &state.stack[static_cast<size_t>(state.depth - 1)] : nullptr;
}

int OperatorNegate(Machine& machine, const uint8_t*, uint32_t)
{
    EvaluatorState& state = machine.evaluator;
    StackEntry* top = Top(state);
    if (top == nullptr) {
        return Malformed(machine);
    }
    if (IntegerArithmetic(state)) {
        // Negating in unsigned 64 bits keeps overflow defined; Wrap converts back.
        top->integer = Wrap(0 - static_cast<uint64_t>(top->integer));
    } else {
        top->real = -top->real;
    }
    return 0;
}

// A number becomes its text: integers in decimal, doubles as "%f" writes them (six decimals),
// independent of the C locale.
int OperatorNumberToText(Machine& machine, const uint8_t*, uint32_t)
{
    EvaluatorState& state = machine.evaluator;
    StackEntry* top = Top(state);
    if (top == nullptr) {
        return Malformed(machine);
    }
    // A text is left as it is.
    if (IsText(*top)) {
        return 0;
    }
    const int position = state.depth - 1;
    // The digits go into the buffer this stack position owns, turning the entry into a text in
    // place.
    char* buffer = TextBuffer(machine, position);
    if (buffer == nullptr) {
        return kStop;
    }
    // A double written out in full needs at most 309 digits before the point, so every
    // result fits the buffer.
    const std::to_chars_result written = IntegerArithmetic(state)
        ? std::to_chars(buffer, buffer + kMaxTextLength, top->integer)
        : std::to_chars(buffer, buffer + kMaxTextLength, top->real, std::chars_format::fixed, 6);
    // A failed conversion leaves length 0, an empty text; e.g. integer -42 gives "-42" and real
    // 1.5 gives "1.500000".
    const size_t length = written.ec == std::errc() ? static_cast<size_t>(written.ptr - buffer) : 0;
    buffer[length] = '\0';
    top->text = static_cast<uint16_t>(position + 1);
    top->length = static_cast<uint16_t>(length);
    // The number views are cleared so the entry holds only its text.
    top->integer = 0;
    top->real = 0.0;
    return 0;
}

// One hexadecimal digit in either case, -1 for anything else, which ends the digit run in
// ParseNumberText.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A decimal integer as the C library reads one: an optional "-", the digits up to the first
// other character, limited to the 64-bit range.
int64_t ParseDecimalInteger(std::string_view text)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        ++i;
    }
    uint64_t magnitude = 0;
    // The negative limit is 2^63, one more than the positive, so -9223372036854775808 parses
    // exactly.
    const uint64_t limit = negative ? uint64_t { 1 } << 63 : (uint64_t { 1 } << 63) - 1;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        // magnitude * 10 + digit stays within limit exactly when magnitude <= (limit - digit) /
        // 10; past that the remaining digits are skipped and the value pins at the limit, e.g.
        // 99999999999999999999 gives INT64_MAX.
        if (saturated || magnitude > (limit - digit) / 10) {
            saturated = true;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (saturated) {
        magnitude = limit;
    }
    // For the negative limit, 0 - 2^63 wraps to INT64_MIN; text such as "12-3" stops at the '-'
    // and gives 12.
    return negative ? Wrap(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// A decimal fraction as the C library reads one (digits, "-" and "." only reach here).
double ParseDecimalReal(std::string_view text)
{
    double value = 0.0;
    // std::from_chars reads independently of the locale, so '.' is always the decimal point.
    const std::from_chars_result parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec == std::errc::result_out_of_range) {
        // Without an exponent only a long run of digits leaves the range: before the point it
        // overflows, after it (with nothing but zeros before) it underflows.
        const bool negative = !text.empty() && text[0] == '-';
        bool large = false;
        for (const char c : text) {
            if (c == '.') {
                break;
            }
            large = large || (c >= '1' && c <= '9');
        }
        // e.g. a 400-digit integer part gives infinity, while "0.000" followed by 400 digits gives
        // 0.0; the sign is applied afterwards.
        value = large ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -value : value;
    }
    // Any other failure, such as "-" or "." with no digits, gives 0.0.
    return parsed.ec == std::errc() ? value : 0.0;
}

// A text becomes a number (ParseNumberText): a bad hexadecimal text stops the evaluation
// without a message, any other text that is not a number reports 108210.
int OperatorTextToNumber(Machine& machine, const uint8_t*, uint32_t)
{
    EvaluatorState& state = machine.evaluator;
    StackEntry* top = Top(state);
    if (top == nullptr) {
        return Malformed(machine);
    }
    if (!IsText(*top)) {
        return 0;
    }
    NumberResult number;
    switch (ParseNumberText(std::string_view(EntryText(state, *top), top->length), number)) {
    // e.g. "0xg" stops quietly, while "abc" reports kNotANumber.
    case NumberText::kBadHexadecimal:
        return FailQuietly(state);
    case NumberText::kNotNumber:
        return FailWith(machine, base::kNotANumber);
    default:
        break;
    }
    // The entry becomes a number with both views from the parse; e.g. "3.7" gives real 3.7 and the
    // integer view from TruncateToInteger.
    top->text = 0;
    top->integer = number.integer;
    top->real = number.real;
    return 0;
}

int OperatorSeparator(Machine&, const uint8_t*, uint32_t)
{
    // A ',' pushes and pops nothing; the values on either side simply stay on the stack.
    return 0;
}

int OperatorUnknown(Machine& machine, const uint8_t*, uint32_t)
{
    // Every byte the table does not map reports kUnknownOperator and stops.
    return FailWith(machine, base::kUnknownOperator);
}

constexpr std::array<OperatorHandler, 256> BuildOperatorTable()
{
    std::array<OperatorHandler, 256> table {};
    // Built at compile time; every slot starts as OperatorUnknown, so only the bytes assigned
    // below do anything.
    for (auto& handler : table) {
        handler = OperatorUnknown;
    }
    table['B'] = OperatorIntegerConstant<int8_t>;
    table['W'] = OperatorIntegerConstant<int16_t>;
    table['I'] = OperatorIntegerConstant<int32_t>;
    table['L'] = OperatorIntegerConstant<int64_t>;
    table['F'] = OperatorRealConstant;
    table['M'] = OperatorTextLiteral;
    table['H'] = OperatorVariableValue;
    table['V'] = OperatorElementStart;
    table[')'] = OperatorElementEnd;
    table['v'] = OperatorVariableReference;
    table['+'] = OperatorAdd;
    table['-'] = OperatorSubtract;
    table['*'] = OperatorMultiply;
    table['/'] = OperatorDivide;
    table['%'] = OperatorRemainder;
    table['='] = OperatorEqual;
    table['!'] = OperatorNotEqual;
    table['>'] = OperatorGreater;
    table['<'] = OperatorLess;
    table['Z'] = OperatorGreaterEqual;
    table['S'] = OperatorLessEqual;
    table['&'] = OperatorLogicalAnd;
    table['|'] = OperatorLogicalOr;
    table['A'] = OperatorBitAnd;
    table['O'] = OperatorBitOr;
    table['^'] = OperatorBitXor;
    table['R'] = OperatorNegate;
    table['s'] = OperatorNumberToText;
    table['i'] = OperatorTextToNumber;
    table[','] = OperatorSeparator;
    return table;
}

constexpr std::array<OperatorHandler, 256> kOperators = BuildOperatorTable();

} // namespace

NumberText ParseNumberText(std::string_view text, NumberResult& result)
{
    // result is reset first, so nothing from an earlier parse survives.
    result = {};
    // Only a lowercase "0x" starts hexadecimal; "0X1" falls to the decimal check and is not a
    // number.
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
        size_t digits = 0;
        uint64_t value = 0;
        // Digits run up to the first non-hex byte and anything after it is ignored, e.g. "0x1Fz"
        // gives 31.
        while (2 + digits < text.size() && HexDigit(text[2 + digits]) >= 0) {
            value = value << 4 | static_cast<uint64_t>(HexDigit(text[2 + digits]));
            ++digits;
        }
        // No digit, or more than 16, is a bad hexadecimal; 16 digits fill 64 bits, e.g.
        // 0xFFFFFFFFFFFFFFFF gives -1.
        if (digits == 0 || digits > 16) {
            return NumberText::kBadHexadecimal;
        }
        result.integer = static_cast<int64_t>(value);
        result.real = static_cast<double>(result.integer);
        return NumberText::kInteger;
    }
    bool fraction = false;
    // Decimal text may hold only digits, '-' and '.'; any '.' makes it real, and the parsers then
    // stop at the first misplaced character.
    for (const char c : text) {
        if (c == '.') {
            fraction = true;
        } else if (c != '-' && (c < '0' || c > '9')) {
            return NumberText::kNotNumber;
        }
    }
    // e.g. "2.5" gives real 2.5 with isReal set, while "-3" takes the integer branch.
    if (fraction) {
        result.real = ParseDecimalReal(text);
        result.integer = TruncateToInteger(result.real);
        result.isReal = true;
        return NumberText::kReal;
    }
    result.integer = ParseDecimalInteger(text);
    result.real = static_cast<double>(result.integer);
    return NumberText::kInteger;
}

// Maps a numeric argument kind to its arithmetic; unlisted kinds give kModeNone, and the Evaluate
// entry points then evaluate nothing.
EvaluationMode NumericMode(int kind)
{
    switch (kind) {
    case 1:
    case 3:
    case 6:
    case 8:
        return kModeInteger;
    case 2:
    case 4:
    case 7:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
        return kModeReal;
    default:
        return kModeNone;
    }
}

bool NumericResultIsReal(int kind)
{
    // Only kinds 6 to 14 report a real result, whatever the arithmetic: kind 6 computes in
    // integers yet sets isReal, kind 2 computes in reals without it.
    return kind >= 6 && kind <= 14 && NumericMode(kind) != kModeNone;
}

EvaluationMode TextMode(int kind)
{
    // Text kinds 1 to 3 compute numbers inside the text expression in integers and kind 4 in
    // reals; any other kind evaluates nothing.
    switch (kind) {
    case 1:
    case 2:
    case 3:
        return kModeTextInteger;
    case 4:
        return kModeTextReal;
    default:
        return kModeNone;
    }
}

namespace {

void StartEvaluation(EvaluatorState& state, EvaluationMode mode)
{
    // Resets what one evaluation touches but not loadMode or declarationMode, which callers set
    // around evaluations.
    state.mode = mode;
    state.depth = 0;
    state.indexDepth = 0;
    state.last = {};
    state.declaredCount = 0;
    state.status = EvaluationStatus::kOk;
    // Entry 0 is the result even of an empty expression, so it starts as the number 0.
    state.stack[0] = {};
}

template <typename T> void DecodeIntegerConstant(DecodedToken& token)
{
    // A short operand leaves the kind unset; the token still carries op and operand, and the raw
    // handler checks the length itself.
    if (token.operandLength < sizeof(T)) {
        return;
    }
    const auto bits = static_cast<std::make_unsigned_t<T>>(ReadLittleEndian(token.operand, sizeof(T)));
    token.kind = TokenKind::kConstant;
    token.integer = static_cast<T>(bits);
    token.real = static_cast<double>(token.integer);
}

void DecodeVariable(DecodedToken& token, TokenKind kind)
{
    if (token.operandLength < 3) {
        return;
    }
    token.kind = kind;
    token.variable = base::ReadLe16(token.operand + 1);
    token.sigil = SigilClass(token.operand[0]);
}

} // namespace

size_t DecodeExpression(const uint8_t* code, uint32_t length, std::vector<DecodedToken>& tokens)
{
    // Tokens are appended after those already in `tokens` and the count appended is returned, so
    // one vector can hold several expressions.
    const size_t first = tokens.size();
    if (code == nullptr) {
        length = 0;
    }
    uint32_t position = 0;
    while (position < length) {
        const uint32_t remaining = length - position;
        DecodedToken token;
        // A head or operand running past the end appends one kTruncated token and stops, so the
        // walk reports it as malformed at that point.
        if (remaining < kTokenHeadSize) {
            token.kind = TokenKind::kTruncated;
            tokens.push_back(token);
            break;
        }
        const uint8_t* head = code + position;
        // Head: the op byte, then the operand length as 16-bit little-endian; the operand follows
        // at kTokenHeadSize.
        const uint32_t operandLength = base::ReadLe16(head + 1);
        if (operandLength > remaining - kTokenHeadSize) {
            token.kind = TokenKind::kTruncated;
            tokens.push_back(token);
            break;
        }
        token.op = head[0];
        token.operand = head + kTokenHeadSize;
        token.operandLength = static_cast<uint16_t>(operandLength);
        switch (token.op) {
        case 'B':
            DecodeIntegerConstant<int8_t>(token);
            break;
        case 'W':
            DecodeIntegerConstant<int16_t>(token);
            break;
        case 'I':
            DecodeIntegerConstant<int32_t>(token);
            break;
        case 'L':
            DecodeIntegerConstant<int64_t>(token);
            break;
        case 'F':
            if (operandLength >= 8) {
                token.kind = TokenKind::kConstant;
                token.real = std::bit_cast<double>(ReadLittleEndian(token.operand, 8));
                // The integer view is derived here so the fast paths read it like any other
                // constant.
                token.integer = TruncateToInteger(token.real);
            }
            break;
        case 'H':
            DecodeVariable(token, TokenKind::kVariableValue);
            break;
        case 'V':
            DecodeVariable(token, TokenKind::kElementStart);
            break;
        case 'v':
            DecodeVariable(token, TokenKind::kVariableReference);
            break;
        case ')':
            token.kind = TokenKind::kElementEnd;
            break;
        case '+':
            token.kind = TokenKind::kAdd;
            break;
        case '-':
            token.kind = TokenKind::kSubtract;
            break;
        case '*':
            token.kind = TokenKind::kMultiply;
            break;
        case '/':
            token.kind = TokenKind::kDivide;
            break;
        case '%':
            token.kind = TokenKind::kRemainder;
            break;
        case 'A':
            token.kind = TokenKind::kBitAnd;
            break;
        case 'O':
            token.kind = TokenKind::kBitOr;
            break;
        case '^':
            token.kind = TokenKind::kBitXor;
            break;
        case '=':
            token.kind = TokenKind::kEqual;
            break;
        case '!':
            token.kind = TokenKind::kNotEqual;
            break;
        case '>':
            token.kind = TokenKind::kGreater;
            break;
        case '<':
            token.kind = TokenKind::kLess;
            break;
        case 'Z':
            token.kind = TokenKind::kGreaterEqual;
            break;
        case 'S':
            token.kind = TokenKind::kLessEqual;
            break;
        case '&':
            token.kind = TokenKind::kLogicalAnd;
            break;
        case '|':
            token.kind = TokenKind::kLogicalOr;
            break;
        case 'R':
            token.kind = TokenKind::kNegate;
            break;
        case ',':
            token.kind = TokenKind::kSeparator;
            break;
        // Other bytes, such as 'M', 's' and 'i', keep the default kind; EvaluateDecoded runs those
        // through the operator table on their raw operand.
        default:
            break;
        }
        tokens.push_back(token);
        position += kTokenHeadSize + operandLength;
    }
    return tokens.size() - first;
}

namespace {

// The fixed limits of the fast walk; IsIntegerOnly refuses code that would need more.
constexpr int kFastStackSize = 32;
constexpr int kFastFrames = 8;

bool IsBinary(TokenKind kind)
{
    // Relies on the binary kinds being declared in one run from kAdd to kLogicalOr.
    return kind >= TokenKind::kAdd && kind <= TokenKind::kLogicalOr;
}

// An open array index in the fast walk: its variable, the depth of its placeholder and its sigil.
struct FastFrame {
    int32_t variable;
    int32_t base;
    uint8_t sigil;
};

} // namespace

// Runs integer-only tokens on a local stack with no depth checks, so `decoded` must be a range
// IsIntegerOnly accepted. It returns false on whatever needs the full walk: a variable outside the
// records or not an integer, a built-in other than a task-sourced loop counter, an index out of
// range; the full walk then runs and reports where due. It writes only `run`, never the evaluator.
bool RunIntegers(Machine& machine, DecodedCode decoded, IntegerRun& run)
{
    int64_t stack[kFastStackSize];
    FastFrame frames[kFastFrames];
    int depth = 0;
    int frameDepth = 0;
    // The double of entry 0, which the full walk sets whenever it pushes there.
    double real0 = 0.0;
    VariableReference& last = run.last;
    last = {};
    // Stored variables are found by indexing records with their number directly.
    VariableRecord* const records = machine.variables.records.data();
    const size_t recordCount = machine.variables.records.size();
    for (const DecodedToken* token = decoded.begin; token != decoded.end; ++token) {
        int64_t value = 0;
        double real = 0.0;
        switch (token->kind) {
        case TokenKind::kConstant:
            value = token->integer;
            real = token->real;
            break;
        case TokenKind::kVariableValue: {
            const int number = token->variable;
            if (number >= kFirstStoredVariable) {
                if (static_cast<size_t>(number) >= recordCount) {
                    return false;
                }
                const VariableRecord& record = records[number];
                if (record.type != kTypeInteger) {
                    return false;
                }
                // A plain name reads element 0, or 0 when the array is empty.
                value = record.elementCount > 0 ? record.integers[0] : 0;
            } else {
                if (number != builtin::kLoopCounter || !machine.builtins->loopCounterFromTask) {
                    return false;
                }
                const VariableRecord* record = FindVariable(machine.variables, number);
                // A loop counter declared real or text must be read in its own type, which this
                // walk cannot do.
                if (record != nullptr && (record->type == kTypeReal || record->type == kTypeText)) {
                    return false;
                }
                value = InnermostLoopCounter(machine.scripts.execution.task);
            }
            real = static_cast<double>(value);
            last.number = number;
            last.element = 0;
            last.sigil = token->sigil;
            last.named = true;
            break;
        }
        case TokenKind::kElementStart:
            // The placeholder 0 is pushed by the shared push at the end of the loop body; the
            // frame keeps its depth.
            frames[frameDepth++] = { token->variable, depth, token->sigil };
            last.sigil = token->sigil;
            break;
        case TokenKind::kElementEnd: {
            const FastFrame frame = frames[--frameDepth];
            if (frame.variable < kFirstStoredVariable || static_cast<size_t>(frame.variable) >= recordCount) {
                return false;
            }
            const VariableRecord& record = records[frame.variable];
            if (record.type != kTypeInteger) {
                return false;
            }
            const int first = frame.base + 1;
            const int count = depth - first;
            uint64_t element = 0;
            for (int k = 0; k < count; ++k) {
                // The same row-major arithmetic and bounds as OperatorElementEnd, but an index out
                // of range falls back instead of reporting.
                const auto index = static_cast<uint64_t>(stack[first + k]);
                const uint64_t size = k < kMaxDimensions ? record.dimensions[static_cast<size_t>(k)] : 0;
                if (index >= size) {
                    return false;
                }
                element = element * size + index;
            }
            last.number = frame.variable;
            last.element = static_cast<int64_t>(element);
            last.sigil = frame.sigil;
            last.named = true;
            depth = frame.base;
            value = element < static_cast<uint64_t>(record.elementCount) ? record.integers[element] : 0;
            real = static_cast<double>(value);
            break;
        }
        case TokenKind::kVariableReference:
            last.number = token->variable;
            last.element = 0;
            last.reference = 1;
            last.sigil = token->sigil;
            last.named = true;
            break;
        case TokenKind::kNegate:
            // Negation and binary operators work in place and skip the shared push.
            stack[depth - 1] = Wrap(0 - static_cast<uint64_t>(stack[depth - 1]));
            continue;
        case TokenKind::kSeparator:
            continue;
        default: {
            const int64_t b = stack[--depth];
            // IntegerBinary applies this kind's operator to the two top entries, leaving the
            // result in the lower one.
            stack[depth - 1] = IntegerBinary(token->kind, stack[depth - 1], b);
            continue;
        }
        }
        // Every token that reaches here pushes one entry.
        if (depth == 0) {
            real0 = real;
        }
        stack[depth++] = value;
    }
    // The result is entry 0, or 0 for an empty run; real0 gives the double view the full walk
    // would hold there.
    run.depth = depth;
    run.result = depth > 0 ? stack[0] : 0;
    run.real0 = depth > 0 ? real0 : 0.0;
    return true;
}

namespace {

// Integer-only tokens in integer arithmetic, leaving the evaluator as the full walk would;
// false, with nothing changed, when the full walk must run.
bool EvaluateIntegers(Machine& machine, EvaluationMode mode, DecodedCode decoded)
{
    // Fills EvaluatorState as StartEvaluation plus the full walk would: depth, last, status kOk
    // and entry 0 with both views. Entries above 0 are not written.
    IntegerRun run;
    if (!RunIntegers(machine, decoded, run)) {
        return false;
    }
    EvaluatorState& state = machine.evaluator;
    state.mode = mode;
    state.depth = run.depth;
    state.indexDepth = 0;
    state.last = run.last;
    state.declaredCount = 0;
    state.status = EvaluationStatus::kOk;
    state.stack[0] = {};
    state.stack[0].integer = run.result;
    state.stack[0].real = run.real0;
    return true;
}

} // namespace

// Converts an integer-only postfix range into nodes appended to `tree` and returns the root's
// index, or -1. A stack of node indices stands in for the value stack: operands push their node,
// operators pop their inputs into a new node. Several expressions can share one tree, each keeping
// its own root.
int32_t BuildIntegerTree(const DecodedToken* begin, const DecodedToken* end, IntegerTree& tree)
{
    if (!IsIntegerOnly(begin, end)) {
        return -1;
    }
    std::vector<uint32_t> stack;
    // Open array elements: the stack size at their "V" and their variable.
    std::vector<std::pair<size_t, int32_t>> bases;
    // Each new node is also pushed as the latest operand.
    auto add = [&](IntegerNode node) {
        stack.push_back(static_cast<uint32_t>(tree.nodes.size()));
        tree.nodes.push_back(node);
    };
    for (const DecodedToken* token = begin; token != end; ++token) {
        IntegerNode node;
        switch (token->kind) {
        case TokenKind::kConstant:
            node.value = token->integer;
            add(node);
            break;
        case TokenKind::kVariableValue:
            if (token->variable >= kFirstStoredVariable) {
                node.kind = IntegerNode::kStored;
                node.variable = token->variable;
            } else if (token->variable == builtin::kLoopCounter) {
                node.kind = IntegerNode::kLoopCounter;
            } else {
                return -1;
            }
            add(node);
            break;
        case TokenKind::kVariableReference:
            // A reference contributes 0, as in the walks.
            node.kind = IntegerNode::kZero;
            add(node);
            break;
        case TokenKind::kElementStart:
            // 'V' makes no node and no placeholder: the stack size is remembered, and the index
            // nodes pushed after it become the element's children.
            bases.emplace_back(stack.size(), token->variable);
            break;
        case TokenKind::kElementEnd: {
            const auto [base, variable] = bases.back();
            bases.pop_back();
            node.kind = IntegerNode::kElement;
            node.variable = variable;
            node.count = static_cast<uint16_t>(stack.size() - base);
            node.first = static_cast<uint32_t>(tree.children.size());
            // The children are copied into tree.children as one contiguous run, addressed by first
            // and count.
            tree.children.insert(
                tree.children.end(), stack.begin() + static_cast<ptrdiff_t>(base), stack.end());
            stack.resize(base);
            add(node);
            break;
        }
        case TokenKind::kNegate:
            node.kind = IntegerNode::kNegate;
            node.first = stack.back();
            stack.pop_back();
            add(node);
            break;
        case TokenKind::kSeparator:
            break;
        default: {
            node.kind = IntegerNode::kBinary;
            node.op = token->kind;
            node.second = stack.back();
            stack.pop_back();
            node.first = stack.back();
            stack.pop_back();
            const IntegerNode& right = tree.nodes[node.second];
            // Division and remainder by a constant from 2 to INT32_MAX precompute magic =
            // floor((2^64 - 1) / d) + 1 for DivideByMagic; e.g. d = 10 gives 1844674407370955162.
            if ((node.op == TokenKind::kDivide || node.op == TokenKind::kRemainder)
                && right.kind == IntegerNode::kConstant && right.value >= 2 && right.value <= INT32_MAX) {
                node.divisor = right.value;
                node.magic = UINT64_MAX / static_cast<uint64_t>(right.value) + 1;
            }
            add(node);
            break;
        }
        }
    }
    // Exactly one node must remain; e.g. "1, 2" leaves two and refuses the tree.
    return stack.size() == 1 ? static_cast<int32_t>(stack[0]) : -1;
}

namespace {

inline bool StoredValue(Machine& machine, int32_t number, int64_t& value)
{
    // A stored variable as an operand is its element 0; a missing or non-integer record fails the
    // run so the caller falls back.
    const VariableRecord* record = FindVariable(machine.variables, number);
    if (record == nullptr || record->type != kTypeInteger) {
        return false;
    }
    value = record->elementCount > 0 ? record->integers[0] : 0;
    return true;
}

inline bool LoopCounterValue(Machine& machine, int64_t& value)
{
    // The same conditions as RunIntegers: the counter must come from the task and must not be
    // declared real or text.
    if (!machine.builtins->loopCounterFromTask) {
        return false;
    }
    const VariableRecord* record = FindVariable(machine.variables, builtin::kLoopCounter);
    if (record != nullptr && (record->type == kTypeReal || record->type == kTypeText)) {
        return false;
    }
    value = InnermostLoopCounter(machine.scripts.execution.task);
    return true;
}

// A plain operand: a constant, a stored integer, the loop counter. `done` false: not one.
inline bool PlainValue(Machine& machine, const IntegerNode& node, int64_t& value, bool& done)
{
    // done says whether the node is of a plain kind, the result whether reading it succeeded;
    // RunIntegerTree needs both to tell a failed read from a node to walk recursively.
    done = true;
    switch (node.kind) {
    case IntegerNode::kConstant:
        value = node.value;
        return true;
    case IntegerNode::kLoopCounter:
        return LoopCounterValue(machine, value);
    case IntegerNode::kStored:
        return StoredValue(machine, node.variable, value);
    default:
        done = false;
        return false;
    }
}

// An element of a one-dimensional array indexed by a plain operand. `done` false: not one.
inline bool PlainElement(
    Machine& machine, const IntegerTree& tree, const IntegerNode& node, int64_t& value, bool& done)
{
    done = false;
    if (node.kind != IntegerNode::kElement || node.count != 1) {
        return false;
    }
    int64_t index = 0;
    // The index must itself be plain; a nested index expression sends the caller to RunNode.
    const bool indexOk = PlainValue(machine, tree.nodes[tree.children[node.first]], index, done);
    if (!done) {
        return false;
    }
    const VariableRecord* record = FindVariable(machine.variables, node.variable);
    // Negative indices become huge unsigned values and fail the dimensions[0] check.
    if (!indexOk || node.variable < kFirstStoredVariable || record == nullptr || record->type != kTypeInteger
        || static_cast<uint64_t>(index) >= record->dimensions[0]) {
        return false;
    }
    const auto element = static_cast<uint64_t>(index);
    // An index inside the first dimension but past elementCount reads 0.
    value = element < static_cast<uint64_t>(record->elementCount) ? record->integers[element] : 0;
    return true;
}

// Evaluates one node recursively; any false unwinds the whole run without a report.
bool RunNode(Machine& machine, const IntegerTree& tree, uint32_t index, int64_t& value)
{
    const IntegerNode& node = tree.nodes[index];
    switch (node.kind) {
    case IntegerNode::kConstant:
        value = node.value;
        return true;
    case IntegerNode::kZero:
        value = 0;
        return true;
    case IntegerNode::kStored:
        return StoredValue(machine, node.variable, value);
    case IntegerNode::kLoopCounter:
        return LoopCounterValue(machine, value);
    case IntegerNode::kElement: {
        const VariableRecord* record = FindVariable(machine.variables, node.variable);
        if (node.variable < kFirstStoredVariable || record == nullptr || record->type != kTypeInteger) {
            return false;
        }
        uint64_t element = 0;
        // Each child subtree is evaluated in order, then combined with the same row-major
        // arithmetic and bounds as the walks.
        for (uint32_t k = 0; k < node.count; ++k) {
            int64_t index = 0;
            if (!RunNode(machine, tree, tree.children[node.first + k], index)) {
                return false;
            }
            const uint64_t size = k < kMaxDimensions ? record->dimensions[k] : 0;
            if (static_cast<uint64_t>(index) >= size) {
                return false;
            }
            element = element * size + static_cast<uint64_t>(index);
        }
        value = element < static_cast<uint64_t>(record->elementCount) ? record->integers[element] : 0;
        return true;
    }
    case IntegerNode::kNegate:
        if (!RunNode(machine, tree, node.first, value)) {
            return false;
        }
        value = Wrap(0 - static_cast<uint64_t>(value));
        return true;
    case IntegerNode::kBinary: {
        // Constant operands, the most common right side, are read without a call.
        auto operand = [&](uint32_t child, int64_t& result) {
            const IntegerNode& leaf = tree.nodes[child];
            switch (leaf.kind) {
            case IntegerNode::kConstant:
                result = leaf.value;
                return true;
            case IntegerNode::kLoopCounter:
                return LoopCounterValue(machine, result);
            case IntegerNode::kStored:
                return StoredValue(machine, leaf.variable, result);
            default:
                return RunNode(machine, tree, child, result);
            }
        };
        int64_t left = 0;
        int64_t right = 0;
        if (!operand(node.first, left) || !operand(node.second, right)) {
            return false;
        }
        // DivideByMagic handles nodes with a precomputed divisor; otherwise IntegerBinary applies
        // the operator to both operands.
        if (!DivideByMagic(node, left, value)) {
            value = IntegerBinary(node.op, left, right);
        }
        return true;
    }
    }
    // Any kind not handled above fails the run.
    return false;
}

} // namespace

bool RunIntegerTree(Machine& machine, const IntegerTree& tree, int32_t root, int64_t& value)
{
    // -1 is the root BuildIntegerTree returns when it refuses a range.
    if (root < 0) {
        return false;
    }
    // One operator between two plain operands, the commonest value, without a nested call.
    const IntegerNode& node = tree.nodes[static_cast<size_t>(root)];
    if (node.kind == IntegerNode::kBinary) {
        // A leaf is a plain value or a one-index element with a plain index; done false means the
        // operand needs RunNode.
        auto leaf = [&](uint32_t child, int64_t& result, bool& done) {
            const IntegerNode& operand = tree.nodes[child];
            const bool ok = PlainValue(machine, operand, result, done);
            return done ? ok : PlainElement(machine, tree, operand, result, done);
        };
        int64_t left = 0;
        int64_t right = 0;
        bool leftDone = false;
        bool rightDone = false;
        // The right leaf is tried only when the left one is plain; otherwise the whole root goes
        // to RunNode.
        const bool leftOk = leaf(node.first, left, leftDone);
        if (leftDone) {
            const bool rightOk = leaf(node.second, right, rightDone);
            if (rightDone) {
                if (!leftOk || !rightOk) {
                    return false;
                }
                if (!DivideByMagic(node, left, value)) {
                    value = IntegerBinary(node.op, left, right);
                }
                return true;
            }
        }
    }
    return RunNode(machine, tree, static_cast<uint32_t>(root), value);
}

// Checks without running that a range fits the fast walks: only constants, variables, references,
// elements, negation, separators and binary operators, a simulated depth never above 32 and at
// most 8 open elements. An empty range is refused.
bool IsIntegerOnly(const DecodedToken* begin, const DecodedToken* end)
{
    int depth = 0;
    int frameBases[kFastFrames];
    int frameDepth = 0;
    for (const DecodedToken* token = begin; token != end; ++token) {
        // floor is the first slot above the innermost placeholder, and operators may not reach
        // below it; e.g. V x, 1, +, ) has depth 2 at '+' with floor 1, so it is refused.
        const int floor = frameDepth > 0 ? frameBases[frameDepth - 1] + 1 : 0;
        if (IsBinary(token->kind)) {
            // Never below the innermost open index, which the full walk would allow.
            if (depth - 2 < floor) {
                return false;
            }
            --depth;
            continue;
        }
        switch (token->kind) {
        case TokenKind::kConstant:
        case TokenKind::kVariableValue:
        case TokenKind::kVariableReference:
            ++depth;
            break;
        case TokenKind::kElementStart:
            if (frameDepth >= kFastFrames) {
                return false;
            }
            frameBases[frameDepth++] = depth;
            ++depth;
            break;
        case TokenKind::kElementEnd:
            if (frameDepth == 0 || depth <= frameBases[frameDepth - 1]) {
                return false;
            }
            // Closing an element leaves one value where its placeholder was.
            depth = frameBases[--frameDepth] + 1;
            break;
        case TokenKind::kNegate:
            if (depth - 1 < floor) {
                return false;
            }
            break;
        case TokenKind::kSeparator:
            break;
        default:
            return false;
        }
        if (depth > kFastStackSize) {
            return false;
        }
    }
    return begin != end;
}

int EvaluateDecoded(Machine& machine, EvaluationMode mode, DecodedCode decoded)
{
    EvaluatorState& state = machine.evaluator;
    // The fast walk runs only for integer-only code in integer arithmetic outside load and
    // declaration mode, which need the full walk's quiet stop and size capture; when it declines,
    // the full walk starts from scratch.
    if (decoded.integerOnly && (mode == kModeInteger || mode == kModeTextInteger) && !state.loadMode
        && !state.declarationMode && EvaluateIntegers(machine, mode, decoded)) {
        return 0;
    }
    StartEvaluation(state, mode);
    for (const DecodedToken* token = decoded.begin; token != decoded.end; ++token) {
        int stop = 0;
        switch (token->kind) {
        case TokenKind::kConstant: {
            // Decoded constants push both views directly, skipping the byte parsing of the raw
            // handlers.
            if (state.depth >= kValueStackSize) {
                stop = Malformed(machine);
                break;
            }
            StackEntry& entry = state.stack[static_cast<size_t>(state.depth++)];
            entry.integer = token->integer;
            entry.real = token->real;
            entry.text = 0;
            break;
        }
        case TokenKind::kVariableValue:
            stop = VariableValue(machine, token->variable, token->sigil);
            break;
        case TokenKind::kElementStart:
            stop = ElementStart(machine, token->variable, token->sigil);
            break;
        case TokenKind::kElementEnd:
            stop = OperatorElementEnd(machine, nullptr, 0);
            break;
        case TokenKind::kVariableReference:
            stop = ReferToVariable(machine, token->variable, token->sigil);
            break;
        case TokenKind::kAdd:
            stop = OperatorAdd(machine, nullptr, 0);
            break;
        case TokenKind::kSubtract:
            stop = OperatorSubtract(machine, nullptr, 0);
            break;
        case TokenKind::kMultiply:
            stop = OperatorMultiply(machine, nullptr, 0);
            break;
        case TokenKind::kDivide:
            stop = OperatorDivide(machine, nullptr, 0);
            break;
        case TokenKind::kRemainder:
            stop = OperatorRemainder(machine, nullptr, 0);
            break;
        case TokenKind::kBitAnd:
            stop = OperatorBitAnd(machine, nullptr, 0);
            break;
        case TokenKind::kBitOr:
            stop = OperatorBitOr(machine, nullptr, 0);
            break;
        case TokenKind::kBitXor:
            stop = OperatorBitXor(machine, nullptr, 0);
            break;
        case TokenKind::kEqual:
            stop = OperatorEqual(machine, nullptr, 0);
            break;
        case TokenKind::kNotEqual:
            stop = OperatorNotEqual(machine, nullptr, 0);
            break;
        case TokenKind::kGreater:
            stop = OperatorGreater(machine, nullptr, 0);
            break;
        case TokenKind::kLess:
            stop = OperatorLess(machine, nullptr, 0);
            break;
        case TokenKind::kGreaterEqual:
            stop = OperatorGreaterEqual(machine, nullptr, 0);
            break;
        case TokenKind::kLessEqual:
            stop = OperatorLessEqual(machine, nullptr, 0);
            break;
        case TokenKind::kLogicalAnd:
            stop = OperatorLogicalAnd(machine, nullptr, 0);
            break;
        case TokenKind::kLogicalOr:
            stop = OperatorLogicalOr(machine, nullptr, 0);
            break;
        case TokenKind::kNegate:
            stop = OperatorNegate(machine, nullptr, 0);
            break;
        case TokenKind::kSeparator:
            break;
        case TokenKind::kOriginal:
            // Tokens the decoder left raw run through the operator table on their original
            // operand.
            stop = kOperators[token->op](machine, token->operand, token->operandLength);
            break;
        case TokenKind::kTruncated:
            stop = Malformed(machine);
            break;
        }
        // A stop returns -1 at once; evaluator.status tells whether it was reported.
        if (stop != 0) {
            return -1;
        }
    }
    return 0;
}

// Each head is checked before its handler gets the operand, so a handler only sees bytes inside
// the expression. A null code evaluates as empty, leaving entry 0 as the number 0.
int Evaluate(Machine& machine, EvaluationMode mode, const uint8_t* code, uint32_t length)
{
    EvaluatorState& state = machine.evaluator;
    StartEvaluation(state, mode);
    if (code == nullptr) {
        length = 0;
    }
    uint32_t position = 0;
    while (position < length) {
        const uint32_t remaining = length - position;
        if (remaining < kTokenHeadSize) {
            Malformed(machine);
            return -1;
        }
        const uint8_t* token = code + position;
        const uint32_t operandLength = base::ReadLe16(token + 1);
        if (operandLength > remaining - kTokenHeadSize) {
            Malformed(machine);
            return -1;
        }
        if (kOperators[token[0]](machine, token + kTokenHeadSize, operandLength) != 0) {
            return -1;
        }
        position += kTokenHeadSize + operandLength;
    }
    return 0;
}

NumberResult EvaluateNumber(Machine& machine, int kind, const uint8_t* code, uint32_t length)
{
    // Passes an empty DecodedCode, so this evaluation has no decoded tokens.
    return EvaluateNumber(machine, kind, code, length, DecodedCode {});
}

NumberResult EvaluateNumber(
    Machine& machine, int kind, const uint8_t* code, uint32_t length, DecodedCode decoded)
{
    NumberResult result;
    // isReal follows the kind, not the arithmetic used.
    result.isReal = NumericResultIsReal(kind);
    const EvaluationMode mode = NumericMode(kind);
    // An unknown kind clears last and reports success without evaluating, returning the default
    // result.
    if (mode == kModeNone) {
        machine.evaluator.last = {};
        machine.evaluator.status = EvaluationStatus::kOk;
        return result;
    }
    Evaluate(machine, mode, code, length, decoded);
    const StackEntry& entry = machine.evaluator.stack[0];
    // In integer mode the real view is rebuilt from the integer; otherwise the integer comes from
    // truncating the real. On a stop, entry 0 holds whatever the walk left there and status
    // records why.
    if (mode == kModeInteger) {
        result.integer = entry.integer;
        result.real = static_cast<double>(entry.integer);
    } else {
        result.real = entry.real;
        result.integer = TruncateToInteger(entry.real);
    }
    return result;
}

int EvaluateText(Machine& machine, int kind, char* buffer, const uint8_t* code, uint32_t length)
{
    return EvaluateText(machine, kind, buffer, code, length, DecodedCode {});
}

int EvaluateText(
    Machine& machine, int kind, char* buffer, const uint8_t* code, uint32_t length, DecodedCode decoded)
{
    const EvaluationMode mode = TextMode(kind);
    if (mode == kModeNone) {
        machine.evaluator.last = {};
        machine.evaluator.status = EvaluationStatus::kOk;
        return 0;
    }
    Evaluate(machine, mode, code, length, decoded);
    EvaluatorState& state = machine.evaluator;
    const StackEntry& entry = state.stack[0];
    // A result that is still a number yields 0 and leaves buffer untouched; `buffer` must hold the
    // text's length plus a NUL, up to 4096 bytes.
    if (!IsText(entry)) {
        return 0;
    }
    std::memcpy(buffer, EntryText(state, entry), entry.length);
    buffer[entry.length] = '\0';
    return entry.length;
}

int EvaluateText(Machine& machine, int kind, std::string& text, const uint8_t* code, uint32_t length)
{
    const EvaluationMode mode = TextMode(kind);
    if (mode == kModeNone) {
        machine.evaluator.last = {};
        machine.evaluator.status = EvaluationStatus::kOk;
        return 0;
    }
    // This overload always walks the raw bytes.
    Evaluate(machine, mode, code, length);
    EvaluatorState& state = machine.evaluator;
    const StackEntry& entry = state.stack[0];
    if (!IsText(entry)) {
        return 0;
    }
    text.assign(EntryText(state, entry), entry.length);
    return entry.length;
}

void SetLoadMode(Machine& machine, bool on)
{
    // While on, every variable token stops the evaluation quietly and sets notConstant.
    machine.evaluator.loadMode = on;
}

} // namespace kesto::script
