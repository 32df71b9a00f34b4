// Windows bitmap: 8 bits with a palette, 24 and 32 bits; rows padded to 4 bytes.
#include "base/Bytes.h"
#include "image/Image.h"

// Turns the bytes of a bitmap into an Image's pixels, and level 0 of an Image back into a bitmap
// file. Reading checks the header, the size and the data length before it allocates, then goes row
// by row; 8-bit pixels are looked up in the palette and come out as RGB8. Writing builds the whole
// file in memory and saves it in one go. Colours are blue first in the file, so both directions
// swap channels only when redFirst is set.
bool Image::loadBMP(const uint8_t* data, size_t size, bool redFirst, bool withMipMaps, Failure& read) {
    ByteReader in{data, size};
    // 14 bytes of file header and 40 of information header: with these present, each fixed field
    // read below lies inside the data.
    if (size < 54) return refuseImage(read, READ_TRUNCATED);
    if (in.u8(0) != 'B' || in.u8(1) != 'M') return refuseImage(read, READ_NOT_THIS_KIND);
    uint32_t dataOffset = in.le32(10);
    uint32_t headerSize = in.le32(14);
    int32_t w = in.s32(18);
    int32_t h = in.s32(22);
    uint32_t bitCount = in.le16(28);
    uint32_t compression = in.le32(30);
    uint32_t colorsUsed = in.le32(46);
    bool topFirst = h < 0;  // a negative height stores the top row first
    // INT32_MIN has no positive counterpart, so negating it below would overflow; headers shorter
    // than 40 bytes do not hold all the fields read above.
    if (h == INT32_MIN || headerSize < 40) return refuseImage(read, READ_UNSUPPORTED);
    width = w;
    height = topFirst ? -h : h;
    if (!validSize(width, height)) return refuseImage(read, READ_SIZE);
    if (bitCount == 8 && compression != 0) return refuseImage(read, READ_UNSUPPORTED);
    if (bitCount != 8 && bitCount != 24 && bitCount != 32) return refuseImage(read, READ_UNSUPPORTED);

    // The palette follows the information header, whatever its size; the pixels start at the
    // offset the file header gives (older writers leave it 0: then right after the palette).
    size_t paletteStart = 14 + size_t(headerSize);
    uint32_t paletteEntries = colorsUsed == 0 || colorsUsed > 256 ? 256 : colorsUsed;
    size_t pixelStart = paletteStart + (bitCount == 8 ? paletteEntries * 4 : 0);
    if (dataOffset >= 14 + headerSize && dataOffset < size) pixelStart = dataOffset;

    int32_t fileBytes = int32_t(bitCount / 8);
    // Rounds up to a multiple of 4: 3 pixels of 24 bits take 9 bytes and occupy 12.
    int64_t rowBytes = (int64_t(width) * fileBytes + 3) & ~int64_t(3);
    // The last row may lack its padding: 3 x 2 pixels at 24 bits need 12 * 2 - 3 = 21 bytes.
    if (!canFill(rowBytes * height - (rowBytes - int64_t(width) * fileBytes), int64_t(in.available(pixelStart)), 1))
        return refuseImage(read, READ_TRUNCATED);

    format = bitCount == 32 ? FORMAT_RGBA8 : FORMAT_RGB8;
    int32_t bpp = getBytesPerPixel(format);
    if (!allocate(withMipMaps ? mipMappedSize64(0, ALL_MIPMAPS, format) : int64_t(width) * height * bpp))
        return refuseImage(read, READ_MEMORY);

    // Zero-filled, so a pixel whose index is at or past paletteEntries comes out black.
    uint8_t palette[256][4] = {};
    if (bitCount == 8) {
        for (uint32_t i = 0; i < paletteEntries; i++) in.copy(palette[i], paletteStart + i * 4, 4);
        // Swapping the table once spares a swap for each pixel.
        if (redFirst) swapChannels(&palette[0][0], 256, 4);
    }
    for (int32_t row = 0; row < height; row++) {
        // In a bottom-first file of height 2, row 0 lands in y = 1.
        int32_t y = topFirst ? row : height - 1 - row;
        uint8_t* dst = pixels + int64_t(y) * width * bpp;
        size_t at = pixelStart + size_t(row) * size_t(rowBytes);
        if (bitCount == 8) {
            for (int32_t x = 0; x < width; x++) {
                const uint8_t* entry = palette[in.u8(at + size_t(x))];
                dst[x * 3] = entry[0];
                dst[x * 3 + 1] = entry[1];
                dst[x * 3 + 2] = entry[2];
            }
        } else {
            in.copy(dst, at, size_t(width) * bpp);
            if (redFirst) swapChannels(dst, width, bpp);
        }
    }
    return true;
}

bool Image::saveBMP(const char* fileName, bool redFirst, Failure& failure) const {
    if (format != FORMAT_I8 && format != FORMAT_RGB8 && format != FORMAT_RGBA8)
        return refuseSave(failure, fileName, "a BMP holds grey, RGB or RGBA pixels");
    int32_t bpp = getBytesPerPixel(format);
    uint32_t rowBytes = (uint32_t(width) * bpp + 3) & ~3u;
    uint32_t paletteBytes = format == FORMAT_I8 ? 1024 : 0;
    ByteWriter out;
    out.text("BM");
    out.le32(54 + paletteBytes + rowBytes * uint32_t(height));
    out.le32(0);
    out.le32(54 + paletteBytes);
    out.le32(40);
    out.le32(uint32_t(width));
    out.le32(uint32_t(height));  // positive: bottom row first
    out.le16(1);
    out.le16(uint32_t(bpp * 8));
    out.le32(0);  // no compression
    out.le32(rowBytes * uint32_t(height));
    out.le32(2835);
    out.le32(2835);
    // The first of these two fields is the colour count at offset 46, where loadBMP takes 0 as the
    // full 256.
    out.zeros(8);
    // An even grey ramp: k = 128 gives 0x80808080, the same in each channel, which is why redFirst
    // has no bearing on grey pixels.
    if (paletteBytes)
        for (uint32_t k = 0; k < 256; k++) out.le32(k * 0x01010101u);
    out.bytes.reserve(out.bytes.size() + size_t(rowBytes) * height);
    for (int32_t y = height - 1; y >= 0; y--) {
        size_t start = out.bytes.size();
        out.raw(pixels + int64_t(y) * width * bpp, size_t(width) * bpp);
        // Swaps the copy in out, since the Image must stay as it was; start is where this row
        // begins there.
        if (redFirst && format != FORMAT_I8) swapChannels(out.bytes.data() + start, width, bpp);
        out.zeros(rowBytes - uint32_t(width) * bpp);
    }
    failure = out.save(fileName);
    return !failure;
}
