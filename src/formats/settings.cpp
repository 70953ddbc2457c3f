/*
 * Reads the game's two configuration files: the compiled project settings, taken from a byte
 * buffer at fixed offsets, and the per-machine file of 32 little-endian signed values.
 * ParseEngineConfiguration checks the size and ranges, reports problems through the ReportState
 * and fills ProjectSettings. On the machine side, ReadMachineSettings finds the path, loads the
 * raw values with LoadMachineSettingsFile, then maps them onto MachineSettings with
 * ApplyMachineSettings. SaveMachineSettingsFile writes the same 128-byte layout back.
 * ProbeWriteAccess tests whether a folder accepts new files, and MachineSettingNames lists the
 * applied indexes with their names and file values.
 */
#include "formats/settings.hpp"
#include "base/bytes.hpp"
#include "base/error_codes.hpp"

#include "base/error_report.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"

namespace kesto::formats {
namespace {

// Byte offsets into the compiled project settings. The title length is a 16-bit value at 64 and
// the title bytes start at 66, so 66 bytes is the smallest file accepted.
constexpr size_t kWidthOffset = 16;
constexpr size_t kHeightOffset = 20;
constexpr size_t kShowFlagOffset = 24;
constexpr size_t kImageOrderOffset = 28;
constexpr size_t kSoundOrderOffset = 36;
constexpr size_t kFrameThreadOffset = 40;
constexpr size_t kDevelopmentOffset = 44;
constexpr size_t kSoundOnOffset = 48;
constexpr size_t kResizableOffset = 52;
constexpr size_t kCaptionOffset = 56;
constexpr size_t kTitleLengthOffset = 64;
constexpr size_t kTitleOffset = 66;
constexpr size_t kMaxTitleBytes = 128;

constexpr const char* kMachineSettingsFile = "ktcfg.dat";
constexpr const char* kProbeFile = "ktcfg.ini";

// The GPU stage draws from power-of-two textures; 8192 does not fit any of the listed sizes,
// which is why everything above 2048 shares the 4096 texture.
int GpuTextureSize(int logicalSize)
{
    // The first listed size at least as large wins: a width of 800 gives 1024, 2048 gives 2048,
    // and 3000 gives 4096.
    for (int size : { 256, 512, 1024, 2048 }) {
        if (size >= logicalSize) {
            return size;
        }
    }
    return 4096;
}

bool IsZeroOrOne(int32_t value)
{
    return value == 0 || value == 1;
}

} // namespace

// Returns 0 on success, or 1 once an error has been reported. Fields assigned before a failing
// check keep their new values.
int ParseEngineConfiguration(ProjectSettings& settings, const std::vector<uint8_t>& bytes,
    base::ReportState& report, int desktopWidth, int desktopHeight)
{
    // Every fixed field must be present before any is used; the title is checked against the
    // end of the file separately below.
    // A cut file is damaged rather than badly set: the report names it.
    static const std::string kFileName = "ktbin\\ktcfg.kbn";
    if (bytes.size() < kTitleOffset) {
        static const std::string kShort = platform::Utf8ToCp932("ファイルが短すぎます。");
        base::ReportError(report, base::kDamagedCompiledFile, 1, { kFileName, kShort });
        return 1;
    }
    const uint8_t* data = bytes.data();

    // The value is read as signed, so a stored 0xFFFFFFFF becomes -1 and fails the lower bound.
    int width = static_cast<int32_t>(base::ReadLe32(data + kWidthOffset));
    int height = static_cast<int32_t>(base::ReadLe32(data + kHeightOffset));
    // Only both sizes being 0 selects the desktop size, which is then not range-checked. A width
    // of 0 with a height of 480 fails, because 0 is below 128.
    if (width == 0 && height == 0) {
        width = desktopWidth;
        height = desktopHeight;
    } else if (width < 128 || width > 8192 || height < 16 || height > 8192) {
        base::ReportError(report, base::kBadConfiguration, 1);
        return 1;
    }
    settings.width = width;
    settings.height = height;
    // Only the low byte of the field at 24 is kept.
    settings.showFlag = data[kShowFlagOffset];

    // The length is little-endian over bytes 64 and 65, for example 0x10 0x00 giving 16.
    const size_t titleLength = data[kTitleLengthOffset] | (data[kTitleLengthOffset + 1] << 8);
    if (titleLength > kMaxTitleBytes) {
        base::ReportError(report, base::kTitleTooLong, 1);
        return 1;
    }
    // The size check above guarantees at least 66 bytes, so this subtraction cannot wrap. A
    // 100-byte file allows at most 34 title bytes.
    if (titleLength > bytes.size() - kTitleOffset) {
        static const std::string kTitleCut
            = platform::Utf8ToCp932("タイトルがファイルの終わりを越えています。");
        base::ReportError(report, base::kDamagedCompiledFile, 1, { kFileName, kTitleCut });
        return 1;
    }
    if (titleLength == 0) {
        // An empty title becomes the same single space as the default.
        settings.title = " ";
    } else {
        // The bytes are copied unchanged, with no conversion or terminator check.
        settings.title.assign(reinterpret_cast<const char*>(data + kTitleOffset), titleLength);
    }

    // Unlike the other flags, this field rejects the whole file for any value other than 0 or 1.
    const int32_t frameThreadMode = static_cast<int32_t>(base::ReadLe32(data + kFrameThreadOffset));
    if (!IsZeroOrOne(frameThreadMode)) {
        base::ReportError(report, base::kBadConfiguration, 1);
        return 1;
    }
    settings.frameThreadMode = frameThreadMode == 1;
    // Only an exact 1 grants the Edit button and the development behaviour.
    settings.developmentFlag = static_cast<int32_t>(base::ReadLe32(data + kDevelopmentOffset)) == 1;
    // Any nonzero value counts as on, including negative ones.
    settings.soundOn = static_cast<int32_t>(base::ReadLe32(data + kSoundOnOffset)) != 0;
    settings.resizable = static_cast<int32_t>(base::ReadLe32(data + kResizableOffset)) != 0;
    settings.caption = static_cast<int32_t>(base::ReadLe32(data + kCaptionOffset)) != 0;
    // Four image bytes from 28 and two sound bytes from 36 are copied without checking their
    // values.
    for (size_t i = 0; i < settings.imageExtensionOrder.size(); ++i) {
        settings.imageExtensionOrder[i] = data[kImageOrderOffset + i];
    }
    for (size_t i = 0; i < settings.soundExtensionOrder.size(); ++i) {
        settings.soundExtensionOrder[i] = data[kSoundOrderOffset + i];
    }

    // A size is computed only while it is still 0, so a value already set is kept even if the
    // width changes on a later parse.
    if (settings.gpuTextureWidth == 0) {
        settings.gpuTextureWidth = GpuTextureSize(settings.width);
    }
    if (settings.gpuTextureHeight == 0) {
        settings.gpuTextureHeight = GpuTextureSize(settings.height);
    }
    return 0;
}

void ApplyMachineSettings(
    MachineSettings& settings, const std::array<int32_t, MachineSettings::kValueCount>& values)
{
    // A value outside the listed ones leaves its setting as it was.
    if (IsZeroOrOne(values[0])) {
        // The raw 0 or 1 is stored as an int.
        settings.movieMode = values[0];
    }
    if (IsZeroOrOne(values[1])) {
        settings.storedFlag1 = values[1];
    }
    if (IsZeroOrOne(values[2])) {
        settings.sseAllowed = values[2] == 1;
    }
    if (IsZeroOrOne(values[3])) {
        settings.sse2Allowed = values[3] == 1;
    }
    // This index can only set singleWorker; a 1 leaves an earlier true in place.
    if (values[4] == 0) {
        settings.singleWorker = true;
    }
    if (IsZeroOrOne(values[5])) {
        settings.exclusiveRequest = values[5] == 1;
    }
    if (IsZeroOrOne(values[6])) {
        // Inverted: a file value of 0 turns the search on and 1 turns it off, matching "on" = 0 in
        // MachineSettingNames.
        settings.displayModeSearch = values[6] == 0;
    }
    if (values[7] >= 0 && values[7] <= 3) {
        // Shifts the file numbering onto scaleMode: 0 fit becomes 1, 1 cover becomes 2, 2 stretch
        // becomes 3, and 3 none wraps to 0.
        settings.scaleMode = (values[7] + 1) % 4;
    }
    if (values[8] >= 0 && values[8] <= 3) {
        // File value 0 gives GPU at quality 3, 1 gives GPU at 2, 2 gives CPU at 1, and 3 gives CPU
        // at 0.
        settings.gpuDrawing = values[8] <= 1;
        settings.drawingQuality = 3 - values[8];
    }
    if (IsZeroOrOne(values[9])) {
        settings.captionDoubleClickRequest = values[9] == 1;
    }
    if (IsZeroOrOne(values[10])) {
        settings.scriptFlag = values[10];
    }
    // Index 13 changes settings that start-up resets right after, so it has no lasting effect;
    // 11, 12 and 14-31 are not read.
}

bool LoadMachineSettingsFile(
    const std::string& hostPath, std::array<int32_t, MachineSettings::kValueCount>& values)
{
    // A file that cannot be opened, such as a missing one, returns false, and the caller keeps its
    // defaults.
    platform::File file;
    if (!file.Open(hostPath, platform::File::Mode::Read)) {
        return false;
    }
    // Only the 32 values are read, whatever follows them.
    std::array<uint8_t, MachineSettings::kValueCount * 4> bytes {};
    const int64_t got = file.Read(bytes.data(), bytes.size());
    if (got < 0) {
        return false;
    }
    // A short file reads as if the missing values were 0; a value cut off inside its four
    // bytes counts as missing.
    values.fill(0);
    // Whole values only: reading 10 bytes gives a count of 2, so values 0 and 1 are filled and
    // bytes 8 and 9 are dropped.
    const size_t count = static_cast<size_t>(got) / 4;
    for (size_t i = 0; i < count; ++i) {
        values[i] = static_cast<int32_t>(base::ReadLe32(bytes.data() + 4 * i));
    }
    return true;
}

bool SaveMachineSettingsFile(
    const std::string& hostPath, const std::array<int32_t, MachineSettings::kValueCount>& values)
{
    // Always 128 bytes; negative values are stored as their two's-complement bit pattern.
    std::array<uint8_t, MachineSettings::kValueCount * 4> bytes {};
    for (size_t i = 0; i < values.size(); ++i) {
        base::StoreLe32(bytes.data() + 4 * i, static_cast<uint32_t>(values[i]));
    }
    return platform::WriteWholeFile(hostPath, bytes.data(), bytes.size());
}

std::string MachineSettingsPath(const std::string& gameFolder)
{
    // Folders copied from Windows may hold "KTCFG.DAT"; use the existing file whatever its capitals.
    if (auto existing = platform::ResolveHostPath(gameFolder, kMachineSettingsFile)) {
        return *existing;
    }
    // With no existing file, the lower-case name is used, so a new file is created under that
    // spelling.
    return platform::JoinHostPath(gameFolder, kMachineSettingsFile);
}

void ReadMachineSettings(MachineSettings& settings, const std::string& gameFolder)
{
    std::array<int32_t, MachineSettings::kValueCount> values {};
    // On failure, settings are untouched, including filePresent.
    if (!LoadMachineSettingsFile(MachineSettingsPath(gameFolder), values)) {
        return;
    }
    // All 32 raw values are kept, including those ApplyMachineSettings ignores or rejects.
    settings.values = values;
    settings.filePresent = true;
    ApplyMachineSettings(settings, values);
}

bool ProbeWriteAccess(const std::string& folder)
{
    // A file of the probe's name that is already there may be the player's own: it is left
    // alone, and the probe uses a name of its own beside it instead.
    std::string probePath = platform::JoinHostPath(folder, kProbeFile);
    if (platform::FileExists(probePath)) {
        probePath += ".probe";
    }
    platform::File probe;
    // Opening for writing creates the file; failing to do so is taken as a read-only folder.
    if (!probe.Open(probePath, platform::File::Mode::Write)) {
        return false;
    }
    probe.Close();
    // The removal's result does not affect the return value, which is true once the open has
    // succeeded.
    platform::RemoveFile(probePath);
    return true;
}

const std::vector<MachineSettingName>& MachineSettingNames()
{
    // Built on the first call. Indexes 1 and 11 to 31 have no entry. defaultValue and the choices
    // are file values, not applied ones: "fit" is 0 in the file and becomes scaleMode 1.
    static const std::vector<MachineSettingName> names = {
        { 0, "movie-mode", { { "stop-drawing", 0 }, { "overlay", 1 } }, 0,
            "stop-drawing: the game picture is not drawn while a movie plays; overlay: it is drawn "
            "unless an overlay movie is shown" },
        { 2, "sse", { { "on", 1 }, { "off", 0 } }, 1,
            "allow the SSE forms of the pixel routines when the processor has SSE" },
        { 3, "sse2", { { "on", 1 }, { "off", 0 } }, 1,
            "allow the SSE2 forms of the pixel routines when the processor has SSE2" },
        { 4, "worker-threads", { { "auto", 1 }, { "one", 0 } }, 1,
            "auto: one pixel worker thread per processor, at most two; one: a single worker thread" },
        { 5, "exclusive-mode", { { "off", 0 }, { "on", 1 } }, 0,
            "exclusive full-screen request; kept for compatibility, full screen always shares the desktop" },
        { 6, "display-mode-search", { { "on", 0 }, { "off", 1 } }, 0,
            "search the display modes for the one that suits the game best when going full screen" },
        { 7, "scaling", { { "fit", 0 }, { "cover", 1 }, { "stretch", 2 }, { "none", 3 } }, 0,
            "full-screen scaling: fit inside keeping the aspect ratio, cover the screen keeping the "
            "aspect ratio, stretch to the screen, or no scaling" },
        { 8, "drawing-method",
            { { "gpu-high", 0 }, { "gpu", 1 }, { "cpu-bilinear", 2 }, { "cpu-nearest", 3 } }, 0,
            "gpu-high: GPU with bicubic scaling; gpu: GPU with sharpened bilinear scaling; cpu-bilinear: "
            "processor drawing with bilinear scaling; cpu-nearest: processor drawing without filtering "
            "(the engine falls back to processor drawing when the GPU cannot be used)" },
        { 9, "caption-double-click", { { "maximize", 0 }, { "script", 1 } }, 0,
            "maximize: a double click on the window caption maximizes the window; script: it is passed "
            "to the game's scripts instead" },
        { 10, "script-flag", { { "0", 0 }, { "1", 1 } }, 0,
            "a value the game's scripts can read; its meaning is up to the game" },
    };
    return names;
}

} // namespace kesto::formats
