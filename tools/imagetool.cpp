// imagetool: the image library on the command line.
//
//   imagetool info FILE
//   imagetool convert IN OUT [--mipmaps none|allocate|create] [--quality N]
//   imagetool --help | --version
#include "base/Bytes.h"
#include "base/File.h"
#include "app/Version.h"
#include "base/Report.h"
#include "image/Image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <strings.h>

namespace {

// Describes and converts image files on the command line; results go to stdout, messages to
// stderr. run() picks the command. Both info and convert read through load(), which checks the
// name, reads the whole file and decodes it from memory. convert then tries to save, and as long
// as the writer refuses the pixel format, simplify() takes the picture one step down and the save
// is tried again. The exit status is 0 for success, 1 for a file that fails and 2 for wrong use.
// This table is indexed by Image::format, so its order must follow the FORMAT_ values.
const char* const formatNames[] = {"FORMAT_NONE", "FORMAT_I8",     "FORMAT_RGB8",    "FORMAT_RGBA8",
                                   "FORMAT_I32F", "FORMAT_RGB32F", "FORMAT_RGBA32F", "FORMAT_RGB565",
                                   "FORMAT_DXT1", "FORMAT_DXT3",   "FORMAT_DXT5"};

// Judges by the text after the last dot, ignoring case: "A.JPG" passes, "a.png.txt" and a name
// without a dot do not. Code that runs after this check relies on the dot being there and does not
// test strrchr for null.
bool knownKind(const char* name) {
    const char* dot = strrchr(name, '.');
    if (!dot) return false;
    for (const char* e : {".dds", ".jpg", ".jpeg", ".png", ".tga", ".bmp", ".pcx"})
        if (strcasecmp(dot, e) == 0) return true;
    return false;
}

// Serves the error output, --help and the manual page. printManualPage() cuts it at "Kinds:" and
// looks for "imagetool" in the lines before, so both words must stay where they are.
const char* const usageText =
    "usage: imagetool info FILE\n"
    "       imagetool convert IN OUT [--mipmaps none|allocate|create] [--quality N]\n"
    "       imagetool --help | --version\n"
    "Kinds: DDS, JPEG, PNG, TGA, BMP, PCX, by the file name's extension. info prints the pixel format,\n"
    "the size and the number of mip levels the file holds; convert writes the kind OUT names, in\n"
    "the nearest format it takes (saying so), JPEG at quality N (0 to 100, 75 unless given).\n";

int usage() {
    fputs(usageText, stderr);
    return 2;
}

// The manual page, made of the usage text: its synopsis the usage lines without "usage:".
void printManualPage() {
    std::string text;
    // In a manual page a plain "-" may be set as a hyphen; "\-" gives the minus sign that an
    // option needs when it is copied.
    for (const char* c = usageText; *c; c++) text += *c == '-' ? "\\-" : std::string(1, *c);
    size_t kinds = text.find("Kinds:");
    std::string synopsis;
    for (size_t at = 0; at < kinds;) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        // Removes "usage: " from the first line and the indentation from the others, so that they
        // all start with the program's name.
        line.erase(0, line.find("imagetool"));
        // "imagetool" has 9 letters: they go on a bold line of their own, the rest follows without
        // its leading blank. The added 0 or 1 keeps substr within a line that is the bare name.
        synopsis += ".B " + line.substr(0, 9) + "\n" + line.substr(9 + (line.size() > 9)) + "\n.br\n";
        at = end + 1;
    }
    printf(
        ".TH IMAGETOOL 1 \"%s\" \"imagetool %s\" \"User Commands\"\n.SH NAME\nimagetool \\- the image library on the "
        "command line\n.SH SYNOPSIS\n%s.SH DESCRIPTION\n%s.SH EXIT STATUS\n0; 1 when a file cannot be "
        "read or written (the reason is named); 2 for a mistake of use.\n.SH SEE ALSO\n.BR terrain (1)\n",
        QUARN_RELEASE_DATE, QUARN_VERSION, synopsis.c_str(), text.substr(kinds).c_str());
}

// For a wrong value of a known option: one line with the reason and the same status as usage(),
// without the whole usage text.
int refuse(const char* why) {
    fprintf(stderr, "imagetool: %s\n", why);
    return 2;
}

