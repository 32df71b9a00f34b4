// JPEG through libjpeg (the 6b interface, version 62). A library error returns to the reader,
// which cleans up and reports false: a damaged file is a missing picture, never the end of the
// process. The library's own messages are kept off the terminal.
#include "image/Image.h"

#include "base/File.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf escape;
};

void errorExit(j_common_ptr info) { longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1); }
void quietMessage(j_common_ptr) {}

// The library's error manager with errors returning to `escape` and no messages on the terminal.
jpeg_error_mgr* quietErrors(ErrorManager& errors) {
    jpeg_std_error(&errors.base);
    errors.base.error_exit = errorExit;
    errors.base.output_message = quietMessage;
    return &errors.base;
}

}  // namespace

bool Image::loadJPEG(const uint8_t* data, size_t size, bool redFirst, bool withMipMaps, Failure& read) {
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = quietErrors(errors);
    uint8_t* volatile block = nullptr;
    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&info);
        free(block);
        return refuseImage(read, READ_DAMAGED);
    }
    jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
    jpeg_mem_src(&info, const_cast<uint8_t*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);

    // Refuse before decoding: sizes out of range, and pictures far larger than the data could
    // describe even in the best compression (a huge frame in a tiny file).
    int64_t pixelCount = int64_t(info.image_width) * info.image_height;
    bool plausible = pixelCount <= (int64_t(1) << 20) || pixelCount <= int64_t(size) * 4096;
    int components = info.num_components;
    if (!validSize(info.image_width, info.image_height) || !plausible ||
        (components != 1 && components != 3 && components != 4)) {
        jpeg_destroy_decompress(&info);
        return refuseImage(read, components != 1 && components != 3 && components != 4 ? READ_UNSUPPORTED : READ_SIZE);
    }
    jpeg_start_decompress(&info);
    components = info.output_components;
    int32_t f = components == 1 ? FORMAT_I8 : components == 3 ? FORMAT_RGB8 : components == 4 ? FORMAT_RGBA8 : 0;
    if (!f || !validSize(info.output_width, info.output_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    width = int32_t(info.output_width);
    height = int32_t(info.output_height);
    format = f;
    int64_t bytes = withMipMaps ? mipMappedSize64(0, ALL_MIPMAPS, format) : int64_t(width) * height * components;
    block = static_cast<uint8_t*>(calloc(size_t(bytes), 1));
    if (!block) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = block + int64_t(info.output_scanline) * width * components;
        jpeg_read_scanlines(&info, &row, 1);
        if (components >= 3 && !redFirst) swapChannels(row, width, components);
    }
    // A file cut short decodes in full, the missing part grey, with the library's warning.
    if (info.err->num_warnings > 0) warnImage(read, READ_ENDED_EARLY);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    adopt(block);
    return true;
}

bool Image::saveJPEG(const char* fileName, bool redFirst, int32_t quality, Failure& failure) const {
    if (format != FORMAT_I8 && format != FORMAT_RGB8)
        return refuseSave(failure, fileName, "a JPEG holds grey or RGB pixels");
    jpeg_compress_struct info;
    ErrorManager errors;
    info.err = quietErrors(errors);
    // Compressed into memory, then written whole: a failure never touches the old file.
    unsigned char* volatile compressed = nullptr;
    unsigned long compressedSize = 0;
    uint8_t* volatile row = nullptr;
    if (setjmp(errors.escape)) {
        jpeg_destroy_compress(&info);
        free(compressed);
        free(row);
        return refuseSave(failure, fileName, strerror(ENOMEM), ENOMEM);
    }
    jpeg_CreateCompress(&info, JPEG_LIB_VERSION, sizeof info);
    int components = format == FORMAT_I8 ? 1 : 3;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.data_precision = 8;
    info.input_gamma = 1.0;
    jpeg_set_quality(&info, quality, FALSE);
    jpeg_mem_dest(&info, const_cast<unsigned char**>(&compressed), &compressedSize);
    jpeg_start_compress(&info, TRUE);
    // Rows are swapped in a scratch line, so the Image is never touched.
    row = static_cast<uint8_t*>(malloc(size_t(width) * components));
    if (!row) ERREXIT(&info, JERR_OUT_OF_MEMORY);
    while (info.next_scanline < info.image_height) {
        const uint8_t* source = pixels + int64_t(info.next_scanline) * width * components;
        memcpy(row, source, size_t(width) * components);
        if (components == 3 && !redFirst) swapChannels(row, width, 3);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    free(row);
    failure = writeWholeFile(fileName, compressed, compressedSize);
    free(compressed);
    return !failure;
}
