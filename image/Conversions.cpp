// Resampling of level 0, grey-scale conversion and normal maps from height maps.
#include "base/Math.h"
#include "image/Image.h"

#include <cstdlib>
#include <cstring>

// Derives new pixels from an Image's own: another size, one grey channel, or normals from heights.
// resize and toNormalMap fill a fresh block and pass it to adopt only after the last read of the
// old one, while toGrayScale packs the pixels in place. resize reads level 0 and leaves a single
// level; the other two convert the whole chain. An unsuitable format is refused before anything
// changes.
int32_t cubic(int32_t a, int32_t b, int32_t c, int32_t d, int32_t t) {
    // The sums stay inside 32 bits for 8-bit samples; 64-bit arithmetic keeps other inputs defined.
    int64_t v = ((int64_t(t) * ((int64_t(a) - b) * 128 + (int64_t(t) - 128) * (int64_t(b) + d - a - c)) +
                  (int64_t(c) - a) * 16384) *
                 t) +
        int64_t(b) * (1 << 21);
    // v is scaled by 128 cubed, or 2^21. t = 0 gives b and t = 128 would give c; samples 0, 0,
    // 100, 100 at t = 64 give 50.
    return int32_t(v >> 21);
}

bool Image::resize(int32_t newWidth, int32_t newHeight, int32_t filter) {
    if (format != FORMAT_I8 && format != FORMAT_RGB8 && format != FORMAT_RGBA8) return false;
    if (!validSize(newWidth, newHeight) || !pixels) return false;
    int32_t c = getChannels(format);
    int64_t w = width, h = height, W = newWidth, H = newHeight;
    uint8_t* out = static_cast<uint8_t*>(malloc(size_t(W * H * c)));
    if (!out) return false;
    // Coordinates outside the picture take the nearest edge pixel, since the filters below ask for
    // neighbours up to one before and two after a position.
    auto at = [&](int64_t x, int64_t y, int k) -> int32_t {
        if (x > w - 1) x = w - 1;
        if (y > h - 1) y = h - 1;
        if (x < 0) x = 0;
        if (y < 0) y = 0;
        return pixels[(y * w + x) * c + k];
    };
    for (int64_t i = 0; i < H; i++) {
        for (int64_t j = 0; j < W; j++) {
            uint8_t* o = out + (i * W + j) * c;
            for (int k = 0; k < c; k++) {
                int32_t value;
                if (filter == FILTER_NEAREST) {
                    // Maps the first and last pixel onto the first and last of the source,
                    // rounding down between: from 4 to 7 wide, j = 3 reads column 1. A target side
                    // of 1 would divide by zero, so it takes position 0.
                    int64_t sx = W > 1 ? j * (w - 1) / (W - 1) : 0;
                    int64_t sy = H > 1 ? i * (h - 1) / (H - 1) : 0;
                    value = at(sx, sy, k);
                } else if (filter == FILTER_BILINEAR) {
                    // Positions carry 8 fraction bits: from 2 to 3 rows, i = 1 gives 128, halfway
                    // between rows 0 and 1.
                    int64_t py = H > 1 ? i * (h - 1) * 256 / (H - 1) : 0;
                    if (i == H - 1 && py > 0) py--;  // keeps the last row inside the source
                    int64_t px = W > 1 ? j * (w - 1) * 256 / (W - 1) : 0;
                    int64_t y = py >> 8, fy = py & 255, x = px >> 8, fx = px & 255;
                    // The four weights add up to 256 * 256, which the shift by 16 takes out again.
                    value = int32_t((fy * (fx * at(x + 1, y + 1, k) + (256 - fx) * at(x, y + 1, k)) +
                                     (256 - fy) * (fx * at(x + 1, y, k) + (256 - fx) * at(x, y, k))) >>
                                    16);
                } else {
                    // Only 7 fraction bits here, because cubic takes t in 1/128.
                    int64_t py = H > 1 ? i * (h - 1) * 128 / (H - 1) : 0;
                    int64_t px = W > 1 ? j * (w - 1) * 128 / (W - 1) : 0;
                    int64_t y = py >> 7, ty = py & 127, x = px >> 7, tx = px & 127;
                    int32_t rows[4];
                    // Four rows are interpolated across, then their results down. These stay
                    // unclamped until the end.
                    for (int r = 0; r < 4; r++) {
                        int64_t sy = y - 1 + r;
                        rows[r] =
                            cubic(at(x - 1, sy, k), at(x, sy, k), at(x + 1, sy, k), at(x + 2, sy, k), int32_t(tx));
                    }
                    value = cubic(rows[0], rows[1], rows[2], rows[3], int32_t(ty));
                    // The curve can overshoot its samples: 0, 255, 255, 0 at t = 64 gives 318,
                    // which would wrap in a byte.
                    value = value < 0 ? 0 : value > 255 ? 255 : value;
                }
                o[k] = uint8_t(value);
            }
        }
    }
    adopt(out);
    width = newWidth;
    height = newHeight;
    nMipMaps = 1;
    return true;
}

