/*
 * Computes the sizes and offsets of mip levels and manages the pixel block behind Image and
 * Image3D. One level walk underlies it all: sides halve down to 1 and the walk ends after the 1 x
 * 1 level, so byte sizes, pixel counts and level pointers agree. A new block comes in through
 * allocate, adopt or setData, and resizeBlock turns a borrowed block into an owned copy. Sides and
 * format must be set before a size is asked for, since the walk reads them.
 */
#include "image/Image.h"

#include <cstdlib>
#include <cstring>

int32_t getChannels(int32_t format) {
    static const int32_t channels[] = {0, 1, 3, 4, 1, 3, 4, 3, 3, 4, 4};
    return format >= 1 && format <= 10 ? channels[format] : 0;
}

// Compressed formats give 0, because DXT data comes in 4 x 4 blocks; mipMappedSize64 counts those
// blocks instead.
int32_t getBytesPerPixel(int32_t format) {
    static const int32_t bytes[] = {0, 1, 3, 4, 4, 12, 16, 2};
    return format >= 1 && format <= 7 ? bytes[format] : 0;
}

namespace {

template <int stride>
void swapFixed(uint8_t* pixels, int32_t nPixels) {
    for (int32_t i = 0; i < nPixels; i++, pixels += stride) {
        uint8_t t = pixels[0];
        pixels[0] = pixels[2];
        pixels[2] = t;
    }
}

}  // namespace

void swapChannels(uint8_t* pixels, int32_t nPixels, int32_t stride) {
    // The common strides get loops of their own, which the compiler can vectorise.
    if (stride == 3) return swapFixed<3>(pixels, nPixels);
    if (stride == 4) return swapFixed<4>(pixels, nPixels);
    for (int32_t i = 0; i < nPixels; i++, pixels += stride) {
        uint8_t t = pixels[0];
        pixels[0] = pixels[2];
        pixels[2] = t;
    }
}

Image::~Image() {
    if (ownsPixels) free(pixels);
}

void Image::clear() {
    if (ownsPixels) free(pixels);
    pixels = nullptr;
    // An empty Image counts as owning, so a later free gets a null pointer, which is harmless.
    ownsPixels = true;
}

void Image::reset() {
    clear();
    width = height = nMipMaps = 0;
    format = FORMAT_NONE;
}

// The old block is freed first, so the new one must not be the block this Image already owns. With
// withMipMaps it must already have room for the full chain, as only the count is set here.
void Image::setData(uint8_t* block, int32_t w, int32_t h, int32_t f, bool owns, bool withMipMaps) {
    clear();
    pixels = block;
    width = w;
    height = h;
    format = f;
    ownsPixels = owns;
    nMipMaps = withMipMaps ? computeMipMapCount() : 1;
}

int32_t Image::getWidth(int32_t level) const {
    // Shifting a 32-bit value by 32 or more is undefined, hence the limit. A width of 5 gives 5,
    // 2, 1, 1 and so on.
    int32_t w = level < 31 ? width >> level : 0;
    return w < 1 ? 1 : w;
}

int32_t Image::getHeight(int32_t level) const {
    int32_t h = level < 31 ? height >> level : 0;
    return h < 1 ? 1 : h;
}

// The bit length of the longer side: 5 x 3 gives 3 levels (5, 2, 1), 256 gives 9, an empty Image
// 0.
int32_t Image::computeMipMapCount() const {
    uint32_t m = uint32_t(width > height ? width : height);
    int32_t count = 0;
    while (m) {
        count++;
        m >>= 1;
    }
    return count;
}

