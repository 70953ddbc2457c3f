/*
 * Puts a media file into one of the numbered preload groups of a store, or moves it to the group's
 * last place if the group already holds that name under case folding, and reports a group's entry
 * count and byte total. FindMediaFile resolves the name first. The group is searched and reordered
 * under the preload lock, while the file itself is read after the lock is released and handed to
 * AddPreloadRecord.
 */
#include "savedata/preload.hpp"

#include <mutex>
#include <string>

#include "platform/cp932.hpp"

namespace kesto::savedata {

PreloadStatus PreloadFile(resources::ResourceStore& store, int64_t group, std::string_view name, int kind)
{
    // Groups are numbered from 1, so group 1 uses index 0.
    if (group < 1 || group > resources::kPreloadGroups) {
        return PreloadStatus::kBadGroup;
    }
    const auto index = static_cast<size_t>(group - 1);
    resources::ResourceData record;
    std::string found;
    // A negative result is an error and a positive one a missing file; only zero goes on with
    // `record` and `found` filled.
    const int located = resources::FindMediaFile(store, record, found, name, kind);
    if (located < 0) {
        return PreloadStatus::kFailed;
    }
    if (located != 0) {
        return PreloadStatus::kNotFound;
    }
    {
        std::lock_guard guard(store.preload.lock);
        auto& records = store.preload.groups[index];
        for (auto it = records.begin(); it != records.end(); ++it) {
            if (platform::EqualsFolded(it->name, found)) {
                // Returning straight after the erase means the invalidated iterator is never
                // advanced.
                resources::PreloadRecord moved = std::move(*it);
                records.erase(it);
                records.push_back(std::move(moved));
                return PreloadStatus::kMoved;
            }
        }
    }
    // The file is read without holding the lock.
    if (resources::ReadResourceFile(store, record, found, false, false) != 0) {
        return PreloadStatus::kFailed;
    }
    resources::AddPreloadRecord(store, static_cast<int>(index), found, record.type, std::move(record.data));
    return PreloadStatus::kAdded;
}

// There is no range check here: `group` must already be 1 to kPreloadGroups.
size_t PreloadGroupEntries(resources::ResourceStore& store, int group)
{
    std::lock_guard guard(store.preload.lock);
    return store.preload.groups[static_cast<size_t>(group - 1)].size();
}

uint64_t PreloadGroupBytes(resources::ResourceStore& store, int group)
{
    std::lock_guard guard(store.preload.lock);
    uint64_t total = 0;
    for (const auto& entry : store.preload.groups[static_cast<size_t>(group - 1)]) {
        total += entry.bytes.size();
    }
    return total;
}

} // namespace kesto::savedata
