// imagetool: the image library on the command line.
//
//   imagetool info FILE
//   imagetool convert IN OUT [--mipmaps none|allocate|create] [--quality N]
#include "image/Image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>
#include <sys/stat.h>

namespace {

const char* const formatNames[] = {"FORMAT_NONE",   "FORMAT_I8",     "FORMAT_RGB8",    "FORMAT_RGBA8",
                                   "FORMAT_I32F",   "FORMAT_RGB32F", "FORMAT_RGBA32F", "FORMAT_RGB565",
                                   "FORMAT_DXT1",   "FORMAT_DXT3",   "FORMAT_DXT5"};

bool knownKind(const char* name) {
    const char* dot = strrchr(name, '.');
    if (!dot) return false;
    for (const char* e : {".dds", ".jpg", ".jpeg", ".tga", ".bmp", ".pcx"})
        if (strcasecmp(dot, e) == 0) return true;
    return false;
}

int usage() {
    fprintf(stderr,
            "usage: imagetool info FILE\n"
            "       imagetool convert IN OUT [--mipmaps none|allocate|create] [--quality N]\n");
    return 2;
}

// Loads with a reason for the failure; prints it and returns false.
bool load(Image& image, const char* name, bool redFirst, int mode) {
    if (!knownKind(name)) {
        fprintf(stderr, "imagetool: %s: not a supported kind of image (DDS, JPEG, TGA, BMP, PCX)\n", name);
        return false;
    }
    struct stat st;
    FILE* f = fopen(name, "rb");
    if (!f || stat(name, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (f) fclose(f);
        fprintf(stderr, "imagetool: %s: cannot open\n", name);
        return false;
    }
    fclose(f);
    if (!image.loadImage(name, redFirst, mode)) {
        fprintf(stderr, "imagetool: %s: damaged or unsupported variant\n", name);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "info") == 0) {
        Image image;
        if (!load(image, argv[2], true, MIPMAP_NONE)) return 1;
        printf("%s %dx%d %d\n", formatNames[image.format], image.width, image.height, image.nMipMaps);
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "convert") == 0) {
        int mode = MIPMAP_NONE, quality = 75;
        for (int i = 4; i < argc; i++) {
            if (strcmp(argv[i], "--mipmaps") == 0 && i + 1 < argc) {
                const char* m = argv[++i];
                if (strcmp(m, "none") == 0) mode = MIPMAP_NONE;
                else if (strcmp(m, "allocate") == 0) mode = MIPMAP_ALLOCATE;
                else if (strcmp(m, "create") == 0) mode = MIPMAP_CREATE;
                else return usage();
            } else if (strcmp(argv[i], "--quality") == 0 && i + 1 < argc) {
                char* end;
                long q = strtol(argv[++i], &end, 10);
                if (*end || q < 0 || q > 100) return usage();
                quality = int(q);
            } else {
                return usage();
            }
        }
        Image image;
        if (!load(image, argv[2], true, mode)) return 1;
        if (!knownKind(argv[3])) {
            fprintf(stderr, "imagetool: %s: not a supported kind of image (DDS, JPEG, TGA, BMP, PCX)\n", argv[3]);
            return 1;
        }
        if (!image.saveImage(argv[3], true, quality)) {
            fprintf(stderr, "imagetool: %s: cannot write (%s is not a format this kind takes, or the file cannot be created)\n",
                    argv[3], formatNames[image.format]);
            return 1;
        }
        return 0;
    }
    return usage();
}
