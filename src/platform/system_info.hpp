// Facts about the running system that scripts can read: the local calendar time, the
// processors and the physical memory.
#pragma once

#include <cstdint>

namespace kesto::platform {

// Local time with its milliseconds; the day of the week counts from 0 for Sunday.
struct LocalTime {
    int year = 0;
    int month = 0; // 1-12
    int day = 0;
    int dayOfWeek = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

LocalTime ReadLocalTime();

struct MemoryStatus {
    uint64_t totalPhysical = 0; // bytes
    uint64_t availablePhysical = 0; // bytes
    int load = 0; // percent of the physical memory in use
};

// Zero fields when the system does not say.
MemoryStatus ReadMemoryStatus();

// The processors online; -1 when the system does not say.
int ProcessorCount();

} // namespace kesto::platform
