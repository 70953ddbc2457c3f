// The two configuration files: the project settings compiled into ktbin\ktcfg.kbn, and the
// player's machine settings in ktcfg.dat beside the game (32 signed 32-bit values).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kesto::resources {
struct ResourceStore;
}
namespace kesto::base {
struct ReportState;
}

namespace kesto::formats {

// ktbin\ktcfg.kbn as the engine keeps it.
struct ProjectSettings {
    int width = 640;
    int height = 480;
    uint8_t showFlag = 1; // 1: show the main window after the first frame
    std::array<uint8_t, 4> imageExtensionOrder { 1, 2, 3, 4 }; // 1 .png, 2 .bmp, 3 .jpg, 4 .gif
    std::array<uint8_t, 2> soundExtensionOrder { 1, 2 }; // 1 .ogg, 2 .wav
    bool frameThreadMode = false;
    bool developmentFlag = false;
    bool soundOn = true;
    bool resizable = false;
    bool caption = true;
    std::string title = " "; // cp932
    int gpuTextureWidth = 0; // 0 until first set
    int gpuTextureHeight = 0;
};

// ktcfg.dat as applied to the engine; `values` holds the file as read.
struct MachineSettings {
    static constexpr int kValueCount = 32;
    std::array<int32_t, kValueCount> values {};
    bool filePresent = false;
    int movieMode = 0;
    int storedFlag1 = 0; // index 1: kept, no effect
    bool sseAllowed = true;
    bool sse2Allowed = true;
    bool singleWorker = false; // index 4 equal to 0
    bool exclusiveRequest = false; // treated like windowed
    bool displayModeSearch = true;
    int scaleMode = 1; // 0 none, 1 fit, 2 cover, 3 stretch
    bool gpuDrawing = true;
    int drawingQuality = 3; // 3, 2 GPU; 1 CPU bilinear; 0 CPU without filtering
    bool captionDoubleClickRequest = false;
    int scriptFlag = 0; // index 10, read by scripts as built-in value 89
    bool readOnlyFolder = false; // set by the write probe
};

// Parses the bytes of ktbin\ktcfg.kbn (the game's project settings).
int ParseEngineConfiguration(ProjectSettings& settings, const std::vector<uint8_t>& bytes,
    base::ReportState& report, int desktopWidth, int desktopHeight);

// The host path of ktcfg.dat in the game folder (an existing file matched whatever its capitals).
std::string MachineSettingsPath(const std::string& gameFolder);

// Reads ktcfg.dat from the game folder (host path) and applies it; a missing file leaves the
// defaults, a short one reads as if the missing values were 0.
void ReadMachineSettings(MachineSettings& settings, const std::string& gameFolder);
// Applies the 32 values in index order; a value outside the listed ones changes nothing.
void ApplyMachineSettings(
    MachineSettings& settings, const std::array<int32_t, MachineSettings::kValueCount>& values);

// Creates and deletes ktcfg.ini in the folder; false (read-only folder) when that fails. A
// ktcfg.ini that is already there is left alone and the probe uses ktcfg.ini.probe.
bool ProbeWriteAccess(const std::string& folder);

// The settings of ktcfg.dat by name, shared with the ktcfg tool.
struct MachineSettingName {
    int index;
    const char* name; // "drawing-method"
    std::vector<std::pair<const char*, int32_t>> choices; // {"cpu-bilinear", 2}
    int32_t defaultValue;
    const char* description;
};
const std::vector<MachineSettingName>& MachineSettingNames();

// Reads and writes the 32-value file layout exactly (128 bytes, little-endian). Loading fails
// only when the file cannot be read; missing values read as 0.
bool LoadMachineSettingsFile(
    const std::string& hostPath, std::array<int32_t, MachineSettings::kValueCount>& values);
bool SaveMachineSettingsFile(
    const std::string& hostPath, const std::array<int32_t, MachineSettings::kValueCount>& values);

} // namespace kesto::formats
