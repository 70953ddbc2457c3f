// The clipboard's text as scripts receive it, and the state of the text input dialog.
#pragma once

#include <string>
#include <string_view>

namespace kesto::input {

// At most this many bytes of the clipboard's text are read.
constexpr size_t kClipboardReadLimit = 1024;

// The first kClipboardReadLimit bytes of `text` (cp932, up to its first NUL) with every
// control character (below 32) dropped; a two-byte character that starts within the limit
// is kept whole.
std::string ClipboardTextForScript(std::string_view text);

// The text input dialog, kept from the command's arguments until its answer is stored.
struct InputDialogState {
    bool open = false;
    std::string caption; // cp932
    std::string prompt;
    std::string initialText;
    int maxBytes = 0; // 0: no limit
};

} // namespace kesto::input
