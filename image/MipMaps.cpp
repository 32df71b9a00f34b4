// Mip chains (2 x 2 box averages), the alpha fade and tint of the levels, and S3TC decoding.
#include "image/Image.h"

#include <cstdlib>
#include <cstring>

namespace {

// One level from the one above: each pixel the average of a 2 x 2 box, repeating the last
// column or row where the level above is a single pixel wide or high. The new level has the
// size of the level walk, max(w / 2, 1) by max(h / 2, 1), so an odd size never writes past it.
template <typename Average>
void halve(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t pixelBytes, Average average) {
    int32_t nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    for (int32_t y = 0; y < nh; y++) {
        // The fallback to y0 matters only when h is 1: y1 then equals y0, so the single row is
        // counted twice and the sum of four samples keeps its weight. x1 below works the same way
        // for a width of 1.
        int32_t y0 = 2 * y, y1 = 2 * y + 1 < h ? 2 * y + 1 : 2 * y;
        for (int32_t x = 0; x < nw; x++) {
            int32_t x0 = 2 * x, x1 = 2 * x + 1 < w ? 2 * x + 1 : 2 * x;
            average(src + (int64_t(y0) * w + x0) * pixelBytes, src + (int64_t(y0) * w + x1) * pixelBytes,
                    src + (int64_t(y1) * w + x0) * pixelBytes, src + (int64_t(y1) * w + x1) * pixelBytes,
                    dst + (int64_t(y) * nw + x) * pixelBytes);
        }
    }
}

// Puts the value together byte by byte, low byte first, so the result does not depend on the
// host's byte order and p needs no alignment.
uint16_t word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void putWord(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Widens the 5, 6 and 5 bit fields by shifting only, so full red (31) becomes 248 and full green
// (63) becomes 252. The results stay below 256, which lets the blends in decodeColors fit a byte.
void expand565(uint32_t c, int32_t out[3]) {
    out[0] = int32_t((c >> 11) & 31) * 8;
    out[1] = int32_t((c >> 5) & 63) * 4;
    out[2] = int32_t(c & 31) * 8;
}

// Decodes a colour block into 16 RGBA pixels (alpha 255).
void decodeColors(const uint8_t* block, bool alwaysFourColors, uint8_t out[16][4]) {
    uint32_t c0 = word(block), c1 = word(block + 2);
    int32_t colors[4][3];
    expand565(c0, colors[0]);
    expand565(c1, colors[1]);
    // The order of the two stored colours selects the mode: c0 > c1 means two blends between them,
    // otherwise one midpoint and black. With reds of 248 and 0 the blends are 165 and 83, and the
    // midpoint is 124. Code that rewrites the endpoints, as colorizeMipMaps does, has to mind this
    // order.
    bool four = alwaysFourColors || c0 > c1;
    for (int k = 0; k < 3; k++) {
        if (four) {
            colors[2][k] = (2 * colors[0][k] + colors[1][k] + 1) / 3;
            colors[3][k] = (colors[0][k] + 2 * colors[1][k] + 1) / 3;
        } else {
            colors[2][k] = (colors[0][k] + colors[1][k] + 1) >> 1;
            colors[3][k] = 0;
        }
    }
    for (int row = 0; row < 4; row++) {
        uint8_t indices = block[4 + row];
        for (int x = 0; x < 4; x++) {
            // Each index byte covers one row, two bits a pixel with the leftmost pixel in the
            // lowest bits: 0xE4 selects colours 0, 1, 2, 3 from left to right.
            const int32_t* c = colors[(indices >> (2 * x)) & 3];
            uint8_t* p = out[row * 4 + x];
            p[0] = uint8_t(c[0]);
            p[1] = uint8_t(c[1]);
            p[2] = uint8_t(c[2]);
            p[3] = 255;
        }
    }
}

// Replaces only the alpha that decodeColors set. Each byte holds two pixels, the low half first,
// and a 4-bit value n becomes n * 16, so 15 gives 240.
void decodeExplicitAlpha(const uint8_t* block, uint8_t out[16][4]) {
    for (int i = 0; i < 16; i++) out[i][3] = uint8_t(((block[i / 2] >> (4 * (i & 1))) & 15) * 16);
}

void decodeInterpolatedAlpha(const uint8_t* block, uint8_t out[16][4]) {
    int32_t a0 = block[0], a1 = block[1];
    int32_t alphas[8] = {a0, a1};
    for (int i = 2; i < 8; i++) {
        // The order of the end values again picks the mode. With a0 = 255 and a1 = 0 there are six
        // blends, the first 6 * 255 / 7 = 218. With a0 = 0 and a1 = 255 there are four, the first
        // 255 / 5 = 51, and entries 6 and 7 are fixed at 0 and 255.
        if (a0 > a1)
            alphas[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
        else
            alphas[i] = i < 6 ? ((6 - i) * a0 + (i - 1) * a1) / 5 : (i == 6 ? 0 : 255);
    }
    // The sixteen 3-bit indices are gathered into one number because some cross a byte boundary:
    // pixel 5 takes bits 15 to 17, which lie in the second and third index bytes.
    uint64_t bits = 0;
    for (int i = 0; i < 6; i++) bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; i++) out[i][3] = uint8_t(alphas[(bits >> (3 * i)) & 7]);
}

}  // namespace

// Decodes one DXT block into 16 RGBA pixels, row by row.
void decodeDXTBlock(int32_t format, const uint8_t* block, uint8_t out[16][4]) {
    if (format == FORMAT_DXT1) {
        decodeColors(block, false, out);
        return;
    }
    // In the 16-byte blocks the alpha half comes first and the colours start at byte 8. Colours
    // must be decoded before alpha, since decodeColors writes 255 into every alpha byte.
    decodeColors(block + 8, format == FORMAT_DXT5, out);
    if (format == FORMAT_DXT3)
        decodeExplicitAlpha(block, out);
    else
        decodeInterpolatedAlpha(block, out);
}

// Fills each level from the one before it, down to 1 x 1. Compressed pixels are refused because
// the averaging works on single pixels, not blocks.
bool Image::createMipMaps() {
    if (isCompressed(format) || format == FORMAT_NONE || !pixels) return false;
    if (nMipMaps <= 1) {
        if (!resizeBlock(mipMappedSize64(0, 1, 0), mipMappedSize64(0, ALL_MIPMAPS, 0))) return false;
        nMipMaps = computeMipMapCount();
    }
    int32_t bpp = getBytesPerPixel(format), channels = getChannels(format);
    // Taken only after resizeBlock, which may have replaced the block `pixels` points to.
    uint8_t* level = pixels;
    for (int32_t w = width, h = height; w > 1 || h > 1;) {
        // Levels lie back to back, so the next one starts right after the w * h pixels of this
        // one, and source and target of halve never overlap.
        uint8_t* next = level + int64_t(w) * h * bpp;
        // These range tests rely on the order of the format constants: byte channels up to
        // FORMAT_RGBA8, then float channels up to FORMAT_RGBA32F, and the last branch treats what
        // remains as 16-bit 5-6-5 pixels. A new format has to be placed with that in mind.
        if (format <= FORMAT_RGBA8) {
            halve(level, next, w, h, bpp,
                  [bpp](const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d, uint8_t* o) {
                      // The 2 rounds to nearest: 1, 1, 2, 2 sums to 6 and gives 2 instead of 1.
                      for (int k = 0; k < bpp; k++) o[k] = uint8_t((a[k] + b[k] + c[k] + d[k] + 2) >> 2);
                  });
        } else if (format <= FORMAT_RGBA32F) {
            halve(level, next, w, h, bpp,
                  [channels](const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d, uint8_t* o) {
                      for (int k = 0; k < channels; k++) {
                          float fa, fb, fc, fd;
                          // Floats are copied out and back with memcpy because the pixels are
                          // addressed as bytes.
                          memcpy(&fa, a + 4 * k, 4);
                          memcpy(&fb, b + 4 * k, 4);
                          memcpy(&fc, c + 4 * k, 4);
                          memcpy(&fd, d + 4 * k, 4);
                          float v = (fa + fb + fc + fd) * 0.25f;
                          memcpy(o + 4 * k, &v, 4);
                      }
                  });
        } else {
            halve(level, next, w, h, bpp,
                  [](const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d, uint8_t* o) {
                      uint32_t wa = word(a), wb = word(b), wc = word(c), wd = word(d);
                      // Each field is averaged apart, rounding down, so that no carry runs from
                      // one colour into its neighbour.
                      uint32_t red =
                          (((wa >> 11) & 31) + ((wb >> 11) & 31) + ((wc >> 11) & 31) + ((wd >> 11) & 31)) >> 2;
                      uint32_t green = (((wa >> 5) & 63) + ((wb >> 5) & 63) + ((wc >> 5) & 63) + ((wd >> 5) & 63)) >> 2;
                      uint32_t blue = ((wa & 31) + (wb & 31) + (wc & 31) + (wd & 31)) >> 2;
                      putWord(o, red << 11 | green << 5 | blue);
                  });
        }
        level = next;
        // Must follow the same rule as halve, a side of 1 staying 1: 8 x 2 goes to 4 x 1, 2 x 1
        // and 1 x 1.
        if (w > 1) w /= 2;
        if (h > 1) h /= 2;
    }
    return true;
}

bool Image::fadeMipMapAlpha() {
    // Requiring two levels also keeps the division by nMipMaps - 1 below from being by zero.
    if ((format != FORMAT_RGB8 && format != FORMAT_RGBA8) || nMipMaps <= 1) return false;
    int32_t bpp = getBytesPerPixel(format);
    uint8_t* block = static_cast<uint8_t*>(malloc(size_t(mipMappedSize64(0, nMipMaps, FORMAT_RGBA8))));
    if (!block) return false;
    const uint8_t* src = pixels;
    uint8_t* dst = block;
    for (int32_t k = 0; k < nMipMaps; k++) {
        // Level 0 stays opaque and the last level ends at 0. With five levels, level 1 gets 255 -
        // 63 = 192.
        uint8_t alpha = uint8_t(255 - int32_t(k * 255.0 / (nMipMaps - 1)));
        int64_t n = int64_t(getWidth(k)) * getHeight(k);
        for (int64_t i = 0; i < n; i++, src += bpp, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = alpha;
        }
    }
    // The new block is complete before the Image changes, so a failed allocation leaves it as it
    // was. The source pointer and bpp describe the old pixels and must not be used after this.
    adopt(block);
    format = FORMAT_RGBA8;
    return true;
}

bool Image::colorizeMipMaps() {
    if (format == FORMAT_I8 || format == FORMAT_I32F || format == FORMAT_NONE || nMipMaps <= 1 || !pixels) return false;
    static const uint8_t byteMasks[6][4] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                            {255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}};
    static const uint16_t wordMasks[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF};
    int32_t channels = getChannels(format);
    for (int32_t k = 1; k < nMipMaps; k++) {
        // Level 0 keeps its own colours; the six tints then repeat, level 7 being red again like
        // level 1.
        int color = (k - 1) % 6;
        uint8_t* level = getPixels(k);
        int64_t n = int64_t(getWidth(k)) * getHeight(k);
        if (format == FORMAT_RGB8 || format == FORMAT_RGBA8) {
            for (int64_t i = 0; i < n * channels; i++) level[i] &= byteMasks[color][i % channels];
        } else if (format == FORMAT_RGB32F || format == FORMAT_RGBA32F) {
            // Float channels keep or lose their value as the byte masks say.
            for (int64_t i = 0; i < n * channels; i++)
                if (!byteMasks[color][i % channels]) memset(level + 4 * i, 0, 4);
        } else if (format == FORMAT_RGB565) {
            for (int64_t i = 0; i < n; i++) putWord(level + 2 * i, word(level + 2 * i) & wordMasks[color]);
        } else {
            int32_t blockBytes = format == FORMAT_DXT1 ? 8 : 16;
            int64_t blocks = int64_t((getWidth(k) + 3) / 4) * ((getHeight(k) + 3) / 4);
            for (int64_t b = 0; b < blocks; b++) {
                // The colour half is the last 8 bytes of a block: offset 0 for DXT1, 8 for the
                // others, whose alpha half is left alone.
                uint8_t* colors = level + b * blockBytes + (blockBytes - 8);
                uint32_t c0 = word(colors), c1 = word(colors + 2);
                uint32_t m0 = c0 & wordMasks[color], m1 = c1 & wordMasks[color];
                // Masking can reverse the order of the endpoints and with it the block's mode.
                // Under the green mask 0xF800 and 0x07E0 become 0 and 0x07E0, so a four-colour
                // block would turn into a three-colour one.
                if ((c0 > c1) != (m0 > m1)) {
                    uint32_t first = m1, second = m0;
                    if (c0 > c1) {
                        // Equal endpoints would also select three colours, so the first is raised
                        // by one. This cannot overflow 16 bits, as the largest mask is 0xFFE0.
                        if (first == second) first++;
                        // Flipping the low bit of each index swaps 0 with 1 and 2 with 3, which
                        // makes up for the swapped endpoints in a four-colour block.
                        for (int i = 4; i < 8; i++) colors[i] ^= 0x55;
                    }
                    m0 = first;
                    m1 = second;
                }
                putWord(colors, m0);
                putWord(colors + 2, m1);
            }
        }
    }
    return true;
}

