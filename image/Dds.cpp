// DirectDraw Surface: DXT1/3/5, 16-bit 565, 24 and 32 bits; blue-first in the file.
#include "base/Bytes.h"
#include "image/Image.h"

bool Image::loadDDS(const uint8_t* data, size_t size, bool redFirst, bool withMipMaps, Failure& read) {
    ByteReader in{data, size};
    if (size < 128) return refuseImage(read, READ_TRUNCATED);
    if (in.le32(0) != 0x20534444) return refuseImage(read, READ_NOT_THIS_KIND);  // "DDS "
    height = in.s32(12);
    width = in.s32(16);
    int32_t fileMipMaps = in.s32(28);
    uint32_t fourCC = in.le32(84);
    uint32_t bitCount = in.le32(88);
    if (!validSize(width, height)) return refuseImage(read, READ_SIZE);

    // A count of 1 is what most tools write for a single level.
    nMipMaps = fileMipMaps > 1 && withMipMaps ? computeMipMapCount() : 1;
    if (fourCC == 0x31545844)
        format = FORMAT_DXT1;  // "DXT1"
    else if (fourCC == 0x33545844)
        format = FORMAT_DXT3;  // "DXT3"
    else if (fourCC == 0x35545844)
        format = FORMAT_DXT5;  // "DXT5"
    else if (bitCount == 16)
        format = FORMAT_RGB565;
    else if (bitCount == 24)
        format = FORMAT_RGB8;
    else if (bitCount == 32)
        format = FORMAT_RGBA8;
    else
        return refuseImage(read, READ_UNSUPPORTED);

    int64_t readBytes = mipMappedSize64(0, nMipMaps, 0);
    bool chainRoom = withMipMaps && (format == FORMAT_RGB8 || format == FORMAT_RGBA8);
    int64_t blockBytes = chainRoom ? mipMappedSize64(0, ALL_MIPMAPS, 0) : readBytes;
    // Level 0 must be in the file; lower levels that are missing read as zero.
    if (!canFill(mipMappedSize64(0, 1, 0), int64_t(in.available(128)), 1)) return refuseImage(read, READ_TRUNCATED);
    if (!allocate(blockBytes)) return refuseImage(read, READ_MEMORY);
    in.copy(pixels, 128, size_t(readBytes));
    if (redFirst && (format == FORMAT_RGB8 || format == FORMAT_RGBA8))
        swapChannels(pixels, getPixelCount(0, nMipMaps), getBytesPerPixel(format));
    return true;
}

bool Image::saveDDS(const char* fileName, bool redFirst, Failure& failure) const {
    if (format != FORMAT_RGB8 && format != FORMAT_RGBA8 && format != FORMAT_RGB565)
        return refuseSave(failure, fileName, "a DDS holds RGB, RGBA or RGB565 pixels");
    int32_t bpp = getBytesPerPixel(format);
    ByteWriter out;
    out.text("DDS ");
    out.le32(124);
    out.le32(0x000A1007);  // caps, height, width, pixel format, mip-map count, linear size
    out.le32(uint32_t(height));
    out.le32(uint32_t(width));
    out.le32(uint32_t(width * height * bpp));
    out.le32(0);
    out.le32(nMipMaps != 1 ? uint32_t(nMipMaps) : 0);
    out.zeros(44);
    out.le32(32);
    // RGB, and for 32 bits also "alpha pixels": without it other programs drop the alpha.
    out.le32(format == FORMAT_RGBA8 ? 0x41 : 0x40);
    out.le32(0);  // no FourCC
    out.le32(uint32_t(bpp * 8));
    if (format == FORMAT_RGB565) {
        out.le32(0xF800);
        out.le32(0x07E0);
        out.le32(0x001F);
        out.le32(0);
    } else {
        out.le32(0x00FF0000);
        out.le32(0x0000FF00);
        out.le32(0x000000FF);
        out.le32(0xFF000000);
    }
    out.le32(0x00401008);  // complex, texture, mip-map
    out.zeros(16);

    size_t start = out.bytes.size();
    out.raw(pixels, size_t(mipMappedSize64(0, nMipMaps, 0)));
    // The file is blue-first; swap a copy so the Image stays as it was.
    if (redFirst && format != FORMAT_RGB565) swapChannels(out.bytes.data() + start, getPixelCount(0, nMipMaps), bpp);
    failure = out.save(fileName);
    return !failure;
}
