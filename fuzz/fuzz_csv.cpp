// Feeds arbitrary bytes to the table walk of CsvRead and CsvCount: quotes, line ends, blanks
// and two-byte characters at the end of the data.
#include <cstdint>
#include <string_view>

#include "savedata/csv_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t total = 0;
    kesto::savedata::WalkCsv({ data, size }, [&](std::string_view element) { total += element.size(); });
    return total > size + 1 ? 1 : 0;
}
