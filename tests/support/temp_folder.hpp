// A temporary folder for a test, removed with everything in it when the object goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kesto::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Host path without a trailing '/'; empty when the folder could not be made.
    const std::string& path() const { return path_; }
    // The host path of a name inside the folder ("ktbin/ktcfg.kbn").
    std::string Join(std::string_view relative) const;
    // Writes a file inside the folder, making the folders on its way; false on failure.
    bool WriteFile(std::string_view relative, const std::vector<uint8_t>& bytes) const;
    bool WriteFile(std::string_view relative, std::string_view text) const;
    // Reads a file inside the folder; empty when it is missing.
    std::vector<uint8_t> ReadFile(std::string_view relative) const;

private:
    std::string path_;
};

} // namespace kesto::test
