/*
 * Makes a private temporary folder with mkdtemp and removes the whole tree when the object goes.
 * Paths inside it are joined onto its path; files are written with their parent folders made as
 * needed and read back whole. Failures show up as false or an empty result, not as exceptions.
 */
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kesto::test {

namespace fs = std::filesystem;

TempFolder::TempFolder()
{
    std::error_code error;
    // The error_code overload keeps a missing temp directory from throwing; /tmp is used in that
    // case. mkdtemp replaces the X's in place, so the string's own buffer is passed.
    std::string pattern = (fs::temp_directory_path(error) / "kesto-test-XXXXXX").string();
    if (error) {
        pattern = "/tmp/kesto-test-XXXXXX";
    }
    // When this fails, path_ stays empty and the destructor removes nothing.
    if (char* made = mkdtemp(pattern.data())) {
        path_ = made;
    }
}

TempFolder::~TempFolder()
{
    if (path_.empty()) {
        return;
    }
    // A test may have taken away write permission; give it back so everything can go.
    std::error_code error;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    // Directories need owner write and execute permission before remove_all can delete their
    // entries; symlinks are skipped, so nothing outside the folder is changed.
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    fs::remove_all(path_, error);
}

std::string TempFolder::Join(std::string_view relative) const
{
    return (fs::path(path_) / fs::path(relative)).string();
}

bool TempFolder::WriteFile(std::string_view relative, const std::vector<uint8_t>& bytes) const
{
    const fs::path target = Join(relative);
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // False when the open or the write failed; errors from create_directories show up here as a
    // failed open.
    return static_cast<bool>(out);
}

bool TempFolder::WriteFile(std::string_view relative, std::string_view text) const
{
    return WriteFile(relative, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> TempFolder::ReadFile(std::string_view relative) const
{
    std::ifstream in(Join(relative), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace kesto::test
