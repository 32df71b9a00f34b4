// Truevision TGA: 8 bits colour-mapped or grey, 16, 24 and 32 bits; plain or run-length coded.
#include "base/Bytes.h"
#include "image/Image.h"

#include <cstdlib>
#include <cstring>

// Checks the header, gathers a palette for 8-bit pixels, expands run-length data if there is any,
// and then converts row by row to RGB8 or RGBA8. With withMipMaps the block has room for the full
// chain, but only level 0 is filled.
bool Image::loadTGA(const uint8_t* data, size_t size, bool redFirst, bool withMipMaps, Failure& read) {
    ByteReader in{data, size};
    if (size < 18) return refuseImage(read, READ_TRUNCATED);
    uint32_t idLength = in.u8(0);
    uint32_t colorMapType = in.u8(1);
    uint32_t type = in.u8(2);
    uint32_t mapFirst = in.le16(3);
    uint32_t mapLength = in.le16(5);
    uint32_t mapEntryBits = in.u8(7);
    width = in.le16(12);
    height = in.le16(14);
    int32_t depth = in.u8(16);
    bool topFirst = (in.u8(17) & 0x20) != 0;
    if (!validSize(width, height)) return refuseImage(read, READ_SIZE);
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return refuseImage(read, READ_UNSUPPORTED);

    // The image ID is skipped; the colour map is read at the length and entry size it declares.
    uint32_t mapEntryBytes = (mapEntryBits + 7) / 8;
    size_t mapStart = 18 + idLength;
    // A map is skipped even when the pixels do not use it, since a true-colour file may carry one;
    // otherwise its bytes would be read as pixels.
    size_t dataStart = mapStart + size_t(colorMapType || mapLength ? mapLength * mapEntryBytes : 0);
    bool colorMapped = depth == 8 && (colorMapType == 1 || (type & 7) == 1) && mapLength > 0;
    uint8_t palette[256][3] = {};  // blue, green, red
    if (colorMapped) {
        for (uint32_t i = 0; i < mapLength; i++) {
            uint32_t index = mapFirst + i;
            // Pixels of 8 bits cannot reach entries past 255, and the palette has no room for
            // them. Entries the map does not cover stay black.
            if (index > 255) break;
            size_t at = mapStart + i * mapEntryBytes;
            if (mapEntryBytes >= 3) {
                palette[index][0] = in.u8(at);
                palette[index][1] = in.u8(at + 1);
                palette[index][2] = in.u8(at + 2);
            } else if (mapEntryBytes == 2) {
                // Entries of 15 or 16 bits hold blue in the low five bits, then green, then red;
                // 31 becomes 248.
                uint32_t v = in.le16(at);
                palette[index][0] = uint8_t((v & 31) * 8);
                palette[index][1] = uint8_t((v >> 5 & 31) * 8);
                palette[index][2] = uint8_t((v >> 10 & 31) * 8);
            }
        }
    } else if (depth == 8) {
        // Without a map the byte is the grey value itself, so an identity palette lets both kinds
        // share the conversion below.
        for (int i = 0; i < 256; i++) palette[i][0] = palette[i][1] = palette[i][2] = uint8_t(i);  // grey
    }

    int32_t bytesPerPixel = depth / 8;
    int64_t dataBytes = int64_t(width) * height * bytesPerPixel;
    int64_t available = int64_t(in.available(dataStart));
    bool runLength = (type & 8) != 0;
    // A run-length packet of 1 + bytesPerPixel bytes yields at most 128 pixels.
    if (runLength ? !canFill(dataBytes, available * 128, bytesPerPixel) : !canFill(dataBytes, available, 1))
        return refuseImage(read, READ_TRUNCATED);

    // Plain data is converted straight from the file; run-length data is expanded first.
    std::vector<uint8_t> expanded;
    const uint8_t* source = data + dataStart;
    if (runLength) {
        if (!resizeScratch(expanded, size_t(dataBytes))) return refuseImage(read, READ_MEMORY);
        size_t at = dataStart;
        int64_t out = 0;
        // `out` moves in whole pixels and dataBytes is a multiple of the pixel size, so a pixel
        // copy that starts inside the buffer also ends inside it. Packets may run on from one row
        // into the next.
        while (out < dataBytes && at < size) {
            uint8_t c = in.u8(at++);
            // The low seven bits hold the count less one: 0x83 repeats one pixel 4 times, and 0x03
            // is followed by 4 separate pixels.
            int64_t count = (c & 0x7F) + 1;
            if (c & 0x80) {
                uint8_t pixel[4];
                in.copy(pixel, at, size_t(bytesPerPixel));
                at += size_t(bytesPerPixel);
                for (; count > 0 && out < dataBytes; count--, out += bytesPerPixel)
                    memcpy(expanded.data() + out, pixel, size_t(bytesPerPixel));
            } else {
                int64_t n = count * bytesPerPixel;
                // A literal packet longer than the picture is cut to the room left, while `at`
                // still moves past all of its bytes.
                if (n > dataBytes - out) n = dataBytes - out;
                in.copy(expanded.data() + out, at, size_t(n));
                at += size_t(count * bytesPerPixel);
                out += n;
            }
        }
        source = expanded.data();
    }

    // 16-bit pixels become RGBA8 because their top bit is kept as alpha. For 24 and 32 bits the
    // output pixel is as large as the file's, which the plain row copy below depends on.
    format = depth == 16 || depth == 32 ? FORMAT_RGBA8 : FORMAT_RGB8;
    int32_t outBytes = getBytesPerPixel(format);
    int64_t levelBytes = int64_t(width) * height * outBytes;
    if (!allocate(withMipMaps ? mipMappedSize64(0, ALL_MIPMAPS, format) : levelBytes))
        return refuseImage(read, READ_MEMORY);
    // Where the file's blue (first) and red (third) bytes go.
    int blue = redFirst ? 2 : 0, red = redFirst ? 0 : 2;
    for (int32_t y = 0; y < height; y++) {
        const uint8_t* row = source + int64_t(y) * width * bytesPerPixel;
        // Unless the header says top row first, the file starts at the bottom: with a height of 4,
        // file row 0 goes to row 3.
        int32_t targetRow = topFirst ? y : height - 1 - y;
        uint8_t* dst = pixels + int64_t(targetRow) * width * outBytes;
        if (depth >= 24) {
            memcpy(dst, row, size_t(width) * bytesPerPixel);
            // The file stores blue first, so the copy is already right for blue-first callers.
            if (redFirst) swapChannels(dst, width, bytesPerPixel);
        } else if (depth == 16) {
            for (int32_t x = 0; x < width; x++, dst += 4) {
                // For example 0xFC00 has the top bit and all five red bits set and gives red 248,
                // green 0, blue 0, alpha 255.
                uint32_t v = uint32_t(row[2 * x] | row[2 * x + 1] << 8);
                dst[red] = uint8_t(((v >> 10) & 31) * 8);
                dst[1] = uint8_t(((v >> 5) & 31) * 8);
                dst[blue] = uint8_t((v & 31) * 8);
                dst[3] = (v & 0x8000) ? 255 : 0;
            }
        } else {
            for (int32_t x = 0; x < width; x++, dst += 3) {
                const uint8_t* entry = palette[row[x]];
                dst[blue] = entry[0];
                dst[1] = entry[1];
                dst[red] = entry[2];
            }
        }
    }
    return true;
}

