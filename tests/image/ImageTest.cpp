// The image library's arithmetic: level walk, mip-maps, DXT, conversions.
#include "image/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Returns a zeroed heap block that the tests pass to setData with the ownership flag set, so the
// Image becomes responsible for it. The larger of the list length and room decides the size: the
// copy cannot overrun, and bytes past the list read as 0.
uint8_t* block(std::initializer_list<uint8_t> bytes, size_t room = 0) {
    size_t n = bytes.size() > room ? bytes.size() : room;
    uint8_t* p = static_cast<uint8_t*>(calloc(n, 1));
    std::copy(bytes.begin(), bytes.end(), p);
    return p;
}

TEST(ImageLevels, SizesAndPointers) {
    Image rgba;
    rgba.width = rgba.height = 256;
    rgba.format = FORMAT_RGBA8;
    EXPECT_EQ(rgba.computeMipMapCount(), 9);
    // Nine levels from 256 x 256 down to 1 x 1 hold 87381 pixels, at 4 bytes each.
    EXPECT_EQ(rgba.getMipMappedSize(0, ALL_MIPMAPS), 349524);
    EXPECT_EQ(rgba.getPixelCount(0, ALL_MIPMAPS), 87381);
    // The second argument is a number of levels, not a last level, so 0 gives no bytes.
    EXPECT_EQ(rgba.getMipMappedSize(0, 0), 0);

    Image dxt;
    dxt.width = 64;
    dxt.height = 16;
    dxt.format = FORMAT_DXT1;
    EXPECT_EQ(dxt.computeMipMapCount(), 7);
    // Sizes count whole 4 x 4 blocks of 8 bytes, and a side shorter than 4 still takes one block:
    // 512 + 128 + 32 + 16 + 8 + 8 + 8 = 712. DXT5 blocks are 16 bytes, hence double.
    EXPECT_EQ(dxt.getMipMappedSize(0, ALL_MIPMAPS), 712);
    EXPECT_EQ(dxt.getMipMappedSize(0, ALL_MIPMAPS, FORMAT_DXT5), 1424);

    Image thin;
    thin.width = 4;
    thin.height = 1;
    thin.format = FORMAT_RGB8;
    // The height stays at 1 while the width halves: 12 + 6 + 3 bytes.
    EXPECT_EQ(thin.getMipMappedSize(0, ALL_MIPMAPS), 21);
    Image one;
    one.width = one.height = 1;
    EXPECT_EQ(one.getMipMappedSize(0, ALL_MIPMAPS, FORMAT_DXT5), 16);
    Image none;
    EXPECT_EQ(none.computeMipMapCount(), 0);
    EXPECT_EQ(none.getPixels(0), nullptr);

    Image chain;
    chain.setData(block({}, 21), 4, 1, FORMAT_RGB8, true, true);
    EXPECT_EQ(chain.nMipMaps, 3);
    EXPECT_EQ(chain.getPixels(3), nullptr);
    // Levels lie back to back, so level 2 starts after the 12 bytes of level 0 and the 6 of level
    // 1.
    EXPECT_EQ(chain.getPixels(2), chain.pixels + 18);
}

