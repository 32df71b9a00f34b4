/*
 * Reads the frame buffer back through glReadPixels and turns it top row first, for use in memory
 * or for saving as an image file.
 */
#include "render/Screenshot.h"

#include "base/Bytes.h"
#include "image/Image.h"

#include <GL/gl.h>

#include <cerrno>
#include <cstring>
#include <vector>

bool readFrameBuffer(int32_t width, int32_t height, std::vector<uint8_t>& topDown) {
    if (width <= 0 || height <= 0) return false;
    // Widened before multiplying, so a large picture does not overflow 32 bits.
    const size_t row = size_t(width) * 3;
    std::vector<uint8_t> bottomUp;
    if (!resizeScratch(bottomUp, row * size_t(height)) || !resizeScratch(topDown, row * size_t(height))) return false;
    // The default alignment of 4 would pad rows: at width 5 a row of 15 bytes would take 16 and
    // overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    // OpenGL's first row is the bottom one, so row 0 comes from row height - 1.
    for (int32_t y = 0; y < height; y++)
        memcpy(topDown.data() + size_t(y) * row, bottomUp.data() + size_t(height - 1 - y) * row, row);
    return true;
}

bool saveFrameBuffer(const char* fileName, int32_t width, int32_t height, Failure& failure) {
    std::vector<uint8_t> topDown;
    if (!readFrameBuffer(width, height, topDown))
        return refuseSave(failure, fileName, "the picture could not be read from the driver", EIO);
    Image image;
    image.setData(topDown.data(), width, height, FORMAT_RGB8, false, false);  // the vector keeps the pixels
    return image.saveImage(fileName, true, 75, failure);
}
