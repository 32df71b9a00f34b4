// PNG through libpng (1.6). Reading uses the library's own interface with transforms that keep
// the stored values (palettes and grey below 8 bits expanded, transparency chunks as alpha, 16
// bits scaled to 8, interlacing undone) and no colour management, as other programs decode a
// file's samples; writing uses its simplified interface. A library error returns to the reader,
// which reports false; the library's messages are kept off the terminal.
#include "image/Image.h"

#include "base/File.h"

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <png.h>

namespace {

// zlib's largest ratio is about 1032 to 1: a picture the data could not fill is refused before
// anything is allocated.
constexpr int64_t PNG_MAX_EXPANSION = 1100;

struct Source {
    const uint8_t* data;
    size_t size, at;
    bool truncated;
};

void readBytes(png_structp png, png_bytep out, size_t n) {
    Source& in = *static_cast<Source*>(png_get_io_ptr(png));
    if (n > in.size - in.at) {
        in.truncated = true;
        png_error(png, "truncated");
    }
    memcpy(out, in.data + in.at, n);
    in.at += n;
}

void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

}  // namespace

bool Image::loadPNG(const uint8_t* data, size_t size, bool redFirst, bool withMipMaps, Failure& read) {
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return refuseImage(read, size < 8 ? READ_TRUNCATED : READ_NOT_THIS_KIND);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return refuseImage(read, READ_MEMORY);
    }
    Source in = {data, size, 0, false};
    png_bytepp volatile rows = nullptr;
    const char* volatile refusal = READ_DAMAGED;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        free(rows);
        return refuseImage(read, in.truncated ? READ_TRUNCATED : refusal);
    }
    png_set_read_fn(png, &in, readBytes);
    png_set_user_limits(png, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    const bool transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparent) png_set_tRNS_to_alpha(png);
    // Grey with transparency has no format of its own here: it is read as RGBA.
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA || (colourType == PNG_COLOR_TYPE_GRAY && transparent))
        png_set_gray_to_rgb(png);
    png_set_scale_16(png);
    png_set_packing(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const int32_t f = channels == 1 ? FORMAT_I8 : channels == 3 ? FORMAT_RGB8 : channels == 4 ? FORMAT_RGBA8 : 0;
    refusal = READ_SIZE;
    if (!f || !validSize(w, h) || png_get_rowbytes(png, info) != size_t(w) * size_t(channels) ||
        !canFill(int64_t(w) * h * channels, int64_t(size), PNG_MAX_EXPANSION))
        png_error(png, "size");
    refusal = READ_MEMORY;
    width = int32_t(w);
    height = int32_t(h);
    format = f;
    rows = static_cast<png_bytepp>(malloc(sizeof(png_bytep) * h));
    if (!rows || !allocate(withMipMaps ? mipMappedSize64(0, ALL_MIPMAPS, format) : int64_t(w) * h * channels))
        png_error(png, "memory");
    for (png_uint_32 y = 0; y < h; y++) rows[y] = pixels + size_t(y) * w * size_t(channels);
    refusal = READ_DAMAGED;
    png_read_image(png, rows);  // the chunks after the picture are not needed
    png_destroy_read_struct(&png, &info, nullptr);
    free(rows);
    if (channels >= 3 && !redFirst) swapChannels(pixels, width * height, channels);
    return true;
}

bool Image::savePNG(const char* fileName, bool redFirst, Failure& failure) const {
    if (format != FORMAT_I8 && format != FORMAT_RGB8 && format != FORMAT_RGBA8)
        return refuseSave(failure, fileName, "a PNG holds grey, RGB or RGBA pixels");
    const int32_t channels = getChannels(format);
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = channels == 4 ? PNG_FORMAT_RGBA : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    // Blue-first pixels are written through a copy with red first, so the Image is never touched.
    const size_t bytes = size_t(width) * height * channels;
    uint8_t* copy = nullptr;
    const uint8_t* source = pixels;
    if (channels >= 3 && !redFirst) {
        copy = static_cast<uint8_t*>(malloc(bytes));
        if (!copy) return refuseSave(failure, fileName, strerror(ENOMEM), ENOMEM);
        memcpy(copy, pixels, bytes);
        swapChannels(copy, width * height, channels);
        source = copy;
    }
    // Compressed into memory, then written whole: a failure never touches the old file.
    png_alloc_size_t size = 0;
    bool ok = png_image_write_get_memory_size(image, size, 0, source, 0, nullptr) != 0;
    void* compressed = ok ? malloc(size) : nullptr;
    ok = compressed && png_image_write_to_memory(&image, compressed, &size, 0, source, 0, nullptr) != 0;
    free(copy);
    failure =
        ok ? writeWholeFile(fileName, compressed, size) : failureOf(ENOMEM, std::string("cannot write ") + fileName);
    free(compressed);
    png_image_free(&image);
    return !failure;
}
