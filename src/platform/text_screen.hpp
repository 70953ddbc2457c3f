// A screen of ASCII text drawn with a built-in 5 x 7 bitmap font, for the small tool windows
// that have no use for the engine's font machinery (the settings window of ktcfg). Drawing
// is plain pixel work, so it is the same with or without a display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kesto::platform {

struct TextScreenLine {
    std::string text; // ASCII; other bytes show as '?'
    bool highlighted = false; // drawn inverted across the whole width
};

// The picture of a text screen: 32-bit pixels, bytes B, G, R, A as every picture here.
struct TextPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// One character cell in picture pixels at scale 1: the 5 x 7 glyph with room around it.
constexpr int kTextCellWidth = 6;
constexpr int kTextCellHeight = 10;

// Draws `columns` x `rows` cells, each `scale` pixels per font pixel; lines and text beyond
// them are cut.
TextPicture RenderTextScreen(const std::vector<TextScreenLine>& lines, int columns, int rows, int scale);

// The rows of the glyph for `c`, 7 rows of 5 bits (bit 4 the leftmost column).
const uint8_t* GlyphRows(char c);

} // namespace kesto::platform
