// Errors an author can act on: each names the source file, the line and the column (both
// counted from 1, columns in characters) and says what is wrong in words about the script.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kesto::compiler {

struct SourcePosition {
    int line = 0;
    int column = 0;
};

struct Diagnostic {
    std::string file; // as the author names it: the path relative to the project
    SourcePosition position;
    std::string message;
};

// The errors of one run. Past `limit` further errors are dropped and `overflowed` is set, so
// a badly broken file cannot bury the first (usually the real) mistakes.
struct Diagnostics {
    std::vector<Diagnostic> errors;
    size_t limit = 100;
    bool overflowed = false;
};

void AddError(Diagnostics& diagnostics, std::string_view file, SourcePosition position, std::string message);
inline bool HasErrors(const Diagnostics& diagnostics)
{
    return !diagnostics.errors.empty();
}

// "file:line:column: message" (a position of line 0 leaves out line and column).
std::string FormatDiagnostic(const Diagnostic& diagnostic);
// Every error, one line each, and a closing line when some were dropped.
std::string FormatDiagnostics(const Diagnostics& diagnostics);

} // namespace kesto::compiler
