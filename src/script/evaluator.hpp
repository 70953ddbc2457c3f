// The expression evaluator. Every argument of a compiled instruction is postfix expression
// code: tokens of {operator byte, 16-bit operand length N, N operand bytes}. One evaluation
// runs the tokens through a 256-entry operator table on a fixed value stack, in one of four
// modes, and allocates nothing once the text buffers exist.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kesto::script {

struct Machine;

constexpr int kValueStackSize = 1024;
// Every text buffer of the evaluator and the argument table; a text holds at most 4095
// bytes, longer results are cut there.
constexpr int kTextCapacity = 4096;
constexpr int kMaxTextLength = kTextCapacity - 1;
constexpr int kTokenHeadSize = 3;

// 1 integer, 2 real, 3 text with integer arithmetic, 4 text with real arithmetic.
enum EvaluationMode : uint8_t {
    kModeNone = 0,
    kModeInteger = 1,
    kModeReal = 2,
    kModeTextInteger = 3,
    kModeTextReal = 4,
};

// One value on the stack. `text` is 0 for a number; otherwise the number of the text buffer
// (stack position + 1: each position owns one buffer, so a text never outlives its entry and
// the pool can never run short). Integer arithmetic works on `integer`, real arithmetic on
// `real`; values read from constants and variables carry both.
struct StackEntry {
    int64_t integer = 0;
    double real = 0.0;
    uint16_t text = 0;
    uint16_t length = 0;
};

// The last variable an expression referred to: "H", "V" ... ")" and "v" record it.
struct VariableReference {
    int32_t number = 0;
    int64_t element = 0;
    uint8_t reference = 0; // 1 after "v": the variable is named for writing
    uint8_t sigil = 0; // 1 for a name written with "`", 2 for "#", else 0
    // False until a variable operator runs: code without one names no variable, not variable 0.
    bool named = false;
};

// One open array element: the variable and the stack position of its placeholder.
struct IndexFrame {
    int32_t variable = 0;
    int32_t base = 0;
    uint8_t sigil = 0;
};

enum class EvaluationStatus : uint8_t {
    kOk,
    kFailed, // stopped without a message (load mode, a bad hexadecimal text)
    kReported, // stopped after an error report, or with StopFlag set (no text buffer)
};

struct EvaluatorState {
    std::array<StackEntry, kValueStackSize> stack {};
    // Text buffers, kTextCapacity bytes each, allocated on first use and kept.
    std::array<std::unique_ptr<char[]>, kValueStackSize> textPool;
    int depth = 0; // entries in use
    EvaluationMode mode = kModeNone;
    int indexDepth = 0;
    std::array<IndexFrame, kValueStackSize> indexFrames {};
    VariableReference last;
    // In load mode the variable operators fail and raise notConstant instead of reading.
    bool loadMode = false;
    bool notConstant = false;
    // In declaration mode an array element collects its index values as dimension sizes
    // (up to 8, into `declaredSizes`) and reads nothing; the dimension commands use it.
    bool declarationMode = false;
    int declaredCount = 0;
    std::array<int64_t, 8> declaredSizes {};
    EvaluationStatus status = EvaluationStatus::kOk;
};

// A numeric result in both forms: the evaluator kind decides which one is the value (`isReal`)
// and the other is its conversion (doubles truncated toward zero).
struct NumberResult {
    int64_t integer = 0;
    double real = 0.0;
    bool isReal = false;
};

// Mode of the numeric evaluator for a kind: 1, 3, 6, 8 integer; 2, 4, 7, 9, 11-14 real;
// any other kind has none (kModeNone).
EvaluationMode NumericMode(int kind);
// Whether the numeric evaluator of a kind yields a double (6-14) rather than an integer.
bool NumericResultIsReal(int kind);
// Mode of the text evaluator: 1, 2, 3 give 3; 4 gives 4; others none.
EvaluationMode TextMode(int kind);

// Runs one evaluation in `mode`; leaves the result in stack entry 0. Returns 0, or -1 when a
// token failed (see `status`).
int Evaluate(Machine& machine, EvaluationMode mode, const uint8_t* code, uint32_t length);

// ---- Pre-decoded expression code ---------------------------------------------------------
//
// A loaded script's expressions are read once into tokens whose operands are already decoded
// (constants in both forms, variable numbers and sigil classes), so running them re-reads no
// token heads. Running the tokens does exactly what running the original code does: the same
// results, errors, stop rules and last variable reference. Tokens the decoder does not take
// apart (text literals, conversions, operands too short for their operator, unknown bytes)
// run the original operator on their original operand; code that runs past its end becomes a
// final token that fails the way the original walk fails there.
enum class TokenKind : uint8_t {
    kConstant, // "B", "W", "I", "L", "F": `integer` and `real` hold the pushed entry
    kVariableValue, // "H"
    kElementStart, // "V"
    kElementEnd, // ")"
    kVariableReference, // "v"
    kAdd,
    kSubtract,
    kMultiply,
    kDivide,
    kRemainder,
    kBitAnd,
    kBitOr,
    kBitXor,
    kEqual,
    kNotEqual,
    kGreater,
    kLess,
    kGreaterEqual,
    kLessEqual,
    kLogicalAnd,
    kLogicalOr,
    kNegate,
    kSeparator,
    kOriginal, // the operator of byte `op` on `operand` / `operandLength`
    kTruncated, // the code ends inside a token head or operand
};

struct DecodedToken {
    TokenKind kind = TokenKind::kOriginal;
    uint8_t op = 0;
    uint8_t sigil = 0; // sigil class of "H", "V", "v"
    uint16_t operandLength = 0;
    int32_t variable = 0;
    int64_t integer = 0;
    double real = 0.0;
    const uint8_t* operand = nullptr;
};

