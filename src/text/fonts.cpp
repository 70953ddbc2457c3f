/*
 * Turns one or two cp932 bytes into coloured 32-bit pixels with FreeType and fontconfig.
 * EnumerateFonts (or UseFaceList) builds the face list, picks a default face, resets the eight
 * slots and fills the lookup tables; this must happen before any measuring or drawing. Each slot
 * owns a GlyphRasterizer keyed by size, height, bold, font height and face, so a FreeType face is
 * opened or resized only when that key changes. DrawGlyph calls MeasureGlyph, which prepares the
 * current slot's rasterizer, renders the character through a per-key cache into the slot's one-bit
 * bitmap and measures its ink. DrawBox then samples that bitmap into the target, averaging 4×4
 * source pixels per output pixel in the smooth mode; the FreeType library lives in FontState and
 * must outlive every face.
 */
#include "text/fonts.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "platform/cp932.hpp"

namespace kesto::text {

// Owns the FreeType library handle; the handle stays null when FT_Init_FreeType fails, and the
// destructor then has nothing to release.
struct FreeTypeLibrary {
    FT_Library handle = nullptr;
    ~FreeTypeLibrary()
    {
        if (handle) {
            FT_Done_FreeType(handle);
        }
    }
};

// Owns one opened FreeType face; SizeFace sets its baseline, in whole pixels from the top of the
// cell, each time the face is sized.
struct FreeTypeFace {
    FT_Face handle = nullptr;
    // The face has no bold style of its own: bold is made by thickening the outline.
    bool emboldenOutline = false;
    int baseline = 0;
    ~FreeTypeFace()
    {
        if (handle) {
            FT_Done_Face(handle);
        }
    }
};

// The special members are defined here rather than in the header because
// std::unique_ptr<FreeTypeFace> needs the complete type to destroy or move-assign its object.
GlyphRasterizer::GlyphRasterizer() = default;
GlyphRasterizer::~GlyphRasterizer() = default;
GlyphRasterizer::GlyphRasterizer(GlyphRasterizer&&) noexcept = default;
GlyphRasterizer& GlyphRasterizer::operator=(GlyphRasterizer&&) noexcept = default;

FontState::FontState() = default;
// Members are destroyed in reverse declaration order, so `library` (declared last) would be freed
// before the rasterizers' faces; resetting the faces by hand reverses that.
FontState::~FontState()
{
    // The faces belong to the library: they go first.
    for (GlyphRasterizer& rasterizer : rasterizers) {
        rasterizer.face.reset();
    }
    library.reset();
}

namespace {

// The Windows face names that games ask for, and the free faces that stand in for them. The
// engine adds these aliases to fontconfig's configuration, so that fontconfig's own matching
// (and the user's configuration, which may prefer other faces) decides.
constexpr const char* kAliasConfig = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="same"><family>ＭＳ ゴシック</family><prefer><family>IPAGothic</family><family>Noto Sans Mono CJK JP</family></prefer></alias>
  <alias binding="same"><family>MS Gothic</family><prefer><family>IPAGothic</family><family>Noto Sans Mono CJK JP</family></prefer></alias>
  <alias binding="same"><family>標準ゴシック</family><prefer><family>IPAGothic</family><family>Noto Sans Mono CJK JP</family></prefer></alias>
  <alias binding="same"><family>ＭＳ Ｐゴシック</family><prefer><family>IPAPGothic</family><family>Noto Sans CJK JP</family></prefer></alias>
  <alias binding="same"><family>MS PGothic</family><prefer><family>IPAPGothic</family><family>Noto Sans CJK JP</family></prefer></alias>
  <alias binding="same"><family>MS UI Gothic</family><prefer><family>IPAPGothic</family><family>Noto Sans CJK JP</family></prefer></alias>
  <alias binding="same"><family>ＭＳ 明朝</family><prefer><family>IPAMincho</family><family>Noto Serif CJK JP</family></prefer></alias>
  <alias binding="same"><family>MS Mincho</family><prefer><family>IPAMincho</family><family>Noto Serif CJK JP</family></prefer></alias>
  <alias binding="same"><family>標準明朝</family><prefer><family>IPAMincho</family><family>Noto Serif CJK JP</family></prefer></alias>
  <alias binding="same"><family>ＭＳ Ｐ明朝</family><prefer><family>IPAPMincho</family><family>Noto Serif CJK JP</family></prefer></alias>
  <alias binding="same"><family>MS PMincho</family><prefer><family>IPAPMincho</family><family>Noto Serif CJK JP</family></prefer></alias>
</fontconfig>
)";

// The names above in the order the default face is chosen by, then the others (UTF-8).
constexpr const char* kDefaultFaceNames[]
    = { "ＭＳ ゴシック", "標準ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "標準明朝" };
// Accepted by IsAliasedName as alias names, but never tried when ResetSlots chooses the default
// face.
constexpr const char* kOtherAliasedNames[]
    = { "MS Gothic", "MS PGothic", "MS UI Gothic", "MS Mincho", "ＭＳ Ｐ明朝", "MS PMincho" };

// fontconfig's configuration is process-wide: it is read, with the aliases, once.
bool FontconfigReady()
{
    static std::once_flag once;
    static bool ready = false;
    // call_once runs the lambda at most once: when FcInit fails the lambda returns normally,
    // `ready` stays false, and fontconfig is never tried again in this process.
    std::call_once(once, [] {
        if (!FcInit()) {
            return;
        }
        FcConfig* config = FcConfigGetCurrent();
        // The aliases are loaded into the current configuration, so the FcConfigSubstitute calls
        // below (which pass a null config, meaning the current one) apply them.
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kAliasConfig), FcFalse);
        ready = true;
    });
    return ready;
}

