// Image: the one in-memory picture type, with an optional chain of mip levels in one block.
//
// Level 0 comes first and every further level sits directly behind the previous one; level k is
// max(width >> k, 1) x max(height >> k, 1). The colour byte order of 8-bit colour pixels is not
// stored: every operation that depends on it takes `redFirst`.
//
// Ownership: `pixels` is one heap block (malloc). The Image frees it when `ownsPixels` is set;
// an operation that must grow, shrink or replace a block it does not own copies it instead, so
// a caller's block is never resized or freed.
//
// Files: `loadImage` reads DDS, JPEG, PNG, TGA, BMP and PCX by the name's extension,
// `saveImage` writes them (PNG as 8-bit grey, RGB or RGBA). Readers parse a block of bytes (`loadImageFromMemory`), never lay a structure
// over it, refuse sizes of 0 or above 16384 and blocks the data cannot fill, and read missing
// trailing data as zero. Every operation reports failure as false and leaves no half-made
// picture behind that a caller would use: a failed load leaves the Image reset.
#pragma once

#include "base/File.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

enum ImageFormat : int32_t {
    FORMAT_NONE = 0,
    FORMAT_I8 = 1,
    FORMAT_RGB8 = 2,
    FORMAT_RGBA8 = 3,
    FORMAT_I32F = 4,
    FORMAT_RGB32F = 5,
    FORMAT_RGBA32F = 6,
    FORMAT_RGB565 = 7,
    FORMAT_DXT1 = 8,
    FORMAT_DXT3 = 9,
    FORMAT_DXT5 = 10,
};

enum { MIPMAP_NONE = 0, MIPMAP_ALLOCATE = 1, MIPMAP_CREATE = 2 };
enum { FILTER_NEAREST = 0, FILTER_BILINEAR = 1, FILTER_BICUBIC = 2 };

constexpr int32_t ALL_MIPMAPS = 0x7FFFFFFF;
// The largest side a reader accepts: what common OpenGL implementations take as a texture.
constexpr int32_t MAX_IMAGE_SIDE = 16384;

int32_t getChannels(int32_t format);
int32_t getBytesPerPixel(int32_t format);
inline bool isCompressed(int32_t format) { return format >= FORMAT_DXT1; }

// Exchanges the first and third byte of nPixels pixels that lie stride bytes apart.
void swapChannels(uint8_t* pixels, int32_t nPixels, int32_t stride);
// Decodes one DXT1, DXT3 or DXT5 block into its 16 pixels (rows of 4, red first, with alpha).
void decodeDXTBlock(int32_t format, const uint8_t* block, uint8_t out[16][4]);
// Cubic convolution of samples at -1, 0, 1, 2; t in 1/128 between b and c.
int32_t cubic(int32_t a, int32_t b, int32_t c, int32_t d, int32_t t);

class Image {
public:
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t nMipMaps = 0;
    int32_t format = FORMAT_NONE;
    bool ownsPixels = true;

    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();

    void clear();
    void reset();
    void setData(uint8_t* pixels, int32_t width, int32_t height, int32_t format, bool owns, bool withMipMaps);

    int32_t getWidth(int32_t level) const;
    int32_t getHeight(int32_t level) const;
    int32_t computeMipMapCount() const;
    // Bytes of at most nLevels levels from firstLevel on, stopping after the 1 x 1 level.
    // format 0 stands for the Image's own format.
    int32_t getMipMappedSize(int32_t firstLevel, int32_t nLevels, int32_t format = 0) const;
    int32_t getPixelCount(int32_t firstLevel, int32_t nLevels) const;
    uint8_t* getPixels(int32_t level) const;

    bool loadImage(const char* fileName, bool redFirst, int32_t mipMapMode);
    // The same, with what the read found in `read`: after a failure, "cannot read NAME" and why
    // (the system's reason for a file that cannot be read, "No such file or directory", or one of
    // the READ_ reasons below); after a read that succeeded, what it found amiss, if anything, in
    // `why` (READ_ENDED_EARLY), with no failure.
    bool loadImage(const char* fileName, bool redFirst, int32_t mipMapMode, Failure& read);
    // The same from bytes; `extension` as in a file name (".tga"); a failure names no file.
    bool loadImageFromMemory(const uint8_t* data, size_t size, const char* extension, bool redFirst,
                             int32_t mipMapMode);
    bool loadImageFromMemory(const uint8_t* data, size_t size, const char* extension, bool redFirst, int32_t mipMapMode,
                             Failure& read);
    bool saveImage(const char* fileName, bool redFirst, int32_t quality) const;
    // The same, with why it failed in `failure` ("cannot write PATH": the system's reason, or a
    // name of no known kind, or pixels the kind cannot hold).
    bool saveImage(const char* fileName, bool redFirst, int32_t quality, Failure& failure) const;

