/*
 * Looks up one value in registry export text. Each file's bytes are converted to cp932 and split
 * into logical lines, joining lines that end in a backslash. The scan tracks section headers that
 * match the key and value lines whose name matches, and ParseData turns the matched data into the
 * bytes a text read gives. ReadRegistryValue walks the files in order with one shared `found` flag
 * and value, so a later file's setting or removal overrides an earlier one's. RegistryFilesIn
 * supplies those files in name order.
 */
#include "savedata/registry_files.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/cp932.hpp"
#include "platform/files.hpp"

namespace kesto::savedata {
namespace {

// Applied to the final value only, in ReadRegistryValue.
constexpr size_t kMaxValueBytes = 1024;

// Each root ends in a backslash, so a bare root name without a subkey does not match.
constexpr std::string_view kRoots[] = { "HKEY_CLASSES_ROOT\\", "HKEY_CURRENT_USER\\", "HKEY_LOCAL_MACHINE\\",
    "HKEY_USERS\\", "HKEY_PERFORMANCE_DATA\\", "HKEY_CURRENT_CONFIG\\", "HKEY_DYN_DATA\\" };

// Export files are UTF-16 with a byte-order mark (newer editors) or 8-bit text; the engine
// works in cp932, so both become cp932. 8-bit text that is valid UTF-8 is taken as UTF-8.
bool ValidUtf8(std::string_view text)
{
    // Checks only each lead byte's form and that the right number of 10xxxxxx continuation bytes
    // follow it; 9 marks a byte that cannot start a sequence, such as a lone continuation byte or
    // 0xF8.
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<uint8_t>(text[i]);
        const size_t extra = c < 0x80 ? 0
            : (c & 0xE0) == 0xC0      ? 1
            : (c & 0xF0) == 0xE0      ? 2
            : (c & 0xF8) == 0xF0      ? 3
                                      : 9;
        if (extra == 9) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            // A sequence cut off by the end of the text fails.
            if (i + k >= text.size() || (static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

std::string ToCp932(std::string_view bytes)
{
    // FF FE is the UTF-16 little-endian byte-order mark: units are read low byte first and encoded
    // to UTF-8, then converted to cp932. An odd last byte is dropped.
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF
        && static_cast<uint8_t>(bytes[1]) == 0xFE) {
        std::string utf8;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            uint32_t unit = static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8;
            // A surrogate pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. A high surrogate without a valid low one is encoded on its own.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
                const uint32_t low
                    = static_cast<uint8_t>(bytes[i + 2]) | static_cast<uint8_t>(bytes[i + 3]) << 8;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            // For example, unit 0xE9 is below 0x800 and becomes 0xC3 0xA9.
            if (unit < 0x80) {
                utf8 += static_cast<char>(unit);
            } else if (unit < 0x800) {
                utf8 += static_cast<char>(0xC0 | unit >> 6);
                utf8 += static_cast<char>(0x80 | (unit & 0x3F));
            } else if (unit < 0x10000) {
                utf8 += static_cast<char>(0xE0 | unit >> 12);
                utf8 += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
                utf8 += static_cast<char>(0x80 | (unit & 0x3F));
            } else {
                utf8 += static_cast<char>(0xF0 | unit >> 18);
                utf8 += static_cast<char>(0x80 | (unit >> 12 & 0x3F));
                utf8 += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
                utf8 += static_cast<char>(0x80 | (unit & 0x3F));
            }
        }
        return platform::Utf8ToCp932(utf8);
    }
    // A UTF-8 byte-order mark is dropped before conversion.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        return platform::Utf8ToCp932(bytes.substr(3));
    }
    // Text that is not valid UTF-8 is taken as cp932 already and kept as it is; plain ASCII is
    // valid UTF-8 and goes through the conversion.
    return ValidUtf8(bytes) ? platform::Utf8ToCp932(bytes) : std::string(bytes);
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // A trailing CR is removed too, so CR LF line breaks leave no CR behind.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A quoted text at the start of `text` with the \\ and \" escapes; the rest follows it.
bool QuotedText(std::string_view& text, std::string& out)
{
    if (text.empty() || text.front() != '"') {
        return false;
    }
    out.clear();
    size_t i = 1;
    while (i < text.size()) {
        const char c = text[i];
        // A lead byte takes its trail byte literally, so a trail byte equal to a backslash or a
        // quote neither escapes nor closes the text.
        if (platform::IsLeadByte(static_cast<uint8_t>(c)) && i + 1 < text.size()) {
            out += text.substr(i, 2);
            i += 2;
        } else if (c == '\\' && i + 1 < text.size()) {
            out += text[i + 1];
            i += 2;
        } else if (c == '"') {
            // On success `text` keeps only what follows the closing quote.
            text.remove_prefix(i + 1);
            return true;
        } else {
            out += c;
            ++i;
        }
    }
    // Without a closing quote `text` is left unchanged and `out` holds a partial result.
    return false;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The data after "=": "text", dword:XXXXXXXX, hex:..,.. or hex(n):..; false for a removal
// ("-") or a form this reader does not know.
bool ParseData(std::string_view data, std::string& value)
{
    data = Trim(data);
    if (!data.empty() && data.front() == '"') {
        std::string text;
        if (!QuotedText(data, text)) {
            return false;
        }
        value = text;
        return true;
    }
    std::string bytes;
    // Each hex digit shifts in four bits, so more than eight digits keep only the last eight. The
    // four bytes are little-endian: dword:00000041 gives 41 00 00 00, which the zero cut turns
    // into "A".
    if (data.substr(0, 6) == "dword:") {
        uint32_t number = 0;
        for (char c : data.substr(6)) {
            const int digit = HexDigit(c);
            if (digit < 0) {
                return false;
            }
            number = number << 4 | static_cast<uint32_t>(digit);
        }
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>(number >> (8 * i));
        }
    } else if (data.substr(0, 3) == "hex") {
        const size_t colon = data.find(':');
        if (colon == std::string_view::npos) {
            return false;
        }
        int high = -1;
        for (char c : data.substr(colon + 1)) {
            const int digit = HexDigit(c);
            if (digit >= 0) {
                if (high < 0) {
                    high = digit;
                } else {
                    bytes += static_cast<char>(high << 4 | digit);
                    high = -1;
                }
            }
        }
    } else {
        return false;
    }
    // A text read of a number or of binary data stops at its first zero byte.
    value = bytes.substr(0, bytes.find('\0'));
    return true;
}

} // namespace

bool HasRegistryRoot(std::string_view keyPath)
{
    // Compared byte for byte, unlike the case-folded key comparison in FindRegistryValue.
    return std::any_of(std::begin(kRoots), std::end(kRoots),
        [&](std::string_view root) { return keyPath.substr(0, root.size()) == root; });
}

bool FindRegistryValue(std::string_view fileBytes, std::string_view keyPath, std::string_view valueName,
    std::string& value, bool& found)
{
    // The whole file is converted first, so lines are split in cp932.
    const std::string text = ToCp932(fileBytes);
    std::string_view rest(text);
    bool inKey = false;
    std::string logical;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = Trim(rest.substr(0, end));
        // A last line without a newline takes the rest of the text.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // A value continues over lines that end in a backslash (long binary data).
        logical.assign(line);
        // Each continuation line is trimmed and the backslash dropped: "hex:41,\" followed by "
        // 42" gives "hex:41,42".
        while (!logical.empty() && logical.back() == '\\' && !rest.empty()) {
            logical.pop_back();
            const size_t next = rest.find('\n');
            logical += Trim(rest.substr(0, next));
            rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
        }
        std::string_view entry(logical);
        // Blank lines and lines starting with ';' are skipped.
        if (entry.empty() || entry.front() == ';') {
            continue;
        }
        if (entry.front() == '[') {
            // The last ']' closes the key, so a key may itself contain ']'; without one, the rest
            // of the line is the key.
            const size_t close = entry.rfind(']');
            const std::string_view key
                = entry.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            // A "[-KEY]" header never matches, so values under it are ignored. A key that appears
            // more than once matches each time, and its later values overwrite earlier ones.
            inKey = !key.empty() && key.front() != '-' && platform::EqualsFolded(key, keyPath);
            continue;
        }
        if (!inKey) {
            continue;
        }
        std::string name;
        // '@' names the default value; `name` stays empty and so matches an empty `valueName`.
        if (entry.front() == '@') {
            entry.remove_prefix(1);
        } else if (!QuotedText(entry, name)) {
            continue;
        }
        entry = Trim(entry);
        // Value names are compared case-folded.
        if (entry.empty() || entry.front() != '=' || !platform::EqualsFolded(name, valueName)) {
            continue;
        }
        entry.remove_prefix(1);
        std::string data;
        // A removal clears `found` without clearing `value`; a later line or file can set it
        // again.
        if (Trim(entry) == "-") {
            found = false;
        } else if (ParseData(entry, data)) {
            value = std::move(data);
            found = true;
        }
    }
    // Returns the shared flag, so true may come from an earlier file searched with the same flag.
    return found;
}

bool ReadRegistryValue(const std::vector<std::string>& files, std::string_view keyPath,
    std::string_view valueName, std::string& value)
{
    // `found` and `value` carry over from file to file, so the last file that sets or removes the
    // value decides it.
    bool found = false;
    for (const auto& path : files) {
        std::vector<uint8_t> bytes;
        // A file that cannot be read is skipped.
        if (platform::ReadWholeFile(path, bytes)) {
            FindRegistryValue(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                keyPath, valueName, value, found);
        }
    }
    // Only the final value is measured: if the last file's value is too long, the lookup fails
    // even when an earlier file held a shorter one.
    if (found && value.size() > kMaxValueBytes) {
        found = false;
    }
    if (!found) {
        value.clear();
    }
    return found;
}

std::vector<std::string> RegistryFilesIn(const std::string& folderHostPath)
{
    std::vector<platform::DirectoryEntry> entries;
    std::vector<std::string> files;
    if (!platform::ListFolder(folderHostPath, entries)) {
        return files;
    }
    for (const auto& entry : entries) {
        const std::string& name = entry.name;
        // A name must be longer than ".reg" itself, and the extension is compared case-folded.
        if (!entry.isFolder && name.size() > 4
            && platform::EqualsFolded(name.substr(name.size() - 4), ".reg")) {
            files.push_back(platform::JoinHostPath(folderHostPath, name));
        }
    }
    // All paths share the folder prefix, so sorting the joined paths sorts by file name.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace kesto::savedata
