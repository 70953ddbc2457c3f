// Glyph drawing: smoothed size-24 two-byte characters drawn into a layer per second, next to
// FreeType alone rendering the same characters in monochrome at four times the size (the
// rasterising that drawing cannot avoid), timed in the same run; the ratio is the cost of
// everything the engine adds (the bitmap, the ink scan, the four-by-four conversion), and below
// 1 where a character comes back and its rendering is reused.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/error_report.hpp"
#include "platform/cp932.hpp"
#include "text/fonts.hpp"

namespace {

using namespace kesto;

constexpr const char* kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr const char* kSample = "吾輩は猫である名前はまだ無いどこで生れたかとんと見当がつかぬ何でも薄暗いじめ"
                                "じめした所で泣いていた事だけは記憶している";

std::vector<std::string> Characters()
{
    std::vector<std::string> characters;
    const std::string text = platform::Utf8ToCp932(kSample);
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        characters.push_back(text.substr(i, 2));
    }
    return characters;
}

std::vector<uint32_t> CodePoints()
{
    std::vector<uint32_t> codes;
    const std::string utf8 = kSample;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t code = length == 1 ? c : c & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            code = code << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        }
        codes.push_back(code);
        i += length;
    }
    return codes;
}

// `cached`: characters come back to a rasteriser that rendered them before (a page of text
// reuses its characters); otherwise every draw renders its character anew.
void DrawSmoothGlyph(benchmark::State& state, bool cached)
{
    text::FontState fonts;
    text::UseFaceList(fonts, { { "IPAGothic", 0, text::kFixedPitch, kGothic, 0 } });
    base::ReportState report;
    std::vector<uint8_t> layer(640 * 480 * 4);
    const text::PixelTarget target { layer.data(), 640, 480, 640 * 4 };
    text::GlyphStyle style;
    style.size = 24;
    style.height = 24;
    style.smoothing = 1;
    style.blend = 1;
    style.secondColour = 0x8080FF;
    const std::vector<std::string> characters = Characters();
    const std::vector<uint32_t> codes = CodePoints();

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    FT_New_Face(library, kGothic, 0, &face);
    FT_Size_RequestRec request {};
    request.type = FT_SIZE_REQUEST_TYPE_CELL;
    request.height = 96 << 6;
    FT_Request_Size(face, &request);

    size_t next = 0;
    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        const size_t i = next++ % characters.size();
        if (!cached) {
            fonts.rasterizers[0].rendered.clear();
        }
        const auto drawGlyph = [&] {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(text::DrawGlyph(fonts, report, characters[i], style,
                static_cast<int>(i % 24) * 24, static_cast<int>(i / 24 % 18) * 24, target));
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        const auto freeTypeAlone = [&] {
            const auto start = std::chrono::steady_clock::now();
            FT_Load_Glyph(face, FT_Get_Char_Index(face, codes[i]), FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        // Whichever goes second finds the glyph's outline in the processor's caches: they take
        // turns going first.
        double drawn = 0;
        if (next % 2 == 0) {
            drawn = drawGlyph();
            reference += freeTypeAlone();
        } else {
            reference += freeTypeAlone();
            drawn = drawGlyph();
        }
        ours += drawn;
        state.SetIterationTime(drawn);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["glyphs_per_s"] = ours > 0 ? static_cast<double>(state.iterations()) / ours : 0;
    state.counters["freetype_glyphs_per_s"]
        = reference > 0 ? static_cast<double>(state.iterations()) / reference : 0;
    state.counters["ratio_to_freetype"] = reference > 0 ? ours / reference : 0;
}
void BM_DrawSmoothGlyph(benchmark::State& state)
{
    DrawSmoothGlyph(state, true);
}
void BM_DrawSmoothGlyphUncached(benchmark::State& state)
{
    DrawSmoothGlyph(state, false);
}
BENCHMARK(BM_DrawSmoothGlyph)->UseManualTime();
BENCHMARK(BM_DrawSmoothGlyphUncached)->UseManualTime();

} // namespace