int64_t Image::mipMappedSize64(int32_t firstLevel, int32_t nLevels, int32_t f) const {
    if (f == 0) f = format;
    int64_t size = 0;
    for (int32_t level = firstLevel; nLevels > 0; level++, nLevels--) {
        int64_t w = getWidth(level), h = getHeight(level);
        if (isCompressed(f))
            size += ((w + 3) / 4) * ((h + 3) / 4) * (f == FORMAT_DXT1 ? 8 : 16);
        else
            size += w * h * getBytesPerPixel(f);
        // Ends an ALL_MIPMAPS walk. An 8 x 8 DXT1 chain adds 32 + 8 + 8 + 8 = 56 bytes, since even
        // the 1 x 1 level takes a whole block.
        if (w == 1 && h == 1) break;
    }
    return size;
}

int32_t Image::getMipMappedSize(int32_t firstLevel, int32_t nLevels, int32_t f) const {
    int64_t size = mipMappedSize64(firstLevel, nLevels, f);
    return size > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(size);
}

int32_t Image::getPixelCount(int32_t firstLevel, int32_t nLevels) const {
    int64_t count = 0;
    for (int32_t level = firstLevel; nLevels > 0; level++, nLevels--) {
        int64_t w = getWidth(level), h = getHeight(level);
        count += w * h;
        if (w == 1 && h == 1) break;
    }
    return count > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(count);
}

uint8_t* Image::getPixels(int32_t level) const {
    if (level >= nMipMaps || !pixels) return nullptr;
    // A level starts after all levels before it: level 2 of an 8 x 8 RGB8 picture is at 192 + 48 =
    // 240.
    return pixels + mipMappedSize64(0, level, 0);
}

bool Image::allocate(int64_t bytes) {
    if (bytes <= 0 || bytes > (int64_t(1) << 32)) return false;
    // loadDDS relies on the zero fill for levels the file lacks.
    uint8_t* block = static_cast<uint8_t*>(calloc(size_t(bytes), 1));
    if (!block) return false;
    adopt(block);
    return true;
}

void Image::adopt(uint8_t* block) {
    if (ownsPixels) free(pixels);
    pixels = block;
    ownsPixels = true;
}

bool Image::resizeBlock(int64_t oldBytes, int64_t bytes) {
    if (bytes <= 0) return false;
    if (ownsPixels) {
        uint8_t* grown = static_cast<uint8_t*>(realloc(pixels, size_t(bytes)));
        // A failed realloc leaves the old block valid, so pixels stays as it was.
        if (!grown) return false;
        // realloc leaves the added tail undefined.
        if (bytes > oldBytes) memset(grown + oldBytes, 0, size_t(bytes - oldBytes));
        pixels = grown;
        return true;
    }
    // Not ours to resize: work on a copy and leave the caller's block alone.
    uint8_t* copy = static_cast<uint8_t*>(calloc(size_t(bytes), 1));
    if (!copy) return false;
    if (pixels) memcpy(copy, pixels, size_t(oldBytes < bytes ? oldBytes : bytes));
    pixels = copy;
    ownsPixels = true;
    return true;
}

Image3D::~Image3D() {
    if (ownsPixels) free(pixels);
}

static int32_t levelSide(int32_t side, int32_t level) {
    int32_t v = level < 31 ? side >> level : 0;
    return v < 1 ? 1 : v;
}

int32_t Image3D::getWidth(int32_t level) const { return levelSide(width, level); }
int32_t Image3D::getHeight(int32_t level) const { return levelSide(height, level); }
int32_t Image3D::getDepth(int32_t level) const { return levelSide(depth, level); }

int32_t Image3D::getMipMappedSize(int32_t firstLevel, int32_t nLevels) const {
    int64_t size = 0;
    for (int32_t level = firstLevel; nLevels > 0; level++, nLevels--) {
        int64_t w = getWidth(level), h = getHeight(level), d = getDepth(level);
        size += w * h * d * channels;
        // All three sides must reach 1: a 1 x 1 x 4 volume still has two levels to go.
        if (w == 1 && h == 1 && d == 1) break;
    }
    return size > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(size);
}

uint8_t* Image3D::getPixels(int32_t level) const {
    if (level >= nMipMaps || !pixels) return nullptr;
    return pixels + getMipMappedSize(0, level);
}
