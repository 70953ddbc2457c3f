// The state of the save-data service: the staged save slots and the loaded frame sequence.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/frame_sequence.hpp"
#include "formats/save_file.hpp"

namespace kesto::savedata {

// SaveSlot k (1-1024) is images[k - 1]: one record image, empty while the slot is free.
struct SaveSlots {
    std::array<std::vector<uint8_t>, formats::kSaveSlotCount> images;
};

// The one frame sequence file loaded at a time, unscrambled. The header values outlive the
// file: a script may still read them after freeing it.
struct FrameSequenceFile {
    bool loaded = false;
    std::vector<uint8_t> bytes;
    formats::FrameSequenceHeader header;
    std::vector<formats::FrameSequenceFrame> frames;
};

struct SaveDataState {
    SaveSlots slots;
    FrameSequenceFile frameSequence;
};

} // namespace kesto::savedata
