// loadImage and saveImage: the file kind comes from the name's extension, the text from the
// last "." of the whole name on (a dot in a folder name counts).
#include "image/Image.h"

#include "base/File.h"
#include "base/Report.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Rounds to the nearest power of two: 3 -> 4, 5 -> 4, 6 -> 8, 12 -> 16.
int32_t nearestPowerOfTwo(int32_t n) {
    int k = 0;
    while ((n >> (k + 1)) != 0) k++;
    // The bit below the top one decides: 6 is binary 110, so it goes up to 8, while 5 is 101 and
    // stays at 4. Halfway values such as 3 and 12 go up.
    if (k > 0 && (n >> (k - 1) & 1)) return 1 << (k + 1);
    return 1 << k;
}

}  // namespace

bool Image::loadImage(const char* fileName, bool redFirst, int32_t mipMapMode) {
    Failure read;
    return loadImage(fileName, redFirst, mipMapMode, read);
}

bool Image::loadImage(const char* fileName, bool redFirst, int32_t mipMapMode, Failure& read) {
    reset();
    read = {};
    const std::string what = std::string("cannot read ") + fileName;
    const char* dot = strrchr(fileName, '.');
    if (!dot) {
        refuseImage(read, READ_NO_KIND);
        read.what = what;
        return false;
    }
    std::string bytes;
    const uint64_t largest = largestImageFile(dot);
    if (Failure failure = readWholeFile(fileName, bytes, largest ? largest : UINT64_C(1) << 20)) {
        read = failure;
        return false;
    }
    Reading reading(std::string("the image ") + fileName);
    bool loaded = loadImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), dot, redFirst,
                                      mipMapMode, read);
    if (read) read.what = what;
    return loaded;
}

uint64_t largestImageFile(const char* extension) {
    const uint64_t pixels = uint64_t(MAX_IMAGE_SIDE) * MAX_IMAGE_SIDE;
    const uint64_t tables = 65536;  // headers, palettes, a TGA's identification and footer, with room
    if (!extension) return 0;
    // 32 bits and every level of the mip chain.
    if (strcasecmp(extension, ".dds") == 0) return pixels * 4 * 4 / 3 + tables;
    // Run-length packets of one 32-bit pixel each: five bytes a pixel.
    if (strcasecmp(extension, ".tga") == 0) return pixels * 5 + tables;
    if (strcasecmp(extension, ".bmp") == 0) return pixels * 4 + tables;
    // Three planes of lines one byte longer than the picture, each byte escaped: two bytes a byte.
    if (strcasecmp(extension, ".pcx") == 0) return uint64_t(MAX_IMAGE_SIDE + 1) * MAX_IMAGE_SIDE * 3 * 2 + tables;
    // More than a picture of noise at the highest quality takes.
    if (strcasecmp(extension, ".jpg") == 0 || strcasecmp(extension, ".jpeg") == 0) return pixels * 4 + tables;
    // 16-bit RGBA that deflate could not shrink: stored blocks, a filter byte a row, and chunks.
    if (strcasecmp(extension, ".png") == 0) return pixels * 8 + pixels / 64 + tables;
    return 0;
}

bool refuseImage(Failure& read, const char* reason) {
    read = Failure{"", reason, EINVAL};
    return false;
}

void warnImage(Failure& read, const char* warning) {
    if (!read) read.why = warning;
}

bool Image::loadImageFromMemory(const uint8_t* data, size_t size, const char* extension, bool redFirst,
                                int32_t mipMapMode) {
    Failure read;
    return loadImageFromMemory(data, size, extension, redFirst, mipMapMode, read);
}

bool Image::loadImageFromMemory(const uint8_t* data, size_t size, const char* extension, bool redFirst,
                                int32_t mipMapMode, Failure& read) {
    reset();
    read = {};
    bool withMipMaps = mipMapMode > 0;
    bool ok;
    if (strcasecmp(extension, ".dds") == 0)
        ok = loadDDS(data, size, redFirst, withMipMaps, read);
    else if (strcasecmp(extension, ".jpg") == 0 || strcasecmp(extension, ".jpeg") == 0)
        ok = loadJPEG(data, size, redFirst, withMipMaps, read);
    else if (strcasecmp(extension, ".png") == 0)
        ok = loadPNG(data, size, redFirst, withMipMaps, read);
    else if (strcasecmp(extension, ".tga") == 0)
        ok = loadTGA(data, size, redFirst, withMipMaps, read);
    else if (strcasecmp(extension, ".bmp") == 0)
        ok = loadBMP(data, size, redFirst, withMipMaps, read);
    else if (strcasecmp(extension, ".pcx") == 0)
        ok = loadPCX(data, size, redFirst, withMipMaps, read);
    else
        return refuseImage(read, READ_NO_KIND);
    if (!ok) {
        if (!read) refuseImage(read, READ_DAMAGED);  // every refusal has its reason
        reset();  // a reader that gave up leaves nothing a caller could mistake for a picture
        return false;
    }

    if (mipMapMode == MIPMAP_NONE) {
        nMipMaps = 1;
        return true;
    }
    int32_t w = nearestPowerOfTwo(width), h = nearestPowerOfTwo(height);
    if (w != width || h != height) resize(w, h, FILTER_BILINEAR);
    if (nMipMaps == 0) nMipMaps = computeMipMapCount();
    if (mipMapMode == MIPMAP_CREATE) createMipMaps();
    return true;
}

bool Image::saveImage(const char* fileName, bool redFirst, int32_t quality) const {
    Failure failure;
    return saveImage(fileName, redFirst, quality, failure);
}

bool Image::saveImage(const char* fileName, bool redFirst, int32_t quality, Failure& failure) const {
    failure = {};
    const char* dot = strrchr(fileName, '.');
    if (dot && strcasecmp(dot, ".dds") == 0) return saveDDS(fileName, redFirst, failure);
    if (dot && (strcasecmp(dot, ".jpg") == 0 || strcasecmp(dot, ".jpeg") == 0))
        return saveJPEG(fileName, redFirst, quality, failure);
    if (dot && strcasecmp(dot, ".png") == 0) return savePNG(fileName, redFirst, failure);
    if (dot && strcasecmp(dot, ".tga") == 0) return saveTGA(fileName, redFirst, failure);
    if (dot && strcasecmp(dot, ".bmp") == 0) return saveBMP(fileName, redFirst, failure);
    if (dot && strcasecmp(dot, ".pcx") == 0) return savePCX(fileName, redFirst, failure);
    return refuseSave(failure, fileName, "the name ends in none of .dds, .jpg, .jpeg, .png, .tga, .bmp and .pcx");
}

bool refuseSave(Failure& failure, const char* fileName, const char* why, int code) {
    failure = Failure{std::string("cannot write ") + fileName, why, code};
    return false;
}
