// Feeds arbitrary bytes to the save-file readers: the header and directory, the record walk
// that a rewrite makes, each directory entry's record with its decompression, and the variable
// and layer payloads; then rewrites the file with two staged slots.
#include <cstdint>
#include <vector>

#include "formats/save_file.hpp"
#include "savedata/save_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kesto;
    const std::span<const uint8_t> file(data, size);
    formats::SaveFileHeader header;
    if (formats::ParseSaveHeader(file, header) != formats::SaveHeaderStatus::kOk) {
        return 0;
    }
    int parsed = 0;
    for (int slot = 1; slot <= formats::kSaveSlotCount && parsed < 8; ++slot) {
        if (header.directory[static_cast<size_t>(slot - 1)] == 0) {
            continue;
        }
        ++parsed;
        const savedata::SaveLoadResult loaded = savedata::ParseSaveSlot(file, slot);
        if (loaded.status != savedata::SaveLoadResult::Status::kOk) {
            continue;
        }
        formats::SavedVariable variable;
        formats::ParseSavedVariable(loaded.payload, variable);
        formats::SavedLayer layer;
        formats::ParseSavedLayer(loaded.payload, layer);
    }
    savedata::SaveSlots slots;
    const std::vector<uint8_t> payload = { 1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8 };
    savedata::StageSlot(slots, 1, 0, payload, 32);
    savedata::StageSlot(slots, 1000, 0, payload, 32);
    std::vector<uint8_t> out;
    savedata::BuildSaveFile(slots, file, true, out);
    return 0;
}