    // Readers: called on a reset Image; `withMipMaps` leaves room for the full chain; what they
    // found goes to `read`, as loadImage has it.
    bool loadDDS(const uint8_t* data, size_t size, bool redFirst, bool withMipMaps, Failure& read);
    bool loadJPEG(const uint8_t* data, size_t size, bool redFirst, bool withMipMaps, Failure& read);
    bool loadPNG(const uint8_t* data, size_t size, bool redFirst, bool withMipMaps, Failure& read);
    bool loadTGA(const uint8_t* data, size_t size, bool redFirst, bool withMipMaps, Failure& read);
    bool loadBMP(const uint8_t* data, size_t size, bool redFirst, bool withMipMaps, Failure& read);
    bool loadPCX(const uint8_t* data, size_t size, bool redFirst, bool withMipMaps, Failure& read);

    // Writers: each leaves the Image's bytes as it found them.
    bool saveDDS(const char* fileName, bool redFirst, Failure& failure) const;
    bool saveJPEG(const char* fileName, bool redFirst, int32_t quality, Failure& failure) const;
    bool savePNG(const char* fileName, bool redFirst, Failure& failure) const;
    bool saveTGA(const char* fileName, bool redFirst, Failure& failure) const;
    bool saveBMP(const char* fileName, bool redFirst, Failure& failure) const;
    bool savePCX(const char* fileName, bool redFirst, Failure& failure) const;

    bool createMipMaps();
    bool fadeMipMapAlpha();
    bool colorizeMipMaps();
    bool decompress();

    bool resize(int32_t newWidth, int32_t newHeight, int32_t filter);
    bool toGrayScale(bool redFirst, bool shrink);
    bool toNormalMap(bool redFirst);

    // 64-bit size of the walk, for checks before anything is allocated.
    int64_t mipMappedSize64(int32_t firstLevel, int32_t nLevels, int32_t format) const;
    // A new zero-filled owned block of `bytes` for a reader; false when it cannot be had.
    bool allocate(int64_t bytes);
    // Replaces the block with an owned one of `bytes`, keeping what fits of the old content.
    bool resizeBlock(int64_t oldBytes, int64_t bytes);
    void adopt(uint8_t* block);
};

// A volume picture for 3D textures: channels of 8 bits (1, 3 or 4), levels back to back.
struct Image3D {
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, depth = 0;
    int32_t channels = 0;
    int32_t nMipMaps = 0;
    bool ownsPixels = true;

    Image3D() = default;
    Image3D(const Image3D&) = delete;
    Image3D& operator=(const Image3D&) = delete;
    ~Image3D();

    int32_t getWidth(int32_t level) const;
    int32_t getHeight(int32_t level) const;
    int32_t getDepth(int32_t level) const;
    int32_t getChannels() const { return channels; }
    int32_t getMipMapCount() const { return nMipMaps; }
    int32_t getMipMappedSize(int32_t firstLevel, int32_t nLevels) const;
    uint8_t* getPixels(int32_t level) const;
};

// A write that could not begin ("cannot write NAME" and `why`, in `failure`); returns false, for
// `return refuseSave(...)`. ENOTSUP: the kind of file cannot hold the picture, or the name is of no
// kind; such a refusal touches no file.
bool refuseSave(Failure& failure, const char* fileName, const char* why, int code = ENOTSUP);
// A read's failure for `read`: "truncated", "not this kind of file", "an unsupported variant", "a
// size out of range", "damaged", "out of memory" or "no kind of picture the library reads" (by the
// name's extension); returns false, for `return refuseImage(...)`.
bool refuseImage(Failure& read, const char* reason);
// What a read that goes on found amiss: "it ended early (the rest reads as grey)" for a file cut
// short that is read as far as it goes.
void warnImage(Failure& read, const char* warning);
constexpr const char* READ_TRUNCATED = "truncated";
constexpr const char* READ_NOT_THIS_KIND = "not this kind of file";
constexpr const char* READ_UNSUPPORTED = "an unsupported variant";
constexpr const char* READ_SIZE = "a size out of range";
constexpr const char* READ_DAMAGED = "damaged";
constexpr const char* READ_MEMORY = "out of memory";
constexpr const char* READ_NO_KIND = "no kind of picture the library reads";
constexpr const char* READ_ENDED_EARLY = "it ended early (read as far as it goes, the rest grey)";

// The largest file of the kind an extension names (".tga") that the readers take: a picture of
// MAX_IMAGE_SIDE squared in the kind's most wasteful encoding, with every header and table it
// may carry; 0 for no kind. A larger file is refused before it is read.
uint64_t largestImageFile(const char* extension);

// Whether `available` bytes can fill `needed` bytes when each input byte yields at most
// `maxExpansion` output bytes.
inline bool canFill(int64_t needed, int64_t available, int64_t maxExpansion) {
    return available >= 0 && needed <= available * maxExpansion;
}
inline bool validSize(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE;
}
