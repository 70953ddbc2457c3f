// The engine's resource record (exe_trailer.hpp): the offset of an appended data block, kept
// in a section of its own so that stripping the program keeps it. The build adds this file to
// the kesto program directly rather than to the formats library: only the engine carries the
// record, and a file named on the link line is always linked, while `used` keeps the compiler
// from dropping a variable that no code reads (the engine reads the record from its file, as
// the tools do, not from memory).
#include <string_view>

#include "formats/exe_trailer.hpp"

namespace kesto::formats {

static_assert(std::string_view(kResourceSectionName) == ".kesto_res", "the section named below");

[[gnu::used, gnu::section(".kesto_res")]] const ResourceRecordBytes kEngineResourceRecord
    = kBlankResourceRecord;

} // namespace kesto::formats
