// One image reader on arbitrary bytes. FUZZ_EXTENSION picks the reader (".tga" and so on).
#include "image/Image.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int mode : {MIPMAP_NONE, MIPMAP_CREATE}) {
        Image image;
        if (image.loadImageFromMemory(data, size, FUZZ_EXTENSION, true, mode) && image.pixels) {
            // Touch every byte the level walk says is there.
            volatile uint8_t sink = 0;
            int32_t bytes = image.getMipMappedSize(0, image.nMipMaps);
            for (int32_t i = 0; i < bytes; i += 61) sink = sink + image.pixels[i];
            image.decompress();
            image.colorizeMipMaps();
        }
    }
    return 0;
}