// A range of decoded tokens; `valid` false means "no decoded form: run the original code".
struct DecodedCode {
    const DecodedToken* begin = nullptr;
    const DecodedToken* end = nullptr;
    bool valid = false;
    // Set when the tokens are integer work only (constants, variables, array elements,
    // references and the arithmetic, comparison and logical operators, well nested and never
    // short of operands): in integer arithmetic they then run on plain integers, falling back
    // to the full walk, before anything changed, whenever a value is not a stored integer or
    // the loop counter, or an index is out of range.
    bool integerOnly = false;
};

// What integer-only tokens computed: entry 0 and its double as the full walk leaves them,
// the final depth and the last variable reference.
struct IntegerRun {
    int64_t result = 0;
    double real0 = 0.0;
    int depth = 0;
    VariableReference last;
};
// Runs integer-only tokens (DecodedCode::integerOnly) in integer arithmetic without touching
// the evaluator. False when the full walk must run instead (a value that is not a stored
// integer or the loop counter, an index out of range); then nothing was changed. Code that
// runs here reports nothing in any mode.
bool RunIntegers(Machine& machine, DecodedCode decoded, IntegerRun& run);

// Integer-only code whose evaluation leaves one entry, as a tree: children are computed
// before their parent, in the order the tokens computed them.
struct IntegerNode {
    enum Kind : uint8_t { kConstant, kStored, kLoopCounter, kElement, kBinary, kNegate, kZero };
    Kind kind = kConstant;
    TokenKind op = TokenKind::kAdd; // kBinary
    uint16_t count = 0; // kElement: index count
    int32_t variable = 0; // kStored, kElement
    int64_t value = 0; // kConstant
    uint32_t first = 0; // kBinary, kNegate: the left (only) operand; kElement: first index in `children`
    uint32_t second = 0; // kBinary: the right operand
    // kBinary "/" and "%" by a constant 2 ... 2^31 - 1: ceil(2^64 / divisor), with which a
    // dividend of 32 bits is divided by multiplying (the same quotient and remainder); 0 else.
    uint64_t magic = 0;
    int64_t divisor = 0;
};
struct IntegerTree {
    std::vector<IntegerNode> nodes;
    std::vector<uint32_t> children;
};
// Builds the tree of integer-only tokens into `tree`; returns its root, or -1 when the
// code leaves other than one entry or reads a built-in value other than the loop counter.
int32_t BuildIntegerTree(const DecodedToken* begin, const DecodedToken* end, IntegerTree& tree);
// Computes a tree's value in integer arithmetic; false, when the full walk must run, as
// RunIntegers.
bool RunIntegerTree(Machine& machine, const IntegerTree& tree, int32_t root, int64_t& value);

// Whether decoded tokens qualify for DecodedCode::integerOnly.
bool IsIntegerOnly(const DecodedToken* begin, const DecodedToken* end);

// Appends the tokens of `code` to `tokens` (the operands keep pointing into `code`) and
// returns how many were appended.
size_t DecodeExpression(const uint8_t* code, uint32_t length, std::vector<DecodedToken>& tokens);

// Evaluate on decoded tokens.
int EvaluateDecoded(Machine& machine, EvaluationMode mode, DecodedCode decoded);
// The decoded form when there is one, else the original code.
inline int Evaluate(
    Machine& machine, EvaluationMode mode, const uint8_t* code, uint32_t length, DecodedCode decoded)
{
    return decoded.valid ? EvaluateDecoded(machine, mode, decoded) : Evaluate(machine, mode, code, length);
}

// The numeric evaluator of `kind`. A kind without one evaluates nothing and gives 0.
NumberResult EvaluateNumber(Machine& machine, int kind, const uint8_t* code, uint32_t length);
NumberResult EvaluateNumber(
    Machine& machine, int kind, const uint8_t* code, uint32_t length, DecodedCode decoded);
inline int64_t EvaluateInteger(Machine& machine, int kind, const uint8_t* code, uint32_t length)
{
    return EvaluateNumber(machine, kind, code, length).integer;
}
inline double EvaluateReal(Machine& machine, int kind, const uint8_t* code, uint32_t length)
{
    return EvaluateNumber(machine, kind, code, length).real;
}

// The text evaluator of `kind`: when the result is a text, copies it with a NUL into `buffer`
// (kTextCapacity bytes) and returns its length; otherwise leaves `buffer` as it was and
// returns 0.
int EvaluateText(Machine& machine, int kind, char* buffer, const uint8_t* code, uint32_t length);
int EvaluateText(
    Machine& machine, int kind, char* buffer, const uint8_t* code, uint32_t length, DecodedCode decoded);
// The same into a string (which keeps its capacity, so a reused string allocates once).
int EvaluateText(Machine& machine, int kind, std::string& text, const uint8_t* code, uint32_t length);

// A text read as a number the way operator "i" reads it: "0x" and 1-16 hexadecimal digits,
// or digits, "." and "-" only, read as a double when there is a "." and as a 64-bit integer
// otherwise. Both forms of the value are filled.
enum class NumberText : uint8_t {
    kInteger,
    kReal,
    kBadHexadecimal, // "0x" without digits or with more than 16
    kNotNumber, // another character, or a two-byte character
};
NumberText ParseNumberText(std::string_view text, NumberResult& result);

void SetLoadMode(Machine& machine, bool on);
inline bool EvaluationFailed(const EvaluatorState& state)
{
    return state.status != EvaluationStatus::kOk;
}

} // namespace kesto::script
