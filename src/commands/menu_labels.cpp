/*
 * Implements GlyphMenuLabels by measuring and drawing a label one character at a time through its
 * own font state, always in a fixed 14-pixel smoothed style.
 */
#include "commands/menu_labels.hpp"

namespace kesto::commands {
namespace {

constexpr int kLabelSize = 14;

text::GlyphStyle LabelStyle(uint32_t colour)
{
    text::GlyphStyle style;
    // Only the low 24 bits of the colour are kept.
    style.colour = static_cast<int32_t>(colour & 0xFFFFFF);
    style.secondColour = -1;
    style.size = kLabelSize;
    style.height = kLabelSize;
    style.smoothing = 1;
    return style;
}

} // namespace

GlyphMenuLabels::GlyphMenuLabels(const std::vector<text::FaceEntry>& faces)
{
    text::UseFaceList(fonts_, faces);
}

int GlyphMenuLabels::Measure(std::string_view label)
{
    int width = 0;
    // CharacterBytes gives the byte length of the character at the front, so multi-byte characters
    // are measured whole; the width is the sum of their advances.
    for (size_t at = 0; at < label.size();) {
        const auto bytes = static_cast<size_t>(text::CharacterBytes(label.substr(at)));
        width += text::MeasureGlyph(fonts_, report_, label.substr(at, bytes), kLabelSize, kLabelSize, 0, 1)
                     .advance;
        at += bytes;
    }
    return width;
}

void GlyphMenuLabels::Draw(std::string_view label, int x, int y, uint32_t colour, uint32_t* pixels, int width,
    int height, int stride)
{
    // stride counts 32-bit pixels while the target wants bytes, hence the factor 4; e.g. a stride
    // of 200 pixels is 800 bytes.
    const text::PixelTarget target { reinterpret_cast<uint8_t*>(pixels), width, height, stride * 4 };
    const text::GlyphStyle style = LabelStyle(colour);
    for (size_t at = 0; at < label.size();) {
        const auto bytes = static_cast<size_t>(text::CharacterBytes(label.substr(at)));
        // Each glyph's return value moves x on for the next character.
        x += text::DrawGlyph(fonts_, report_, label.substr(at, bytes), style, x, y, target);
        at += bytes;
    }
}

} // namespace kesto::commands
