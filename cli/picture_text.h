// Text in the command's pictures (the demo's before/after picture, the comparison sheet):
// a 5x7 pixel font of the printable ASCII characters, drawn into an 8-bit RGB image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel6cli {

constexpr int kGlyphWidth = 5, kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;  // a glyph and the column between it and the next

// The seven rows of the glyph of `c` ('#' ink, '.' none), for printable ASCII (32 to 126);
// null for any other byte.
const char* const* GlyphRows(char c);

// The width of `text` drawn at `scale`, from the first glyph's left edge to the last one's
// right edge.
int TextWidth(const std::string& text, int scale);

// Draws `text` with its top left corner at (x0, y0) of an RGB image `width` pixels wide
// (rgb holds whole rows, top to bottom), each font pixel a square of `scale`. A space leaves
// a gap; a byte outside printable ASCII is drawn as '?'. What falls outside the image is
// not drawn.
void DrawPictureText(std::vector<uint8_t>& rgb, int width, int x0, int y0, int scale, const std::string& text,
              const uint8_t colour[3]);

}  // namespace ondrel6cli