// A plain byte comparison against UTF-8 text, so callers holding cp932 must convert first, as
// FindFaceByName does.
bool IsAliasedName(std::string_view utf8)
{
    for (const char* name : kDefaultFaceNames) {
        if (utf8 == name) {
            return true;
        }
    }
    for (const char* name : kOtherAliasedNames) {
        if (utf8 == name) {
            return true;
        }
    }
    return false;
}

// Cut to at most 31 bytes between characters.
std::string FaceNameOf(std::string_view utf8)
{
    // Converting first makes the limit count cp932 bytes, the encoding the face list stores.
    std::string name = platform::Utf8ToCp932(utf8);
    size_t cut = 0;
    // Steps one character at a time, so a lead byte and its trail byte are kept or dropped
    // together. Example: after 30 single bytes a lead byte gives cut 30, step 2, 32 > 31, and the
    // name ends at 30 bytes.
    while (cut < name.size()) {
        const size_t step = platform::IsLeadByte(static_cast<uint8_t>(name[cut])) ? 2 : 1;
        if (cut + step > static_cast<size_t>(kMaxFaceNameBytes)) {
            break;
        }
        cut += step;
    }
    // A lead byte at the very end, with no trail byte, can push `cut` one past the size; the min
    // keeps the resize from growing the string.
    name.resize(std::min(cut, name.size()));
    return name;
}

// The family the aliases and fontconfig's matching give for a name, with Japanese coverage
// preferred; empty when fontconfig is not available.
std::string MatchedFamily(std::string_view utf8)
{
    if (!FontconfigReady()) {
        return {};
    }
    const std::string name(utf8);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    // Asking for the "ja" language makes the match prefer a face that covers Japanese.
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    // Pattern substitution applies the loaded aliases (and the user's rules); FcDefaultSubstitute
    // then fills in unset properties such as weight and slant before matching.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string family;
    FcChar8* value = nullptr;
    // FcFontMatch returns the best available font even when no family matches the name, so
    // `family` can be an unrelated face; only its first family value is read.
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch) {
        family = reinterpret_cast<const char*>(value);
    }
    if (match) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return family;
}

// inkCount counts zero bits because a zero bit is ink in the rasteriser's bitmap. Example: byte
// 0x0F has four zero bits in the high nibble and none in the low, so its entry is 4 × 256 + 0 =
// 1024.
void FillTables(FontState& state)
{
    for (int byte = 0; byte < 256; ++byte) {
        int left = 0;
        int right = 0;
        for (int bit = 0; bit < 4; ++bit) {
            // `>>` binds tighter than `&`, so each term tests one bit of the nibble.
            left += (byte >> (4 + bit) & 1) == 0 ? 1 : 0;
            right += (byte >> bit & 1) == 0 ? 1 : 0;
        }
        state.inkCount[static_cast<size_t>(byte)] = static_cast<uint16_t>(left * 256 + right);
    }
    for (int count = 0; count <= 16; ++count) {
        // Sixteen inked source pixels give 255 rather than 256 so the value fits a byte; eight
        // give 128.
        state.alphaOfCount[static_cast<size_t>(count)] = static_cast<uint8_t>(count == 16 ? 255 : count * 16);
    }
}