bool Image::toGrayScale(bool redFirst, bool shrink) {
    if ((format != FORMAT_RGB8 && format != FORMAT_RGBA8) || !pixels) return false;
    int32_t bpp = getBytesPerPixel(format);
    int64_t n = getPixelCount(0, nMipMaps > 0 ? nMipMaps : 1);
    if (!ownsPixels && !resizeBlock(n * bpp, n * bpp)) return false;  // never write into a caller's block
    int r = redFirst ? 0 : 2, b = redFirst ? 2 : 0;
    // Must run forwards: byte i is written after pixel i, at i * bpp, has been read, so no pixel
    // still to come is overwritten.
    for (int64_t i = 0; i < n; i++) {
        const uint8_t* p = pixels + i * bpp;
        // The weights add up to 256 and 128 rounds, so white stays 255 and pure red becomes 77.
        pixels[i] = uint8_t((77 * p[r] + 151 * p[1] + 28 * p[b] + 128) >> 8);
    }
    format = FORMAT_I8;
    // Without shrink the block keeps its size, with the grey levels packed at its front.
    if (shrink) resizeBlock(n * bpp, n);
    return true;
}

bool Image::toNormalMap(bool redFirst) {
    if (format != FORMAT_I8 || !pixels) return false;
    int32_t levels = nMipMaps > 0 ? nMipMaps : 1;
    uint8_t* out = static_cast<uint8_t*>(calloc(size_t(mipMappedSize64(0, levels, FORMAT_RGB8)), 1));
    if (!out) return false;
    const uint8_t* src = pixels;
    uint8_t* dst = out;
    for (int32_t k = 0; k < levels; k++) {
        int32_t w = getWidth(k), h = getHeight(k);
        // Wraps around the edges so that the map tiles: at w = 4, x = -1 reads column 3 and x = 4
        // reads column 0.
        auto H = [&](int32_t x, int32_t y) -> int32_t { return src[int64_t((y + h) % h) * w + (x + w) % w]; };
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++, dst += 3) {
                // Left minus right over three rows, the middle one counted twice: heights rising
                // to the right give a negative dx, at most 1020 in size.
                int32_t dx = 2 * (H(x - 1, y) - H(x + 1, y)) + H(x - 1, y - 1) - H(x + 1, y - 1) + H(x - 1, y + 1) -
                    H(x + 1, y + 1);
                int32_t dy = 2 * (H(x, y - 1) - H(x, y + 1)) + H(x - 1, y - 1) + H(x + 1, y - 1) - H(x - 1, y + 1) -
                    H(x + 1, y + 1);
                // The normal is (dx, dy, 256) before scaling; 65536 is 256 squared, so the root is
                // never taken of zero.
                float r = fastInvSqrt(float(dx * dx + dy * dy + 65536));
                int32_t u = int32_t(1044480.0f * r);
                // Moves -1..1 to 0..255. On flat ground, with an exact root, u is 4080, so nx and
                // ny are 127 and nz is 255.
                uint8_t nx = uint8_t((dx * u + 1044480) >> 13), ny = uint8_t((dy * u + 1044480) >> 13);
                uint8_t nz = uint8_t((u + 4080) >> 5);
                dst[0] = redFirst ? nx : nz;
                dst[1] = ny;
                dst[2] = redFirst ? nz : nx;
            }
        // dst has already moved on with each pixel; both chains hold their levels back to back.
        src += int64_t(w) * h;
    }
    adopt(out);
    format = FORMAT_RGB8;
    return true;
}
