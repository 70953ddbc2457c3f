/*
 * Turns clipboard text into what scripts receive: it is cut at the first NUL, read up to
 * kClipboardReadLimit bytes, stripped of control bytes, and each cp932 double-byte character is
 * kept whole.
 */
#include "input/clipboard_text.hpp"

#include "platform/cp932.hpp"

namespace kesto::input {

std::string ClipboardTextForScript(std::string_view text)
{
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    const size_t counted = text.size() < kClipboardReadLimit ? text.size() : kClipboardReadLimit;
    std::string result;
    result.reserve(counted + 1);
    for (size_t i = 0; i < counted; ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte < 32) {
            continue;
        }
        result += static_cast<char>(byte);
        // The trail byte is taken even past the limit, so the result can reach kClipboardReadLimit
        // + 1 bytes, as the reserve allows. A trail byte below 32 is kept as well.
        if (platform::IsLeadByte(byte) && i + 1 < text.size()) {
            result += text[++i];
        }
    }
    return result;
}

} // namespace kesto::input