// Writes uncompressed data only. Grey is stored as colour-mapped pixels with a ramp as the map, so
// loadTGA brings it back as RGB8, not as FORMAT_I8.
bool Image::saveTGA(const char* fileName, bool redFirst, Failure& failure) const {
    if (format != FORMAT_I8 && format != FORMAT_RGB8 && format != FORMAT_RGBA8)
        return refuseSave(failure, fileName, "a TGA holds grey, RGB or RGBA pixels");
    bool grey = format == FORMAT_I8;
    int32_t bpp = getBytesPerPixel(format);
    ByteWriter out;
    out.u8(0);                 // ID length
    out.u8(grey ? 1 : 0);      // colour-map type
    out.u8(grey ? 1 : 2);      // colour-mapped or true-colour
    out.le16(0);               // first colour-map entry
    out.le16(grey ? 256 : 0);  // colour-map length
    out.u8(grey ? 24 : 0);     // colour-map entry size
    out.le16(0);               // x origin
    out.le16(0);               // y origin
    out.le16(uint32_t(width));
    out.le16(uint32_t(height));
    out.u8(uint32_t(bpp * 8));
    out.u8(0);  // bottom row first, no alpha bits declared
    if (grey)
        for (int i = 0; i < 256; i++) {
            // The map must come between header and pixels, 256 entries of three bytes as declared
            // above; entry i is the grey i.
            out.u8(uint32_t(i));
            out.u8(uint32_t(i));
            out.u8(uint32_t(i));
        }
    // Reserves the space in one go; the size_t cast comes first so that the product is not
    // computed in 32 bits.
    out.bytes.reserve(out.bytes.size() + size_t(width) * height * bpp);
    // Goes from the last row up to match the bottom-first order declared in the header.
    for (int32_t y = height - 1; y >= 0; y--) {
        const uint8_t* row = pixels + int64_t(y) * width * bpp;
        // Kept as an offset, not a pointer, because appending can move the vector's storage.
        size_t start = out.bytes.size();
        out.raw(row, size_t(width) * bpp);
        // The swap to blue first is done on the bytes just appended, so the Image's own pixels
        // stay unchanged.
        if (!grey && redFirst) swapChannels(out.bytes.data() + start, width, bpp);
    }
    failure = out.save(fileName);
    return !failure;
}
