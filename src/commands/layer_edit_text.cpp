/*
 * Draws text into a layer's pixels with the engine's current font slot, then marks every node that
 * shows that layer so its area is redrawn. DrawTextIntoLayer copies the current slot's settings
 * into a GlyphStyle and walks the bytes one character at a time, moving x along by whatever
 * DrawGlyph returns for each character. SelectFontSlot changes which slot the next draws use.
 */
#include "commands/layer_edit_text.hpp"

#include <string_view>

#include "text/fonts.hpp"

namespace kesto::commands {
namespace {

// Marks the area of every node that shows `record` (a record may be shared by several nodes).
void MarkNodesOf(base::ObjectNode* node, const graphics::LayerRecord& record)
{
    // Follows the sibling chain through next and recurses into each sibling's children, so every
    // node under `node` is checked.
    for (base::ObjectNode* child = node; child != nullptr; child = child->next) {
        if (child->payload == &record) {
            graphics::MarkAreaDirty(child);
        }
        MarkNodesOf(child->firstChild, record);
    }
}

} // namespace

void SelectFontSlot(engine::Engine& engine, int slot)
{
    text::SelectSlot(engine.fonts, slot);
}

int DrawTextIntoLayer(engine::Engine& engine, graphics::LayerRecord& target, const char* text, int length,
    int x, int y, int thickening)
{
    if (text == nullptr || length <= 0) {
        return 0;
    }
    const text::FontSlot& slot = text::CurrentSlot(engine.fonts);
    text::GlyphStyle style;
    style.colour = slot.colour;
    style.secondColour = slot.secondColour;
    style.size = slot.size;
    style.height = slot.height;
    style.bold = slot.bold;
    style.smoothing = slot.smoothing;
    style.blend = slot.blend;
    style.thickening = thickening;
    text::PixelTarget pixels;
    // A layer without pixels leaves `pixels` default-constructed; otherwise rows start at row 0
    // and are Width() * 4 bytes apart.
    if (target.image.pixels) {
        pixels = { target.image.RowBytes(0), target.Width(), target.Height(), target.Width() * 4 };
    }
    const std::string_view all(text, static_cast<size_t>(length));
    size_t at = 0;
    while (at < all.size()) {
        // CharacterBytes sizes the character at the current position, so a multi-byte character
        // reaches DrawGlyph whole.
        const std::string_view character
            = all.substr(at, static_cast<size_t>(text::CharacterBytes(all.substr(at))));
        x += text::DrawGlyph(engine.fonts, engine.report, character, style, x, y, pixels);
        at += character.size();
    }
    // Searches from the root because the same record may be shown by several nodes.
    MarkNodesOf(engine.layers.Root(), target);
    return 0;
}

} // namespace kesto::commands
