// The text group of LayerEdit: the font slot that TextStyle selects and the text that DrawText
// draws into a layer.
#pragma once

#include "engine/engine.hpp"
#include "graphics/layer.hpp"

namespace kesto::commands {

// Makes font slot `slot` the current one (TextStyle; slot 0 when LayerEdit names no operation).
void SelectFontSlot(engine::Engine& engine, int slot);

// Draws `length` bytes of cp932 `text` into `target` from (x, y) with the current font slot,
// one character at a time; `thickening` is LayerEdit's parameter P. Returns 0.
int DrawTextIntoLayer(engine::Engine& engine, graphics::LayerRecord& target, const char* text, int length, int x, int y,
                      int thickening);

} // namespace kesto::commands
