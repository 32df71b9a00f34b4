// Writes the seed corpus: small pictures in every kind and variant our own writers make.
//   make_seeds FOLDER   (creates FOLDER/dds, FOLDER/jpg, FOLDER/png, FOLDER/tga, FOLDER/bmp, FOLDER/pcx)
#include "image/Image.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string root = argv[1];
    mkdir(root.c_str(), 0755);
    const char* kinds[] = {"dds", "jpg", "png", "tga", "bmp", "pcx"};
    for (const char* kind : kinds) mkdir((root + "/" + kind).c_str(), 0755);
    const int sizes[][2] = {{1, 1}, {3, 2}, {5, 7}, {16, 16}};
    // A kind without seeds, or a file that cannot be written, fails the run: the replay tests
    // would pass on no seeds. A writer refuses some formats (JPEG has no alpha), which are left out.
    bool failed = false;
    int written[5] = {};
    int n = 0;
    for (auto& size : sizes)
        for (int format : {FORMAT_I8, FORMAT_RGB8, FORMAT_RGBA8, FORMAT_RGB565}) {
            int bpp = getBytesPerPixel(format);
            Image image;
            image.setData(static_cast<uint8_t*>(malloc(size_t(size[0]) * size[1] * bpp * 2)), size[0], size[1], format,
                          true, false);
            for (int i = 0; i < size[0] * size[1] * bpp; i++) image.pixels[i] = uint8_t(i * 37 + (i / bpp) % 5 * 50);
            if (size[0] == 16 && format != FORMAT_I8) image.createMipMaps();
            for (int k = 0; k < 5; k++) {
                std::string name = root + "/" + kinds[k] + "/seed" + std::to_string(n++) + "." + kinds[k];
                if (image.saveImage(name.c_str(), true, 50)) written[k]++;
            }
        }
    // DXT files: header by hand, blocks of varied end points.
    for (int f = FORMAT_DXT1; f <= FORMAT_DXT5; f++) {
        Image image;
        image.setData(static_cast<uint8_t*>(calloc(256, 1)), 8, 8, f, true, false);
        for (int i = 0; i < image.getMipMappedSize(0, 1); i++) image.pixels[i] = uint8_t(i * 91 + 7);
        std::string name = root + "/dds/dxt" + std::to_string(f) + ".dds";
        FILE* out = fopen(name.c_str(), "wb");
        if (!out) {
            perror(name.c_str());
            failed = true;
            continue;
        }
        uint8_t header[128] = {'D', 'D', 'S', ' ', 124};
        header[12] = 8, header[16] = 8, header[28] = 1;
        const char* fourCC[] = {"DXT1", "DXT3", "DXT5"};
        for (int k = 0; k < 4; k++) header[84 + k] = uint8_t(fourCC[f - FORMAT_DXT1][k]);
        size_t size = size_t(image.getMipMappedSize(0, 1));
        bool written = fwrite(header, 1, 128, out) == 128 && fwrite(image.pixels, 1, size, out) == size;
        if (fclose(out) != 0 || !written) {
            perror(name.c_str());
            failed = true;
        }
    }
    for (int k = 0; k < 5; k++)
        if (written[k] == 0) {
            fprintf(stderr, "%s/%s: no seed written\n", root.c_str(), kinds[k]);
            failed = true;
        }
    return failed ? 1 : 0;
}
