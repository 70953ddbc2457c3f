// Registry values read from ".reg" export files (the text form a registry editor exports),
// read-only. The files come from the game folder and the user's configuration folder; a later
// file's value wins over an earlier one's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kesto::savedata {

// The root names a key path may begin with, compared exactly (capitals included).
bool HasRegistryRoot(std::string_view keyPath);

// Looks the value up in the files (host paths, in order). `keyPath` is the full cp932 key
// ("HKEY_CURRENT_USER\Software\Game"), `valueName` empty for the key's default value. The value
// comes back as the bytes a text read would give: a string's text, a number's four bytes up to
// the first zero byte, binary data up to its first zero byte. False when no file has it or it
// is longer than 1024 bytes.
bool ReadRegistryValue(const std::vector<std::string>& files, std::string_view keyPath,
    std::string_view valueName, std::string& value);

// The ".reg" files of a folder in name order (host paths); none when it cannot be read.
std::vector<std::string> RegistryFilesIn(const std::string& folderHostPath);

// The same lookup over a file's contents, for tests and the fuzzer.
bool FindRegistryValue(std::string_view fileBytes, std::string_view keyPath, std::string_view valueName,
    std::string& value, bool& found);

} // namespace kesto::savedata