bool Image::decompress() {
    if (!isCompressed(format)) return true;
    // DXT1 goes to RGB8, so the fourth alpha byte of its texels is dropped by the copy below.
    int32_t target = format == FORMAT_DXT1 ? FORMAT_RGB8 : FORMAT_RGBA8;
    int32_t bpp = getBytesPerPixel(target);
    uint8_t* block = static_cast<uint8_t*>(calloc(size_t(mipMappedSize64(0, nMipMaps, target)), 1));
    if (!block) return true;
    int32_t blockBytes = format == FORMAT_DXT1 ? 8 : 16;
    const uint8_t* src = pixels;
    uint8_t* dst = block;
    for (int32_t k = 0; k < nMipMaps; k++) {
        int32_t w = getWidth(k), h = getHeight(k);
        for (int32_t by = 0; by < (h + 3) / 4; by++)
            for (int32_t bx = 0; bx < (w + 3) / 4; bx++, src += blockBytes) {
                uint8_t texels[16][4];
                decodeDXTBlock(format, src, texels);
                // Blocks are stored whole even where the level ends inside one: a width of 6 takes
                // two blocks, and only two columns of the second are copied. `src` still moves on
                // by a full block.
                for (int y = 0; y < 4 && 4 * by + y < h; y++)
                    for (int x = 0; x < 4 && 4 * bx + x < w; x++)
                        memcpy(dst + (int64_t(4 * by + y) * w + 4 * bx + x) * bpp, texels[y * 4 + x], size_t(bpp));
            }
        dst += int64_t(w) * h * bpp;
    }
    adopt(block);
    format = target;
    return true;
}
