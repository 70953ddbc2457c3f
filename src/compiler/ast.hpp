// The parsed form of a source file's statements: statements and expressions as plain records
// that own their children. Names are kept as written (UTF-8); texts are already cp932.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/diagnostics.hpp"
#include "script/assignment.hpp"

namespace kesto::compiler {

enum class ValueType : uint8_t { None = 0, Integer = 1, Real = 2, Text = 3 };

enum class ExprKind : uint8_t {
    Integer,
    Real,
    Text,
    Name, // a variable, constant, parameter or built-in value
    Index, // name[i][j]...: `name`, the indexes in `operands`
    Unary, // `op` is "-", "!" or "~"
    Binary, // `op` is the operator as written ("+", "==", "&&", ...)
    Function, // str(x), val(t), real(x), given(p): `name`, the arguments in `operands`
};

struct Expr {
    ExprKind kind = ExprKind::Integer;
    SourcePosition position;
    int64_t integer = 0;
    double real = 0.0;
    std::string text; // cp932
    std::string name;
    std::string op;
    std::vector<std::unique_ptr<Expr>> operands;
};
using ExprPtr = std::unique_ptr<Expr>;

// Assignment operators in the order of the attribute byte: = += -= *= /= %= &= |= ^=.
using script::AssignOperator;
using enum script::AssignOperator;

struct NamedArgument {
    std::string name;
    SourcePosition position;
    uint8_t op = kAssignSet;
    ExprPtr value; // null for a parameter written alone, which gives it the value 1
};

struct Statement;
using StatementPtr = std::unique_ptr<Statement>;
using Block = std::vector<StatementPtr>;

struct Branch {
    SourcePosition position;
    ExprPtr condition; // null for "else"
    Block body;
};

struct Parameter {
    ValueType type = ValueType::Integer;
    std::string name;
    SourcePosition position;
};

enum class PieceKind : uint8_t { Text, Value, Wait, Line, Page };
struct MessagePiece {
    PieceKind kind = PieceKind::Text;
    SourcePosition position;
    std::string text; // cp932, for Text
    ExprPtr value; // for Value
};

enum class StatementKind : uint8_t {
    Declaration, // global/local TYPE name[dims] = value
    Constant, // [global] const name = value
    Label, // name:
    Assign, // target op= value
    Command, // CommandName Param = value, ...
    If, // branches
    While, // branches[0]: condition and body
    Repeat, // branches[0]: count and body
    Loop, // branches[0]: body (no condition)
    Break,
    Continue,
    Goto, // name, or target for a computed label
    Call, // name or target; values: arguments; results: destinations
    Return, // values
    Sub, // name, parameters, body
    Task, // name, parameters, body
    Start, // name, values: task parameters, target: task path, arguments: more TaskSet parameters
    Message, // pieces
};

struct Statement {
    StatementKind kind = StatementKind::Command;
    // The statement's place in its file's parse (counted in the order the parser makes them),
    // the same every time the file is parsed: what the compiler's passes know it by.
    uint32_t serial = 0;
    SourcePosition position;
    std::string name;
    SourcePosition namePosition;
    bool global = false;
    ValueType type = ValueType::None;
    std::vector<ExprPtr> dimensions;
    ExprPtr value;
    ExprPtr target;
    uint8_t op = kAssignSet;
    int slot = -1;
    std::vector<NamedArgument> arguments;
    std::vector<ExprPtr> values;
    std::vector<ExprPtr> results;
    std::vector<Branch> branches;
    std::vector<Parameter> parameters;
    Block body;
    int count = 1; // break/continue depth
    // Message: the pieces, the source line of each ">" line, and a checksum of the text as
    // written (the second word of the message's identity).
    std::vector<MessagePiece> pieces;
    uint32_t checksum = 0;
};

} // namespace kesto::compiler
