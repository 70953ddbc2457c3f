// Shows any compiled file readably: the tables under ktbin\ field by field, and a compiled
// script instruction by instruction with its command, arguments (the expression code turned
// back into infix) and source line. A damaged file is shown as far as it can be read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/script_writer.hpp"

namespace kesto::compiler {

// The kind of file is taken from its name (ktc.kbn, kte.kbn, ktt.kbn, ktt_list.kbn, ktv.kbn,
// ktl.kbn, ktcfg.kbn, ktt00000.kbn ...). Returns false, with the reason in `text`, for a name
// that is none of these; a damaged file still returns true and says where it breaks off.
bool DisassembleFile(std::string_view fileName, const std::vector<uint8_t>& bytes, std::string& text);

// The records of a compiled script the compiler wrote: arguments of the parameters the
// compiler fills in read as jump targets, a message's identity as its raw record. Empty when
// the file is cut short.
formats::writer::ScriptSpec ReadScriptRecords(const std::vector<uint8_t>& file);

// Expression code as infix text ("$1000 + 1", "str(Pi)"); raw tokens when it is not well formed.
std::string DescribeExpression(const uint8_t* code, size_t length);

} // namespace kesto::compiler
