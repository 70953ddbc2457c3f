// Turns the tokens of one source file into statements. Every syntax error is reported with
// its position and the parser goes on with the next line, so one run shows several errors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "compiler/ast.hpp"
#include "compiler/diagnostics.hpp"

namespace kesto::compiler {

enum class ReadKind : uint8_t {
    Statement, // a statement at the top of the file, or in the body of the definition being read
    DefinitionStart, // the first line of a sub or task (its body is empty)
    DefinitionEnd, // the "end" of that sub or task
    End, // the end of the source
};

// The statements at the top of a UTF-8 source one at a time, each with the blocks it opens, so
// that a long script is never held as a tree whole. With `splitDefinitions` a sub or task at
// the top comes in parts: its first line, the statements of its body one by one, its end. `file`
// names the file in errors and must outlive the reader.
class StatementReader {
public:
    StatementReader(std::string_view source, std::string_view file, Diagnostics& diagnostics,
        bool splitDefinitions = false);
    ~StatementReader();
    StatementReader(const StatementReader&) = delete;
    StatementReader& operator=(const StatementReader&) = delete;
    ReadKind Read(StatementPtr& statement);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The number of lines of a source (a last line without a line break counts).
int CountLines(std::string_view source);

// UTF-8 to cp932. Returns false when a character has no cp932 form, with the first such
// character in `bad` (as written); `out` then holds '?' in its place.
bool ToCp932(std::string_view utf8, std::string& out, std::string& bad);

} // namespace kesto::compiler
