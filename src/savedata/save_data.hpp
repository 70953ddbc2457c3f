// Save slots and save-data files: staging compressed records in memory, writing them into a
// file (new, appended or rewritten with records replaced in place) and reading one back.
// Every write builds the whole new file and replaces the old one atomically, so a crash or a
// full disk leaves the previous file as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "savedata/save_state.hpp"

namespace kesto::savedata {

enum class SaveNameStatus { kOk, kTooLong, kFolder };
constexpr size_t kMaxSaveNameBytes = 32;

// The name rules: ASCII letters lower-cased, "/" turned into "\", at most 32 bytes, no folder,
// ".sd" appended unless it already ends so (case ignored). `prepared` is the file name inside
// the save folder.
SaveNameStatus PrepareSaveName(std::string_view name, std::string& prepared);

// The size estimates that size a slot's buffer (1.5 x the estimate is reserved).
size_t EstimateLayerRecord(int32_t width, int32_t height);
size_t EstimateArrayRecord(size_t dimensionCount, size_t valueBytes);
size_t EstimateElementRecord(uint8_t type, size_t textLength);

enum class StageStatus { kOk, kSlotInUse, kBadSlot, kCompressFailed };
// Compresses the payload (zlib level 1) into the free slot's record image.
StageStatus StageSlot(
    SaveSlots& slots, int slot, uint8_t kind, std::span<const uint8_t> payload, size_t estimate);

int UsedSlotCount(const SaveSlots& slots);
void ReleaseSlots(SaveSlots& slots);

struct SaveWriteResult {
    enum class Status { kOk, kBadMagic, kBadVersion, kDamaged, kCreateFailed };
    Status status = Status::kOk;
    int systemError = 0; // kCreateFailed: the errno of the failed step
};

// The bytes of the file that writing the used slots into `old` gives (`old` empty: a new
// file). The used slots are released only by WriteSaveSlots, after the file is in place.
SaveWriteResult BuildSaveFile(
    const SaveSlots& slots, std::span<const uint8_t> old, bool exists, std::vector<uint8_t>& out);

// Writes every used slot into the file (creating the folder and the file when needed), then
// releases all slots. Nothing is released and the file is untouched when it fails.
SaveWriteResult WriteSaveSlots(
    SaveSlots& slots, const std::string& folderHostPath, const std::string& fileHostPath);

struct SaveLoadResult {
    enum class Status { kOk, kMissing, kBadMagic, kBadVersion, kNoRecord, kNoMemory, kLoadError };
    Status status = Status::kOk;
    uint8_t kind = 0;
    std::vector<uint8_t> payload; // the decompressed payload
};

// Reads slot `slot` (1-1024) of a save file and decompresses its payload.
SaveLoadResult ReadSaveSlot(const std::string& fileHostPath, int slot);
// The same over a file's bytes already in memory.
SaveLoadResult ParseSaveSlot(std::span<const uint8_t> file, int slot);

// Payload builders for the variable kinds; the layer payload is built by the caller with
// formats::AppendSavedLayerHead and the pixels.
void AppendIntegerValues(std::vector<uint8_t>& out, std::span<const int64_t> values);
void AppendRealValues(std::vector<uint8_t>& out, std::span<const double> values);
void AppendTextValues(std::vector<uint8_t>& out, std::span<const std::string> values);
uint32_t TextValueBytes(std::span<const std::string> values);

} // namespace kesto::savedata
