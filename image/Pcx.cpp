// ZSoft PCX: 8 bits with a 256-colour palette at the end, or 24 bits as three planes per line;
// always run-length coded.
#include "base/Bytes.h"
#include "image/Image.h"

#include <cerrno>
#include <cstring>

#include <cstdlib>

// Expands the whole run-length stream into a scratch buffer first, then converts it line by line
// to RGB8, so runs may cross line and plane ends. With withMipMaps the block has room for the full
// chain, but only level 0 is filled.
bool Image::loadPCX(const uint8_t* data, size_t size, bool redFirst, bool withMipMaps, Failure& read) {
    ByteReader in{data, size};
    if (size < 128) return refuseImage(read, READ_TRUNCATED);
    uint32_t bitsPerPixel = in.u8(3);
    int32_t xMin = in.le16(4), yMin = in.le16(6), xMax = in.le16(8), yMax = in.le16(10);
    uint32_t planes = in.u8(65);
    uint32_t bytesPerLine = in.le16(66);
    // The corners are inclusive: 0 to 319 is 320 pixels. Reversed corners give zero or less, which
    // is why the size is checked before anything is computed from it.
    width = xMax - xMin + 1;
    height = yMax - yMin + 1;
    if (!validSize(width, height)) return refuseImage(read, READ_SIZE);
    uint32_t depth = bitsPerPixel * planes;
    if (bitsPerPixel != 8 || (planes != 1 && planes != 3)) return refuseImage(read, READ_UNSUPPORTED);
    // A declared line shorter than the picture is widened, so that the conversion below, which
    // reads `width` bytes of each plane, stays within the line.
    if (bytesPerLine < uint32_t(width)) bytesPerLine = uint32_t(width);

    // The stream holds each line `bytesPerLine` long, padding included; a run of two bytes
    // yields at most 63.
    int64_t lineBytes = int64_t(bytesPerLine) * planes;
    int64_t streamBytes = lineBytes * height;
    // With 8 bits the last 769 bytes, one marker and 768 of palette, are not counted as picture
    // data.
    size_t streamEnd = depth == 8 && size >= 128 + 769 ? size - 769 : size;
    int64_t available = int64_t(streamEnd > 128 ? streamEnd - 128 : 0);
    if (!canFill(streamBytes, available, 32)) return refuseImage(read, READ_TRUNCATED);

    format = FORMAT_RGB8;
    if (!allocate(withMipMaps ? mipMappedSize64(0, ALL_MIPMAPS, format) : int64_t(width) * height * 3))
        return refuseImage(read, READ_MEMORY);
    std::vector<uint8_t> stream;
    if (!resizeScratch(stream, size_t(streamBytes))) return refuseImage(read, READ_MEMORY);
    size_t at = 128;
    for (int64_t out = 0; out < streamBytes && at < size;) {
        uint8_t c = in.u8(at++);
        int64_t count = 1;
        // The top two bits mark a run and the low six give its length: 0xC5 0x07 is five bytes of
        // 7. 0xC0 is a run of zero and adds nothing. A run past the end of the stream is cut off
        // by the check on `out`.
        if (c >= 0xC0) {
            count = c - 0xC0;
            c = in.u8(at++);
        }
        for (; count > 0 && out < streamBytes; count--) stream[out++] = c;
    }

    uint8_t palette[256][3] = {};  // red, green, blue
    // The palette is found from the end of the file, and the marker before it is not tested. In a
    // file too short to hold one the entries stay zero, so all pixels are black.
    if (depth == 8 && size >= 128 + 768) in.copy(&palette[0][0], size - 768, 768);
    for (int32_t y = 0; y < height; y++) {
        const uint8_t* line = stream.data() + y * lineBytes;
        uint8_t* dst = pixels + int64_t(y) * width * 3;
        for (int32_t x = 0; x < width; x++, dst += 3) {
            if (depth == 8) {
                const uint8_t* entry = palette[line[x]];
                dst[0] = entry[redFirst ? 0 : 2];
                dst[1] = entry[1];
                dst[2] = entry[redFirst ? 2 : 0];
            } else {
                // The line holds all its red bytes, then green, then blue, each plane bytesPerLine
                // long including padding.
                for (int p = 0; p < 3; p++) dst[redFirst ? p : 2 - p] = line[p * int64_t(bytesPerLine) + x];
            }
        }
    }
    return true;
}

