/*
 * Compiles a project's script sources into the engine's game data in two passes. The first pass
 * reads each file with StatementReader and sets top-level declarations aside. It hands every other
 * statement to a Collector that records labels, subs and tasks; a sub's signature gets the return
 * statements moved into it, and the Collector counts the hidden labels each definition will make.
 * The Collector then gives declared variables their numbers and records constants in file order,
 * and works out each sub's result types. The second pass runs one Generator per file over the kept
 * trees, or over the text read again. Each Generator type-checks through Context, encodes
 * instructions, patches jump targets and adds label specs, including "@" labels whose numbering
 * must match the first pass's counts.
 */
#include "compiler/compiler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "compiler/builtin_names.hpp"
#include "compiler/lexer.hpp"
#include "compiler/parser.hpp"
#include "formats/command_catalogue.hpp"
#include "platform/cp932.hpp"
#include "script/script_system.hpp"
#include "script/variables.hpp"

namespace kesto::compiler {
namespace {

namespace writer = formats::writer;
using writer::ArgumentSpec;
using writer::Bytes;
using writer::InstructionSpec;

// Command slots the compiler writes for the statements of the language.
enum Slot : uint8_t {
    // These slot numbers are written by the generator itself. GenerateCommand refuses several of
    // them when a script names them as commands, because their jump targets must be paired and
    // patched by the compiler.
    kSlotBlockBranch = 11,
    kSlotEndProgram = 12,
    kSlotGoto = 28,
    kSlotCall = 29,
    kSlotBlockBegin = 30,
    kSlotBlockJumpEnd = 31,
    kSlotBlockBreak = 32,
    kSlotBlockRepeat = 33,
    kSlotBlockEnd = 34,
    kSlotAssign = 39,
    kSlotLoopBegin = 41,
    kSlotLoopBreak = 42,
    kSlotLoopContinue = 43,
    kSlotLoopEnd = 44,
    kSlotMathFunction = 46,
    kSlotReturn = 62,
    kSlotMessageEnd = 64,
    kSlotTaskSet = 77,
    kSlotMessageSettings = 80,
    kSlotMessageText = 90,
    kSlotMessageValue = 94,
};

// Built-in values that carry the call frames and task parameters, by value type.
constexpr int kCallArgument[] = { 0, 50, 51, 52 };
// As with kCallArgument, each table is indexed by the numeric ValueType (1 integer, 2 real, 3
// text), and index 0 (None) holds 0. GenerateResults reads its carrier from this table, and
// Resolve takes task parameters from kTaskParameter.
constexpr int kCallResult[] = { 0, 54, 55, 56 };
constexpr int kTaskParameter[] = { 0, 58, 59, 60 };
// Per-position flags: given(p) reads element [p] of this built-in value.
constexpr int kCallGiven = 53;

// Evaluator kinds: 1 integer, 2 real (a number param takes the truncated result), 3 text
// computed in integer arithmetic, 4 text computed in real arithmetic.
constexpr uint8_t kKindInteger = 1;
// The argument kinds CompileValue picks. A number goes out as kind 1 or 2, and a text as kind 3 or
// 4, depending on whether the evaluation is real.
constexpr uint8_t kKindReal = 2;
constexpr uint8_t kKindText = 3;
constexpr uint8_t kKindTextReal = 4;

// Limit on call arguments, sub and task parameters and sub results. Positions run 1 to 10, which
// is why CountHiddenLabels, FindReturns and GenerateReturn all stop at this count.
constexpr int kMaxCallValues = 10;
// Nesting limit for each of the engine's two stacks (if/while on the block stack, repeat/loop on
// the loop stack), enforced by CheckDepth.
constexpr int kMaxStackLevels = 63;
// Checked for literals in TypeOf, for starting values in CollectVariable, and as the largest piece
// GenerateMessage writes in one text command.
constexpr int kMaxTextBytes = 4095;
// The total text bytes of one message, summed over its text pieces; values shown in the message
// are not counted.
constexpr int kMaxMessageBytes = 8190;
constexpr int64_t kMaxElements = 4000000;
// Variable numbers go into 16-bit operands (Variable, Reference, ArrayStart and the declaration's
// variable field), so CollectVariable stops allocating past 65535.
constexpr int kMaxVariableNumber = 65535;
// The evaluator's value stack has 1024 entries.
constexpr int kMaxStackDepth = 1000;

// The type with an article, for error messages; None reads as "nothing".
const char* TypeName(ValueType type)
{
    switch (type) {
    case ValueType::Integer:
        return "an int";
    case ValueType::Real:
        return "a real";
    case ValueType::Text:
        return "a text";
    default:
        return "nothing";
    }
}

bool IsNumber(ValueType type)
{
    return type == ValueType::Integer || type == ValueType::Real;
}

// ASCII-only lowering: only the bytes 'A'-'Z' change, and every other byte, including non-ASCII
// ones, is kept. FindParameter uses it to match parameter names without regard to case.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

// ---- Symbols ------------------------------------------------------------------------------

struct Constant {
    // A folded constant. Integer constants also carry their value as a double (Fold sets both);
    // real constants leave `integer` at 0; text is held as cp932.
    ValueType type = ValueType::None;
    int64_t integer = 0;
    double real = 0.0;
    std::string text; // cp932
};

// dimensions is empty for a scalar. Otherwise it holds one size per dimension, each 1 to 4000000,
// with a product of at most 4000000. `number` is only handed out after every check in
// CollectVariable passes.
struct VariableSymbol {
    int number = 0;
    ValueType type = ValueType::Integer;
    std::vector<uint32_t> dimensions;
    int file = 0; // the file that declares it
    SourcePosition position;
};

struct ConstantSymbol {
    Constant value;
    int file = 0;
    SourcePosition position;
};

enum class LabelKind : uint8_t { Plain, Sub, Task };

// A statement as the passes know it: the file and the statement's serial in that file's parse.
// 0 stands for none (the top of a file, outside every sub and task).
using StatementKey = uint64_t;
// Adds 1 to the file index so that 0 can mean "none". For example, file 0, serial 5 gives
// 0x100000005, and file 2, serial 0 gives 0x300000000.
StatementKey KeyOf(int file, const Statement& statement)
{
    return (static_cast<uint64_t>(file) + 1) << 32 | statement.serial;
}

// Labels, subs and tasks share one project-wide namespace. AddLabel refuses a second definition of
// a name, so each name maps to its first definition only.
struct LabelSymbol {
    std::string name; // UTF-8 as written
    std::string cp932;
    LabelKind kind = LabelKind::Plain;
    int file = 0;
    SourcePosition position;
    // The sub or task body that holds the label (0 at the top of a file), the blocks around
    // it, outermost first, and the line of the innermost of them.
    StatementKey region = 0;
    // Keys of the if/while/repeat/loop statements that enclose the label inside its region,
    // outermost first. GenerateGoto requires this list to be a prefix of the blocks open at the
    // goto.
    std::vector<StatementKey> chain;
    int chainLine = 0;
    // Nesting counts inside the label's region, capped at 255: if/while blocks in blockDepth and
    // repeat/loop in loopDepth.
    uint8_t blockDepth = 0;
    uint8_t loopDepth = 0;
    // Subs and tasks: the defining statement, and its signature (kind, name, parameters; for a
    // sub also its return statements, in the order they stand, without the rest of the body).
    StatementKey definitionKey = 0;
    // A copy holding the kind, serial, position, name and parameters, but no body. For a sub, the
    // Collector then moves the return statements into its body. Plain labels leave it null, so
    // definition() is null for them.
    StatementPtr signature;
    const Statement* definition() const { return signature.get(); }
    // A sub's whole definition when the trees are kept (its returns stay in it then).
    const Statement* tree = nullptr;
    // The labels of its own that the compiler makes in the body of a definition read in parts.
    int hiddenLabels = 0;
    // Sub results by position (from 1): the type of the first return that gives it.
    std::vector<ValueType> results;
};

// Per-file local variables and local constants, indexed by file. Resolve searches them before the
// globals, so a local hides a global's constant or variable only when both exist, which
// CheckNewName prevents.
struct FileScope {
    std::unordered_map<std::string, VariableSymbol> locals;
    std::unordered_map<std::string, ConstantSymbol> constants;
};

// A source file as the passes after parsing need it.
struct SourceInfo {
    // The source name shown in every error of the file. CompileScripts also turns it into the
    // script's cp932 name with backslashes.
    std::string name; // the path relative to the project, '/' separators (UTF-8)
    int lineCount = 0;
};

// The state the two passes share. The Collector fills the symbol tables, declarations and
// variables; each Generator appends to labelSpecs; CompileScripts moves the results into the
// output.
struct Project {
    std::vector<SourceInfo> files;
    // The declarations and constants of each file, kept from the first pass until they are
    // collected.
    std::vector<Block> declarationStatements;
    std::vector<FileScope> scopes;
    std::unordered_map<std::string, VariableSymbol> globals;
    std::unordered_map<std::string, ConstantSymbol> globalConstants;
    std::unordered_map<std::string, LabelSymbol> labels;
    // The built-in declarations from DeclareBuiltins come first, then the user declarations in
    // file order. CompileScripts refuses the project if there are more than 65535 in all.
    std::vector<writer::DeclarationSpec> declarations;
    std::vector<CompiledVariable> variables;
    std::vector<writer::LabelSpec> labelSpecs;
    // The next variable number to hand out. It starts at kFirstStoredVariable, and each accepted
    // declaration takes one.
    int nextVariable = script::kFirstStoredVariable;
    // Counts only the declarations CollectVariable accepts, not the built-in ones.
    int userDeclarations = 0;
    Diagnostics* diagnostics = nullptr;
};

// What a name stands for in an expression.
struct Resolved {
    // Which of the pointers is set follows the kind: variable, constant or builtin. Parameters use
    // position, type and carrier instead, and None means the name is unknown.
    enum class Kind : uint8_t { None, Variable, Constant, Builtin, Parameter } kind = Kind::None;
    const VariableSymbol* variable = nullptr;
    const ConstantSymbol* constant = nullptr;
    const BuiltinValue* builtin = nullptr;
    // Parameters of the sub or task being compiled: position from 1, type, and the built-in
    // value that carries it.
    int position = 0;
    ValueType type = ValueType::None;
    // The built-in array whose element [position] holds the parameter's value at run time.
    int carrier = 0;
};

// ---- Constants ---------------------------------------------------------------------------

bool IntegerFits(int64_t value, int64_t low, int64_t high)
{
    return value >= low && value <= high;
}

// The smallest integer constant token that holds the value.
void EmitInteger(writer::Expression& out, int64_t value)
{
    // Little-endian bytes of the value; the token takes as many as it needs. For example, 100
    // gives 'B' 0x64, -1 gives 'B' 0xFF, 300 gives 'W' 0x2C 0x01, and 100000 gives 'I' with four
    // bytes. Values outside 32 bits use the writer's full integer form.
    uint8_t operand[8];
    for (int i = 0; i < 8; ++i) {
        operand[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
    if (IntegerFits(value, INT8_MIN, INT8_MAX)) {
        out.Token('B', operand, 1);
    } else if (IntegerFits(value, INT16_MIN, INT16_MAX)) {
        out.Token('W', operand, 2);
    } else if (IntegerFits(value, INT32_MIN, INT32_MAX)) {
        out.Token('I', operand, 4);
    } else {
        out.Integer(value);
    }
}

// A text literal. The literal's delimiter must not occur in the text; a text that holds every
// delimiter the writer can choose is written as two halves joined by "+".
void EmitText(writer::Expression& out, std::string_view text, int& depth)
{
    // Only a text that contains every one of these thirteen characters needs splitting; any other
    // text can be written as one literal.
    static constexpr std::string_view kDelimiters = "\"'`|#~^$@!?;:";
    bool hasAll = true;
    for (const char d : kDelimiters) {
        hasAll = hasAll && text.find(d) != std::string_view::npos;
    }
    if (!hasAll) {
        out.Text(text);
        ++depth;
        return;
    }
    // For example, a 30-byte single-byte text holding all thirteen delimiters is cut at 15. If
    // byte 14 is a lead byte, the cut moves to 16. Each half is emitted recursively in case it
    // still holds them all, then the two are joined with '+'. The two pushes and the join leave
    // one value on the stack, hence the single decrement.
    size_t half = text.size() / 2;
    // Cut between characters, never inside a two-byte one.
    size_t cut = 0;
    while (cut < half) {
        cut += platform::IsLeadByte(static_cast<uint8_t>(text[cut])) ? 2 : 1;
    }
    EmitText(out, text.substr(0, cut), depth);
    EmitText(out, text.substr(cut), depth);
    out.Operator('+');
    --depth;
}

// ---- Expressions -------------------------------------------------------------------------

struct TypeInfo {
    // The type is None when the expression failed to check; callers test ok() and then return
    // without a further report.
    ValueType type = ValueType::None;
    // A real value takes part outside the array indexes, so the expression is computed in
    // real arithmetic.
    bool real = false;
    bool ok() const { return type != ValueType::None; }
};

// Everything the code of one file needs to resolve names and report.
class Context {
public:
    // A quiet context reports nothing but still marks itself failed. It is used to probe types
    // (CollectResults, and the str() check in Emit) without repeating reports.
    Context(Project& project, int file, Diagnostics& diagnostics, bool quiet)
        : project_(project)
        , file_(file)
        , diagnostics_(diagnostics)
        , quiet_(quiet)
    {
    }

    Project& project() { return project_; }
    int file() const { return file_; }
    const std::string& fileName() const { return project_.files[static_cast<size_t>(file_)].name; }
    // The sub or task whose parameters resolve as names, or null at the top of a file. The
    // Generator sets it around a definition's body.
    const Statement* region = nullptr;

    // Every error marks the context failed, quiet or not. Callers clear the flag before compiling
    // one value and read it afterwards, so the flag tells whether that value compiled.
    void Error(SourcePosition at, std::string message)
    {
        if (!quiet_) {
            AddError(diagnostics_, fileName(), at, std::move(message));
        }
        failed_ = true;
    }
    bool failed() const { return failed_; }
    void ClearFailed() { failed_ = false; }

    // Search order: the region's parameters, then the file's constants, the file's locals, the
    // global constants, the globals, and finally the built-in values. A parameter therefore hides
    // every other meaning of its name inside its sub or task.
    Resolved Resolve(const std::string& name) const
    {
        Resolved r;
        if (region) {
            for (size_t k = 0; k < region->parameters.size(); ++k) {
                const Parameter& parameter = region->parameters[k];
                if (parameter.name == name) {
                    r.kind = Resolved::Kind::Parameter;
                    r.position = static_cast<int>(k) + 1;
                    r.type = parameter.type;
                    // Example: a sub's second parameter of type int resolves to position 2 with
                    // carrier kCallArgument[1] = 50, so Emit reads element [2] of built-in value
                    // 50. The same parameter of a task would use kTaskParameter[1] = 58.
                    const int index = static_cast<int>(parameter.type);
                    r.carrier
                        = region->kind == StatementKind::Sub ? kCallArgument[index] : kTaskParameter[index];
                    return r;
                }
            }
        }
        const FileScope& scope = project_.scopes[static_cast<size_t>(file_)];
        if (auto found = scope.constants.find(name); found != scope.constants.end()) {
            r.kind = Resolved::Kind::Constant;
            r.constant = &found->second;
            return r;
        }
        if (auto found = scope.locals.find(name); found != scope.locals.end()) {
            r.kind = Resolved::Kind::Variable;
            r.variable = &found->second;
            return r;
        }
        if (auto found = project_.globalConstants.find(name); found != project_.globalConstants.end()) {
            r.kind = Resolved::Kind::Constant;
            r.constant = &found->second;
            return r;
        }
        if (auto found = project_.globals.find(name); found != project_.globals.end()) {
            r.kind = Resolved::Kind::Variable;
            r.variable = &found->second;
            return r;
        }
        if (const BuiltinValue* builtin = FindBuiltinValue(name)) {
            r.kind = Resolved::Kind::Builtin;
            r.builtin = builtin;
        }
        return r;
    }

    // Gives a hint that matches what the name does stand for: a label, sub or task, or a catalogue
    // command. A name that is none of these is reported as undeclared.
    void UnknownName(const Expr& expr)
    {
        if (auto label = project_.labels.find(expr.name); label != project_.labels.end()) {
            const char* what = label->second.kind == LabelKind::Sub ? "a sub; run it with 'call'"
                : label->second.kind == LabelKind::Task             ? "a task; run it with 'start'"
                                                                    : "a label; jump to it with 'goto'";
            Error(expr.position, "'" + expr.name + "' is " + what);
            return;
        }
        if (formats::FindCatalogueCommand(expr.name) >= 0) {
            Error(expr.position, "'" + expr.name + "' is a command, not a value");
            return;
        }
        Error(expr.position, "unknown name '" + expr.name + "'; declare it with 'global' or 'local'");
    }

    // Folds an expression of constants; nullopt when it is not one (nothing is reported).
    std::optional<Constant> Fold(const Expr& expr) const
    {
        // Folding mirrors the engine's arithmetic so that a folded constant equals what the engine
        // would compute. Comparisons, bit and logical operators, functions and indexes are not
        // folded.
        switch (expr.kind) {
        case ExprKind::Integer:
            return Constant { ValueType::Integer, expr.integer, static_cast<double>(expr.integer), {} };
        case ExprKind::Real:
            return Constant { ValueType::Real, 0, expr.real, {} };
        case ExprKind::Text:
            return Constant { ValueType::Text, 0, 0.0, expr.text };
        case ExprKind::Name: {
            const Resolved r = Resolve(expr.name);
            if (r.kind == Resolved::Kind::Constant) {
                return r.constant->value;
            }
            return std::nullopt;
        }
        // Only "-" folds; "!" and "~" of a constant give nullopt, which leaves the value unknown
        // at compile time.
        case ExprKind::Unary: {
            auto operand = Fold(*expr.operands[0]);
            if (!operand || expr.op != "-" || !IsNumber(operand->type)) {
                return std::nullopt;
            }
            // Negating through unsigned arithmetic wraps instead of overflowing, so the most
            // negative int64 negates to itself.
            operand->integer = static_cast<int64_t>(0 - static_cast<uint64_t>(operand->integer));
            operand->real = -operand->real;
            return operand;
        }
        case ExprKind::Binary: {
            auto left = Fold(*expr.operands[0]);
            auto right = Fold(*expr.operands[1]);
            if (!left || !right) {
                return std::nullopt;
            }
            // Two texts joined by "+" fold to their concatenation; any other operator involving a
            // text is not folded.
            if (left->type == ValueType::Text && right->type == ValueType::Text && expr.op == "+") {
                left->text += right->text;
                return left;
            }
            if (!IsNumber(left->type) || !IsNumber(right->type)) {
                return std::nullopt;
            }
            if (left->type == ValueType::Integer && right->type == ValueType::Integer) {
                const auto a = static_cast<uint64_t>(left->integer);
                const auto b = static_cast<uint64_t>(right->integer);
                int64_t value = 0;
                // The engine's integer arithmetic: wrapping, truncating division, 0 for a
                // divisor of 0.
                if (expr.op == "+") {
                    value = static_cast<int64_t>(a + b);
                } else if (expr.op == "-") {
                    value = static_cast<int64_t>(a - b);
                } else if (expr.op == "*") {
                    value = static_cast<int64_t>(a * b);
                } else if (expr.op == "/") {
                    // Truncating division: 7 / 2 gives 3, -7 / 2 gives -3, and 7 / 0 gives 0. A
                    // divisor of -1 is handled by unsigned negation so that the most negative
                    // int64 divided by -1 wraps instead of trapping. For the same reason, % by -1
                    // gives 0.
                    value = right->integer == 0 ? 0
                        : right->integer == -1  ? static_cast<int64_t>(0 - a)
                                                : left->integer / right->integer;
                } else if (expr.op == "%") {
                    value = right->integer == 0 || right->integer == -1 ? 0 : left->integer % right->integer;
                } else {
                    return std::nullopt;
                }
                return Constant { ValueType::Integer, value, static_cast<double>(value), {} };
            }
            // Any real operand makes the fold real, so 1 + 2.5 gives the real 3.5. "%" with a real
            // operand falls through to nullopt.
            const double a = left->type == ValueType::Real ? left->real : static_cast<double>(left->integer);
            const double b
                = right->type == ValueType::Real ? right->real : static_cast<double>(right->integer);
            double value = 0.0;
            if (expr.op == "+") {
                value = a + b;
            } else if (expr.op == "-") {
                value = a - b;
            } else if (expr.op == "*") {
                value = a * b;
            } else if (expr.op == "/") {
                // Real division by zero folds to 0.0, like integer division by zero.
                value = b == 0.0 ? 0.0 : a / b;
            } else {
                return std::nullopt;
            }
            return Constant { ValueType::Real, 0, value, {} };
        }
        default:
            return std::nullopt;
        }
    }

    // The type of an expression. `whole` lets a bare array name stand for the whole array
    // (a command's variable parameter); elsewhere an array needs its indexes.
    TypeInfo TypeOf(const Expr& expr, bool whole = false)
    {
        // Each case returns None after reporting. The `real` flag is collected bottom-up, so one
        // real anywhere outside the indexes makes the whole evaluation real.
        switch (expr.kind) {
        case ExprKind::Integer:
            return { ValueType::Integer, false };
        case ExprKind::Real:
            return { ValueType::Real, true };
        case ExprKind::Text:
            // The length is checked on the cp932 bytes, the form in which the text is written into
            // the code.
            if (expr.text.size() > static_cast<size_t>(kMaxTextBytes)) {
                Error(expr.position, "a text holds at most 4095 bytes");
                return {};
            }
            return { ValueType::Text, false };
        case ExprKind::Name: {
            const Resolved r = Resolve(expr.name);
            switch (r.kind) {
            case Resolved::Kind::Parameter:
                return { r.type, r.type == ValueType::Real };
            case Resolved::Kind::Constant:
                return { r.constant->value.type, r.constant->value.type == ValueType::Real };
            case Resolved::Kind::Variable:
                // A bare array name is allowed only where `whole` is set. CompileValue sets it for
                // destinations, and then emits a reference to the whole array.
                if (!r.variable->dimensions.empty() && !whole) {
                    Error(expr.position, "'" + expr.name + "' is an array; write " + expr.name + "[index]");
                    return {};
                }
                return { r.variable->type, r.variable->type == ValueType::Real };
            case Resolved::Kind::Builtin:
                return { r.builtin->type, r.builtin->type == ValueType::Real };
            case Resolved::Kind::None:
                UnknownName(expr);
                return {};
            }
            return {};
        }
        case ExprKind::Index:
            return TypeOfIndex(expr, false);
        // "-" keeps its operand's type. "!" gives an int, even for a real operand. "~" accepts
        // only an int. All three keep the operand's real flag.
        case ExprKind::Unary: {
            const TypeInfo operand = TypeOf(*expr.operands[0]);
            if (!operand.ok()) {
                return {};
            }
            if (!IsNumber(operand.type)) {
                Error(expr.position, "'" + expr.op + "' needs a number, not a text");
                return {};
            }
            if (expr.op == "-") {
                return operand;
            }
            if (expr.op == "~" && operand.type != ValueType::Integer) {
                Error(expr.position, "'~' needs an int");
                return {};
            }
            return { ValueType::Integer, operand.real };
        }
        case ExprKind::Binary:
            return TypeOfBinary(expr);
        case ExprKind::Function:
            return TypeOfFunction(expr);
        }
        return {};
    }

    // Checks an indexed name. With `declaration` set (the dimension commands), the indexes are new
    // sizes, so only their count is checked, against the 8-dimension limit, instead of the
    // declared count.
    TypeInfo TypeOfIndex(const Expr& expr, bool declaration)
    {
        const Resolved r = Resolve(expr.name);
        ValueType type = ValueType::None;
        size_t expected = 0;
        switch (r.kind) {
        case Resolved::Kind::Variable:
            type = r.variable->type;
            expected = r.variable->dimensions.size();
            break;
        case Resolved::Kind::Builtin:
            type = r.builtin->type;
            // A built-in with more than one element takes exactly one index; a single-element
            // built-in is not an array.
            expected = r.builtin->elements > 1 ? 1 : 0;
            break;
        case Resolved::Kind::None:
            UnknownName(expr);
            return {};
        default:
            Error(expr.position, "'" + expr.name + "' is not an array");
            return {};
        }
        if (!declaration) {
            if (expected == 0) {
                Error(expr.position, "'" + expr.name + "' is not an array");
                return {};
            }
            if (expr.operands.size() != expected) {
                Error(expr.position,
                    "'" + expr.name + "' has " + std::to_string(expected) + " dimension"
                        + (expected == 1 ? "" : "s") + ", but " + std::to_string(expr.operands.size())
                        + " index" + (expr.operands.size() == 1 ? " is" : "es are") + " given");
                return {};
            }
        } else if (expr.operands.size() > static_cast<size_t>(script::kMaxDimensions)) {
            Error(expr.position, "an array has at most 8 dimensions");
            return {};
        }
        // Every index is checked, even after a bad one, so that each gets its own report. An
        // index's realness does not make the value real, because Emit writes indexes in integer
        // arithmetic. For example, a[x + 1.5] with an int a gives {Integer, false}.
        bool good = true;
        for (const auto& index : expr.operands) {
            const TypeInfo t = TypeOf(*index);
            if (t.ok() && !IsNumber(t.type)) {
                Error(index->position, "an index must be a number, not a text");
                good = false;
            }
            good = good && t.ok();
        }
        if (!good) {
            return {};
        }
        return { type, type == ValueType::Real };
    }

    // Examples: "a" + "b" gives Text; 1 + 2.0 gives Real with real set; "a" == "b" gives Integer;
    // "a" + 1 is refused with the hint to use str().
    TypeInfo TypeOfBinary(const Expr& expr)
    {
        const TypeInfo left = TypeOf(*expr.operands[0]);
        const TypeInfo right = TypeOf(*expr.operands[1]);
        if (!left.ok() || !right.ok()) {
            return {};
        }
        const bool real = left.real || right.real;
        const std::string& op = expr.op;
        const bool texts = left.type == ValueType::Text && right.type == ValueType::Text;
        const bool numbers = IsNumber(left.type) && IsNumber(right.type);
        if (op == "+" && texts) {
            return { ValueType::Text, real };
        }
        if (op == "==" || op == "!=") {
            if (!texts && !numbers) {
                Error(expr.position,
                    "'" + op + "' compares two texts or two numbers, not a text with a number");
                return {};
            }
            return { ValueType::Integer, real };
        }
        if (!numbers) {
            if (op == "+") {
                Error(expr.position, "'+' cannot join a text and a number; convert the number with str()");
            } else {
                Error(expr.position, "'" + op + "' needs numbers, not texts");
            }
            return {};
        }
        // The bit operators and "%" need two ints. Emit also refuses them when the whole
        // evaluation turns out to be real.
        if (op == "%" || op == "&" || op == "|" || op == "^") {
            if (left.type != ValueType::Integer || right.type != ValueType::Integer) {
                Error(expr.position, "'" + op + "' needs ints, not reals");
                return {};
            }
            return { ValueType::Integer, real };
        }
        // Comparisons and logical operators give an int but keep the real flag. For example, x <
        // 1.5 is evaluated in real arithmetic and gives 0 or 1.
        if (op == "<" || op == ">" || op == "<=" || op == ">=" || op == "&&" || op == "||") {
            return { ValueType::Integer, real };
        }
        // Arithmetic on two ints stays int; a real on either side makes the result real.
        const bool realType = left.type == ValueType::Real || right.type == ValueType::Real;
        return { realType ? ValueType::Real : ValueType::Integer, real };
    }

    // Only these four functions exist. A name defined as a sub gets the hint to call it, since a
    // sub cannot be used inside a value.
    TypeInfo TypeOfFunction(const Expr& expr)
    {
        const std::string& name = expr.name;
        const bool known = name == "str" || name == "val" || name == "real" || name == "given";
        if (!known) {
            if (project_.labels.count(name) != 0) {
                Error(
                    expr.position, "'" + name + "' is a sub; run it with 'call " + name + "(...) -> result'");
            } else {
                Error(expr.position,
                    "unknown function '" + name + "'; the functions are str, val, real and given");
            }
            return {};
        }
        if (expr.operands.size() != 1) {
            Error(expr.position, name + "() takes one value");
            return {};
        }
        // given() takes the bare name of a parameter of the enclosing sub (not a task) and gives
        // an int. Emit reads it from element [position] of kCallGiven.
        if (name == "given") {
            const Expr& operand = *expr.operands[0];
            const Resolved r = operand.kind == ExprKind::Name ? Resolve(operand.name) : Resolved {};
            if (r.kind != Resolved::Kind::Parameter || region == nullptr
                || region->kind != StatementKind::Sub) {
                Error(operand.position, "given() takes a parameter of the sub it stands in");
                return {};
            }
            return { ValueType::Integer, false };
        }
        const TypeInfo operand = TypeOf(*expr.operands[0]);
        if (!operand.ok()) {
            return {};
        }
        // val() turns a text into an int and carries over the text's real flag.
        if (name == "val") {
            if (operand.type != ValueType::Text) {
                Error(expr.position, "val() reads a number from a text; this is already a number");
                return {};
            }
            return { ValueType::Integer, operand.real };
        }
        if (!IsNumber(operand.type)) {
            Error(expr.position, name + "() needs a number, not a text");
            return {};
        }
        if (name == "str") {
            return { ValueType::Text, operand.real };
        }
        // real() gives a real and makes the evaluation real. Emit writes only the operand for it:
        // the real arithmetic of the whole evaluation does the conversion.
        return { ValueType::Real, true };
    }

    // Writes the postfix code of an expression whose type has been checked. `real` is the
    // arithmetic of the whole evaluation; inside array indexes it is always integer.
    void Emit(const Expr& expr, writer::Expression& out, bool real, int& depth)
    {
        // depth counts the values on the evaluator stack before this expression. maxDepth_ keeps
        // the highest count reached, which CompileValue compares with kMaxStackDepth.
        maxDepth_ = std::max(maxDepth_, depth + 1);
        switch (expr.kind) {
        case ExprKind::Integer:
            EmitInteger(out, expr.integer);
            ++depth;
            return;
        case ExprKind::Real:
            out.Real(expr.real);
            ++depth;
            return;
        case ExprKind::Text:
            EmitText(out, expr.text, depth);
            return;
        case ExprKind::Name: {
            const Resolved r = Resolve(expr.name);
            switch (r.kind) {
            case Resolved::Kind::Parameter:
                EmitElement(out, r.carrier, r.position, depth);
                return;
            case Resolved::Kind::Constant:
                EmitConstant(out, r.constant->value, depth);
                return;
            case Resolved::Kind::Variable:
                out.Variable(static_cast<uint16_t>(r.variable->number));
                ++depth;
                return;
            case Resolved::Kind::Builtin:
                out.Variable(static_cast<uint16_t>(r.builtin->number));
                ++depth;
                return;
            default:
                return;
            }
        }
        // ArrayStart names the variable, the indexes follow in integer arithmetic whatever `real`
        // is, and ArrayEnd closes it. Whatever the indexes pushed, the element leaves one value on
        // the stack above `base`.
        case ExprKind::Index: {
            const Resolved r = Resolve(expr.name);
            // The number is 0 only when the name is neither a built-in nor a variable, which the
            // type check has already refused.
            const int number = r.kind == Resolved::Kind::Builtin ? r.builtin->number
                : r.variable                                     ? r.variable->number
                                                                 : 0;
            out.ArrayStart(static_cast<uint16_t>(number));
            const int base = depth++;
            for (const auto& index : expr.operands) {
                Emit(*index, out, false, depth);
            }
            out.ArrayEnd();
            depth = base + 1;
            return;
        }
        case ExprKind::Unary:
            Emit(*expr.operands[0], out, real, depth);
            // "-" is the one-operand 'R'. "!" pushes 0 and compares with '=', giving x == 0. "~"
            // pushes -1 and xors with it, flipping every bit; that only holds in integer
            // arithmetic, hence the check.
            if (expr.op == "-") {
                out.Operator('R');
            } else if (expr.op == "!") {
                EmitInteger(out, 0);
                maxDepth_ = std::max(maxDepth_, depth + 1);
                out.Operator('=');
            } else {
                if (real) {
                    RealArithmeticError(expr);
                }
                EmitInteger(out, -1);
                maxDepth_ = std::max(maxDepth_, depth + 1);
                out.Operator('^');
            }
            return;
        // Both operands push one value each and the operator replaces the two with one, so depth
        // ends one above where it began.
        case ExprKind::Binary: {
            Emit(*expr.operands[0], out, real, depth);
            Emit(*expr.operands[1], out, real, depth);
            --depth;
            const std::string& op = expr.op;
            if (real && (op == "%" || op == "&" || op == "|" || op == "^")) {
                RealArithmeticError(expr);
            }
            static const std::unordered_map<std::string, char> kCodes
                = { { "+", '+' }, { "-", '-' }, { "*", '*' }, { "/", '/' }, { "%", '%' }, { "==", '=' },
                      { "!=", '!' }, { "<", '<' }, { ">", '>' }, { "<=", 'S' }, { ">=", 'Z' }, { "&&", '&' },
                      { "||", '|' }, { "&", 'A' }, { "|", 'O' }, { "^", '^' } };
            out.Operator(kCodes.at(op));
            return;
        }
        case ExprKind::Function: {
            if (expr.name == "given") {
                const Resolved r = Resolve(expr.operands[0]->name);
                EmitElement(out, kCallGiven, r.position, depth);
                return;
            }
            const Expr& operand = *expr.operands[0];
            // The probe context shares the region, so parameters resolve the same way. It is quiet
            // so that the operand's own errors are not reported twice.
            if (expr.name == "str" && real) {
                Context quiet(project_, file_, diagnostics_, true);
                quiet.region = region;
                if (quiet.TypeOf(operand).type == ValueType::Integer) {
                    Error(expr.position,
                        "str() of an int in a value computed in real arithmetic would write six decimals; "
                        "convert the int in a statement of its own");
                }
            }
            // str and val each write one operator after the operand. real() and given() write
            // none: real() relies on the real arithmetic, and given() returned above.
            Emit(operand, out, real, depth);
            if (expr.name == "str") {
                out.Operator('s');
            } else if (expr.name == "val") {
                out.Operator('i');
            }
            return;
        }
        }
    }

    // One element of a built-in array: the start, an integer index and the end. The index briefly
    // sits one above the element, hence depth + 2.
    void EmitElement(writer::Expression& out, int number, int element, int& depth)
    {
        out.ArrayStart(static_cast<uint16_t>(number));
        EmitInteger(out, element);
        out.ArrayEnd();
        maxDepth_ = std::max(maxDepth_, depth + 2);
        ++depth;
    }

    // A constant is written as a literal in the code, so nothing is read at run time for it.
    void EmitConstant(writer::Expression& out, const Constant& value, int& depth)
    {
        if (value.type == ValueType::Integer) {
            EmitInteger(out, value.integer);
            ++depth;
        } else if (value.type == ValueType::Real) {
            out.Real(value.real);
            ++depth;
        } else {
            EmitText(out, value.text, depth);
        }
    }

    void RealArithmeticError(const Expr& expr)
    {
        Error(expr.position,
            "'" + expr.op
                + "' works on ints, but this value is computed in real arithmetic (a real takes part in it, "
                  "or it goes to a real); compute it in a statement of its own");
    }

    // Reset before each value; after Emit, the peak number of values the evaluator held for it.
    int maxDepth() const { return maxDepth_; }
    void ResetDepth() { maxDepth_ = 0; }

private:
    Project& project_;
    int file_;
    Diagnostics& diagnostics_;
    bool quiet_;
    bool failed_ = false;
    int maxDepth_ = 0;
};

// ---- Hidden labels ---------------------------------------------------------------------------

// The generator names its own labels by a count, and the label after a sub or task is named
// before its body is written; these count the labels the body will make. They add to `count`
// the labels that generating a definition makes: its own "after" label and one for each return
// from inside a block of a sub. `inRegion` goes false after a definition, as the generator's
// region does. `nested`: blocks are open.
void CountHiddenLabels(
    const Project& project, int file, const Statement& definition, bool nested, bool& inRegion, int& count);

// Counts only what the Generator will make. A return with at most 10 values, inside a sub, inside
// a block, and while the region is still open gets a "return" label. A nested sub or task counts
// its own labels. Other statements recurse into their branches with `nested` set.
void CountHiddenLabels(const Project& project, int file, const Statement& statement, bool sub, bool nested,
    bool& inRegion, int& count)
{
    switch (statement.kind) {
    case StatementKind::Return:
        // Mirrors GenerateReturn. That function errors out before making a label for more than 10
        // values or outside a region, and for a task it emits a Return without a hidden label.
        if (inRegion && sub && nested && statement.values.size() <= static_cast<size_t>(kMaxCallValues)) {
            ++count;
        }
        break;
    case StatementKind::Sub:
    case StatementKind::Task: {
        auto found = project.labels.find(statement.name);
        // A duplicate definition is skipped, because GenerateDefinition writes nothing for it and
        // so makes no labels.
        if (found != project.labels.end() && found->second.definitionKey == KeyOf(file, statement)) {
            CountHiddenLabels(project, file, statement, nested, inRegion, count);
        }
        break;
    }
    default:
        for (const auto& branch : statement.branches) {
            for (const auto& inner : branch.body) {
                CountHiddenLabels(project, file, *inner, sub, true, inRegion, count);
            }
        }
        break;
    }
}

// Example: a top-level sub whose body holds one return inside an if. The return adds 1, and the
// definition's own "after" label adds 1 more, so `count` goes from, say, 3 to 5.
void CountHiddenLabels(
    const Project& project, int file, const Statement& definition, bool nested, bool& inRegion, int& count)
{
    inRegion = true;
    for (const auto& statement : definition.body) {
        CountHiddenLabels(
            project, file, *statement, definition.kind == StatementKind::Sub, nested, inRegion, count);
    }
    // After a nested definition ends, the Generator's region is null, so later returns in the
    // outer body make no label there; clearing the flag keeps the count in step.
    inRegion = false;
    ++count;
}

// ---- Declarations, labels and subs: the first pass over every file -------------------------

class Collector {
public:
    Collector(Project& project, Diagnostics& diagnostics)
        : project_(project)
        , diagnostics_(diagnostics)
    {
    }

    // Built-in values are declared at scope 1, in number order, ahead of every user declaration.
    // An array gets one dimension holding its element count, and a text gets the code of an empty
    // text as its starting value.
    void DeclareBuiltins()
    {
        for (const auto& value : BuiltinValues()) {
            writer::DeclarationSpec declaration;
            declaration.scope = 1;
            declaration.variable = static_cast<uint16_t>(value.number);
            declaration.type = static_cast<uint8_t>(value.type);
            if (value.elements > 1) {
                declaration.dimensions.push_back(value.elements);
            }
            if (value.type == ValueType::Text) {
                declaration.textCode = writer::TextCode("");
            }
            project_.declarations.push_back(std::move(declaration));
        }
    }

    // Constants and declarations in file order, so a constant can size a later array.
    void CollectDeclarations(int file)
    {
        // Reports go to the project diagnostics directly, not to the label errors. That is why
        // declaration errors come before label errors in the output.
        Context context(project_, file, diagnostics_, false);
        for (const auto& statement : project_.declarationStatements[static_cast<size_t>(file)]) {
            if (statement->kind == StatementKind::Constant) {
                CollectConstant(context, *statement);
            } else if (statement->kind == StatementKind::Declaration) {
                CollectVariable(context, *statement);
            }
        }
    }

    // The labels, subs and tasks of one statement at the top of a file. The return statements
    // of its subs are taken out of it into their signatures.
    // `kept`: the statement's tree stays for generating code, so the returns stay in it.
    void CollectLabels(int file, Statement& statement, bool kept)
    {
        // Walks the top-level statement: it adds labels, reports misplaced declarations and checks
        // parameters. newSubs_ then lists the subs this statement defined.
        std::vector<const Statement*> chain;
        WalkStatement(file, statement, nullptr, chain, 0, 0);
        for (const auto& [sub, definition] : newSubs_) {
            // When trees are kept, the sub's whole definition stays in them, with its returns in
            // place, and CollectResults reads them there. Otherwise the returns are moved into the
            // signature, and CompileScripts drops the statement afterwards.
            if (kept) {
                sub->tree = definition;
            } else {
                // The walk saw the statement through const references; it is ours to take apart.
                TakeReturns(const_cast<Statement*>(definition)->body, sub->signature->body);
            }
        }
        newSubs_.clear();
    }

    // A sub or task read in parts: its first line, each statement of its body, its end.
    void BeginDefinition(int file, const Statement& definition)
    {
        // Adds the definition's label and checks its parameters; the statements of its body arrive
        // one by one through CollectBodyStatement.
        std::vector<const Statement*> chain;
        WalkStatement(file, definition, nullptr, chain, 0, 0);
        // The sub's returns are moved as its body statements come, so nothing is taken at this
        // point.
        newSubs_.clear();
        auto found = project_.labels.find(definition.name);
        open_ = {};
        // A duplicate leaves open_.label null, so its body is neither counted nor moved into a
        // signature.
        if (found != project_.labels.end() && found->second.definitionKey == KeyOf(file, definition)) {
            open_.label = &found->second;
        }
    }

    void CollectBodyStatement(int file, const Statement& definition, StatementPtr& statement)
    {
        std::vector<const Statement*> chain;
        // region is the definition, so labels in the body are recorded as inside it, and a
        // declaration in the body is reported.
        WalkStatement(file, *statement, &definition, chain, 0, 0);
        const bool sub = definition.kind == StatementKind::Sub;
        if (open_.label) {
            // nested is false: a statement at the top of the body is not inside a block. Blocks in
            // it set `nested` as the recursion goes down.
            CountHiddenLabels(project_, file, *statement, sub, false, open_.inRegion, open_.hiddenLabels);
        }
        for (const auto& [nested, nestedDefinition] : newSubs_) {
            TakeReturns(const_cast<Statement*>(nestedDefinition)->body, nested->signature->body);
        }
        newSubs_.clear();
        // A return at the top of the body is moved whole, which leaves the caller's pointer empty;
        // CompileScripts does not use the statement again. Returns inside blocks are taken out of
        // the branches.
        if (open_.label && sub) {
            if (statement->kind == StatementKind::Return) {
                open_.label->signature->body.push_back(std::move(statement));
            } else {
                for (auto& branch : statement->branches) {
                    TakeReturns(branch.body, open_.label->signature->body);
                }
            }
        }
    }

    void EndDefinition()
    {
        if (open_.label) {
            // The total the Generator adds to its hidden-label counter to name this definition's
            // "after" label before writing the body.
            open_.label->hiddenLabels = open_.hiddenLabels;
        }
        open_ = {};
    }

    // The result types of every sub, from its return statements.
    void CollectResults()
    {
        // Each sub with a definition gets its result types. Plain labels and tasks are skipped.
        for (auto& [name, label] : project_.labels) {
            if (label.kind != LabelKind::Sub || label.definition() == nullptr) {
                continue;
            }
            // With trees kept, the full definition is read and its returns stand in place;
            // otherwise the signature is read, whose body holds only the returns. A quiet context
            // with the sub as region lets parameter names resolve without repeating reports.
            const Statement* definition = label.tree ? label.tree : label.definition();
            Context context(project_, label.file, diagnostics_, true);
            context.region = definition;
            FindReturns(context, definition->body, label.results);
        }
    }

private:
    // Checks a name for a declaration; true when the name may be used. A name that was refused
    // returns false and nothing is declared for it.
    bool CheckNewName(Context& context, const std::string& name, SourcePosition at, bool global)
    {
        if (name.empty()) {
            return false;
        }
        // Built-in value names are reserved for every declaration, local or global.
        if (FindBuiltinValue(name)) {
            context.Error(at, "'" + name + "' is the name of a built-in value");
            return false;
        }
        const FileScope& scope = project_.scopes[static_cast<size_t>(context.file())];
        const VariableSymbol* variable = nullptr;
        const ConstantSymbol* constant = nullptr;
        // Looks for the name among the globals, then this file's locals, the global constants and
        // this file's constants. The first match supplies the place cited in the error.
        if (auto found = project_.globals.find(name); found != project_.globals.end()) {
            variable = &found->second;
        } else if (auto found = scope.locals.find(name); found != scope.locals.end()) {
            variable = &found->second;
        } else if (auto found = project_.globalConstants.find(name);
                   found != project_.globalConstants.end()) {
            constant = &found->second;
        } else if (auto found = scope.constants.find(name); found != scope.constants.end()) {
            constant = &found->second;
        }
        if (!global && !variable && !constant) {
            // A local may share its name with a local of another file, but not with a global
            // declared later; that clash is found when the global comes.
            return true;
        }
        // A new global clashes with a local or constant of any file read so far. For example, if
        // file 2 declares local x and file 3 declares global x, the global is refused with file
        // 2's line.
        if (global && !variable && !constant) {
            for (size_t f = 0; f < project_.scopes.size(); ++f) {
                if (auto found = project_.scopes[f].locals.find(name);
                    found != project_.scopes[f].locals.end()) {
                    variable = &found->second;
                    break;
                }
                if (auto found = project_.scopes[f].constants.find(name);
                    found != project_.scopes[f].constants.end()) {
                    constant = &found->second;
                    break;
                }
            }
        }
        if (variable || constant) {
            const int file = variable ? variable->file : constant->file;
            const SourcePosition where = variable ? variable->position : constant->position;
            const std::string& place = project_.files[static_cast<size_t>(file)].name;
            context.Error(at,
                "'" + name + "' is already declared (" + place + ", line " + std::to_string(where.line)
                    + ")");
            return false;
        }
        return true;
    }

    void CollectConstant(Context& context, const Statement& statement)
    {
        if (!CheckNewName(context, statement.name, statement.namePosition, statement.global)) {
            return;
        }
        // A constant without a value records nothing after its name check.
        if (!statement.value) {
            return;
        }
        // The value must fold. A reference to a constant declared later in file order is not yet
        // known, so it fails here.
        const auto value = context.Fold(*statement.value);
        if (!value) {
            context.Error(statement.value->position,
                "a constant's value must be known when compiling: numbers, texts, other constants and + - * "
                "/ %");
            return;
        }
        ConstantSymbol symbol { *value, context.file(), statement.namePosition };
        if (statement.global) {
            project_.globalConstants.emplace(statement.name, std::move(symbol));
        } else {
            project_.scopes[static_cast<size_t>(context.file())].constants.emplace(
                statement.name, std::move(symbol));
        }
    }

    void CollectVariable(Context& context, const Statement& statement)
    {
        if (!CheckNewName(context, statement.name, statement.namePosition, statement.global)) {
            return;
        }
        VariableSymbol symbol;
        symbol.type = statement.type;
        symbol.file = context.file();
        symbol.position = statement.namePosition;
        // An array with more than 8 dimensions is refused before any size is read.
        if (statement.dimensions.size() > static_cast<size_t>(script::kMaxDimensions)) {
            context.Error(statement.namePosition, "an array has at most 8 dimensions");
            return;
        }
        // The running product is checked after each size. For example, [2000][2000] makes 4000000
        // and passes, while [2000][2001] fails at the second size.
        int64_t elements = 1;
        for (const auto& size : statement.dimensions) {
            const auto value = context.Fold(*size);
            if (!value || value->type != ValueType::Integer) {
                context.Error(size->position, "an array size must be an int known when compiling");
                return;
            }
            if (value->integer < 1 || value->integer > kMaxElements) {
                context.Error(size->position, "an array size must be 1 to 4000000");
                return;
            }
            elements *= value->integer;
            if (elements > kMaxElements) {
                context.Error(size->position, "an array holds at most 4000000 elements");
                return;
            }
            symbol.dimensions.push_back(static_cast<uint32_t>(value->integer));
        }
        writer::DeclarationSpec declaration;
        // Globals are scope 1 with owner 0; locals are scope 2, owned by their file's index.
        declaration.scope = statement.global ? 1 : 2;
        declaration.owner = statement.global ? 0 : static_cast<uint16_t>(context.file());
        declaration.type = static_cast<uint8_t>(statement.type);
        declaration.dimensions = symbol.dimensions;
        if (statement.type == ValueType::Text) {
            declaration.textCode = writer::TextCode("");
        }
        // A starting value must fold, and its type must suit the variable: a text for a text, an
        // int for an int, and an int or a real for a real, with an int converted to double.
        if (statement.value) {
            const auto value = context.Fold(*statement.value);
            if (!value) {
                context.Error(statement.value->position,
                    "a starting value must be known when compiling: numbers, texts and constants");
                return;
            }
            if (statement.type == ValueType::Text) {
                if (value->type != ValueType::Text) {
                    context.Error(statement.value->position, "a text variable starts with a text");
                    return;
                }
                if (value->text.size() > static_cast<size_t>(kMaxTextBytes)) {
                    context.Error(statement.value->position, "a text holds at most 4095 bytes");
                    return;
                }
                writer::Expression code;
                int depth = 0;
                // A text starting value is stored as expression code, the same form as a literal
                // elsewhere, so EmitText may split it.
                EmitText(code, value->text, depth);
                declaration.textCode = code.bytes();
            } else if (value->type == ValueType::Text) {
                context.Error(statement.value->position,
                    std::string("a number variable starts with a number, not a text"));
                return;
            } else if (statement.type == ValueType::Integer) {
                if (value->type == ValueType::Real) {
                    context.Error(
                        statement.value->position, "an int variable starts with an int, not a real");
                    return;
                }
                declaration.integerValue = value->integer;
            } else {
                declaration.realValue
                    = value->type == ValueType::Real ? value->real : static_cast<double>(value->integer);
            }
        }
        // The number is taken only after every check has passed, so a refused declaration uses no
        // number.
        if (project_.nextVariable > kMaxVariableNumber) {
            context.Error(statement.namePosition, "a project can declare at most 64536 variables");
            return;
        }
        symbol.number = project_.nextVariable++;
        declaration.variable = static_cast<uint16_t>(symbol.number);
        project_.declarations.push_back(std::move(declaration));
        ++project_.userDeclarations;
        // The list FindCompiledVariable searches; script -1 marks a global, otherwise the
        // declaring file's index.
        project_.variables.push_back({ statement.name, symbol.number, symbol.type, symbol.dimensions,
            statement.global ? -1 : context.file() });
        if (statement.global) {
            project_.globals.emplace(statement.name, std::move(symbol));
        } else {
            project_.scopes[static_cast<size_t>(context.file())].locals.emplace(
                statement.name, std::move(symbol));
        }
    }

    void AddLabel(int file, const Statement& statement, LabelKind kind, const Statement* region,
        const std::vector<const Statement*>& chain, int blockDepth, int loopDepth)
    {
        const std::string& name = statement.name;
        if (name.empty()) {
            return;
        }
        Context context(project_, file, diagnostics_, false);
        // Keywords cannot name labels, subs or tasks.
        if (IsKeyword(name)) {
            context.Error(statement.namePosition, "'" + name + "' is a keyword and cannot name a label");
            return;
        }
        // The first definition keeps the name, and later ones are reported against its place.
        // GenerateLabel and GenerateDefinition skip them by position or key.
        if (auto found = project_.labels.find(name); found != project_.labels.end()) {
            context.Error(statement.namePosition,
                "'" + name + "' is already defined ("
                    + project_.files[static_cast<size_t>(found->second.file)].name + ", line "
                    + std::to_string(found->second.position.line) + ")");
            return;
        }
        LabelSymbol label;
        label.name = name;
        std::string bad;
        // Label names are stored in cp932, the form the label specs and label arguments carry; a
        // character with no cp932 form is reported by name.
        if (!ToCp932(name, label.cp932, bad)) {
            context.Error(
                statement.namePosition, "the character '" + bad + "' has no Shift-JIS (cp932) form");
            return;
        }
        if (label.cp932.size() > 255) {
            context.Error(statement.namePosition, "a label name holds at most 255 bytes");
            return;
        }
        label.kind = kind;
        label.file = file;
        label.position = statement.namePosition;
        // A definition's own label has a null region and an empty chain of its own, because
        // WalkStatement passes null and depth 0 for it. Labels in a body record the definition's
        // key.
        label.region = region ? KeyOf(file, *region) : 0;
        for (const Statement* block : chain) {
            label.chain.push_back(KeyOf(file, *block));
        }
        label.chainLine = chain.empty() ? 0 : chain.back()->position.line;
        label.blockDepth = static_cast<uint8_t>(std::min(blockDepth, 255));
        label.loopDepth = static_cast<uint8_t>(std::min(loopDepth, 255));
        // Subs and tasks keep a signature without a body, so calls can be checked against it after
        // the tree has gone.
        if (kind != LabelKind::Plain) {
            label.definitionKey = KeyOf(file, statement);
            label.signature = std::make_unique<Statement>();
            label.signature->kind = statement.kind;
            label.signature->serial = statement.serial;
            label.signature->position = statement.position;
            label.signature->name = statement.name;
            label.signature->namePosition = statement.namePosition;
            label.signature->parameters = statement.parameters;
        }
        // The start label is reported when misplaced but still added, so the missing-label check
        // in CompileScripts does not also fire.
        if (name == kStartLabel && (kind != LabelKind::Plain || region != nullptr || !chain.empty())) {
            context.Error(statement.namePosition,
                std::string(kStartLabel)
                    + " must be a plain label at the top of a file, outside every block");
        }
        auto added = project_.labels.emplace(name, std::move(label)).first;
        // Only subs are listed, since only subs have returns to move; tasks end without results.
        if (kind == LabelKind::Sub) {
            newSubs_.emplace_back(&added->second, &statement);
        }
    }

    void Walk(int file, const Block& block, const Statement* region, std::vector<const Statement*>& chain,
        int blockDepth, int loopDepth)
    {
        for (const auto& statement : block) {
            WalkStatement(file, *statement, region, chain, blockDepth, loopDepth);
        }
    }

    // chain holds the blocks open around the statement; blockDepth counts if/while and loopDepth
    // counts repeat/loop, as the engine's two stacks do.
    void WalkStatement(int file, const Statement& statement, const Statement* region,
        std::vector<const Statement*>& chain, int blockDepth, int loopDepth)
    {
        switch (statement.kind) {
        case StatementKind::Label:
            AddLabel(file, statement, LabelKind::Plain, region, chain, blockDepth, loopDepth);
            break;
        case StatementKind::Sub:
        case StatementKind::Task: {
            // The definition's body is walked with a fresh chain, both depths at 0 and the
            // definition as region. Labels inside therefore never count the blocks around the
            // definition.
            AddLabel(file, statement, statement.kind == StatementKind::Sub ? LabelKind::Sub : LabelKind::Task,
                nullptr, chain, 0, 0);
            CheckParameters(file, statement);
            std::vector<const Statement*> inner;
            Walk(file, statement.body, &statement, inner, 0, 0);
            break;
        }
        case StatementKind::If:
        case StatementKind::While:
        case StatementKind::Repeat:
        case StatementKind::Loop: {
            // repeat and loop raise the loop depth, while if and while raise the block depth.
            const bool counted
                = statement.kind == StatementKind::Repeat || statement.kind == StatementKind::Loop;
            chain.push_back(&statement);
            for (const auto& branch : statement.branches) {
                Walk(file, branch.body, region, chain, blockDepth + (counted ? 0 : 1),
                    loopDepth + (counted ? 1 : 0));
            }
            chain.pop_back();
            break;
        }
        case StatementKind::Declaration:
        case StatementKind::Constant:
            // A declaration inside a block or a definition is reported here. Such declarations
            // never reach declarationStatements, which only takes top-level statements, and
            // Generate writes nothing for them.
            if (region != nullptr || !chain.empty()) {
                Context context(project_, file, diagnostics_, false);
                context.Error(statement.position,
                    "declarations stand at the top of a file, outside every block, sub and task");
            }
            break;
        default:
            break;
        }
    }

    // Moves the return statements of a sub's body (and of the blocks in it, not of other subs)
    // to `returns`, in the order they stand.
    static void TakeReturns(Block& block, Block& returns)
    {
        // A moved return leaves an empty pointer in `block`. A nested sub statement has no
        // branches, so its own returns are left alone.
        for (auto& statement : block) {
            if (statement->kind == StatementKind::Return) {
                returns.push_back(std::move(statement));
                continue;
            }
            for (auto& branch : statement->branches) {
                TakeReturns(branch.body, returns);
            }
        }
    }

    // Reports more than 10 parameters, and each name that repeats an earlier one.
    void CheckParameters(int file, const Statement& definition)
    {
        Context context(project_, file, diagnostics_, false);
        if (definition.parameters.size() > static_cast<size_t>(kMaxCallValues)) {
            context.Error(definition.namePosition, "a sub or task takes at most 10 parameters");
        }
        std::unordered_set<std::string> seen;
        for (const auto& parameter : definition.parameters) {
            if (!seen.insert(parameter.name).second) {
                context.Error(parameter.position, "parameter '" + parameter.name + "' is named twice");
            }
        }
    }

    void FindReturns(Context& context, const Block& block, std::vector<ValueType>& results)
    {
        for (const auto& statement : block) {
            if (statement->kind == StatementKind::Return) {
                // Positions past 10 are ignored here; GenerateReturn reports them.
                for (size_t k = 0; k < statement->values.size() && k < static_cast<size_t>(kMaxCallValues);
                     ++k) {
                    const TypeInfo t = context.TypeOf(*statement->values[k]);
                    if (results.size() <= k) {
                        results.resize(k + 1, ValueType::None);
                    }
                    // The first return that gives a position a checked type fixes it. For example,
                    // "return 1" and then "return 2.5" make result 1 an int, and GenerateReturn
                    // reports the second. A value that fails to check leaves None for a later
                    // return to fill.
                    if (results[k] == ValueType::None && t.ok()) {
                        results[k] = t.type;
                    }
                }
            }
            for (const auto& branch : statement->branches) {
                FindReturns(context, branch.body, results);
            }
        }
    }

    Project& project_;
    Diagnostics& diagnostics_;
    // The subs the statement being walked defines, with their definitions.
    std::vector<std::pair<LabelSymbol*, const Statement*>> newSubs_;
    // The definition being read in parts: its label (null for a duplicate), and the count of
    // the labels its body makes.
    struct OpenDefinition {
        // Null for a duplicate definition, whose body is not counted or taken apart.
        LabelSymbol* label = nullptr;
        bool inRegion = true;
        int hiddenLabels = 0;
    } open_;
};

// ---- Code generation: the second pass, one file at a time ----------------------------------

// One open if, while, repeat or loop.
struct OpenBlock {
    // The stack of OpenBlock that GenerateBreak walks from the innermost outwards; `level` is the
    // block's depth on its own stack right after it was pushed.
    const Statement* statement = nullptr;
    bool loop = false; // while, repeat, loop: what break and continue count
    bool counted = false; // repeat and loop live on the loop stack, the others on the block stack
    int level = 0; // its level on its stack, from 1
};

// A jump target to fill in once the instruction it names is known: where its argument record
// stands in the argument section (kNoPatch for none).
struct Patch {
    // The byte offset of the argument record inside the encoder, which SetTarget overwrites once
    // the target instruction's index is known.
    size_t record = 0;
};
constexpr size_t kNoPatch = SIZE_MAX;

// One Generator per file. Instructions go to the encoder in order and are numbered from 0, and
// every label spec it makes is added to the project list with this file's index.
class Generator {
public:
    Generator(Project& project, int file, Diagnostics& diagnostics)
        : project_(project)
        , file_(file)
        , context_(project, file, diagnostics, false)
    {
    }

    // Writes the code of the file's statements: those of `kept` when the first pass kept the
    // trees, else of the file parsed again, statement by statement (its syntax errors were
    // reported by the first pass), writing each statement's code before reading the next, so
    // that only one statement's tree is held at a time. Returns the compiled script file.
    Bytes Run(const Block* kept, std::string_view text)
    {
        // lineCount gives the line of the closing EndProgram.
        const SourceInfo& source = project_.files[static_cast<size_t>(file_)];
        // Room for the code of most scripts, so the sections seldom grow by copying (what is
        // reserved and never written takes no memory).
        encoder_.Reserve(text.size() / 8 + 1, text.size() / 4 + 1, text.size() + 16);
        if (kept) {
            GenerateBlock(*kept);
        } else {
            Diagnostics reported;
            // The statements were already checked for syntax in the first pass, so this reader's
            // reports go to a local list that is never read.
            reported.limit = 0;
            StatementReader reader(text, source.name, reported, true);
            StatementPtr statement;
            StatementPtr definition;
            for (ReadKind kind; (kind = reader.Read(statement)) != ReadKind::End;) {
                if (kind == ReadKind::DefinitionStart) {
                    BeginDefinition(*statement);
                    definition = std::move(statement);
                } else if (kind == ReadKind::DefinitionEnd) {
                    EndDefinition();
                    definition.reset();
                } else if (!definition) {
                    Generate(*statement);
                } else if (streamed_.written) {
                    Generate(*statement);
                    streamed_.endLine = statement->position.line;
                }
            }
        }
        // Running past the last line of a script ends the program; labels at the very end
        // of the file point here.
        Emit(kSlotEndProgram, {}, std::max(source.lineCount, 1));
        // The total, including the closing EndProgram, which CompileScripts adds to the output's
        // instruction count.
        instructionCount_ = static_cast<int>(encoder_.count());
        return encoder_.Finish();
    }

    int instructionCount() const { return instructionCount_; }

private:
    // The index the next emitted instruction will get; a label spec made now therefore points at
    // the code that follows.
    int32_t Next() const { return static_cast<int32_t>(encoder_.count()); }

    // Returns the new instruction's index, which the block generators pass to SetTarget as a jump
    // target.
    size_t Emit(uint8_t slot, const std::vector<ArgumentSpec>& arguments, int line)
    {
        return encoder_.Add(slot, arguments, line);
    }

    // The argument record `argument` of the instruction emitted last.
    Patch RecordOfLast(size_t argument) const
    {
        // Valid only right after the Emit it refers to. For example, argument 2 of the last
        // instruction sits two record sizes after its first record.
        return { encoder_.FirstRecord() + argument * writer::ScriptEncoder::kRecordSize };
    }

    void SetTarget(Patch patch, int32_t instruction)
    {
        encoder_.SetTarget(patch.record, static_cast<uint32_t>(instruction));
    }

    void AddLabelSpec(const std::string& cp932, int32_t instruction, int blockDepth, int loopDepth)
    {
        writer::LabelSpec spec;
        spec.name = cp932;
        spec.instruction = instruction;
        spec.script = static_cast<uint16_t>(file_);
        spec.blockDepth = static_cast<uint8_t>(blockDepth);
        spec.loopDepth = static_cast<uint8_t>(loopDepth);
        project_.labelSpecs.push_back(std::move(spec));
    }

    // A label of the compiler's own, for the jumps the statements need. Its name starts with
    // "@", which no label of an author can.
    std::string HiddenLabel(std::string_view purpose, int32_t instruction, int blockDepth, int loopDepth)
    {
        // Takes the next number from hiddenCount_, which GenerateDefinition and BeginDefinition
        // have already counted on when they named an "after" label.
        const std::string name = HiddenName(purpose, hiddenCount_++);
        AddLabelSpec(name, instruction, blockDepth, loopDepth);
        return name;
    }

    // For example, purpose "return", file 3 and number 7 give "@return:3:7". The file index keeps
    // the names of different files apart.
    std::string HiddenName(std::string_view purpose, int number) const
    {
        return "@" + std::string(purpose) + ":" + std::to_string(file_) + ":" + std::to_string(number);
    }

    // A label name goes out as a kind 3 text literal, which the engine evaluates to find the
    // label.
    ArgumentSpec LabelArgument(uint8_t parameter, std::string_view cp932)
    {
        ArgumentSpec argument;
        argument.parameterIndex = parameter;
        argument.evaluatorKind = kKindText;
        writer::Expression code;
        int depth = 0;
        EmitText(code, cp932, depth);
        argument.code = code.Take();
        return argument;
    }

    // ---- Values ---------------------------------------------------------------------

    enum class Want : uint8_t {
        Number, // a number parameter: kind 1 or 2
        Text, // a text parameter: kind 3 or 4
        Any, // an unevaluated parameter: the kind follows the value's type
    };

    // Describes what a parameter accepts. `what` names it in error messages.
    struct ValueOptions {
        Want want = Want::Number;
        // The value goes to a real, which the engine computes in real arithmetic whatever the
        // kind says.
        bool real = false;
        // The engine evaluates this text in integer arithmetic (labels, call arguments).
        bool integerText = false;
        // A variable (of any type, a whole array too) may stand here: a command stores into it.
        bool destination = false;
        std::string what = "this value";
    };

    // Only a bare name or an indexed name can be a destination.
    static bool IsVariableReference(const Expr& expr)
    {
        return expr.kind == ExprKind::Name || expr.kind == ExprKind::Index;
    }

    // Compiles a value into an argument's kind and code; false after an error.
    bool CompileValue(const Expr& expr, const ValueOptions& options, uint8_t& kind, Bytes& code)
    {
        // A destination may be of any type even where a number is wanted, because the command
        // stores into it rather than reading it.
        const bool destination = options.destination && IsVariableReference(expr);
        const TypeInfo type = context_.TypeOf(expr, destination);
        if (!type.ok()) {
            return false;
        }
        switch (options.want) {
        case Want::Number:
            if (!IsNumber(type.type) && !destination) {
                context_.Error(
                    expr.position, std::string(options.what) + " needs a number, but this is a text");
                return false;
            }
            break;
        case Want::Text:
            if (type.type != ValueType::Text) {
                context_.Error(expr.position,
                    std::string(options.what) + " needs a text, but this is " + TypeName(type.type)
                        + "; convert it with str()");
                return false;
            }
            break;
        case Want::Any:
            break;
        }
        // Examples: assigning 1 + 2 to a real gives kind 2 even though no real appears. str(x)
        // with a real x gives kind 4. A text variable as destination gives kind 3, even when a
        // real is the target.
        const bool real = (type.real || options.real) && !(destination && !IsNumber(type.type));
        // Labels and call arguments are evaluated by the engine in integer arithmetic, so a text
        // built from reals would come out differently; it is refused here.
        if (options.integerText && type.type == ValueType::Text && real) {
            context_.Error(expr.position,
                std::string(options.what)
                    + " is computed in integer arithmetic; compute a text with reals in it into a text "
                      "variable first");
            return false;
        }
        if (type.type == ValueType::Text) {
            kind = real ? kKindTextReal : kKindText;
        } else {
            kind = real ? kKindReal : kKindInteger;
        }
        writer::Expression out;
        // A bare array as destination becomes a reference to the whole array; a bare scalar goes
        // through Emit as a plain variable.
        if (destination && expr.kind == ExprKind::Name) {
            // A whole array goes to the command as a reference ("v"), which the engine tells
            // apart from the array's element 0 (saving and loading a whole array need to).
            const Resolved r = context_.Resolve(expr.name);
            if (r.kind == Resolved::Kind::Variable && !r.variable->dimensions.empty()) {
                out.Reference(static_cast<uint16_t>(r.variable->number));
                code = out.Take();
                return true;
            }
        }
        // The depth and the failed flag are reset so that the checks below see this value alone.
        int depth = 0;
        context_.ResetDepth();
        context_.ClearFailed();
        context_.Emit(expr, out, real, depth);
        // Example: a long chain such as 1 + (2 + (3 + ...)) pushes every operand before the first
        // '+', and passes the limit with enough terms.
        if (context_.maxDepth() > kMaxStackDepth) {
            context_.Error(expr.position, "this value is too long for the engine's evaluator; split it up");
            return false;
        }
        if (context_.failed()) {
            return false;
        }
        code = out.Take();
        return true;
    }

    // The argument's parameter index is set even when the value fails, and the error is then
    // recorded.
    bool ValueArgument(
        const Expr& expr, uint8_t parameter, const ValueOptions& options, ArgumentSpec& argument)
    {
        argument.parameterIndex = parameter;
        return CompileValue(expr, options, argument.evaluatorKind, argument.code);
    }

    // The code of a variable to write to: "v" for a whole variable, "V" ... ")" for an element.
    // `declaration`: the dimension commands take the indexes as the new sizes.
    bool CompileTarget(const Expr& expr, Bytes& code, ValueType& type, bool declaration = false)
    {
        // Only a variable, a built-in or an element of one can be written; parameters and
        // constants are refused below with their own hints.
        if (expr.kind != ExprKind::Name && expr.kind != ExprKind::Index) {
            context_.Error(expr.position, "only a variable can be assigned");
            return false;
        }
        const Resolved r = context_.Resolve(expr.name);
        int number = 0;
        switch (r.kind) {
        case Resolved::Kind::Variable:
            number = r.variable->number;
            type = r.variable->type;
            break;
        case Resolved::Kind::Builtin:
            // The dimension commands may name any built-in, because they resize it rather than
            // assign to it.
            if (!r.builtin->assignable && !declaration) {
                context_.Error(expr.position, "the built-in value '" + expr.name + "' cannot be assigned");
                return false;
            }
            number = r.builtin->number;
            type = r.builtin->type;
            break;
        case Resolved::Kind::Parameter:
            context_.Error(expr.position,
                "parameter '" + expr.name + "' cannot be assigned; copy it into a variable first");
            return false;
        case Resolved::Kind::Constant:
            context_.Error(expr.position, "'" + expr.name + "' is a constant and cannot be assigned");
            return false;
        case Resolved::Kind::None:
            context_.UnknownName(expr);
            return false;
        }
        writer::Expression out;
        // A bare scalar is written as a reference. An element goes through TypeOfIndex, which in
        // declaration mode takes any count up to 8, and is then emitted in integer arithmetic.
        if (expr.kind == ExprKind::Name) {
            if (r.kind == Resolved::Kind::Variable && !r.variable->dimensions.empty() && !declaration) {
                context_.Error(
                    expr.position, "'" + expr.name + "' is an array; write " + expr.name + "[index]");
                return false;
            }
            out.Reference(static_cast<uint16_t>(number));
        } else {
            // Cleared so that failures of earlier values do not count against this target.
            context_.ClearFailed();
            const TypeInfo element = context_.TypeOfIndex(expr, declaration);
            if (!element.ok()) {
                return false;
            }
            int depth = 0;
            context_.ResetDepth();
            context_.Emit(expr, out, false, depth);
            if (context_.failed()) {
                return false;
            }
        }
        code = out.Take();
        return true;
    }

    // Assign target op= value, for assignments and for the results of calls.
    void GenerateAssign(const Expr& target, uint8_t op, const Expr& value, int line)
    {
        // targetType is filled from the resolved name for GenerateAssignTo, which picks the
        // value's options from it.
        Bytes targetCode;
        ValueType targetType = ValueType::None;
        if (!CompileTarget(target, targetCode, targetType)) {
            return;
        }
        GenerateAssignTo(target, targetCode, targetType, op, value, line);
    }

    void GenerateAssignTo(const Expr& target, const Bytes& targetCode, ValueType targetType, uint8_t op,
        const Expr& value, int line)
    {
        ValueOptions options;
        options.what = "the variable '" + target.name + "'";
        std::string what = "'" + target.name + "'";
        // A text target only takes = or +=. Number targets take every assignment operator, and a
        // real target makes the value's evaluation real.
        if (targetType == ValueType::Text) {
            if (op != kAssignSet && op != kAssignAdd) {
                context_.Error(target.position, "a text can only be set (=) or extended (+=)");
                return;
            }
            options.want = Want::Text;
        } else {
            options.want = Want::Number;
            options.real = targetType == ValueType::Real;
        }
        // The target goes out as argument 0, kind 1, with the operator in its attribute byte; the
        // value is argument 1.
        ArgumentSpec targetArgument;
        targetArgument.parameterIndex = 0;
        targetArgument.evaluatorKind = kKindInteger;
        targetArgument.attribute = op;
        targetArgument.code = targetCode;
        ArgumentSpec valueArgument;
        if (!ValueArgument(value, 1, options, valueArgument)) {
            return;
        }
        std::vector<ArgumentSpec> arguments;
        arguments.reserve(2);
        arguments.push_back(std::move(targetArgument));
        arguments.push_back(std::move(valueArgument));
        Emit(kSlotAssign, arguments, line);
    }

    // ---- Statements -----------------------------------------------------------------

    void GenerateBlock(const Block& block)
    {
        for (const auto& statement : block) {
            Generate(*statement);
        }
    }

    void Generate(const Statement& statement)
    {
        const int line = statement.position.line;
        switch (statement.kind) {
        // Declarations and constants were taken in the first pass and write no code.
        case StatementKind::Declaration:
        case StatementKind::Constant:
            return;
        case StatementKind::Label:
            GenerateLabel(statement);
            return;
        case StatementKind::Assign:
            if (statement.target && statement.value) {
                GenerateAssign(*statement.target, statement.op, *statement.value, line);
            }
            return;
        case StatementKind::Command:
            GenerateCommand(statement);
            return;
        case StatementKind::If:
            GenerateIf(statement);
            return;
        case StatementKind::While:
            GenerateWhile(statement);
            return;
        case StatementKind::Repeat:
        case StatementKind::Loop:
            GenerateRepeat(statement);
            return;
        case StatementKind::Break:
        case StatementKind::Continue:
            GenerateBreak(statement);
            return;
        case StatementKind::Goto:
            GenerateGoto(statement);
            return;
        case StatementKind::Call:
            GenerateCall(statement);
            return;
        case StatementKind::Return:
            GenerateReturn(statement);
            return;
        case StatementKind::Sub:
        case StatementKind::Task:
            GenerateDefinition(statement);
            return;
        case StatementKind::Start:
            GenerateStart(statement);
            return;
        case StatementKind::Message:
            GenerateMessage(statement);
            return;
        }
    }

    void GenerateLabel(const Statement& statement)
    {
        // Compares file and position so that only the recorded definition of the name writes a
        // spec; a duplicate at another place is skipped. The spec points at the next instruction
        // and records the depths open here.
        auto found = project_.labels.find(statement.name);
        if (found == project_.labels.end() || found->second.file != file_
            || found->second.position.line != statement.namePosition.line
            || found->second.position.column != statement.namePosition.column) {
            return; // a duplicate, reported by the first pass
        }
        AddLabelSpec(found->second.cp932, Next(), blockDepth_, loopDepth_);
    }

    // Leaves room for a block or loop level; false (reported) past the engine's 63 levels.
    bool CheckDepth(const Statement& statement, bool counted)
    {
        // Checks the stack the block will be pushed on: loopDepth_ for repeat and loop,
        // blockDepth_ for if and while.
        const int depth = counted ? loopDepth_ : blockDepth_;
        if (depth >= kMaxStackLevels) {
            context_.Error(statement.position,
                counted ? "repeat and loop blocks are nested more than 63 deep"
                        : "if and while blocks are nested more than 63 deep");
            return false;
        }
        return true;
    }

    // Returns false for a branch without a condition (else), or when the condition fails to
    // compile. In the failing case the error is already recorded, so the whole compile fails.
    bool Condition(const Branch& branch, ArgumentSpec& argument)
    {
        if (!branch.condition) {
            return false;
        }
        ValueOptions options;
        options.what = "a condition";
        if (!ValueArgument(*branch.condition, 0, options, argument)) {
            return false;
        }
        return true;
    }

    void GenerateIf(const Statement& statement)
    {
        if (!CheckDepth(statement, false)) {
            return;
        }
        const int line = statement.position.line;
        ArgumentSpec condition;
        Condition(statement.branches[0], condition);
        // BlockBegin: argument 0 is the condition, argument 1 is the next branch and argument 2 is
        // the block's end. Both targets start at 0 and are patched later.
        Emit(kSlotBlockBegin,
            { std::move(condition), writer::TargetArgument(1, 0), writer::TargetArgument(2, 0) }, line);
        Patch nextBranch = RecordOfLast(1);
        const Patch endOfBlock = RecordOfLast(2);
        // The level is the new block depth, as GenerateBreak expects. chain_ gets the key that
        // labels inside record, so GenerateGoto can compare them.
        open_.push_back({ &statement, false, false, ++blockDepth_ });
        chain_.push_back(KeyOf(file_, statement));
        GenerateBlock(statement.branches[0].body);
        // Trace for if/elif/else: BlockBegin at n, body, JumpEnd, BlockBranch at m with a
        // condition, body, JumpEnd, BlockBranch at k without one, body, BlockEnd at e. Then n's
        // argument 1 points to m, m's argument 1 points to k, and n's argument 2 points to e.
        for (size_t b = 1; b < statement.branches.size(); ++b) {
            const Branch& branch = statement.branches[b];
            Emit(kSlotBlockJumpEnd, {}, branch.position.line);
            std::vector<ArgumentSpec> arguments;
            if (branch.condition) {
                ArgumentSpec branchCondition;
                Condition(branch, branchCondition);
                arguments.push_back(std::move(branchCondition));
                arguments.push_back(writer::TargetArgument(1, 0));
            }
            const size_t at = Emit(kSlotBlockBranch, arguments, branch.position.line);
            // The previous branch's false target is the BlockBranch just written. After an else
            // there is no pending target, so nothing is patched.
            if (nextBranch.record != kNoPatch) {
                SetTarget(nextBranch, static_cast<int32_t>(at));
            }
            // A false condition of the last conditional branch goes to the block's end.
            nextBranch = branch.condition ? RecordOfLast(1) : Patch { kNoPatch };
            GenerateBlock(branch.body);
        }
        // The BlockEnd carries the line of the last statement in the last branch, or the if's own
        // line when that branch is empty.
        const int endLine = statement.branches.back().body.empty()
            ? line
            : statement.branches.back().body.back()->position.line;
        const size_t end = Emit(kSlotBlockEnd, {}, endLine);
        SetTarget(endOfBlock, static_cast<int32_t>(end));
        open_.pop_back();
        chain_.pop_back();
        --blockDepth_;
    }

    void GenerateWhile(const Statement& statement)
    {
        if (!CheckDepth(statement, false)) {
            return;
        }
        const int line = statement.position.line;
        ArgumentSpec condition;
        Condition(statement.branches[0], condition);
        // A while starts with the same BlockBegin as an if; only the end target, argument 2, is
        // patched.
        Emit(kSlotBlockBegin,
            { std::move(condition), writer::TargetArgument(1, 0), writer::TargetArgument(2, 0) }, line);
        const Patch endOfBlock = RecordOfLast(2);
        open_.push_back({ &statement, true, false, ++blockDepth_ });
        chain_.push_back(KeyOf(file_, statement));
        GenerateBlock(statement.branches[0].body);
        // Back to the BlockBegin, which tests the condition again.
        Emit(kSlotBlockRepeat, {}, line);
        // A false condition at BlockBegin jumps here, past the BlockRepeat.
        const size_t end = Emit(kSlotBlockEnd, {}, line);
        SetTarget(endOfBlock, static_cast<int32_t>(end));
        open_.pop_back();
        chain_.pop_back();
        --blockDepth_;
    }

    void GenerateRepeat(const Statement& statement)
    {
        if (!CheckDepth(statement, true)) {
            return;
        }
        const int line = statement.position.line;
        ArgumentSpec count;
        // repeat's count goes in argument 1. A failed count leaves a default argument, whose index
        // is set just below, and the error is already recorded.
        if (statement.kind == StatementKind::Repeat) {
            ValueOptions options;
            options.what = "the number of passes";
            if (statement.branches[0].condition) {
                ValueArgument(*statement.branches[0].condition, 1, options, count);
            }
        } else {
            // loop has no count; -1 makes it endless.
            count = writer::NumberArgument(1, -1); // endless
        }
        count.parameterIndex = 1;
        // Record 0 is not read; the count and the exit are records 1 and 2.
        Emit(kSlotLoopBegin, { writer::TargetArgument(0, 0), std::move(count), writer::TargetArgument(2, 0) },
            line);
        // The exit target is patched to the LoopEnd, which break jumps to.
        const Patch exit = RecordOfLast(2);
        open_.push_back({ &statement, true, true, ++loopDepth_ });
        chain_.push_back(KeyOf(file_, statement));
        GenerateBlock(statement.branches[0].body);
        const size_t end = Emit(kSlotLoopEnd, {}, line);
        SetTarget(exit, static_cast<int32_t>(end));
        open_.pop_back();
        chain_.pop_back();
        --loopDepth_;
    }

    void GenerateBreak(const Statement& statement)
    {
        const bool isBreak = statement.kind == StatementKind::Break;
        const char* word = isBreak ? "break" : "continue";
        int remaining = statement.count;
        const OpenBlock* target = nullptr;
        int loops = 0;
        // Walks from the innermost block outwards and counts only loops (while, repeat, loop): if
        // blocks do not count towards "break n". For example, "break 2" inside repeat inside while
        // targets the while.
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            if (it->loop) {
                ++loops;
                if (--remaining == 0) {
                    target = &*it;
                    break;
                }
            }
        }
        // Without a target the report says how many loops are open, for example "'break 3' but
        // only 2 loops are open here".
        if (target == nullptr) {
            context_.Error(statement.position,
                loops == 0 ? std::string("'") + word + "' outside a while, repeat or loop"
                           : std::string("'") + word + " " + std::to_string(statement.count) + "' but only "
                        + std::to_string(loops) + " loop" + (loops == 1 ? " is" : "s are") + " open here");
            return;
        }
        // The engine counts levels of one stack: if and while blocks on the block stack,
        // repeat and loop on the loop stack.
        const int levels = target->counted ? loopDepth_ - target->level + 1 : blockDepth_ - target->level + 1;
        // Examples: break in an if inside a while (block levels 1 and 2) targets the while, so
        // levels = 2 - 1 + 1 = 2 and BlockBreak gets argument 2. A break in an if inside a repeat
        // targets the repeat, so levels = 1 on the loop stack and no argument is written. continue
        // on a while uses BlockRepeat.
        uint8_t slot = 0;
        if (target->counted) {
            slot = isBreak ? kSlotLoopBreak : kSlotLoopContinue;
        } else {
            slot = isBreak ? kSlotBlockBreak : kSlotBlockRepeat;
        }
        std::vector<ArgumentSpec> arguments;
        // One level is the default and takes no argument.
        if (levels != 1) {
            arguments.push_back(writer::NumberArgument(0, levels));
        }
        Emit(slot, std::move(arguments), statement.position.line);
    }

    // A label written as a name, or as a text literal, is known at compile time. The text is
    // turned back into UTF-8 because the label table is keyed by names as written.
    std::optional<std::string> ConstantLabelText(const Statement& statement)
    {
        if (!statement.name.empty()) {
            return statement.name;
        }
        if (statement.target && statement.target->kind == ExprKind::Text) {
            // A label written as a text is checked like a name.
            return platform::Cp932ToUtf8(statement.target->text);
        }
        return std::nullopt;
    }

    void GenerateGoto(const Statement& statement)
    {
        const int line = statement.position.line;
        const auto constant = ConstantLabelText(statement);
        // A label computed at run time is a text evaluated in integer arithmetic, with no checks
        // against the label table.
        if (!constant) {
            if (!statement.target) {
                return;
            }
            ValueOptions options;
            options.want = Want::Text;
            options.integerText = true;
            options.what = "a label";
            ArgumentSpec label;
            if (ValueArgument(*statement.target, 0, options, label)) {
                Emit(kSlotGoto, { std::move(label) }, line);
            }
            return;
        }
        auto found = project_.labels.find(*constant);
        const SourcePosition at
            = statement.name.empty() ? statement.target->position : statement.namePosition;
        if (found == project_.labels.end()) {
            context_.Error(at, "unknown label '" + *constant + "'");
            return;
        }
        const LabelSymbol& label = found->second;
        // Subs and tasks cannot be the target of a goto; the report points to call or start.
        if (label.kind != LabelKind::Plain) {
            context_.Error(at,
                "'" + *constant + "' is a "
                    + (label.kind == LabelKind::Sub ? "sub; run it with 'call'"
                                                    : "task; run it with 'start'"));
            return;
        }
        // The label's region key must equal the current one: 0 at the top of a file, otherwise the
        // key of the sub or task being written. This keeps jumps from leaving or entering a
        // definition.
        if (label.region != (region_ ? KeyOf(file_, *region_) : 0)) {
            context_.Error(at,
                region_ ? "a goto in a sub or task can only jump to a label of the same sub or task"
                        : "'" + *constant + "' is inside a sub or task; a goto cannot jump into one");
            return;
        }
        // The label's blocks must all be open here, or the jump would land in a block whose
        // start never ran.
        const bool inside = label.chain.size() <= chain_.size()
            && std::equal(label.chain.begin(), label.chain.end(), chain_.begin());
        // Example: a label inside an if records the chain [if]. A goto at the top of the file
        // (chain []) is refused, while a goto inside that if, even within a nested while (chain
        // [if, while]), is accepted.
        if (!inside) {
            context_.Error(at,
                "'" + *constant + "' is inside a block (line " + std::to_string(label.chainLine)
                    + ") that this goto is not in; a goto cannot jump into a block");
            return;
        }
        Emit(kSlotGoto, { LabelArgument(0, label.cp932) }, line);
    }

    // Arguments of a call or a task start: argument k goes to the integer, real or text
    // parameter k by the type the callee gives it (or, without a known callee, by its own).
    bool CallArguments(const Statement& statement, const Statement* callee, int integerBase, int realBase,
        int textBase, std::vector<ArgumentSpec>& arguments)
    {
        // The 11th value, at index 10, is the first one past the limit and is where the error
        // points.
        if (statement.values.size() > static_cast<size_t>(kMaxCallValues)) {
            context_.Error(statement.values[kMaxCallValues]->position, "at most 10 arguments can be passed");
            return false;
        }
        // With a known callee, extra arguments are refused. Fewer arguments than parameters are
        // accepted, and given() tells the callee which ones came.
        if (callee && statement.values.size() > callee->parameters.size()) {
            context_.Error(statement.values[callee->parameters.size()]->position,
                "'" + callee->name + "' takes " + std::to_string(callee->parameters.size()) + " argument"
                    + (callee->parameters.size() == 1 ? "" : "s"));
            return false;
        }
        bool good = true;
        for (size_t k = 0; k < statement.values.size(); ++k) {
            const Expr& value = *statement.values[k];
            ValueType type = ValueType::None;
            // A known callee fixes each argument's type from its parameter, so an int parameter
            // given a text is refused by CompileValue. Without a callee, the value's own type
            // decides.
            if (callee) {
                type = callee->parameters[k].type;
            } else {
                const TypeInfo t = context_.TypeOf(value);
                if (!t.ok()) {
                    good = false;
                    continue;
                }
                type = t.type;
            }
            ValueOptions options;
            const std::string what = callee ? "parameter '" + callee->parameters[k].name + "'"
                                            : "argument " + std::to_string(k + 1);
            options.what = what;
            int parameter = 0;
            // Argument k goes to parameter base + k of its type. For example, with call bases
            // 1/11/21, f(a, 2.5, "x") for parameters int, real and text uses parameters 1, 12 and
            // 23. A task start with bases 4/14/24 would use 4, 15 and 26.
            switch (type) {
            case ValueType::Integer:
                parameter = integerBase + static_cast<int>(k);
                break;
            case ValueType::Real:
                parameter = realBase + static_cast<int>(k);
                options.real = true;
                break;
            default:
                parameter = textBase + static_cast<int>(k);
                options.want = Want::Text;
                options.integerText = true;
                break;
            }
            ArgumentSpec argument;
            if (!ValueArgument(value, static_cast<uint8_t>(parameter), options, argument)) {
                good = false;
                continue;
            }
            arguments.push_back(std::move(argument));
        }
        return good;
    }

    void GenerateCall(const Statement& statement)
    {
        const int line = statement.position.line;
        std::vector<ArgumentSpec> arguments;
        const LabelSymbol* label = nullptr;
        const auto constant = ConstantLabelText(statement);
        // A sub named at compile time must exist and be a sub. Its cp932 name goes out as
        // parameter 0, and its signature types the arguments and results.
        if (constant) {
            auto found = project_.labels.find(*constant);
            const SourcePosition at
                = statement.name.empty() ? statement.target->position : statement.namePosition;
            if (found == project_.labels.end()) {
                context_.Error(at, "unknown sub '" + *constant + "'");
                return;
            }
            label = &found->second;
            if (label->kind != LabelKind::Sub) {
                context_.Error(at, "'" + *constant + "' is not a sub; call runs a sub defined with 'sub'");
                return;
            }
            arguments.push_back(LabelArgument(0, label->cp932));
        } else {
            // A computed sub name is a text evaluated in integer arithmetic; arguments and results
            // are then typed by their own values.
            if (!statement.target) {
                return;
            }
            ValueOptions options;
            options.want = Want::Text;
            options.integerText = true;
            options.what = "a sub's name";
            ArgumentSpec name;
            if (!ValueArgument(*statement.target, 0, options, name)) {
                return;
            }
            arguments.push_back(std::move(name));
        }
        if (!CallArguments(statement, label ? label->definition() : nullptr, 1, 11, 21, arguments)) {
            return;
        }
        Emit(kSlotCall, std::move(arguments), line);
        // The results are read after the call returns, by one Assign per destination following the
        // Call.
        GenerateResults(statement, label);
    }

    // call ... -> a, b: result k into the k-th destination.
    void GenerateResults(const Statement& statement, const LabelSymbol* label)
    {
        // The 11th destination, at index 10, is the first one past the limit and is where the
        // error points.
        if (statement.results.size() > static_cast<size_t>(kMaxCallValues)) {
            context_.Error(statement.results[kMaxCallValues]->position, "a sub returns at most 10 results");
            return;
        }
        for (size_t k = 0; k < statement.results.size(); ++k) {
            const Expr& destination = *statement.results[k];
            Bytes targetCode;
            ValueType targetType = ValueType::None;
            if (!CompileTarget(destination, targetCode, targetType)) {
                continue;
            }
            ValueType resultType = targetType;
            // With a known sub, each destination needs a result recorded by CollectResults at that
            // position. An int and a real may go to each other; text may only go to text.
            if (label) {
                resultType = k < label->results.size() ? label->results[k] : ValueType::None;
                if (resultType == ValueType::None) {
                    context_.Error(destination.position,
                        "'" + label->name + "' returns no result " + std::to_string(k + 1));
                    continue;
                }
                if ((resultType == ValueType::Text) != (targetType == ValueType::Text)) {
                    context_.Error(destination.position,
                        "result " + std::to_string(k + 1) + " of '" + label->name + "' is "
                            + TypeName(resultType) + ", which cannot go to " + TypeName(targetType)
                            + " variable");
                    continue;
                }
            }
            // The result as its built-in value: ResultInteger[k], ResultReal[k] or ResultText[k].
            const BuiltinValue* carrier = FindBuiltinValueByNumber(kCallResult[static_cast<int>(resultType)]);
            // A synthetic expression such as ResultText[2] is assigned like any other value. For
            // example, "call f -> a, b" writes Call, then a = ResultInteger[1] and b =
            // ResultText[2] when f's results are an int and a text.
            Expr value;
            value.kind = ExprKind::Index;
            value.position = destination.position;
            value.name = carrier->name;
            auto index = std::make_unique<Expr>();
            index->kind = ExprKind::Integer;
            index->integer = static_cast<int64_t>(k + 1);
            value.operands.push_back(std::move(index));
            GenerateAssignTo(destination, targetCode, targetType, kAssignSet, value, statement.position.line);
        }
    }

    void GenerateReturn(const Statement& statement)
    {
        const int line = statement.position.line;
        // Outside a definition, region_ is null.
        if (region_ == nullptr) {
            context_.Error(statement.position, "'return' outside a sub or task");
            return;
        }
        // A task's return ends the task and carries no values.
        if (region_->kind == StatementKind::Task) {
            if (!statement.values.empty()) {
                context_.Error(statement.values[0]->position, "a task ends without results");
                return;
            }
            Emit(kSlotReturn, {}, line);
            return;
        }
        if (statement.values.size() > static_cast<size_t>(kMaxCallValues)) {
            context_.Error(statement.values[kMaxCallValues]->position, "a sub returns at most 10 results");
            return;
        }
        // at() cannot miss here, because GenerateDefinition and BeginDefinition set region_ only
        // for a recorded definition.
        const LabelSymbol& label = project_.labels.at(region_->name);
        std::vector<ArgumentSpec> arguments;
        for (size_t k = 0; k < statement.values.size(); ++k) {
            const Expr& value = *statement.values[k];
            const TypeInfo t = context_.TypeOf(value);
            if (!t.ok()) {
                continue;
            }
            // A value whose type differs from the one an earlier return fixed for the same
            // position is reported and left out.
            if (k < label.results.size() && label.results[k] != ValueType::None
                && label.results[k] != t.type) {
                context_.Error(value.position,
                    "result " + std::to_string(k + 1) + " is " + TypeName(t.type) + " here but "
                        + TypeName(label.results[k]) + " in an earlier return of '" + label.name + "'");
                continue;
            }
            ValueOptions options;
            options.what = "a result";
            // Result k goes to parameter k for an int, k + 10 for a real and k + 20 for a text.
            // For example, "return 1, 2.5, "x"" uses parameters 0, 11 and 22.
            int parameter = static_cast<int>(k);
            if (t.type == ValueType::Real) {
                parameter += 10;
                options.real = true;
            } else if (t.type == ValueType::Text) {
                parameter += 20;
                options.want = Want::Text;
            }
            ArgumentSpec argument;
            if (ValueArgument(value, static_cast<uint8_t>(parameter), options, argument)) {
                arguments.push_back(std::move(argument));
            }
        }
        // Example: with Next() at 40, the Goto is instruction 40 and its label names 41, the
        // Return emitted just after. The Goto lands on the Return at the sub's own depths.
        if (blockDepth_ > 0 || loopDepth_ > 0) {
            // Return leaves the block and loop depths as they are, so a return from inside
            // blocks first jumps to itself through a label that stands at the sub's own depth.
            const std::string name = HiddenLabel("return", Next() + 1, 0, 0);
            Emit(kSlotGoto, { LabelArgument(0, name) }, line);
        }
        Emit(kSlotReturn, std::move(arguments), line);
    }

    void GenerateDefinition(const Statement& statement)
    {
        auto found = project_.labels.find(statement.name);
        // A duplicate definition writes nothing: no code, no labels, and no change to
        // hiddenCount_.
        if (found == project_.labels.end() || found->second.definitionKey != KeyOf(file_, statement)) {
            return;
        }
        const int line = statement.position.line;
        // Code above a sub or task runs on past it, never into it: a jump to a label after it.
        // The code is written as it comes, so the label's name is settled first: it is
        // numbered after the labels that the returns in the body will make.
        int afterNumber = hiddenCount_;
        bool inRegion = true;
        // Counts the labels the body will make, plus this definition's own "after" label. `nested`
        // says whether blocks are open around the definition, because the Generator's depths stay
        // raised inside the body.
        CountHiddenLabels(project_, file_, statement, blockDepth_ + loopDepth_ > 0, inRegion, afterNumber);
        --afterNumber; // the count took in this definition's own label
        // Example: hiddenCount_ 3, with one return inside an if in the body. The count reaches 5
        // and drops to 4, the return gets "@return:f:3", this label is "@after:f:4", and
        // hiddenCount_ ends at 5.
        const std::string after = HiddenName("after", afterNumber);
        // Code before the definition jumps over it to the "after" label.
        Emit(kSlotGoto, { LabelArgument(0, after) }, line);
        // The sub's or task's entry point is the instruction after the Goto, recorded at depths 0.
        AddLabelSpec(found->second.cp932, Next(), 0, 0);
        region_ = &statement;
        context_.region = &statement;
        GenerateBlock(statement.body);
        const int endLine = statement.body.empty() ? line : statement.body.back()->position.line;
        // Running off the end of the body returns. It carries the line of the last body statement,
        // or the definition's line when the body is empty.
        Emit(kSlotReturn, {}, endLine);
        region_ = nullptr;
        context_.region = nullptr;
        // The "after" label records the depths open around the definition, where execution
        // resumes.
        AddLabelSpec(after, Next(), blockDepth_, loopDepth_);
        // Normally hiddenCount_ already equals afterNumber here; max keeps the counter from going
        // back if it does not.
        hiddenCount_ = std::max(hiddenCount_, afterNumber) + 1;
    }

    // A definition read in parts: what GenerateDefinition does before and after its body.
    void BeginDefinition(const Statement& statement)
    {
        streamed_ = {};
        auto found = project_.labels.find(statement.name);
        // A duplicate leaves streamed_.written false, so Run skips its body and EndDefinition
        // writes nothing.
        if (found == project_.labels.end() || found->second.definitionKey != KeyOf(file_, statement)) {
            return;
        }
        const int line = statement.position.line;
        streamed_.written = true;
        // hiddenLabels was counted by the Collector over the same statements, without this
        // definition's own label. For example, hiddenCount_ 3 with one counted return gives
        // "@after:f:4", as in GenerateDefinition.
        streamed_.afterNumber = hiddenCount_ + found->second.hiddenLabels;
        streamed_.endLine = line;
        Emit(kSlotGoto, { LabelArgument(0, HiddenName("after", streamed_.afterNumber)) }, line);
        AddLabelSpec(found->second.cp932, Next(), 0, 0);
        region_ = &statement;
        context_.region = &statement;
    }

    void EndDefinition()
    {
        if (!streamed_.written) {
            return;
        }
        Emit(kSlotReturn, {}, streamed_.endLine);
        region_ = nullptr;
        context_.region = nullptr;
        // Written at the depths open here, which are those around the definition.
        AddLabelSpec(HiddenName("after", streamed_.afterNumber), Next(), blockDepth_, loopDepth_);
        hiddenCount_ = std::max(hiddenCount_, streamed_.afterNumber) + 1;
        streamed_ = {};
    }

    void GenerateStart(const Statement& statement)
    {
        const int line = statement.position.line;
        auto found = project_.labels.find(statement.name);
        if (found == project_.labels.end()) {
            context_.Error(statement.namePosition, "unknown task '" + statement.name + "'");
            return;
        }
        const LabelSymbol& label = found->second;
        // start only runs a name defined with "task"; subs and plain labels are refused.
        if (label.kind != LabelKind::Task) {
            context_.Error(
                statement.namePosition, "'" + statement.name + "' is not a task defined with 'task'");
            return;
        }
        std::vector<ArgumentSpec> arguments;
        ValueOptions pathOptions;
        pathOptions.want = Want::Text;
        pathOptions.what = "a task's path";
        ArgumentSpec path;
        // The task's path is parameter 0, a text evaluated as usual, without forcing integer
        // arithmetic.
        if (!statement.target || !ValueArgument(*statement.target, 0, pathOptions, path)) {
            return;
        }
        arguments.push_back(std::move(path));
        // Task arguments go to parameters 4-13 for ints, 14-23 for reals and 24-33 for texts,
        // numbered by position as in CallArguments.
        if (!CallArguments(statement, label.definition(), 4, 14, 24, arguments)) {
            return;
        }
        // The task's name goes out as parameter 34.
        arguments.push_back(LabelArgument(34, label.cp932));
        // Each parameter already filled is marked, so a named argument that names one again is
        // refused as given twice.
        std::vector<bool> given(script::kMaxParameters, false);
        for (const auto& argument : arguments) {
            given[argument.parameterIndex] = true;
        }
        if (!NamedArguments(kSlotTaskSet, statement.arguments, given, arguments)) {
            return;
        }
        Emit(kSlotTaskSet, std::move(arguments), line);
    }

    // ---- Messages -------------------------------------------------------------------

    void GenerateMessage(const Statement& statement)
    {
        const int line = statement.position.line;
        // Messages are numbered from 1 in each script; the number is part of the identity below.
        ++messageCount_;
        if (messageCount_ > 0xFFFF) {
            context_.Error(statement.position, "a script holds at most 65535 messages");
            return;
        }
        // Counts the text bytes of the whole message, across all its text commands, for the limit
        // checked after the loop.
        size_t textBytes = 0;
        for (const auto& piece : statement.pieces) {
            const int pieceLine = piece.position.line;
            switch (piece.kind) {
            case PieceKind::Text: {
                textBytes += piece.text.size();
                // The evaluator holds at most 4095 bytes of text, so long runs are cut into
                // several commands, between characters.
                std::string_view rest = piece.text;
                // Example: 5000 single-byte characters go out as a 4095-byte command and then a
                // 905-byte one.
                while (!rest.empty()) {
                    size_t cut = 0;
                    while (cut < rest.size()) {
                        const size_t step = platform::IsLeadByte(static_cast<uint8_t>(rest[cut])) ? 2 : 1;
                        // A two-byte character that would cross the limit goes into the next piece
                        // whole. For example, a lead byte at 4094 makes the piece end at 4094.
                        if (cut + step > static_cast<size_t>(kMaxTextBytes)) {
                            break;
                        }
                        cut += step;
                    }
                    cut = std::min(cut, rest.size());
                    Emit(kSlotMessageText, { LabelArgument(0, rest.substr(0, cut)) }, pieceLine);
                    rest.remove_prefix(cut);
                }
                break;
            }
            case PieceKind::Value: {
                if (!piece.value) {
                    break;
                }
                // A value shown in a message may be of any type; its kind follows its type.
                ValueOptions options;
                options.want = Want::Any;
                options.what = "a value in a message";
                ArgumentSpec value;
                if (ValueArgument(*piece.value, 0, options, value)) {
                    Emit(kSlotMessageValue, { std::move(value) }, pieceLine);
                }
                break;
            }
            // Wait, line break and page break are settings parameters 15, 11 and 12, each set to
            // 1.
            case PieceKind::Wait:
                Emit(kSlotMessageSettings, { writer::NumberArgument(15, 1) }, pieceLine);
                break;
            case PieceKind::Line:
                Emit(kSlotMessageSettings, { writer::NumberArgument(11, 1) }, pieceLine);
                break;
            case PieceKind::Page:
                Emit(kSlotMessageSettings, { writer::NumberArgument(12, 1) }, pieceLine);
                break;
            }
        }
        // An over-long message is reported, and its code is still written so that later statements
        // are checked as usual.
        if (textBytes > static_cast<size_t>(kMaxMessageBytes)) {
            context_.Error(statement.position, "a message holds at most 8190 bytes of text; split it in two");
        }
        // The message's identity: the script and the message's place in it, and a checksum of
        // its text as written.
        ArgumentSpec identity;
        std::array<uint8_t, 12> raw {};
        // Example: file 2, message 3 gives word1 0x00020003, written as bytes 03 00 02 00. Bytes
        // 4-7 hold the checksum, little-endian, and bytes 8-11 stay 0.
        const uint32_t word1 = static_cast<uint32_t>(file_) << 16 | static_cast<uint32_t>(messageCount_);
        for (int i = 0; i < 4; ++i) {
            raw[static_cast<size_t>(i)] = static_cast<uint8_t>(word1 >> (8 * i));
            raw[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(statement.checksum >> (8 * i));
        }
        identity.raw = raw;
        // The MessageEnd carries the line of the last piece, or the statement's own line when
        // there are no pieces.
        const int endLine = statement.pieces.empty() ? line : statement.pieces.back().position.line;
        Emit(kSlotMessageEnd, { std::move(identity) }, endLine);
    }

    // ---- Commands -------------------------------------------------------------------

    static int FindParameter(int slot, std::string_view name)
    {
        // Returns the parameter's index in the catalogue entry for `slot`, matching the name
        // without regard to case; -1 when none matches.
        const auto& parameters = formats::CommandCatalogue()[static_cast<size_t>(slot)].parameters;
        const std::string wanted = Lower(name);
        for (size_t i = 0; i < parameters.size(); ++i) {
            if (Lower(parameters[i].name) == wanted) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Compile-time form of the engine's range check, for parameters given as constants.
    bool CheckRange(int checkKind, int64_t value, std::string& accepted)
    {
        // Kinds 1, 2 and 27 compare the full 64-bit value. Kind 23 and kinds 3-22 compare the low
        // 32 bits as unsigned: for kind 23, -1 wraps to 0 after the +1 and passes, while 16777216
        // becomes 16777217 and fails. For kinds 3-22, -1 compares as 4294967295. Unknown kinds
        // accept every value.
        const auto low32 = static_cast<uint32_t>(value);
        switch (checkKind) {
        case 1:
            accepted = "0 or more";
            return value >= 0;
        case 2:
            accepted = "1 or more";
            return value >= 1;
        case 23:
            accepted = "-1 … 16777215";
            return static_cast<uint32_t>(low32 + 1) <= 16777216u;
        case 24:
            accepted = "0 … 16777215";
            return low32 <= 16777215u;
        case 27:
            accepted = "0 … 3";
            return value >= 0 && value <= 3;
        default:
            if (checkKind >= 3 && checkKind <= 22) {
                const formats::CheckRange range = formats::CheckKindRange(checkKind);
                accepted = std::to_string(range.minimum) + " … " + std::to_string(range.maximum);
                return low32 >= range.minimum && low32 <= range.maximum;
            }
            return true;
        }
    }

    bool NamedArguments(int slot, const std::vector<NamedArgument>& named, std::vector<bool>& given,
        std::vector<ArgumentSpec>& arguments)
    {
        // Each named argument is checked in turn. A failing one is reported and skipped, and the
        // rest are still checked, so one command can report several problems.
        const auto& command = formats::CommandCatalogue()[static_cast<size_t>(slot)];
        bool good = true;
        // The absolute value (parameter 15) reads X's (parameter 1's) kind byte in a way of its own.
        constexpr int kAbsoluteValue = 15;
        constexpr int kOperandX = 1;
        // Decided before the loop, because X may be named before or after the absolute-value
        // parameter.
        const bool absolute = slot == kSlotMathFunction
            && std::any_of(named.begin(), named.end(),
                [&](const NamedArgument& a) { return FindParameter(slot, a.name) == kAbsoluteValue; });
        for (const auto& argument : named) {
            const int index = FindParameter(slot, argument.name);
            // Unknown names and parameters the catalogue marks unused are refused with the same
            // message.
            if (index < 0 || command.parameters[static_cast<size_t>(index)].unused) {
                context_.Error(argument.position,
                    command.name + " has no parameter '" + argument.name + "' (see docs/commands.md)");
                good = false;
                continue;
            }
            const auto& parameter = command.parameters[static_cast<size_t>(index)];
            // `given` also holds the parameters the caller filled (GenerateStart), so a named
            // argument cannot repeat one of them.
            if (given[static_cast<size_t>(index)]) {
                context_.Error(argument.position, parameter.name + " is given twice");
                good = false;
                continue;
            }
            given[static_cast<size_t>(index)] = true;
            // Parameters of this form are written only by the compiler.
            if (parameter.form == script::kFormNone) {
                context_.Error(argument.position, parameter.name + " is filled in by the compiler");
                good = false;
                continue;
            }
            // Only the first five assignment operators (=, +=, -=, *=, /=) are accepted, since the
            // attribute byte follows the assignment operator order.
            if (argument.op > kAssignDivide) {
                context_.Error(argument.position, "a command parameter takes =, +=, -=, *= or /=");
                good = false;
                continue;
            }
            // A parameter written alone gets the value 1.
            Expr one;
            one.kind = ExprKind::Integer;
            one.integer = 1;
            one.position = argument.position;
            const Expr& value = argument.value ? *argument.value : one;
            ValueOptions options;
            const std::string what = command.name + " " + parameter.name;
            options.what = what;
            // Every parameter whose form is not text may name a variable as a destination, and its
            // kind then follows the variable's type.
            options.destination = parameter.form != script::kFormText;
            if (parameter.form == script::kFormText) {
                options.want = Want::Text;
                // The call command evaluates every text parameter in integer arithmetic.
                options.integerText = slot == kSlotCall;
            } else if (parameter.form == script::kFormUnevaluated) {
                options.want = Want::Any;
            }
            ArgumentSpec spec;
            if (!ValueArgument(value, static_cast<uint8_t>(index), options, spec)) {
                good = false;
                continue;
            }
            spec.attribute = argument.op;
            if (absolute && index == kOperandX) {
                // The absolute value reads X's kind byte: 0 an int, 1 a real.
                spec.evaluatorKind = spec.evaluatorKind == kKindReal ? 1 : 0;
            }
            // The range is checked only when the value folds to an int constant; other values are
            // left to the engine's own check.
            if (parameter.check != 0) {
                const auto constant = context_.Fold(value);
                std::string accepted;
                if (constant && constant->type == ValueType::Integer
                    && !CheckRange(parameter.check, constant->integer, accepted)) {
                    context_.Error(value.position, what + " accepts " + accepted);
                    good = false;
                    continue;
                }
            }
            arguments.push_back(std::move(spec));
        }
        return good;
    }

    void GenerateCommand(const Statement& statement)
    {
        // A name that is not a command gets a hint that matches what it is: a value to assign, or
        // a label or sub to jump to, call or start.
        const int slot = formats::FindCatalogueCommand(statement.name);
        if (slot < 0) {
            const Resolved r = context_.Resolve(statement.name);
            if (r.kind != Resolved::Kind::None) {
                context_.Error(statement.position,
                    "'" + statement.name + "' is a value, not a command; assign to it with '='");
            } else if (project_.labels.count(statement.name) != 0) {
                context_.Error(statement.position,
                    "'" + statement.name + "' is a label or sub; use goto, call or start");
            } else {
                context_.Error(
                    statement.position, "unknown command '" + statement.name + "' (see docs/commands.md)");
            }
            return;
        }
        const auto& command = formats::CommandCatalogue()[static_cast<size_t>(slot)];
        // These slots must be written by the statements named here, which pair and patch them.
        // Writing them as commands is refused.
        static const std::unordered_map<int, const char*> kStatements
            = { { kSlotBlockBegin, "if or while" }, { kSlotBlockBranch, "elif or else" },
                  { kSlotBlockJumpEnd, "if" }, { kSlotBlockEnd, "end" }, { kSlotLoopBegin, "repeat or loop" },
                  { kSlotLoopEnd, "end" }, { kSlotMessageEnd, "a message (> lines)" } };
        if (auto it = kStatements.find(slot); it != kStatements.end()) {
            context_.Error(statement.position,
                command.name + " belongs to the structure of the script; write " + it->second + " instead");
            return;
        }
        // Slots the catalogue leaves unassigned cannot be used.
        if (command.role == formats::SlotRole::Unassigned) {
            context_.Error(statement.position, command.name + " is an empty command slot");
            return;
        }
        std::vector<ArgumentSpec> arguments;
        std::vector<bool> given(script::kMaxParameters, false);
        if (!NamedArguments(slot, statement.arguments, given, arguments)) {
            return;
        }
        // Parameter 0 of these commands, once compiled as a value, is compiled again as a target,
        // so it is written as a reference or element code with kind 1. For the dimension commands
        // (every slot here except Assign), the indexes are the new sizes and non-assignable
        // built-ins are allowed.
        if (slot == kSlotAssign || slot == 20 || slot == 36 || slot == 75) {
            // The variable parameter of these commands names a variable to write; the dimension
            // commands take its indexes as the new sizes.
            for (auto& spec : arguments) {
                if (spec.parameterIndex != 0) {
                    continue;
                }
                for (const auto& named : statement.arguments) {
                    if (FindParameter(slot, named.name) == 0 && named.value) {
                        ValueType type = ValueType::None;
                        Bytes code;
                        if (CompileTarget(*named.value, code, type, slot != kSlotAssign)) {
                            spec.code = std::move(code);
                            spec.evaluatorKind = kKindInteger;
                        }
                    }
                }
            }
        }
        // Arguments are written in the order they were named; each carries its own parameter
        // index.
        Emit(static_cast<uint8_t>(slot), std::move(arguments), statement.position.line);
    }

    Project& project_;
    int file_;
    Context context_;
    writer::ScriptEncoder encoder_;
    int instructionCount_ = 0;
    // The blocks open at this point, innermost last; GenerateBreak walks them from the top.
    std::vector<OpenBlock> open_;
    // Keys of the same open blocks, outermost first, compared with each label's chain in
    // GenerateGoto.
    std::vector<StatementKey> chain_;
    // The definition being written, or null. GenerateReturn and GenerateGoto read it;
    // Context::region follows it.
    const Statement* region_ = nullptr;
    // Raised while a block's body is written and lowered after it; a sub's body does not reset
    // them.
    int blockDepth_ = 0;
    int loopDepth_ = 0;
    int messageCount_ = 0;
    // Numbers the "@" labels of this file. GenerateDefinition and BeginDefinition name their
    // "after" label ahead of time from it, so the body's labels must take exactly the counted
    // numbers.
    int hiddenCount_ = 0;
    // The definition read in parts whose body is being written (`written` false for a
    // duplicate, whose body is not): the number of its "after" label and the line of its end.
    struct OpenDefinition {
        // False for a duplicate definition, whose body Run skips.
        bool written = false;
        int afterNumber = 0;
        int endLine = 0;
    } streamed_;
};

} // namespace

// Returns true only when no errors were recorded; the output is still filled when there are
// errors.
bool CompileScripts(std::span<const CompileSource> sources, CompileOutput& output, Diagnostics& diagnostics,
    const CompileOptions& options)
{
    Project project;
    project.diagnostics = &diagnostics;
    // An empty project or more than 65535 scripts is refused before any file is read.
    if (sources.empty()) {
        AddError(diagnostics, "project", {}, "the project has no scripts (*.kts files)");
        return false;
    }
    if (sources.size() > 65535) {
        AddError(diagnostics, "project", {}, "a project holds at most 65535 scripts");
        return false;
    }
    // The first pass reads each file statement by statement: syntax errors are reported as
    // they are found, declarations are kept for collecting, and labels, subs and tasks are
    // collected from each statement before the next is read. What the labels report comes
    // after what the declarations report, as the two are checked in that order.
    size_t sourceBytes = 0;
    for (const auto& source : sources) {
        sourceBytes += source.text.size();
    }
    // Small projects keep every tree between the passes. Larger ones read each file twice instead,
    // and then hold only one statement, or one definition header, at a time.
    const bool keepTrees = sourceBytes <= options.keepTreesUpTo;
    std::vector<Block> kept(keepTrees ? sources.size() : 0);
    project.files.resize(sources.size());
    project.scopes.resize(sources.size());
    project.declarationStatements.resize(sources.size());
    // The label errors are collected apart and added after the declaration errors, with the same
    // limit on how many are kept.
    Diagnostics labelErrors;
    labelErrors.limit = diagnostics.limit;
    Collector labels(project, labelErrors);
    for (size_t f = 0; f < sources.size(); ++f) {
        const int file = static_cast<int>(f);
        project.files[f].name = sources[f].name;
        project.files[f].lineCount = CountLines(sources[f].text);
        // Without the trees kept, a sub or task comes in parts, so its body is never held whole.
        StatementReader reader(sources[f].text, project.files[f].name, diagnostics, !keepTrees);
        StatementPtr statement;
        StatementPtr definition;
        for (ReadKind kind; (kind = reader.Read(statement)) != ReadKind::End;) {
            if (kind == ReadKind::DefinitionStart) {
                labels.BeginDefinition(file, *statement);
                definition = std::move(statement);
            } else if (kind == ReadKind::DefinitionEnd) {
                labels.EndDefinition();
                definition.reset();
            } else if (definition) {
                labels.CollectBodyStatement(file, *definition, statement);
            } else if (statement->kind == StatementKind::Declaration
                || statement->kind == StatementKind::Constant) {
                // Top-level declarations and constants are set aside, to be collected once every
                // label is known.
                project.declarationStatements[f].push_back(std::move(statement));
            } else {
                labels.CollectLabels(file, *statement, keepTrees);
                if (keepTrees) {
                    kept[f].push_back(std::move(statement));
                }
            }
        }
    }
    // This collector reports into the main diagnostics, so declaration errors come first.
    Collector collector(project, diagnostics);
    collector.DeclareBuiltins();
    for (size_t f = 0; f < project.files.size(); ++f) {
        collector.CollectDeclarations(static_cast<int>(f));
        // Swapping with an empty block frees each file's declarations once they are collected.
        Block().swap(project.declarationStatements[f]);
    }
    for (const auto& error : labelErrors.errors) {
        AddError(diagnostics, error.file, error.position, error.message);
    }
    // The flag is set when either list had to drop reports.
    diagnostics.overflowed = diagnostics.overflowed || labelErrors.overflowed;
    // Result types are worked out after every declaration is known, so the types of returned
    // values can be checked.
    collector.CollectResults();
    // The engine starts at this label, so a project without it is refused; the report goes under
    // the first script's name.
    if (project.labels.count(kStartLabel) == 0) {
        AddError(diagnostics, sources[0].name, {},
            std::string("no label ") + kStartLabel + ": the engine starts the game there; write '"
                + kStartLabel + ":' where the game begins");
    }

    // The second pass writes the code of each file as it reads it again.
    auto& game = output.game;
    // The game output is reset before the scripts are added; the instruction count is added to,
    // not reset.
    game = {};
    for (size_t f = 0; f < project.files.size(); ++f) {
        Generator generator(project, static_cast<int>(f), diagnostics);
        // Each file's kept tree is freed as soon as its code is written.
        Bytes file = generator.Run(keepTrees ? &kept[f] : nullptr, sources[f].text);
        if (keepTrees) {
            Block().swap(kept[f]);
        }
        output.instructionCount += generator.instructionCount();
        std::string sourceName;
        std::string bad;
        // The script's name is stored in cp932, with each '/' turned into '\'.
        ToCp932(project.files[f].name, sourceName, bad);
        for (auto& c : sourceName) {
            c = c == '/' ? '\\' : c;
        }
        game.scripts.push_back({ std::move(sourceName), {}, std::move(file) });
    }
    // Built-in and user declarations together must fit the 16-bit count.
    if (project.declarations.size() > 0xFFFF) {
        AddError(diagnostics, sources[0].name, {}, "a project holds at most 65535 declarations");
    }
    // When no variable is declared, nextVariable is still kFirstStoredVariable, and both operands
    // give kFirstStoredVariable - 1.
    game.highestVariable = std::max(project.nextVariable - 1, script::kFirstStoredVariable - 1);
    // The project's own declarations, as counted by CollectVariable, are stored in this field
    // under its given name.
    game.builtinCount = project.userDeclarations;
    game.declarations = std::move(project.declarations);
    game.labels = std::move(project.labelSpecs);
    output.variables = std::move(project.variables);
    return !HasErrors(diagnostics);
}

// With script >= 0, the first local of that script with the name is returned at once. Otherwise a
// global with the name is returned; the locals of other scripts are ignored, and the result is
// null when nothing matches.
const CompiledVariable* FindCompiledVariable(const CompileOutput& output, std::string_view name, int script)
{
    const CompiledVariable* global = nullptr;
    for (const auto& variable : output.variables) {
        if (variable.name != name) {
            continue;
        }
        if (variable.script == script && script >= 0) {
            return &variable;
        }
        if (variable.script < 0) {
            global = &variable;
        }
    }
    return global;
}

} // namespace kesto::compiler
