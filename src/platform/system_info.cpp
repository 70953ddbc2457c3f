/*
 * Reads the local time, the memory figures and the processor count through Linux and POSIX calls
 * and fills the plain structs declared in system_info.hpp.
 */
#include "platform/system_info.hpp"

#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace kesto::platform {

LocalTime ReadLocalTime()
{
    // localtime_r breaks the seconds into local fields without shared static storage. The
    // nanoseconds become milliseconds, so 123456789 ns gives 123.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    LocalTime time;
    // tm counts years from 1900 and months from 0.
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.dayOfWeek = local.tm_wday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    time.milliseconds = static_cast<int>(now.tv_nsec / 1000000);
    return time;
}

namespace {

// A "Name:   N kB" line of /proc/meminfo, in bytes; false when the file lacks it.
bool MemInfoField(const char* name, uint64_t& bytes)
{
    // The file is read again on every call, so the figure is always current.
    FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) {
        return false;
    }
    char line[256];
    bool found = false;
    const size_t nameLength = std::strlen(name);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kilobytes = 0;
        // The name must be followed directly by ':', so it cannot match a longer name that starts
        // the same way; sscanf skips the spaces before the number, and kB times 1024 gives bytes.
        if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':'
            && std::sscanf(line + nameLength + 1, "%llu", &kilobytes) == 1) {
            bytes = static_cast<uint64_t>(kilobytes) * 1024;
            found = true;
            break;
        }
    }
    std::fclose(file);
    return found;
}

} // namespace

MemoryStatus ReadMemoryStatus()
{
    MemoryStatus status;
    struct sysinfo info { };
    if (sysinfo(&info) == 0) {
        // mem_unit is the byte size of the units in totalram and freeram; 0 is taken as 1.
        const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
        status.totalPhysical = static_cast<uint64_t>(info.totalram) * unit;
        status.availablePhysical = static_cast<uint64_t>(info.freeram) * unit;
    }
    // Free memory alone leaves out the page cache the system gives back on demand; the
    // kernel's own estimate of what is available counts it.
    uint64_t available = 0;
    if (MemInfoField("MemAvailable", available)) {
        status.availablePhysical = available;
    }
    // Load is the used share in whole percent, rounded down: 16 GiB total with 4 GiB available
    // gives 75.
    if (status.totalPhysical > 0 && status.availablePhysical <= status.totalPhysical) {
        status.load = static_cast<int>(
            (status.totalPhysical - status.availablePhysical) * 100 / status.totalPhysical);
    }
    return status;
}

int ProcessorCount()
{
    return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

} // namespace kesto::platform