namespace {

// One plane line: runs of equal bytes, at most 63 a piece; single bytes below 0xC0 stand alone.
void encodeLine(const uint8_t* line, int32_t n, ByteWriter& out) {
    for (int32_t i = 0; i < n;) {
        uint8_t b = line[i];
        int32_t run = 1;
        while (i + run < n && line[i + run] == b) run++;
        // The whole run is consumed here and written in pieces below. 100 bytes of 7 become 0xFF 7
        // (63) and 0xE5 7 (37).
        i += run;
        // A single byte of 0xC0 or more would be read back as a run length, so it is written as a
        // run of one: 200 becomes 0xC1 0xC8.
        if (run == 1 && b < 0xC0) {
            out.u8(b);
            continue;
        }
        while (run > 0) {
            int32_t piece = run > 63 ? 63 : run;
            out.u8(0xC0u + uint32_t(piece));
            out.u8(b);
            run -= piece;
        }
    }
}

}  // namespace

// Builds the file in memory with a 128-byte header, whose fields must be written in exactly this
// order. RGBA loses its alpha, as only three planes are written.
bool Image::savePCX(const char* fileName, bool redFirst, Failure& failure) const {
    if (format != FORMAT_I8 && format != FORMAT_RGB8 && format != FORMAT_RGBA8)
        return refuseSave(failure, fileName, "a PCX holds grey, RGB or RGBA pixels");
    bool grey = format == FORMAT_I8;
    int32_t bpp = getBytesPerPixel(format);
    ByteWriter out;
    out.u8(10);
    out.u8(5);  // version
    out.u8(1);  // run-length coded
    out.u8(8);  // bits per pixel and plane
    out.le16(0);
    out.le16(0);
    out.le16(uint32_t(width - 1));
    out.le16(uint32_t(height - 1));
    out.le16(72);
    out.le16(72);
    for (uint32_t k = 0; k < 16; k++) {
        out.u8(15 - k);
        out.u8(15 - k);
        out.u8(15 - k);
    }
    out.u8(0);
    out.u8(grey ? 1 : 3);
    // Bytes per line equals the width, so lines carry no padding and encodeLine gets exactly
    // `width` bytes.
    out.le16(uint32_t(width));
    out.le16(1);  // palette type
    // Fills the header from byte 70 up to 128, where loadPCX starts reading the stream.
    out.zeros(58);

    std::vector<uint8_t> line;
    if (!resizeScratch(line, size_t(width))) return refuseSave(failure, fileName, strerror(ENOMEM), ENOMEM);
    for (int32_t y = 0; y < height; y++) {
        const uint8_t* row = pixels + int64_t(y) * width * bpp;
        for (int p = 0; p < (grey ? 1 : 3); p++) {
            // Plane 0 must be red, so blue-first pixels are picked in the order 2, 1, 0.
            int channel = grey ? 0 : (redFirst ? p : 2 - p);
            for (int32_t x = 0; x < width; x++) line[size_t(x)] = row[x * bpp + channel];
            encodeLine(line.data(), width, out);
        }
    }
    if (grey) {
        // Marker and grey ramp make up the 769-byte tail that loadPCX expects; each index maps to
        // its own value.
        out.u8(0x0C);
        for (uint32_t i = 0; i < 256; i++) {
            out.u8(i);
            out.u8(i);
            out.u8(i);
        }
    }
    failure = out.save(fileName);
    return !failure;
}
