// The overlay's text: each character a quad of the 16 x 16-cell font texture that is bound,
// `charWidth` x `charHeight` in the unit square with y down, the code's low nibble the column
// and its high nibble the row. Each glyph fills its whole cell; "\n" starts a new line at `x`.
#pragma once

void drawTextQuads(const char* text, float x, float y, float charWidth, float charHeight);
