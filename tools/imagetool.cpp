// imagetool: the image library on the command line.
//
//   imagetool info FILE
//   imagetool convert IN OUT [--mipmaps none|allocate|create] [--quality N]
#include "base/File.h"
#include "image/Image.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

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
    std::string bytes;
    if (int code = readWholeFile(name, bytes)) {
        fprintf(stderr, "imagetool: %s: cannot open (%s)\n", name, fileErrorText(code).c_str());
        return false;
    }
    if (!image.loadImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), strrchr(name, '.'),
                                   redFirst, mode)) {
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
        errno = 0;
        if (!image.saveImage(argv[3], true, quality)) {
            // A writer that refuses the format touches no file; one that failed on the file left errno.
            if (errno != 0)
                fprintf(stderr, "imagetool: %s: cannot write the file: %s\n", argv[3], strerror(errno));
            else
                fprintf(stderr, "imagetool: %s: cannot write %s in this kind of file\n", argv[3],
                        formatNames[image.format]);
            return 1;
        }
        return 0;
    }
    return usage();
}