TEST(ImageOwnership, AForeignBlockIsNeverResizedOrFreed) {
    // A stack array, so freeing or reallocating it would be invalid; both images must move to a
    // block of their own before they change size.
    uint8_t mine[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    {
        Image image;
        image.setData(mine, 2, 2, FORMAT_RGB8, false, false);
        EXPECT_TRUE(image.createMipMaps());
        EXPECT_NE(image.pixels, mine);
        EXPECT_TRUE(image.ownsPixels);
        EXPECT_EQ(image.nMipMaps, 2);
        Image grey;
        grey.setData(mine, 2, 2, FORMAT_RGB8, false, false);
        EXPECT_TRUE(grey.toGrayScale(true, true));
        EXPECT_NE(grey.pixels, mine);
    }
    EXPECT_EQ(mine[0], 10);
    EXPECT_EQ(mine[11], 120);
}

TEST(MipMaps, BoxAveragesPerFormat) {
    Image row;  // 4 x 1: each 2 x 1 pixel is (2a + 2b + 2) >> 2
    row.setData(block({0, 10, 255, 1, 11, 254, 100, 0, 3, 101, 0, 4}), 4, 1, FORMAT_RGB8, true, false);
    ASSERT_TRUE(row.createMipMaps());
    EXPECT_EQ(row.nMipMaps, 3);
    // Levels 1 and 2 are compared in one go. Red of level 1 is (0 + 2 + 2) >> 2 = 1 and (200 + 202
    // + 2) >> 2 = 101; level 2 then averages those two to (2 + 202 + 2) >> 2 = 51.
    const uint8_t expected[] = {1, 11, 255, 101, 0, 4, 51, 6, 130};
    EXPECT_EQ(0, memcmp(row.getPixels(1), expected, 9));

    Image grey;
    grey.setData(block({1, 2, 3, 4}), 2, 2, FORMAT_I8, true, false);
    ASSERT_TRUE(grey.createMipMaps());
    // Rounded, not cut: (1 + 2 + 3 + 4 + 2) >> 2 = 3, where plain division would give 2.
    EXPECT_EQ(grey.getPixels(1)[0], 3);

    Image packed;
    packed.setData(block({0xFF, 0xFF, 0, 0, 0, 0, 0, 0}), 2, 2, FORMAT_RGB565, true, false);
    ASSERT_TRUE(packed.createMipMaps());
    // One white pixel among three black ones. The packed fields are averaged separately and cut:
    // 31 / 4 = 7, 63 / 4 = 15, 31 / 4 = 7, which pack to 0x39E7.
    EXPECT_EQ(packed.getPixels(1)[0] | packed.getPixels(1)[1] << 8, 0x39E7);

    float values[4] = {1.0f, 2.0f, 4.0f, 8.5f};
    uint8_t* floats = block({}, 20);
    memcpy(floats, values, 16);
    Image f;
    f.setData(floats, 2, 2, FORMAT_I32F, true, false);
    ASSERT_TRUE(f.createMipMaps());
    float v;
    memcpy(&v, f.getPixels(1), 4);
    // The mean 15.5 / 4 is exact in binary, so plain equality is enough.
    EXPECT_EQ(v, 3.875f);

    // Odd sizes (formats that cannot be resized keep them) follow the level walk: 3 x 2 has a
    // 1 x 1 level below it, and nothing is written past it.
    Image odd;
    odd.setData(block({0x1F, 0, 0x1F, 0, 0x1F, 0, 0x1F, 0, 0x1F, 0, 0x1F, 0}), 3, 2, FORMAT_RGB565, true, false);
    ASSERT_TRUE(odd.createMipMaps());
    EXPECT_EQ(odd.nMipMaps, 2);
    EXPECT_EQ(odd.getPixels(1)[0], 0x1F);

    Image dxt;
    dxt.setData(block({}, 8), 4, 4, FORMAT_DXT1, true, false);
    // Compressed blocks cannot be averaged as pixels, so the call refuses and the level count
    // stays at 1.
    EXPECT_FALSE(dxt.createMipMaps());
    EXPECT_EQ(dxt.nMipMaps, 1);
}

TEST(MipMaps, FadeAndColorize) {
    Image image;
    image.setData(block({}, 256 * 256 * 3 * 2), 256, 256, FORMAT_RGB8, true, false);
    memset(image.pixels, 0xFF, 256 * 256 * 3);
    ASSERT_TRUE(image.createMipMaps());
    ASSERT_TRUE(image.fadeMipMapAlpha());
    EXPECT_EQ(image.format, FORMAT_RGBA8);
    // Level 0 stays opaque and level k gets 256 - 32k, reaching 0 at the ninth level. RGB8 has no
    // room for alpha, hence the change to RGBA8.
    const int alphas[] = {255, 224, 192, 160, 128, 96, 64, 32, 0};
    for (int k = 0; k < 9; k++) EXPECT_EQ(image.getPixels(k)[3], alphas[k]) << k;

    Image tinted;
    tinted.setData(block({}, 128 * 128 * 4 * 2), 128, 128, FORMAT_RGBA8, true, false);
    memset(tinted.pixels, 0xFF, 128 * 128 * 4);
    ASSERT_TRUE(tinted.createMipMaps());
    ASSERT_EQ(tinted.nMipMaps, 8);
    ASSERT_TRUE(tinted.colorizeMipMaps());
    const uint8_t white[4] = {255, 255, 255, 255}, red[4] = {255, 0, 0, 255}, cyan[4] = {0, 255, 255, 255};
    EXPECT_EQ(0, memcmp(tinted.getPixels(0), white, 4));
    EXPECT_EQ(0, memcmp(tinted.getPixels(1), red, 4));
    EXPECT_EQ(0, memcmp(tinted.getPixels(6), cyan, 4));
    EXPECT_EQ(0, memcmp(tinted.getPixels(7), red, 4));  // colour 0 again

    // A four-colour DXT1 block whose masked end points would turn it into three-colour mode
    // gets them exchanged and its indices remapped, so its texels keep their order.
    Image dxt;
    dxt.setData(block({}, 16), 4, 4, FORMAT_DXT1, true, false);
    // Set by hand because createMipMaps refuses DXT. It must come before getPixels(1), which gives
    // null for a level past the count.
    dxt.nMipMaps = 2;
    uint8_t* b = dxt.getPixels(1);
    const uint8_t before[8] = {0xFF, 0x07, 0x00, 0x04, 0x1B, 0, 0, 0};  // c0 = 0x07FF > c1 = 0x0400
    memcpy(b, before, 8);
    ASSERT_TRUE(dxt.colorizeMipMaps());  // level 1 takes the mask 0xF800: both end points become 0
    // Equal end points would select three-colour mode, so the first is raised to 1 to stay the
    // greater. XOR with 0x55 flips the low bit of each 2-bit index, swapping 0 with 1 and 2 with
    // 3: 0x1B becomes 0x4E.
    const uint8_t after[8] = {0x01, 0x00, 0x00, 0x00, 0x1B ^ 0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(0, memcmp(b, after, 8));
    EXPECT_FALSE(Image().colorizeMipMaps());
}

TEST(Dxt, ColourAndAlphaBlocks) {
    uint8_t texels[16][4];
    // End points are little-endian 565: 0xF800 red, then 0x001F blue. 0xE4 holds the indices 0, 1,
    // 2, 3 from the low bits up, so the first row shows the whole palette. A full 5-bit channel
    // expands to 248, and the mixes are about two thirds and one third of it.
    const uint8_t dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
    decodeDXTBlock(FORMAT_DXT1, dxt1, texels);
    const uint8_t row0[4][3] = {{248, 0, 0}, {0, 0, 248}, {165, 0, 83}, {83, 0, 165}};
    for (int x = 0; x < 4; x++) EXPECT_EQ(0, memcmp(texels[x], row0[x], 3)) << x;

    const uint8_t equal[8] = {0x00, 0xF8, 0x00, 0xF8, 0xFF, 0, 0, 0};
    decodeDXTBlock(FORMAT_DXT1, equal, texels);
    EXPECT_EQ(texels[0][0], 0);  // index 3 of a three-colour block is black
    // The bytes 0x88, 0xC6, 0xFA hold the 3-bit alpha indices 0 to 7, lowest bits first. Indices 2
    // to 7 step from 255 towards 0 in sevenths, cut down: 6 * 255 / 7 = 218. The colour end points
    // are in ascending order, which in DXT1 would mean three colours.
    uint8_t dxt5[16] = {255, 0, 0x88, 0xC6, 0xFA, 0, 0, 0, 0x1F, 0x00, 0x00, 0xF8, 0xFF, 0, 0, 0};
    decodeDXTBlock(FORMAT_DXT5, dxt5, texels);
    EXPECT_EQ(texels[0][0], 165);  // DXT5 is always four-colour: index 3 is a mix
    const int alphas[8] = {255, 0, 218, 182, 145, 109, 72, 36};
    for (int i = 0; i < 8; i++) EXPECT_EQ(texels[i][3], alphas[i]) << i;

    // Alpha is 4 bits per texel, low nibble first, and is scaled by 16, so the highest value is
    // 240, not 255.
    uint8_t dxt3[16] = {0x0F, 0xF1};
    decodeDXTBlock(FORMAT_DXT3, dxt3, texels);
    EXPECT_EQ(texels[0][3], 240);
    EXPECT_EQ(texels[1][3], 0);
    EXPECT_EQ(texels[3][3], 240);

    Image small;  // a 2 x 2 level is one block's top-left corner
    small.setData(block({0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0, 0}), 2, 2, FORMAT_DXT1, true, false);
    ASSERT_TRUE(small.decompress());
    EXPECT_EQ(small.format, FORMAT_RGB8);
    // Rows are packed at the image's width of 2, so columns 2 and 3 of the decoded block must be
    // dropped.
    const uint8_t expected[12] = {248, 0, 0, 0, 0, 248, 248, 0, 0, 0, 0, 248};
    EXPECT_EQ(0, memcmp(small.pixels, expected, 12));
}

TEST(Conversions, SwapGreyAndNormalMap) {
    uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    swapChannels(pixels, 2, 4);
    const uint8_t swapped[8] = {3, 2, 1, 4, 7, 6, 5, 8};
    EXPECT_EQ(0, memcmp(pixels, swapped, 8));

    Image grey;
    grey.setData(block({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}), 4, 1, FORMAT_RGB8, true, false);
    ASSERT_TRUE(grey.toGrayScale(true, false));
    EXPECT_EQ(grey.format, FORMAT_I8);
    // Pure red, green and blue give 77 + 150 + 28 = 255, so white keeps its full value.
    const uint8_t greys[4] = {77, 150, 28, 255};
    EXPECT_EQ(0, memcmp(grey.pixels, greys, 4));
    Image blueFirst;
    blueFirst.setData(block({0, 0, 255}), 1, 1, FORMAT_RGB8, true, false);
    // With false the first byte is taken as blue, so 0, 0, 255 is pure red and gets red's 77
    // instead of blue's 28.
    blueFirst.toGrayScale(false, true);
    EXPECT_EQ(blueFirst.pixels[0], 77);

    Image flat;
    flat.setData(block({}, 16), 4, 4, FORMAT_I8, true, false);
    memset(flat.pixels, 90, 16);
    ASSERT_TRUE(flat.toNormalMap(true));
    for (int i = 0; i < 16; i++) {
        // A flat surface has the normal (0, 0, 1), stored as 127 for 0 and 254 for 1.
        EXPECT_EQ(flat.pixels[3 * i], 127);
        EXPECT_EQ(flat.pixels[3 * i + 1], 127);
        EXPECT_EQ(flat.pixels[3 * i + 2], 254);
    }
    EXPECT_FALSE(flat.toNormalMap(true));  // now RGB8

    Image step;  // a height step at the right edge reaches the left column through the wrap
    step.setData(block({0, 0, 0, 200, 0, 0, 0, 200, 0, 0, 0, 200, 0, 0, 0, 200}), 4, 4, FORMAT_I8, true, false);
    ASSERT_TRUE(step.toNormalMap(true));
    // Column 0 sees 200 on its left through the wrap and 0 on its right, so x tilts above the
    // neutral 127. Column 1 has 0 on both sides and stays neutral.
    EXPECT_GT(step.pixels[0], 127);
    EXPECT_EQ(step.pixels[3], 127);
}

TEST(Conversions, ResizeFilters) {
    // At t = 0 the curve passes through the second sample exactly; equal samples must survive each
    // of the 128 steps without rounding drift.
    EXPECT_EQ(cubic(3, 7, 9, 4, 0), 7);
    for (int t = 0; t < 128; t++) EXPECT_EQ(cubic(10, 10, 10, 10, t), 10);

    Image bilinear;
    bilinear.setData(block({10, 20, 30, 40, 50, 60, 70, 80, 90}), 3, 3, FORMAT_I8, true, false);
    ASSERT_TRUE(bilinear.resize(4, 4, FILTER_BILINEAR));
    EXPECT_EQ(bilinear.pixels[0], 10);
    EXPECT_EQ(bilinear.pixels[3], 30);
    // The last row is sampled 1/256 above the bottom: blended with the row above.
    EXPECT_EQ(bilinear.pixels[12], (255 * 70 + 1 * 40) >> 8);
    // This gives 89 rather than 90, and the left corner 69 rather than 70. The right edge has no
    // such offset, as the exact 30 in the top row shows.
    EXPECT_EQ(bilinear.pixels[15], (255 * 90 + 1 * 60) >> 8);

    Image nearest;
    nearest.setData(block({1, 2, 3, 4}), 2, 2, FORMAT_I8, true, false);
    ASSERT_TRUE(nearest.resize(3, 1, FILTER_NEAREST));
    // The middle pixel falls between the two source columns and takes the left one.
    const uint8_t n[3] = {1, 1, 2};
    EXPECT_EQ(0, memcmp(nearest.pixels, n, 3));

    Image bicubic;
    bicubic.setData(block({}, 64), 8, 8, FORMAT_I8, true, false);
    memset(bicubic.pixels, 200, 64);
    ASSERT_TRUE(bicubic.resize(5, 3, FILTER_BICUBIC));
    // A flat source must stay flat, borders included: a sample from outside the image or weights
    // that do not sum to one would show here.
    for (int i = 0; i < 15; i++) EXPECT_EQ(bicubic.pixels[i], 200);

    Image tall;  // a source one pixel high keeps every sample in that row
    tall.setData(block({5, 9}), 2, 1, FORMAT_I8, true, false);
    ASSERT_TRUE(tall.resize(2, 4, FILTER_BILINEAR));
    // Index 6 is the first pixel of the last row. Blending with a row below would read past the
    // two source bytes.
    EXPECT_EQ(tall.pixels[6], 5);

    Image chain;
    chain.setData(block({}, 349524), 256, 256, FORMAT_RGBA8, true, true);
    EXPECT_EQ(chain.nMipMaps, 9);
    ASSERT_TRUE(chain.resize(64, 64, FILTER_BILINEAR));
    // The old smaller levels do not fit the new size, so only the base remains and mip-maps must
    // be built again.
    EXPECT_EQ(chain.nMipMaps, 1);

    for (int32_t f : {FORMAT_DXT1, FORMAT_RGB32F, FORMAT_RGB565}) {
        Image other;
        other.setData(block({}, 64), 4, 4, f, true, false);
        uint8_t* before = other.pixels;
        // Compressed, float and packed formats are refused before anything changes: the block and
        // the width are as they were.
        EXPECT_FALSE(other.resize(8, 8, FILTER_BILINEAR));
        EXPECT_EQ(other.pixels, before);
        EXPECT_EQ(other.width, 4);
    }
}

}  // namespace
