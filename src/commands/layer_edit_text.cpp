#include "commands/layer_edit_text.hpp"

namespace kesto::commands {

// Stand-in until the font service draws text: no slot to select, nothing drawn.
void SelectFontSlot(engine::Engine&, int) { }

int DrawTextIntoLayer(engine::Engine&, graphics::LayerRecord&, const char*, int, int, int, int)
{
    return 0;
}

} // namespace kesto::commands