// Loads with a reason for the failure; prints it and returns false.
bool load(Image& image, const char* name, bool redFirst, int mode, std::string* bytesOut = nullptr) {
    if (!knownKind(name)) {
        fprintf(stderr, "imagetool: %s: not a supported kind of image (DDS, JPEG, PNG, TGA, BMP, PCX)\n", name);
        return false;
    }
    std::string bytes;
    // The largest size accepted depends on the kind of file, and bounds what is read into memory.
    const uint64_t largest = largestImageFile(strrchr(name, '.'));
    if (Failure failure = readWholeFile(name, bytes, largest)) {
        fprintf(stderr, "imagetool: %s: cannot open (%s)\n", name, failure.why.c_str());
        return false;
    }
    Reading reading(name);
    Failure read;
    if (!image.loadImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), strrchr(name, '.'),
                                   redFirst, mode, read)) {
        fprintf(stderr, "imagetool: %s: %s\n", name, read.why.c_str());
        return false;
    }
    // Swapped and not copied, and just after a successful decode: on failure the caller's string
    // is untouched.
    if (bytesOut) bytesOut->swap(bytes);
    return true;
}

// The levels a file holds: a DDS says in its header; every other kind holds one.
int levelsInFile(const Image& image, const char* name, const std::string& bytes) {
    if (strcasecmp(strrchr(name, '.'), ".dds") != 0) return 1;
    ByteReader in{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    // Byte 28 of a DDS file holds the number of mip levels. Files without levels may have 0 there,
    // which counts as one level, as does a negative number.
    int32_t field = in.s32(28);
    int32_t claimed = field > 1 ? field : 1;
    // The whole levels the bytes after the 128-byte header hold; the reader makes the rest zero.
    int32_t held = 1;
    // Takes one more level while its bytes are really in the file. A 256x256 DXT1 picture needs
    // 32768 bytes for the first level and 8192 for the second, so 40960 bytes after the header
    // hold two, whatever is claimed. The minimum ends the loop at the size's own limit, and the
    // signed cast lets a file shorter than the header come out negative instead of huge.
    while (held < std::min(claimed, image.computeMipMapCount()) &&
           image.mipMappedSize64(0, held + 1, 0) <= int64_t(bytes.size()) - 128)
        held++;
    if (held < claimed)
        fprintf(stderr, "imagetool: %s claims %d mip levels and holds %d (a %dx%d picture has %d at most)\n", name,
                claimed, held, image.width, image.height, image.computeMipMapCount());
    return held;
}

// One step towards a format more kinds take: DXT decompressed, RGB565 expanded, floats to 8 bits,
// alpha dropped, grey to colour. False when there is no step left.
bool simplify(Image& image) {
    const int32_t w = image.width, h = image.height;
    const int64_t count = int64_t(w) * h;
    // Builds the new pixels in a block of their own by calling fill for each pixel. The old ones
    // are read through p meanwhile, so setData, which replaces them, has to come last. The count
    // covers width by height, so smaller mip levels are not carried over.
    auto replace = [&](int32_t format, int channels, auto&& fill) {
        uint8_t* block = static_cast<uint8_t*>(malloc(size_t(count) * size_t(channels)));
        if (!block) return false;
        for (int64_t i = 0; i < count; i++) fill(i, block + i * channels);
        image.setData(block, w, h, format, true, false);
        return true;
    };
    const uint8_t* p = image.pixels;
    // Limits to 0 to 1 and rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, and 3.0 gives
    // 255.
    auto unit = [](float v) { return uint8_t(v <= 0 ? 0 : v >= 1 ? 255 : v * 255 + 0.5f); };
    switch (image.format) {
        case FORMAT_DXT1:
        case FORMAT_DXT3:
        case FORMAT_DXT5: return image.decompress();
        case FORMAT_RGB565:
            return replace(FORMAT_RGB8, 3, [&](int64_t i, uint8_t* out) {
                // The low byte comes first. Red is in the top 5 bits, green in the middle 6 and
                // blue in the low 5.
                uint32_t v = uint32_t(p[2 * i] | p[2 * i + 1] << 8);
                // Stretches 0 to 31 over 0 to 255, so that full red stays full: 31 gives 255, 16
                // gives 131.
                out[0] = uint8_t((v >> 11 & 31) * 255 / 31);
                out[1] = uint8_t((v >> 5 & 63) * 255 / 63);
                out[2] = uint8_t((v & 31) * 255 / 31);
            });
        case FORMAT_I32F:
        case FORMAT_RGB32F:
        case FORMAT_RGBA32F: {
            int channels = image.format == FORMAT_I32F ? 1 : image.format == FORMAT_RGB32F ? 3 : 4;
            int32_t target = channels == 1 ? FORMAT_I8 : channels == 3 ? FORMAT_RGB8 : FORMAT_RGBA8;
            return replace(target, channels, [&](int64_t i, uint8_t* out) {
                for (int c = 0; c < channels; c++) {
                    float v;
                    // Copied byte by byte, as the pixel buffer is a byte array and need not be
                    // aligned for a float.
                    memcpy(&v, p + (i * channels + c) * 4, 4);
                    out[c] = unit(v);
                }
            });
        }
        case FORMAT_RGBA8: return replace(FORMAT_RGB8, 3, [&](int64_t i, uint8_t* out) { memcpy(out, p + i * 4, 3); });
        case FORMAT_I8:
            return replace(FORMAT_RGB8, 3, [&](int64_t i, uint8_t* out) { out[0] = out[1] = out[2] = p[i]; });
        // FORMAT_RGB8 ends up here: it is the last step, and the false ends the attempts in
        // convert.
        default: return false;
    }
}

int run(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(usageText, stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("imagetool %s\n", QUARN_VERSION);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--manual-page") == 0) {
        printManualPage();
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "info") == 0) {
        Image image;
        std::string bytes;
        if (!load(image, argv[2], true, MIPMAP_NONE, &bytes)) return 1;
        printf("%s %dx%d %d\n", formatNames[image.format], image.width, image.height,
               levelsInFile(image, argv[2], bytes));
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "convert") == 0) {
        int mode = MIPMAP_NONE, quality = 75;
        // Options start after IN and OUT. A repeated option overrides the earlier one.
        for (int i = 4; i < argc; i++) {
            if (strcmp(argv[i], "--mipmaps") == 0) {
                // A missing value becomes an empty string, which matches no choice and is refused
                // like a wrong word.
                const char* m = i + 1 < argc ? argv[++i] : "";
                if (strcmp(m, "none") == 0)
                    mode = MIPMAP_NONE;
                else if (strcmp(m, "allocate") == 0)
                    mode = MIPMAP_ALLOCATE;
                else if (strcmp(m, "create") == 0)
                    mode = MIPMAP_CREATE;
                else
                    return refuse("--mipmaps takes none, allocate or create");
            } else if (strcmp(argv[i], "--quality") == 0) {
                char* end = nullptr;
                const char* q = i + 1 < argc ? argv[++i] : "";
                long value = strtol(q, &end, 10);
                // Refuses an empty value, anything after the digits such as "80x", and numbers out
                // of range; one too large for a long comes back as the largest long and fails the
                // same test.
                if (!*q || *end || value < 0 || value > 100) return refuse("quality must be 0 to 100");
                quality = int(value);
            } else {
                fprintf(stderr, "imagetool: unknown option %s\n", argv[i]);
                return usage();
            }
        }
        // Checked before IN is read, so an unusable OUT costs no decoding.
        if (!knownKind(argv[3])) {
            fprintf(stderr, "imagetool: %s: not a supported kind of image (DDS, JPEG, PNG, TGA, BMP, PCX)\n", argv[3]);
            return 1;
        }
        Image image;
        if (!load(image, argv[2], true, mode)) return 1;
        if (mode != MIPMAP_NONE) {  // mip-maps need sides that are powers of two
            // Loaded once more without mip-maps, just to learn the size before resizing. If this
            // second load fails, the conversion still goes on with the first picture.
            Image original;
            if (load(original, argv[2], true, MIPMAP_NONE) &&
                (original.width != image.width || original.height != image.height))
                fprintf(stderr, "imagetool: %s: resized from %dx%d to %dx%d for its mip-maps\n", argv[2],
                        original.width, original.height, image.width, image.height);
        }
        // Remembered because simplify() changes the format, and the messages must name the one the
        // picture came with.
        const int32_t from = image.format;
        // An RGBA32F picture for a writer that takes just RGB8 is refused twice, becoming RGBA8
        // and then RGB8, and saved at the third attempt. It ends, since the steps lead down to
        // RGB8 and none leads back.
        for (;;) {
            Failure failure;
            if (image.saveImage(argv[3], true, quality, failure)) break;
            // A writer that refuses the format touches no file: a simpler picture may do.
            if (failure.code != ENOTSUP) {
                fprintf(stderr, "imagetool: %s: cannot write the file: %s\n", argv[3], failure.why.c_str());
                return 1;
            }
            if (!simplify(image)) {
                fprintf(stderr, "imagetool: %s: cannot write %s in this kind of file\n", argv[3], formatNames[from]);
                return 1;
            }
        }
        if (image.format != from)
            fprintf(stderr, "imagetool: %s: written as %s (this kind cannot hold %s)\n", argv[3],
                    formatNames[image.format], formatNames[from]);
        return 0;
    }
    return usage();
}

}  // namespace

// The strings and buffers used while reading can throw when memory runs out; caught here, that
// becomes a message and status 1 instead of an abort.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();  // "imagetool: out of memory while reading NAME"
        return 1;
    }
}
