/*
 * Draws a string as textured quads in immediate mode, replacing the modelview and projection
 * matrices and leaving projection as the current matrix mode.
 */
#include "render/Text.h"

#include <GL/gl.h>

void drawTextQuads(const char* text, float x, float y, float charWidth, float charHeight) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 1, 0, -1, 100);
    float lineStart = x;
    glBegin(GL_QUADS);
    // Unsigned, so that codes from 128 up give rows 8 to 15.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; c++) {
        if (*c == '\n') {
            x = lineStart;
            y += charHeight;
            continue;
        }
        // A cell is 1/16 wide: 'A' (0x41) is column 1, row 4, so s = 0.0625 and t = 0.25.
        float s = float(*c & 15) * 0.0625f, t = float(*c >> 4) * 0.0625f;
        glTexCoord2f(s, t);
        glVertex2f(x, y);
        glTexCoord2f(s + 0.0625f, t);
        glVertex2f(x + charWidth, y);
        glTexCoord2f(s + 0.0625f, t + 0.0625f);
        glVertex2f(x + charWidth, y + charHeight);
        glTexCoord2f(s, t + 0.0625f);
        glVertex2f(x, y + charHeight);
        x += charWidth;
    }
    glEnd();
}
