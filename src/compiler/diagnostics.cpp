/*
 * Collects errors up to a limit and formats them as the lines ktcom prints. Once `limit` is
 * reached, AddError stores nothing more and only sets `overflowed`. FormatDiagnostics adds a
 * closing line when that flag is set.
 */
#include "compiler/diagnostics.hpp"

namespace kesto::compiler {

void AddError(Diagnostics& diagnostics, std::string_view file, SourcePosition position, std::string message)
{
    if (diagnostics.errors.size() >= diagnostics.limit) {
        diagnostics.overflowed = true;
        return;
    }
    diagnostics.errors.push_back({ std::string(file), position, std::move(message) });
}

std::string FormatDiagnostic(const Diagnostic& diagnostic)
{
    std::string text = diagnostic.file;
    if (diagnostic.position.line > 0) {
        text += ':' + std::to_string(diagnostic.position.line) + ':'
            + std::to_string(diagnostic.position.column > 0 ? diagnostic.position.column : 1);
    }
    return text + ": " + diagnostic.message;
}

std::string FormatDiagnostics(const Diagnostics& diagnostics)
{
    std::string text;
    for (const auto& diagnostic : diagnostics.errors) {
        text += FormatDiagnostic(diagnostic) + '\n';
    }
    if (diagnostics.overflowed) {
        text += "too many errors; the rest are not shown\n";
    }
    return text;
}

} // namespace kesto::compiler
