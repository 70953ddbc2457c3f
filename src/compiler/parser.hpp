// Turns the tokens of one source file into statements. Every syntax error is reported with
// its position and the parser goes on with the next line, so one run shows several errors.
#pragma once

#include <string>
#include <string_view>

#include "compiler/ast.hpp"
#include "compiler/diagnostics.hpp"

namespace kesto::compiler {

// Parses a UTF-8 source; `name` is how errors name the file.
SourceFile ParseSource(std::string_view source, std::string name, Diagnostics& diagnostics);

// UTF-8 to cp932. Returns false when a character has no cp932 form, with the first such
// character in `bad` (as written); `out` then holds '?' in its place.
bool ToCp932(std::string_view utf8, std::string& out, std::string& bad);

} // namespace kesto::compiler