// Chooses the default face, then returns every slot and rasteriser to its initial state; it has to
// follow any change of the face list, because the slots' face indices refer to that list.
void ResetSlots(FontState& state)
{
    // Stays 0 when none of the default names is found; with an empty face list index 0 is out of
    // range, and PrepareRasterizer then reports failure.
    int defaultFace = 0;
    for (const char* name : kDefaultFaceNames) {
        // FindFaceByName also tries the aliases, so a free face standing in for a default name can
        // become the default.
        const int found = FindFaceByName(state, platform::Utf8ToCp932(name));
        if (found >= 0) {
            defaultFace = found;
            break;
        }
    }
    for (FontSlot& slot : state.slots) {
        slot = FontSlot {};
        slot.faceIndex = defaultFace;
    }
    for (GlyphRasterizer& rasterizer : state.rasterizers) {
        // The key's -1 fields match no real key, and `usable` false stops PrepareRasterizer from
        // treating the old face as reusable, so the face is reopened for the new list.
        rasterizer.key = RasterKey {};
        rasterizer.usable = false;
    }
    state.currentSlot = 0;
    FillTables(state);
    state.enumerated = true;
}

// The file of a family's regular (or bold) face, by fontconfig; false when none.
bool FindFaceFile(const std::string& family, bool bold, std::string& file, int& index, bool& isBold)
{
    if (!FontconfigReady()) {
        return false;
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    bool found = false;
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
        file = reinterpret_cast<const char*>(path);
        index = 0;
        // Fonts without an index leave `index` at 0, the first face in the file.
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        int weight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        isBold = weight >= FC_WEIGHT_BOLD;
        found = true;
    }
    if (match) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

// Sets the face to `fontHeight` pixels of cell height (ascent plus descent), which is what the
// height of a Windows font asks for; false when FreeType refuses.
bool SizeFace(FreeTypeFace& face, int fontHeight)
{
    FT_Size_RequestRec request {};
    request.type = FT_SIZE_REQUEST_TYPE_CELL;
    // The height goes to FreeType in 26.6 fixed point, and zero or negative heights are raised to
    // 1 pixel. Example: fontHeight 80 requests 5120.
    request.height = static_cast<FT_Long>(std::max(fontHeight, 1)) << 6;
    // Only scalable faces are accepted, since the height must be met exactly rather than by a
    // fixed bitmap strike.
    if (!FT_IS_SCALABLE(face.handle) || FT_Request_Size(face.handle, &request) != 0) {
        return false;
    }
    // The ascender is in 26.6 units; adding 32 before the shift rounds to the nearest pixel, so
    // 1230 (19.2 px) becomes 19.
    face.baseline = static_cast<int>((face.handle->size->metrics.ascender + 32) >> 6);
    return true;
}

// Opens the face for the key: FreeType renders it monochrome at `fontHeight` pixels of cell
// height (ascent plus descent), which is what the height of a Windows font asks for.
std::unique_ptr<FreeTypeFace> OpenFace(FontState& state, const FaceEntry& entry, int fontHeight, bool bold)
{
    // The library is created on the first open. If FT_Init_FreeType fails, the object stays with a
    // null handle and every later open returns null without trying again.
    if (!state.library) {
        state.library = std::make_unique<FreeTypeLibrary>();
        if (FT_Init_FreeType(&state.library->handle) != 0) {
            state.library->handle = nullptr;
        }
    }
    if (!state.library->handle) {
        return nullptr;
    }
    std::string file = entry.file;
    int index = entry.faceIndex;
    bool faceIsBold = false;
    // fontconfig is asked when the entry has no file, or when bold is wanted and a bold style file
    // may exist. A bold result replaces a known file only when it is really bold; otherwise the
    // entry's own file is used and bold is made by emboldening the outline.
    if (file.empty() || bold) {
        std::string found;
        int foundIndex = 0;
        if (FindFaceFile(platform::Cp932ToUtf8(entry.name), bold, found, foundIndex, faceIsBold)
            && (file.empty() || faceIsBold)) {
            file = found;
            index = foundIndex;
        } else {
            // A failed or rejected lookup must not leave `faceIsBold` set, or emboldening would be
            // skipped for the regular file.
            faceIsBold = false;
        }
    }
    if (file.empty()) {
        return nullptr;
    }
    auto face = std::make_unique<FreeTypeFace>();
    if (FT_New_Face(state.library->handle, file.c_str(), index, &face->handle) != 0) {
        // The handle is cleared so the FreeTypeFace destructor does not pass a failed handle to
        // FT_Done_Face; the early returns free the object through unique_ptr.
        face->handle = nullptr;
        return nullptr;
    }
    if (!SizeFace(*face, fontHeight)) {
        return nullptr;
    }
    face->emboldenOutline = bold && !faceIsBold;
    return face;
}

// Makes the current slot's rasteriser fit the key; false after a report.
GlyphRasterizer* PrepareRasterizer(
    FontState& state, base::ReportState& report, int size, int height, int bold, int smoothing)
{
    // The rasteriser and the slot are both taken from the current slot, so SelectSlot must happen
    // before measuring or drawing.
    const int slotNumber = state.currentSlot;
    GlyphRasterizer& rasterizer = state.rasterizers[static_cast<size_t>(slotNumber)];
    const FontSlot& slot = state.slots[static_cast<size_t>(slotNumber)];
    RasterKey key;
    key.size = size;
    key.height = height;
    key.bold = bold;
    // The smooth mode renders at four times the size, so DrawBox can average 4×4 source pixels per
    // output pixel. Example: size 20 renders at a cell height of 80.
    key.fontHeight = smoothing == 1 ? 4 * size : size;
    key.faceIndex = slot.faceIndex;
    // An unchanged key returns the earlier outcome, failure included, so a failing key reports
    // once and later calls get null silently until the key changes.
    if (key == rasterizer.key) {
        return rasterizer.usable ? &rasterizer : nullptr;
    }
    // Another size of the same face keeps the opened face.
    const bool sameFace = rasterizer.usable && rasterizer.face && rasterizer.key.faceIndex == key.faceIndex
        && rasterizer.key.bold == key.bold;
    rasterizer.key = key;
    rasterizer.usable = false;
    // Cached glyph bitmaps depend on the size, so they are dropped whatever changed.
    rasterizer.rendered.clear();
    if (!sameFace) {
        rasterizer.face.reset();
    }
    // Four times the size, rounded down to a multiple of 32, plus 64, so the side is always a
    // multiple of 8 and holds a 4× glyph. Example: size 20 gives 80 / 32 × 32 + 64 = 128, that is
    // rows of 16 bytes. A negative size gives 64.
    rasterizer.side = (4 * std::max(size, 0) / 32 * 32) + 64;
    // Every bit set means an all-white bitmap.
    rasterizer.bits.assign(
        static_cast<size_t>(rasterizer.side) * static_cast<size_t>(rasterizer.side / 8), 0xFF);
    // The new key is already stored with `usable` false, so this failure is cached by the equality
    // test above.
    if (slot.faceIndex < 0 || slot.faceIndex >= static_cast<int>(state.faces.size())) {
        base::ReportError(report, base::kFontCreationFailed, 1);
        return nullptr;
    }
    // A face that cannot be resized is dropped, which leads to the report below.
    if (sameFace && !SizeFace(*rasterizer.face, key.fontHeight)) {
        rasterizer.face.reset();
    } else if (!sameFace) {
        rasterizer.face
            = OpenFace(state, state.faces[static_cast<size_t>(slot.faceIndex)], key.fontHeight, bold != 0);
    }
    if (!rasterizer.face) {
        base::ReportError(report, base::kFontCreationFailed, 1);
        return nullptr;
    }
    rasterizer.usable = true;
    return &rasterizer;
}

// The Unicode code point of a cp932 character; 0 when it has none.
uint32_t CodePoint(std::string_view character)
{
    const std::string utf8 = platform::Cp932ToUtf8(character);
    if (utf8.empty()) {
        return 0;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    if (p[0] < 0x80) {
        return p[0];
    }
    if ((p[0] & 0xE0) == 0xC0 && utf8.size() >= 2) {
        return (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    }
    if ((p[0] & 0xF0) == 0xE0 && utf8.size() >= 3) {
        return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    }
    if ((p[0] & 0xF8) == 0xF0 && utf8.size() >= 4) {
        return (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    }
    return 0;
}

// When the cache holds this many glyphs it is emptied as a whole rather than trimmed.
constexpr size_t kRenderedGlyphLimit = 4096;

// The character rendered by FreeType for the rasteriser's key, from the cache when it was
// rendered before.
const RenderedGlyph& Rendered(GlyphRasterizer& rasterizer, uint32_t code)
{
    if (const auto found = rasterizer.rendered.find(code); found != rasterizer.rendered.end()) {
        return found->second;
    }
    // Emptying happens before the insertion below, so the returned reference, which
    // RenderIntoBitmap uses at once, is not invalidated by it.
    if (rasterizer.rendered.size() >= kRenderedGlyphLimit) {
        rasterizer.rendered.clear();
    }
    // operator[] inserts an empty glyph first, so a character that fails to load or render is
    // cached as blank and not retried under this key.
    RenderedGlyph& glyph = rasterizer.rendered[code];
    FT_Face face = rasterizer.face->handle;
    const FT_UInt index = code ? FT_Get_Char_Index(face, code) : 0;
    // Code 0 (no Unicode equivalent) and code points up to 32 that have no glyph stay blank; other
    // characters without a glyph load glyph index 0, the face's missing-glyph shape.
    if ((index == 0 && code <= 32)
        || FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) {
        return glyph; // control characters and blanks leave no ink
    }
    FT_GlyphSlot slot = face->glyph;
    if (rasterizer.face->emboldenOutline && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Synthetic bold thickens the outline by about a forty-eighth of the height.
        FT_Outline_Embolden(&slot->outline, std::max<FT_Pos>(face->size->metrics.y_ppem * 64 / 48, 32));
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) {
        return glyph;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.left = slot->bitmap_left;
    // FreeType measures bitmap_top upward from the baseline; subtracting it from the baseline
    // gives rows down from the top of the cell.
    glyph.top = rasterizer.face->baseline - slot->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.rows = static_cast<int>(bitmap.rows);
    // Rows are repacked to the (width + 7) / 8 bytes they need, dropping any padding in FreeType's
    // pitch.
    glyph.pitch = (glyph.width + 7) / 8;
    glyph.bits.resize(static_cast<size_t>(glyph.pitch) * static_cast<size_t>(glyph.rows));
    for (int row = 0; row < glyph.rows; ++row) {
        std::memcpy(glyph.bits.data() + static_cast<size_t>(row) * static_cast<size_t>(glyph.pitch),
            bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch, static_cast<size_t>(glyph.pitch));
    }
    return glyph;
}

// Draws the character in black on the white bitmap with its origin cell at (0, 0).
void RenderIntoBitmap(GlyphRasterizer& rasterizer, std::string_view character)
{
    // The slot's bitmap is shared by every character, so it is cleared to white before each one.
    std::fill(rasterizer.bits.begin(), rasterizer.bits.end(), uint8_t { 0xFF });
    const RenderedGlyph& glyph = Rendered(rasterizer, CodePoint(character));
    const int side = rasterizer.side;
    const int rowBytes = side / 8;
    const int left = glyph.left;
    for (int row = 0; row < glyph.rows; ++row) {
        const int y = glyph.top + row;
        // Rows above or below the bitmap are clipped.
        if (y < 0 || y >= side) {
            continue;
        }
        const uint8_t* source
            = glyph.bits.data() + static_cast<size_t>(row) * static_cast<size_t>(glyph.pitch);
        uint8_t* destination
            = rasterizer.bits.data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
        // With a non-negative left edge each source byte is spread over two destination bytes.
        // Example: left 10 gives shift 2 and first byte 1, so source 0xFF clears the low six bits
        // of byte 1 and the top two bits of byte 2; ink is a 1 in the source and a 0 here, hence
        // the AND with the complement.
        if (left >= 0) {
            const int shift = left & 7;
            const int first = left >> 3;
            for (int j = 0; j < glyph.pitch; ++j) {
                const uint8_t ink = source[j];
                if (ink == 0) {
                    continue;
                }
                const int at = first + j;
                // Bytes beyond the end of the row are clipped.
                if (at < rowBytes) {
                    destination[at] &= static_cast<uint8_t>(~(ink >> shift));
                }
                if (shift != 0 && at + 1 < rowBytes) {
                    destination[at + 1] &= static_cast<uint8_t>(~(ink << (8 - shift)));
                }
            }
        } else {
            // A glyph that starts left of the cell is copied pixel by pixel, so the columns with
            // negative x can be skipped.
            for (int column = 0; column < glyph.width; ++column) {
                const int x = left + column;
                if (x < 0 || x >= side || (source[column >> 3] & (0x80 >> (column & 7))) == 0) {
                    continue;
                }
                destination[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
            }
        }
    }
}

// Gives the advance and ink height. Fixed pitch uses the size (half of it for a single-byte
// character); pitch classes other than fixed and variable get at most 4 × 4; variable pitch is
// measured from the ink in the slot's bitmap.
GlyphMetrics InkMetrics(
    const GlyphRasterizer& rasterizer, int size, int height, uint8_t pitchClass, bool twoBytes)
{
    if (pitchClass == kFixedPitch) {
        return { twoBytes ? size : size / 2, height };
    }
    if (pitchClass != kVariablePitch) {
        return { std::min(size, 4), std::min(height, 4) };
    }
    const int side = rasterizer.side;
    const int rowBytes = side / 8;
    int rightmost = 0;
    int firstRow = -1;
    for (int y = 0; y < side; ++y) {
        const uint8_t* row = rasterizer.bits.data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
        // Each row is scanned from its last byte leftward; the first byte that is not all white
        // holds that row's rightmost ink.
        for (int j = rowBytes - 1; j >= 0; --j) {
            if (row[j] == 0xFF) {
                continue;
            }
            if (firstRow < 0) {
                firstRow = y;
            }
            if (j * 8 + 7 > rightmost) {
                int bit = 7;
                // Bit 7 is the byte's rightmost pixel; the walk moves left until it meets a zero
                // (ink) bit, and it always meets one because the byte is not 0xFF.
                while ((row[j] >> (7 - bit) & 1) != 0) {
                    --bit;
                }
                rightmost = std::max(rightmost, j * 8 + bit);
            }
            break;
        }
    }
    const int extent = firstRow < 0 ? 0 : side - firstRow;
    // Extent runs from the first inked row to the bottom of the bitmap. Both pixel measures are
    // divided by four, increased by 4 and capped. Example: rightmost 60 with size 20 gives min(20,
    // 19) = 19, and firstRow 10 in a 128 bitmap gives 118 / 4 + 4 = 33, capped to a height of 20.
    return { std::min(size, rightmost / 4 + 4), std::min(height, extent / 4 + 4) };
}

uint8_t PitchOfCurrentFace(const FontState& state)
{
    // An out-of-range face index gives kOtherPitch, which InkMetrics turns into its 4 × 4
    // fallback.
    const int face = state.slots[static_cast<size_t>(state.currentSlot)].faceIndex;
    return face >= 0 && face < static_cast<int>(state.faces.size())
        ? state.faces[static_cast<size_t>(face)].pitchClass
        : kOtherPitch;
}

// One row's colour on the top-to-bottom gradient, each channel 0-255.
struct RowColour {
    int red = 0;
    int green = 0;
    int blue = 0;
};

// One draw of the glyph box at (x, y).
void DrawBox(const FontState& state, const GlyphRasterizer& rasterizer, const GlyphStyle& style,
    const std::vector<RowColour>& colours, int x, int y, PixelTarget target)
{
    const int size = style.size;
    const int height = style.height;
    // A box that is not wholly inside the target is skipped as a whole, with no partial clipping.
    if (x < 0 || y < 0 || x + size - 1 >= target.width || y + height - 1 >= target.height) {
        return;
    }
    const int side = rasterizer.side;
    const int rowBytes = side / 8;
    // A height far below the size would make this divisor 0; one source row per box row
    // stands in for it.
    const int divisor = std::max(100 * height / size, 1);
    const bool smooth = style.smoothing == 1;
    for (int r = 0; r < height; ++r) {
        const RowColour& colour = colours[static_cast<size_t>(r)];
        uint8_t* out
            = target.pixels + static_cast<ptrdiff_t>(y + r) * target.stride + static_cast<ptrdiff_t>(x) * 4;
        if (smooth) {
            // Four consecutive source rows feed each box row; with height equal to size, box row r
            // reads rows 4r to 4r + 3.
            const int s = 400 * r / divisor;
            const uint8_t* rows[4] = {};
            // Rows past the bottom of the bitmap are null and add no ink.
            for (int k = 0; k < 4; ++k) {
                rows[k] = s + k < side
                    ? rasterizer.bits.data() + static_cast<size_t>(s + k) * static_cast<size_t>(rowBytes)
                    : nullptr;
            }
            for (int i = 0; i < size; ++i, out += 4) {
                int count = 0;
                if (s < side) {
                    // A bitmap byte holds eight source pixels, that is two box pixels of four:
                    // even columns use the byte's high-nibble count and odd columns the low one,
                    // so `count` runs from 0 to 16.
                    const int byte = i / 2;
                    for (const uint8_t* row : rows) {
                        if (row == nullptr) {
                            continue;
                        }
                        const uint16_t counts = state.inkCount[row[byte]];
                        count += (i & 1) == 0 ? counts >> 8 : counts & 0xFF;
                    }
                }
                const int alpha = state.alphaOfCount[static_cast<size_t>(count)];
                // Blend mode 1 composites over the existing pixel with g = alpha + 1 (1-256).
                // Example: alpha 255 gives newAlpha 255 and full colour; alpha 0 over an opaque
                // pixel gives newAlpha 255 and a weight of 1/256, leaving the pixel nearly
                // unchanged.
                if (style.blend == 1) {
                    const int g = alpha + 1;
                    const int ad = out[3];
                    const int newAlpha = g + ad - (g * ad / 256) - 1;
                    out[0] = static_cast<uint8_t>(out[0] + (colour.blue - out[0]) * g / (newAlpha + 1));
                    out[1] = static_cast<uint8_t>(out[1] + (colour.green - out[1]) * g / (newAlpha + 1));
                    out[2] = static_cast<uint8_t>(out[2] + (colour.red - out[2]) * g / (newAlpha + 1));
                    out[3] = static_cast<uint8_t>(newAlpha);
                } else {
                    out[0] = static_cast<uint8_t>(colour.blue);
                    out[1] = static_cast<uint8_t>(colour.green);
                    out[2] = static_cast<uint8_t>(colour.red);
                    out[3] = static_cast<uint8_t>(alpha);
                }
            }
        } else {
            const int s = 100 * r / divisor;
            const uint8_t* row = s < side
                ? rasterizer.bits.data() + static_cast<size_t>(s) * static_cast<size_t>(rowBytes)
                : nullptr;
            for (int i = 0; i < size; ++i, out += 4) {
                // Ink is a zero bit; columns past the bitmap's side count as blank.
                const bool ink = row != nullptr && i < side && (row[i >> 3] & (0x80 >> (i & 7))) == 0;
                if (ink) {
                    out[0] = static_cast<uint8_t>(colour.blue);
                    out[1] = static_cast<uint8_t>(colour.green);
                    out[2] = static_cast<uint8_t>(colour.red);
                    out[3] = 255;
                } else if (style.blend != 1) {
                    out[0] = 0;
                    out[1] = 0;
                    out[2] = 0;
                    out[3] = 255;
                }
            }
        }
    }
}

} // namespace

// Replacing the list resets every slot to the default face, because the old indices may no longer
// refer to the same faces.
void UseFaceList(FontState& state, std::vector<FaceEntry> faces)
{
    state.faces = std::move(faces);
    ResetSlots(state);
}

void EnumerateFonts(FontState& state)
{
    std::vector<FaceEntry> faces;
    if (FontconfigReady()) {
        FcPattern* pattern = FcPatternCreate();
        // The empty pattern lists every installed font, each with only these four properties.
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_LANG, FC_SCALABLE, nullptr);
        FcFontSet* set = FcFontList(nullptr, pattern, objects);
        FcLangSet* japanese = FcLangSetCreate();
        FcLangSetAdd(japanese, reinterpret_cast<const FcChar8*>("ja"));
        for (int i = 0; set && i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            FcChar8* family = nullptr;
            // A font that does not state whether it is scalable is treated as scalable.
            FcBool scalable = FcTrue;
            FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
            if (!scalable || FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch) {
                continue;
            }
            FaceEntry entry;
            entry.name = FaceNameOf(reinterpret_cast<const char*>(family));
            // Families whose name becomes empty in cp932 are left out, so every entry has a name.
            if (entry.name.empty()) {
                continue;
            }
            int spacing = FC_PROPORTIONAL;
            FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
            // A font without a spacing value counts as proportional, which is variable pitch.
            entry.pitchClass = spacing == FC_PROPORTIONAL                            ? kVariablePitch
                : spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL ? kFixedPitch
                                                                                     : kOtherPitch;
            FcLangSet* languages = nullptr;
            entry.scriptFlag = FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch
                    && FcLangSetContains(languages, japanese)
                ? 0
                : 1;
            // The entry's file stays empty, so OpenFace later looks the face up by family name.
            faces.push_back(std::move(entry));
        }
        FcLangSetDestroy(japanese);
        if (set) {
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
    }
    // fontconfig lists a family once per style file in no fixed order: a stable order by name
    // keeps face numbers the same from run to run. A family keeps its most capable entry (a
    // Japanese one, and fixed pitch when any of its styles is).
    std::stable_sort(faces.begin(), faces.end(), [](const FaceEntry& a, const FaceEntry& b) {
        if (a.name != b.name) {
            return a.name < b.name;
        }
        if (a.scriptFlag != b.scriptFlag) {
            return a.scriptFlag < b.scriptFlag;
        }
        return a.pitchClass < b.pitchClass;
    });
    // std::unique keeps the first entry of each run of equal names, which the sort made the
    // preferred one. Names cut to 31 bytes that become equal merge into one entry.
    faces.erase(std::unique(faces.begin(), faces.end(),
                    [](const FaceEntry& a, const FaceEntry& b) { return a.name == b.name; }),
        faces.end());
    UseFaceList(state, std::move(faces));
}

void SelectSlot(FontState& state, int slot)
{
    // Slot numbers outside 0-7 are ignored, keeping currentSlot a valid index for CurrentSlot and
    // the rasterisers.
    if (slot >= 0 && slot < kFontSlotCount) {
        state.currentSlot = slot;
    }
}

FontSlot& CurrentSlot(FontState& state)
{
    // No bounds check: only SelectSlot and ResetSlots set currentSlot, and both keep it in range.
    return state.slots[static_cast<size_t>(state.currentSlot)];
}

void SetFaceIndex(FontState& state, int index)
{
    if (index >= 0 && index < static_cast<int>(state.faces.size())) {
        CurrentSlot(state).faceIndex = index;
    }
}

int FindFaceByName(const FontState& state, std::string_view name)
{
    // An exact match on the stored cp932 name comes first and wins over any alias.
    for (size_t i = 0; i < state.faces.size(); ++i) {
        if (state.faces[i].name == name) {
            return static_cast<int>(i);
        }
    }
    const std::string utf8 = platform::Cp932ToUtf8(name);
    if (!IsAliasedName(utf8)) {
        return -1;
    }
    // The matched family goes through the same conversion and cut as the list entries, so the
    // comparison below compares like with like.
    const std::string matched = FaceNameOf(MatchedFamily(utf8));
    for (size_t i = 0; i < state.faces.size(); ++i) {
        // Only an entry that covers Japanese is accepted for an alias, and an empty match never
        // selects anything.
        if (!matched.empty() && state.faces[i].name == matched && state.faces[i].scriptFlag == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void SetFaceByName(FontState& state, std::string_view name)
{
    const int index = FindFaceByName(state, name);
    if (index >= 0) {
        CurrentSlot(state).faceIndex = index;
    }
}

int CharacterBytes(std::string_view text)
{
    if (text.empty()) {
        return 0;
    }
    // A lead byte with no trail byte after it counts as a one-byte character.
    return platform::IsLeadByte(static_cast<uint8_t>(text[0])) && text.size() >= 2 ? 2 : 1;
}

GlyphMetrics MeasureGlyph(FontState& state, base::ReportState& report, std::string_view character, int size,
    int height, int bold, int smoothing)
{
    // A null result means the face could not be prepared; a report is made only the first time a
    // key fails.
    GlyphRasterizer* rasterizer = PrepareRasterizer(state, report, size, height, bold, smoothing);
    if (rasterizer == nullptr) {
        return {};
    }
    // Only the first character is rendered, even when `character` holds more.
    const std::string_view glyph = character.substr(0, static_cast<size_t>(CharacterBytes(character)));
    RenderIntoBitmap(*rasterizer, glyph);
    // The byte count decides the fixed-pitch advance: a full size for two bytes, half for one.
    return InkMetrics(*rasterizer, size, height, PitchOfCurrentFace(state), glyph.size() == 2);
}

int DrawGlyph(FontState& state, base::ReportState& report, std::string_view character,
    const GlyphStyle& style, int x, int y, PixelTarget target)
{
    // Measuring also renders the character into the slot's bitmap, which DrawBox reads, so this
    // call must come first.
    const GlyphMetrics metrics
        = MeasureGlyph(state, report, character, style.size, style.height, style.bold, style.smoothing);
    const GlyphRasterizer& rasterizer = state.rasterizers[static_cast<size_t>(state.currentSlot)];
    // The advance is returned even when nothing is drawn: for an unusable face, a null target or
    // an empty box.
    if (!rasterizer.usable || target.pixels == nullptr || style.size <= 0 || style.height <= 0) {
        return metrics.advance;
    }
    const int32_t top = style.colour;
    // A second colour of -1 gives a flat colour with no gradient.
    const int32_t bottom = style.secondColour == -1 ? style.colour : style.secondColour;
    std::vector<RowColour> colours(static_cast<size_t>(style.height));
    for (int r = 0; r < style.height; ++r) {
        RowColour& c = colours[static_cast<size_t>(r)];
        const auto channel = [&](int shift) {
            const int a = top >> shift & 0xFF;
            const int b = bottom >> shift & 0xFF;
            // Interpolates each channel linearly from the top row to the bottom row. Example: 0 to
            // 255 over height 5 gives 255 × 2 / 4 = 127 at row 2; a one-row box takes the top
            // colour.
            return style.height == 1 ? a : a + (b - a) * r / (style.height - 1);
        };
        c.red = channel(16);
        c.green = channel(8);
        c.blue = channel(0);
    }
    const int t = style.thickening;
    // Thickening draws nine copies at offsets of -t, 0 and +t in x and y, the centre copy fifth;
    // each copy is dropped on its own when its box leaves the target.
    if (t != 0) {
        const int offsets[9][2] = { { t, -t }, { t, 0 }, { t, t }, { 0, -t }, { 0, 0 }, { 0, t }, { -t, -t },
            { -t, 0 }, { -t, t } };
        for (const auto& offset : offsets) {
            DrawBox(state, rasterizer, style, colours, x + offset[0], y + offset[1], target);
        }
    } else {
        DrawBox(state, rasterizer, style, colours, x, y, target);
    }
    return metrics.advance;
}

} // namespace kesto::text
