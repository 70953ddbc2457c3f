// The labels of the engine-drawn menus, drawn with the text service's glyphs.
#pragma once

#include <string_view>
#include <vector>

#include "base/error_report.hpp"
#include "text/fonts.hpp"
#include "windows/menu_view.hpp"

namespace kesto::commands {

// Draws menu labels in the default face, smoothed, 14 pixels high. It keeps a font state of its
// own, so that drawing a menu never changes the text styles or the current style scripts set.
class GlyphMenuLabels final : public windows::MenuLabels {
public:
    explicit GlyphMenuLabels(const std::vector<text::FaceEntry>& faces);
    int Measure(std::string_view label) override;
    void Draw(std::string_view label, int x, int y, uint32_t colour, uint32_t* pixels, int width, int height,
        int stride) override;

private:
    text::FontState fonts_;
    base::ReportState report_;
};

} // namespace kesto::commands
