// The loaders of the compiled files under ktbin\ and of the compiled scripts. Every count,
// length and offset is checked against the file: a damaged file is reported and never read
// out of bounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_codes.hpp"
#include "script/script_system.hpp"

namespace kesto::script {

struct Machine;

// One loader per file, in the order start-up calls them; each returns 0, or non-zero after
// the failure was reported (ktbin\ktl.kbn missing fails without a message).
int LoadErrorTexts(Machine& machine);
int LoadCommandDefinitions(Machine& machine);
int LoadVariableHeader(Machine& machine);
int LoadScriptList(Machine& machine);
int LoadVariableDeclarations(Machine& machine);
int LoadLabels(Machine& machine);

// All of the above in order, the global declarations applied after ktbin\ktv.kbn; also
// binds the CommandTable and makes error reports carry the executing script's location.
// Returns 0, or 1 when a loader failed.
int LoadScriptTables(Machine& machine);

// Applies the declarations of a scope (1 global; 2 the local ones of script `owner`) through
// the installed applier. Returns 0, or -1 when one failed.
int ApplyDeclarations(Machine& machine, uint8_t scope, uint16_t owner);

// The label index of a name (its first `length` bytes), or -1.
int32_t FindLabel(const ScriptSystem& scripts, const char* name, size_t length);
inline int32_t FindLabel(const ScriptSystem& scripts, std::string_view name)
{
    return FindLabel(scripts, name.data(), name.size());
}

// Loads script n (taken as an unsigned 16-bit number) on first use: reads ktbin\ktt%05d.kbn,
// de-scrambles it, binds both handler sets, resolves constant labels of slots 28 and 29 and
// applies the script's local declarations. Returns 1 when the script is loaded (now or
// earlier), 0 when it cannot be (missing file: no message; damaged file: reported). A script
// that failed once is not read again.
int LoadScript(Machine& machine, uint32_t number);

// The loaded script n, or null.
LoadedScript* FindLoadedScript(ScriptSystem& scripts, uint32_t number);

// ---- File parsers: bytes in, tables out. On a damaged file they return -1 and say what is
// wrong in `problem` (cp932); the caller reports. ---------------------------------------------

int ParseCommandDefinitions(ScriptSystem& scripts, std::vector<uint8_t> bytes, std::string& problem);
// Fills highestVariable and builtinCount; -2 for a version other than 470.
int ParseVariableHeader(ScriptSystem& scripts, const std::vector<uint8_t>& bytes, std::string& problem);
// -2 for a script number not below the script count.
int ParseScriptList(ScriptSystem& scripts, const std::vector<uint8_t>& bytes, std::string& problem);
// -2 for a variable number above the highest one.
int ParseVariableDeclarations(ScriptSystem& scripts, std::vector<uint8_t> bytes, std::string& problem);
int ParseLabels(ScriptSystem& scripts, const std::vector<uint8_t>& bytes, std::string& problem);
// De-scrambles and checks a compiled script against the loaded command definitions and fills
// the record (handler set 1 from the CommandTable, set 0 the pause stub of the core handlers);
// labels are not resolved here.
int ParseScript(
    const ScriptSystem& scripts, std::vector<uint8_t> bytes, LoadedScript& script, std::string& problem);

// Reads every argument record of a parsed script once (decodedArguments, firstArgument) with
// the value form and check kind of its parameter in its own command's definition, and decodes
// the expressions of the records that carry code (forms 0-2) into `tokens`. Done after
// the labels are resolved, since resolving rewrites records. The original bytes stay as they
// are for everything that reads them.
void PredecodeScript(const ScriptSystem& scripts, LoadedScript& script);

// Reports kDamagedCompiledFile for a file with what is wrong.
void ReportDamagedFile(Machine& machine, std::string_view fileName, std::string_view problem);

} // namespace kesto::script
