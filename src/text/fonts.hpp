// Font faces, the eight text styles and glyph drawing. A character is rendered in monochrome by
// FreeType into a one-bit bitmap (at four times its size in the smooth mode), its ink is
// measured there, and the bitmap is turned into coloured 32-bit pixels by the engine itself, so
// that every platform draws the same pixels from the same face.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kesto::base {
struct ReportState;
}

namespace kesto::text {

constexpr int kFontSlotCount = 8;
constexpr int kMaxFaceNameBytes = 31;

// Pitch classes of a face.
constexpr uint8_t kFixedPitch = 0;
constexpr uint8_t kVariablePitch = 1;
constexpr uint8_t kOtherPitch = 255;

struct FaceEntry {
    std::string name; // cp932, at most 31 bytes
    uint8_t scriptFlag = 1; // 0: the face covers Japanese
    uint8_t pitchClass = kVariablePitch;
    // Where FreeType finds the face; empty: asked of fontconfig by name when first used.
    std::string file;
    int faceIndex = 0;
};

struct FontSlot {
    int faceIndex = 0;
    int size = 20;
    int height = 20;
    uint8_t smoothing = 1;
    uint8_t blend = 0;
    int bold = 0;
    int32_t colour = 0xFFFFFF;
    int32_t secondColour = 0xFFFFFF; // -1: no gradient
};

// The key a rasteriser was made for; it is rebuilt only when one of these changes.
struct RasterKey {
    int size = -1;
    int height = -1;
    int bold = -1;
    int fontHeight = -1;
    int faceIndex = -1;
    bool operator==(const RasterKey&) const = default;
};

struct FreeTypeFace; // the opened face, private to fonts.cpp

// A character as FreeType rendered it for a rasteriser's key: its monochrome bitmap (1 = ink)
// and where it goes relative to the cell's top-left corner.
struct RenderedGlyph {
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    int pitch = 0;
    std::vector<uint8_t> bits;
};

// One slot's monochrome bitmap and its face at the key's size.
struct GlyphRasterizer {
    GlyphRasterizer();
    ~GlyphRasterizer();
    GlyphRasterizer(GlyphRasterizer&&) noexcept;
    GlyphRasterizer& operator=(GlyphRasterizer&&) noexcept;

    RasterKey key;
    bool usable = false;
    // Side N of the square bitmap, rows of N/8 bytes, bit 1 white, most significant bit
    // leftmost.
    int side = 0;
    std::vector<uint8_t> bits;
    std::unique_ptr<FreeTypeFace> face;
    // The characters rendered for this key, by code point: drawing a character again costs no
    // rendering. Emptied when the key changes, and when it grows past a few thousand entries.
    std::unordered_map<uint32_t, RenderedGlyph> rendered;
};

struct FreeTypeLibrary; // private to fonts.cpp

struct FontState {
    FontState();
    ~FontState();
    FontState(const FontState&) = delete;
    FontState& operator=(const FontState&) = delete;

    std::vector<FaceEntry> faces;
    std::array<FontSlot, kFontSlotCount> slots {};
    std::array<GlyphRasterizer, kFontSlotCount> rasterizers;
    int currentSlot = 0;
    // Ink count per byte: zero bits of the high nibble x 256 + zero bits of the low nibble.
    std::array<uint16_t, 256> inkCount {};
    // Alpha per count 0 ... 16.
    std::array<uint8_t, 17> alphaOfCount {};
    bool enumerated = false;
    std::unique_ptr<FreeTypeLibrary> library;
};

// The pixels a glyph is drawn into: 32-bit B, G, R, A, rows top to bottom.
struct PixelTarget {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row
};

struct GlyphMetrics {
    int advance = 0;
    int inkHeight = 0;
};

// Fills the face list from fontconfig (one entry per family, ordered by name), chooses the
// default face, resets the eight slots and fills the lookup tables.
void EnumerateFonts(FontState& state);
// The same with a given face list instead of the machine's fonts (tests, a bundled face).
void UseFaceList(FontState& state, std::vector<FaceEntry> faces);

// Makes slot n current (0-7; others are ignored).
void SelectSlot(FontState& state, int slot);
FontSlot& CurrentSlot(FontState& state);
// Sets the current slot's face; ignored unless the index is below the face count.
void SetFaceIndex(FontState& state, int index);
// The index of the face named exactly `name` (cp932); when none is, the face that the engine's
// font aliases give for a known Windows face name. -1 when neither is found.
int FindFaceByName(const FontState& state, std::string_view name);
// Sets the current slot's face by name; no change when FindFaceByName finds none.
void SetFaceByName(FontState& state, std::string_view name);

// The number of bytes of the character at the start of `text` (0 for an empty text).
int CharacterBytes(std::string_view text);

// Measures a character (one or two cp932 bytes) with the current slot's face; the character
// is left in the slot's bitmap. A face that cannot be opened reports 102040 and measures (0, 0).
GlyphMetrics MeasureGlyph(FontState& state, base::ReportState& report, std::string_view character, int size,
    int height, int bold, int smoothing);

struct GlyphStyle {
    int32_t colour = 0xFFFFFF;
    int32_t secondColour = -1;
    int size = 20;
    int height = 20;
    int bold = 0;
    int smoothing = 1;
    int thickening = 0;
    int blend = 0;
};

// Measures, then draws the character into `target` at (x, y) (nine times around it with
// thickening); a box not wholly inside the target is not drawn. Returns the advance. The
// caller marks the layer as changed.
int DrawGlyph(FontState& state, base::ReportState& report, std::string_view character,
    const GlyphStyle& style, int x, int y, PixelTarget target);

} // namespace kesto::text
