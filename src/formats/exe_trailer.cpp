#include "formats/exe_trailer.hpp"
#include "base/bytes.hpp"

#include <cstring>

#include "platform/files.hpp"

namespace kesto::formats {
namespace {

constexpr char kTrailerMagic[8] = {'K', 'T', '_', 'R', 'E', 'S', '\0', '\xC9'};


} // namespace

bool ReadExecutableTrailer(const std::string& hostPath, uint32_t& offset)
{
    offset = 0;
    platform::File file;
    if (!file.Open(hostPath, platform::File::Mode::Read)) {
        return false;
    }
    const int64_t size = file.Size();
    uint8_t trailer[kTrailerSize];
    if (size < kTrailerSize || !file.Seek(size - kTrailerSize) || !file.ReadExact(trailer, sizeof trailer)) {
        return false;
    }
    if (std::memcmp(trailer, kTrailerMagic, sizeof kTrailerMagic) != 0) {
        return false;
    }
    offset = trailer[8] | (trailer[9] << 8) | (trailer[10] << 16) | (static_cast<uint32_t>(trailer[11]) << 24);
    return true;
}

bool AppendExecutableTrailer(const std::string& hostPath, uint32_t offset)
{
    platform::File file;
    if (!file.Open(hostPath, platform::File::Mode::ReadWrite) || !file.Seek(file.Size())) {
        return false;
    }
    uint8_t trailer[kTrailerSize] = {};
    std::memcpy(trailer, kTrailerMagic, sizeof kTrailerMagic);
    base::StoreLe32(trailer + 8, offset);
    return file.Write(trailer, sizeof trailer);
}

bool StampExecutableSize(const std::string& hostPath)
{
    platform::File file;
    if (!file.Open(hostPath, platform::File::Mode::Read)) {
        return false;
    }
    const int64_t size = file.Size();
    file.Close();
    uint32_t offset = 0;
    if (ReadExecutableTrailer(hostPath, offset) && offset == size) {
        return true;
    }
    return AppendExecutableTrailer(hostPath, static_cast<uint32_t>(size + kTrailerSize));
}

} // namespace kesto::resources
