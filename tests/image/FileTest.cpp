// Image files: round trips through our writers and readers, and cross-checks against files and
// decodings made by other programs (ImageMagick's convert, libjpeg's cjpeg and djpeg).
#include "base/File.h"
#include "image/Image.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs a shell command and returns what it wrote to standard output, or an empty string if it
// could not be started. The exit status is not returned: callers that need it add "; echo $?", and
// those that want the messages add "2>&1".
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// which the size checks of the callers then report.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A picture with every channel varying: red-first, channels 1, 3 or 4. The smooth one is for
// JPEG, whose loss on pixel-sized detail says nothing about the writer.
std::vector<uint8_t> pattern(int w, int h, int channels, bool smooth = false) {
    // The smooth values do not wrap with up to three channels: the highest is 20 + 99 + 59 + 60 =
    // 238. The other formula is meant to wrap at 256, so neighbouring pixels, rows and channels
    // differ: pixel (1, 1) has 7 + 13 + 0 + 1 = 21 in its first channel.
    std::vector<uint8_t> p(size_t(w) * h * channels);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < channels; c++)
                p[(size_t(y) * w + x) * channels + c] =
                    uint8_t(smooth ? 20 + x * 100 / w + y * 60 / h + c * 30 : x * 7 + y * 13 + c * 61 + (x * y) % 17);
    return p;
}

// A PNG of its signature, a header for a w x h RGB picture and the end chunk, with right CRCs.
std::string pngFile(uint32_t w, uint32_t h) {
    // The CRC-32 that PNG uses, worked out bit by bit without a table.
    auto crc = [](const std::string& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (char b : bytes) {
            // The cast matters where char is signed: a byte such as 0x89 would otherwise be
            // extended to 0xFFFFFF89 and disturb the upper 24 bits.
            c ^= uint8_t(b);
            // 0u - (c & 1) is all ones when the lowest bit is set and zero when it is not, so the
            // polynomial is applied only for a set bit.
            for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores its numbers with the highest byte first.
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    auto chunk = [&](const std::string& type, const std::string& data) {
        // The length counts the data alone, while the CRC covers the type and the data but not the
        // length.
        return be32(uint32_t(data.size())) + type + data + be32(crc(type + data));
    };
    // The lengths 8 and 5 are given because the header data contains zero bytes, at which a plain
    // C string would end. Signature and header chunk make 8 + 4 + 4 + 13 + 4 = 33 bytes, which is
    // where the cut-off picture further down ends.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5)) +
        chunk("IEND", "");
}

// Fills the image with the pattern as a single level. The block comes from malloc and is not freed
// here, because the first true in setData() hands it to the image; callers with memory of their
// own pass false there.
void makeImage(Image& image, int w, int h, int format, bool smooth = false) {
    std::vector<uint8_t> p = pattern(w, h, getBytesPerPixel(format), smooth);
    uint8_t* block = static_cast<uint8_t*>(malloc(p.size()));
    memcpy(block, p.data(), p.size());
    image.setData(block, w, h, format, true, false);
}

// Gives each test a scratch folder and the ways to make and decode files with other programs.
// GoogleTest builds a new fixture for each test, so no test depends on files another one left.
class Files : public ::testing::Test {
protected:
    const ScratchFolder dir{"image-files"};
    std::string path(const std::string& name) { return dir / name; }

    // A PPM (or PAM with alpha) of the pattern, as other programs' input.
    std::string writeSource(int w, int h, int channels) {
        std::vector<uint8_t> p = pattern(w, h, channels);
        // PPM has no alpha, so four channels go into a PAM. Both are a short text header followed
        // by the raw bytes, red first and top row first, just as pattern() lays them out. The P6
        // header fits three channels only, so callers pass 3 or 4.
        std::string name = path(channels == 4 ? "source.pam" : "source.ppm");
        std::ofstream out(name, std::ios::binary);
        if (channels == 4)
            out << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        else
            out << "P6\n" << w << " " << h << "\n255\n";
        out.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
        // The stream is closed when the function returns, so the whole file is on disk before a
        // caller starts another program on it.
        return name;
    }

    // How ImageMagick decodes a file: top row first, red first, 8 bits.
    std::string magickDecode(const std::string& file, bool alpha) {
        // Gives four bytes a pixel with alpha and three without. Error messages are thrown away: a
        // failed decoding shows as a wrong number of bytes, which compare() reports.
        return run("convert '" + file + "' -auto-orient -depth 8 " + (alpha ? "rgba:-" : "rgb:-") + " 2>/dev/null");
    }
};

// How two runs of bytes differ: the number of bytes that are not equal, -1 if the lengths differ,
// and the largest distance between two bytes.
struct Compared {
    int differing = 0;
    int largest = 0;
};

// The first argument must hold at least n bytes. On a wrong length largest stays 0, so a caller
// that allows a tolerance has to check differing as well, or an empty decoding would pass.
Compared compare(const uint8_t* a, const std::string& b, size_t n) {
    Compared c;
    if (b.size() != n) {
        c.differing = -1;
        return c;
    }
    for (size_t i = 0; i < n; i++) {
        // The char is made unsigned first. Where char is signed, 200 would count as -56 and seem
        // 256 away from an equal byte.
        int d = abs(int(a[i]) - int(uint8_t(b[i])));
        if (d) c.differing++;
        if (d > c.largest) c.largest = d;
    }
    return c;
}

TEST_F(Files, WritersAndReadersRoundTrip) {
    // One pixel, odd widths that need row padding in some kinds, and a width that needs none.
    const int sizes[][2] = {{1, 1}, {3, 2}, {37, 23}, {64, 64}};
    const char* kinds[] = {".tga", ".bmp", ".pcx", ".dds", ".jpg", ".png"};
    for (const char* kind : kinds)
        for (int format : {FORMAT_I8, FORMAT_RGB8, FORMAT_RGBA8})
            for (auto& size : sizes) {
                SCOPED_TRACE(std::string(kind) + " format " + std::to_string(format) + " " + std::to_string(size[0]) +
                             "x" + std::to_string(size[1]));
                Image image;
                makeImage(image, size[0], size[1], format, strcmp(kind, ".jpg") == 0);
                // A copy of the first level taken before saving. It shows whether a writer changed
                // the pixels in place, and it is what the picture read back is measured against.
                std::vector<uint8_t> before(image.pixels, image.pixels + image.getMipMappedSize(0, 1));
                std::string name = path(std::string("round") + kind);
                // The same name serves all formats and sizes of a kind. A file left from the last
                // round would make a refused format look as if it had created one.
                remove(name.c_str());
                bool accepted = image.saveImage(name.c_str(), true, 95);
                EXPECT_EQ(0, memcmp(before.data(), image.pixels, before.size())) << "the writer changed the image";
                // Two pairs have to be refused: grey as DDS, and a picture with alpha as JPEG. All
                // the others must be written.
                bool expected = !(strcmp(kind, ".dds") == 0 && format == FORMAT_I8) &&
                    !(strcmp(kind, ".jpg") == 0 && format == FORMAT_RGBA8);
                ASSERT_EQ(accepted, expected);
                struct stat st;
                if (!accepted) {
                    EXPECT_NE(stat(name.c_str(), &st), 0) << "a refused format creates no file";
                    continue;
                }
                Image back;
                ASSERT_TRUE(back.loadImage(name.c_str(), true, MIPMAP_NONE));
                ASSERT_EQ(back.width, size[0]);
                ASSERT_EQ(back.height, size[1]);
                // A reader may return another format than the one saved, so the comparison goes by
                // the channels that came back. Alpha that a kind dropped is not compared.
                int outChannels = getBytesPerPixel(back.format);
                int inChannels = getBytesPerPixel(format);
                int worst = 0;
                double total = 0;
                for (int i = 0; i < size[0] * size[1]; i++)
                    for (int c = 0; c < outChannels && c < 4; c++) {
                        // A grey source is expected in each channel read back. A colour source is
                        // compared channel by channel, and where the source had no alpha, 255 is
                        // expected.
                        int source = format == FORMAT_I8 ? before[size_t(i)]
                            : c < inChannels             ? before[size_t(i) * inChannels + c]
                                                         : 255;
                        int d = abs(source - back.pixels[size_t(i) * outChannels + c]);
                        total += d;
                        if (d > worst) worst = d;
                    }
                // JPEG is judged by the mean difference per byte, since single bytes may be
                // further off. The other kinds lose nothing, so one wrong byte fails.
                if (strcmp(kind, ".jpg") == 0) {
                    EXPECT_LE(total / (size[0] * size[1] * outChannels), 2.0) << "beyond JPEG's loss";
                } else {
                    EXPECT_EQ(worst, 0);
                }
                if (format == FORMAT_RGBA8 && strcmp(kind, ".pcx") != 0) {
                    EXPECT_EQ(back.format, FORMAT_RGBA8);
                }
            }
}

TEST_F(Files, HeadersAreByteForByte) {
    Image image;
    makeImage(image, 3, 2, FORMAT_RGB8);
    ASSERT_TRUE(image.saveImage(path("a.bmp").c_str(), true, 75));
    std::string bmp = readBytes(path("a.bmp"));
    // 54 bytes of headers, then two rows of 3 * 3 = 9 bytes, each filled up to 12: 54 + 24 = 78.
    // The first row's padding therefore starts at 54 + 9 = 63.
    ASSERT_EQ(bmp.size(), 78u);
    EXPECT_EQ(bmp.substr(63, 3), std::string(3, '\0'));  // row padding
    // Index 3 * 3 + 2 skips the top row's 9 bytes and takes the third byte of the next pixel, its
    // blue.
    EXPECT_EQ(uint8_t(bmp[54]), image.pixels[3 * 3 + 2]) << "bottom row first, blue first";

    Image grey;
    makeImage(grey, 3, 2, FORMAT_I8);
    ASSERT_TRUE(grey.saveImage(path("g.bmp").c_str(), true, 75));
    std::string g = readBytes(path("g.bmp"));
    // An 8-bit BMP has a colour table of 256 entries of 4 bytes between headers and pixels: 54 +
    // 1024 = 1078, the offset stored at byte 10. Two rows of 3 bytes filled up to 4 bring it to
    // 1086.
    ASSERT_EQ(g.size(), 1086u);
    EXPECT_EQ(uint8_t(g[10]) | uint8_t(g[11]) << 8, 1078);

    Image chain;
    // 349524 bytes is the full chain of nine levels at 4 bytes a pixel, from 256 x 256 (262144
    // bytes) down to 1 x 1 (4 bytes).
    chain.setData(static_cast<uint8_t*>(calloc(349524, 1)), 256, 256, FORMAT_RGBA8, true, true);
    ASSERT_TRUE(chain.saveImage(path("c.DDS").c_str(), true, 75));
    std::string dds = readBytes(path("c.DDS"));
    EXPECT_EQ(dds.size(), 128u + 349524u);
    // Byte 28 is the lowest byte of the header's level count. A picture with a single level must
    // store 0 there, not 1, as the second file checks.
    EXPECT_EQ(uint8_t(dds[28]), 9);
    chain.nMipMaps = 1;
    ASSERT_TRUE(chain.saveImage(path("one.dds").c_str(), true, 75));
    EXPECT_EQ(uint8_t(readBytes(path("one.dds"))[28]), 0);

    // PCX plane lines: 100 equal bytes, a lone 0xC8, and 1, 2, 2.
    struct Line {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> coded;
    };
    // In PCX a byte with its two top bits set is a run length in the low six bits, so a run holds
    // at most 63. 100 equal bytes become 63 (0xFF) and 37 (0xE5). A lone 0xC8 looks like a length
    // itself and needs a run of one, 0xC1; a lone 1 stands as it is.
    const Line lines[] = {
        {std::vector<uint8_t>(100, 7), {0xFF, 7, 0xE5, 7}}, {{0xC8}, {0xC1, 0xC8}}, {{1, 2, 2}, {1, 0xC2, 2}}};
    for (const Line& line : lines) {
        Image pcx;
        uint8_t* block = static_cast<uint8_t*>(malloc(line.bytes.size()));
        memcpy(block, line.bytes.data(), line.bytes.size());
        pcx.setData(block, int(line.bytes.size()), 1, FORMAT_I8, true, false);
        ASSERT_TRUE(pcx.saveImage(path("l.pcx").c_str(), true, 75));
        std::string file = readBytes(path("l.pcx"));
        // A header of 128 bytes, the coded line, then the palette: one marker byte and 256 * 3
        // colour bytes, 769 in all. The sum also shows that lines of an odd width get no filler
        // byte.
        ASSERT_EQ(file.size(), 128 + line.coded.size() + 769);
        EXPECT_EQ(0, memcmp(file.data() + 128, line.coded.data(), line.coded.size()));
    }

    uint8_t one[3] = {10, 20, 30};
    Image pixel;
    // The pixels are on the stack, so false is passed for the ownership and the image must not
    // free them.
    pixel.setData(one, 1, 1, FORMAT_RGB8, false, false);
    ASSERT_TRUE(pixel.saveImage(path("p.tga").c_str(), true, 75));
    ASSERT_TRUE(pixel.saveImage(path("p.pcx").c_str(), true, 75));
    // After TGA's 18-byte header the pixel stands blue first; PCX stores a red, a green and a blue
    // plane. Both comparisons run to the end of the file, so nothing may follow the pixel.
    EXPECT_EQ(readBytes(path("p.tga")).substr(18), std::string("\x1e\x14\x0a", 3));
    EXPECT_EQ(readBytes(path("p.pcx")).substr(128), std::string("\x0a\x14\x1e", 3));
    // The extension chooses the writer, in upper or lower case. An unknown one or none at all is
    // refused.
    EXPECT_FALSE(pixel.saveImage(path("p.gif").c_str(), true, 75));
    EXPECT_FALSE(pixel.saveImage(path("nodot").c_str(), true, 75));
    EXPECT_TRUE(pixel.saveImage(path("p.JPEG").c_str(), true, 75));
}

// Files that other programs wrote, in every variant the readers take, decode to the pixels those
// programs decode.
TEST_F(Files, ReadsWhatOtherProgramsWrite) {
    // One way of having convert write a file. A prefix in output, such as "BMP3:", forces the
    // exact kind where the extension alone would leave the choice to convert. The tolerance is the
    // largest difference allowed for a byte: 12 for DXT, whose in-between colours decoders round
    // differently.
    struct Variant {
        const char* name;
        int channels;         // of the source
        const char* options;  // for convert; the output name follows
        const char* output;
        int tolerance;
    };
    const Variant variants[] = {
        {"bmp 24", 3, "", "BMP3:x.bmp", 0},
        {"bmp v5 header", 3, "", "x.bmp", 0},
        {"bmp 8 palette", 3, "-colors 40 -type Palette -compress None", "BMP3:x.bmp", 0},
        {"bmp 32", 4, "-define bmp:format=bmp4", "x.bmp", 0},
        {"tga 24", 3, "", "x.tga", 0},
        {"tga 24 rle", 3, "-compress RLE", "x.tga", 0},
        {"tga 32", 4, "", "x.tga", 0},
        {"tga 32 rle", 4, "-compress RLE", "x.tga", 0},
        {"tga 8 palette", 3, "-colors 40 -type Palette", "x.tga", 0},
        {"tga 8 grey", 3, "-type Grayscale", "x.tga", 0},
        {"tga top-left", 3, "-orient TopLeft", "x.tga", 0},
        {"pcx 24", 3, "", "x.pcx", 0},
        {"pcx 8 palette", 3, "-colors 40 -type Palette", "x.pcx", 0},
        {"dds 32", 4, "-define dds:compression=none -define dds:mipmaps=0", "x.dds", 0},
        {"dds dxt1", 3, "-define dds:compression=dxt1 -define dds:mipmaps=0", "x.dds", 12},
        {"dds dxt5", 4, "-define dds:compression=dxt5 -define dds:mipmaps=0", "x.dds", 12},
        {"png 24", 3, "", "PNG24:x.png", 0},
        {"png 32", 4, "", "PNG32:x.png", 0},
        {"png 8 palette", 3, "-colors 40", "PNG8:x.png", 0},
        {"png 8 palette with transparency", 4, "-colors 40", "PNG8:x.png", 0},
        {"png grey", 3, "-colorspace Gray", "PNG:x.png", 0},
        {"png grey with alpha", 4, "-colorspace Gray", "PNG:x.png", 0},
        {"png 1 bit", 3, "-monochrome", "PNG:x.png", 0},
        {"png 48", 3, "-depth 16", "PNG48:x.png", 1},  // 16 bits to 8: rounding
        {"png 64 interlaced", 4, "-depth 16 -interlace PNG", "PNG64:x.png", 1},
        {"png 24 interlaced", 3, "-interlace PNG", "PNG24:x.png", 0},
    };
    // At 3 bytes a pixel a row of 37 takes 111 bytes and needs padding to a multiple of four,
    // while one of 64 takes 192 and needs none. 37 also leaves the last byte of a 1-bit row partly
    // used.
    for (int width : {37, 64}) {
        const int height = 23;
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::string(v.name) + " width " + std::to_string(width));
            std::string source = writeSource(width, height, v.channels);
            std::string out = v.output;
            // Drops the prefix: "BMP3:x.bmp" gives "x.bmp". For a name without a colon find()
            // returns npos, and npos + 1 wraps to 0, so the whole name is kept.
            std::string file = path(out.substr(out.find(':') + 1));
            // Many variants write the same name. Without this, a convert that failed would go
            // unnoticed and the last variant's file would be tested again.
            remove(file.c_str());
            run("cd '" + dir.path + "' && convert '" + source + "' " + v.options + " " + out + " 2>&1");
            struct stat st;
            ASSERT_EQ(stat(file.c_str(), &st), 0) << "convert wrote nothing";
            Image image;
            ASSERT_TRUE(image.loadImage(file.c_str(), true, MIPMAP_NONE));
            ASSERT_EQ(image.width, width);
            ASSERT_EQ(image.height, height);
            // Has to come before the format is looked at: decompressing changes it, and with it
            // the number of bytes to compare.
            if (isCompressed(image.format)) image.decompress();
            bool alpha = image.format == FORMAT_RGBA8;
            const bool grey = image.format == FORMAT_I8;
            std::string theirs =
                grey ? run("convert '" + file + "' -depth 8 gray:- 2>/dev/null") : magickDecode(file, alpha);
            Compared c = compare(image.pixels, theirs, size_t(width) * height * (grey ? 1 : alpha ? 4 : 3));
            // Checked before the tolerance, because a decoding of the wrong length leaves largest
            // at 0.
            ASSERT_GE(c.differing, 0) << "ImageMagick decoded " << theirs.size() << " bytes";
            EXPECT_LE(c.largest, v.tolerance) << c.differing << " bytes differ";
        }
    }
}

TEST_F(Files, JpegMatchesLibjpegsOwnTools) {
    const char* variants[] = {"-quality 90", "-quality 40 -progressive", "-grayscale", "-sample 1x1 -optimize"};
    for (const char* options : variants) {
        SCOPED_TRACE(options);
        std::string source = writeSource(41, 19, 3);
        run("cjpeg " + std::string(options) + " '" + source + "' > '" + path("x.jpg") + "'");
        Image image;
        ASSERT_TRUE(image.loadImage(path("x.jpg").c_str(), true, MIPMAP_NONE));
        std::string pnm = run("djpeg -pnm '" + path("x.jpg") + "'");
        // Skip the PNM header: three lines.
        size_t at = 0;
        // Moves past the end of one line at a time. If djpeg wrote nothing, find() gives npos and
        // the position wraps back to 0, so substr() does not throw and compare() reports the wrong
        // length.
        for (int i = 0; i < 3; i++) at = pnm.find('\n', at) + 1;
        int channels = image.format == FORMAT_I8 ? 1 : 3;
        Compared c = compare(image.pixels, pnm.substr(at), size_t(41) * 19 * channels);
        // JPEG decoding is compared with djpeg byte for byte, also for progressive and grey files,
        // without a tolerance.
        EXPECT_EQ(c.differing, 0);
    }
    // Blue-first reading swaps the outer bytes.
    Image red, blue;
    // Uses the file the last variant left, which is in colour, so that each pixel has three bytes.
    ASSERT_TRUE(red.loadImage(path("x.jpg").c_str(), true, MIPMAP_NONE));
    ASSERT_TRUE(blue.loadImage(path("x.jpg").c_str(), false, MIPMAP_NONE));
    EXPECT_EQ(red.pixels[0], blue.pixels[2]);
}

TEST_F(Files, OtherProgramsReadWhatWeWrite) {
    for (const char* kind : {".tga", ".bmp", ".pcx", ".dds", ".png"})
        for (int format : {FORMAT_RGB8, FORMAT_RGBA8}) {
            // PCX does not keep the alpha, so there would be no fourth channel to compare.
            if (format == FORMAT_RGBA8 && strcmp(kind, ".pcx") == 0) continue;
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(format));
            Image image;
            makeImage(image, 37, 23, format);
            std::string file = path(std::string("ours") + kind);
            ASSERT_TRUE(image.saveImage(file.c_str(), true, 75));
            bool alpha = format == FORMAT_RGBA8;
            Compared c = compare(image.pixels, magickDecode(file, alpha), size_t(37) * 23 * (alpha ? 4 : 3));
            EXPECT_EQ(c.differing, 0);
        }
    Image image;
    makeImage(image, 37, 23, FORMAT_RGB8);
    // JPEG changes the pixels, so the file is not compared with the source: our reader and djpeg
    // both decode it and have to agree.
    ASSERT_TRUE(image.saveImage(path("ours.jpg").c_str(), true, 90));
    Image back;
    ASSERT_TRUE(back.loadImage(path("ours.jpg").c_str(), true, MIPMAP_NONE));
    std::string pnm = run("djpeg -pnm '" + path("ours.jpg") + "'");
    size_t at = 0;
    for (int i = 0; i < 3; i++) at = pnm.find('\n', at) + 1;
    EXPECT_EQ(compare(back.pixels, pnm.substr(at), size_t(37) * 23 * 3).differing, 0);
}

TEST_F(Files, NamesLevelsAndSizes) {
    Image image;
    makeImage(image, 8, 8, FORMAT_RGB8);
    ASSERT_TRUE(image.saveImage(path("n.tga").c_str(), true, 75));
    for (const char* name : {"N.TGA", "n.Tga"}) {
        // The file is renamed twice, from n.tga to N.TGA and then to n.Tga, which is the name the
        // copies below start from.
        rename(path(name == std::string("N.TGA") ? "n.tga" : "N.TGA").c_str(), path(name).c_str());
        EXPECT_TRUE(image.loadImage(path(name).c_str(), true, MIPMAP_NONE)) << name;
    }
    // Both copies hold a good TGA, so only their names can be the reason for a refusal: the dot in
    // "maps.old" belongs to the folder and is no extension of "grass", and .jpe is not among the
    // known kinds.
    run("mkdir -p '" + path("maps.old") + "' && cp '" + path("n.Tga") + "' '" + path("maps.old/grass") + "' && cp '" +
        path("n.Tga") + "' '" + path("x.jpe") + "'");
    for (const std::string& bad : {path("maps.old/grass"), path("x.jpe"), path("missing.tga"), path("maps.old")}) {
        Image other;
        // The image holds a picture before the load, which shows that a failed load empties it and
        // does not leave the old pixels.
        makeImage(other, 2, 2, FORMAT_RGB8);
        EXPECT_FALSE(other.loadImage(bad.c_str(), true, MIPMAP_CREATE)) << bad;
        EXPECT_EQ(other.pixels, nullptr);
        EXPECT_EQ(other.width, 0);
    }

    // A 256 x 256 DDS stating 5 levels gets the whole chain with mip-maps asked for, one without.
    Image dds;
    dds.setData(static_cast<uint8_t*>(calloc(349524, 1)), 256, 256, FORMAT_RGBA8, true, true);
    // The data has all nine levels, but saving now states and writes only five, so the reader has
    // to add the missing ones.
    dds.nMipMaps = 5;
    ASSERT_TRUE(dds.saveImage(path("five.dds").c_str(), true, 75));
    for (int mode : {MIPMAP_NONE, MIPMAP_ALLOCATE, MIPMAP_CREATE}) {
        Image back;
        ASSERT_TRUE(back.loadImage(path("five.dds").c_str(), true, mode));
        EXPECT_EQ(back.nMipMaps, mode ? 9 : 1);
    }

    Image odd;  // 3 x 5 goes to 4 x 4; with room only, resizing leaves one level
    makeImage(odd, 3, 5, FORMAT_RGB8);
    ASSERT_TRUE(odd.saveImage(path("odd.bmp").c_str(), true, 75));
    Image allocated, created;
    ASSERT_TRUE(allocated.loadImage(path("odd.bmp").c_str(), true, MIPMAP_ALLOCATE));
    EXPECT_EQ(allocated.width, 4);
    EXPECT_EQ(allocated.height, 4);
    EXPECT_EQ(allocated.nMipMaps, 1);
    // 4 x 4 has the levels 4, 2 and 1.
    ASSERT_TRUE(created.loadImage(path("odd.bmp").c_str(), true, MIPMAP_CREATE));
    EXPECT_EQ(created.nMipMaps, 3);
}

// Damaged, hostile and foreign files are refused or read safely; none crashes or hangs.
TEST(BadFiles, AreRefusedOrReadSafely) {
    // Writes a number with its low byte first, as these headers store it. The string must already
    // reach past the position.
    auto le16 = [](std::string& s, size_t at, uint32_t v) {
        s[at] = char(v);
        s[at + 1] = char(v >> 8);
    };
    auto le32 = [&](std::string& s, size_t at, uint32_t v) {
        le16(s, at, v);
        le16(s, at + 2, v >> 16);
    };
    std::string tgaHuge(100, '\0');
    // An uncompressed 24-bit picture of 65535 x 65535 would need 12884508675 bytes, more than 32
    // bits can count, and the file has 100.
    tgaHuge[2] = 2;
    le16(tgaHuge, 12, 65535);
    le16(tgaHuge, 14, 65535);
    tgaHuge[16] = 24;
    std::string tgaRleHuge = tgaHuge;
    // The same header as a run-length picture of 4000 x 4000. A packet of 4 bytes covers at most
    // 128 pixels, so even the best packing needs 125000 packets, or 500000 bytes.
    tgaRleHuge[2] = 10;
    le16(tgaRleHuge, 12, 4000);
    le16(tgaRleHuge, 14, 4000);
    std::string bmpHuge(100, '\0');
    bmpHuge[0] = 'B', bmpHuge[1] = 'M';
    le32(bmpHuge, 14, 40);
    le32(bmpHuge, 18, 65535);
    le32(bmpHuge, 22, 65535);
    le16(bmpHuge, 28, 24);
    std::string bmpZero = bmpHuge;
    le32(bmpZero, 18, 0);
    std::string bmpNegativeWidth = bmpHuge;
    le32(bmpNegativeWidth, 18, uint32_t(-5));
    std::string bmpMinHeight = bmpHuge;
    // The lowest 32-bit number. A negative BMP height means top row first, but this one has no
    // positive counterpart in 32 bits, so turning its sign would overflow.
    le32(bmpMinHeight, 22, 0x80000000u);
    std::string pcxHuge(200, '\0');
    pcxHuge[3] = 8, pcxHuge[65] = 3;
    // PCX stores the last column and row, not the size: 65534 stands for a width of 65535, and the
    // 1 used below for a width of 2.
    le16(pcxHuge, 8, 65534);
    le16(pcxHuge, 10, 65534);
    std::string pcxFourPlanes = pcxHuge;
    le16(pcxFourPlanes, 8, 1);
    le16(pcxFourPlanes, 10, 1);
    pcxFourPlanes[65] = 4;
    std::string ddsHuge(128, '\0');
    memcpy(&ddsHuge[0], "DDS ", 4);
    // 16384 x 16384 at 32 bits would be 1 GiB of pixels, but the file ends with its header.
    le32(ddsHuge, 12, 16384);
    le32(ddsHuge, 16, 16384);
    le32(ddsHuge, 88, 32);
    std::string ddsDxt2 = ddsHuge;
    le32(ddsDxt2, 12, 4);
    le32(ddsDxt2, 16, 4);
    memcpy(&ddsDxt2[84], "DXT2", 4);
    le32(ddsDxt2, 88, 0);
    std::string jpegHuge =
        "\xff\xd8\xff\xc0\x00\x11\x08\xff\xff\xff\xff\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
        "\xff\xd9";
    std::string noise;
    // A formula in place of random numbers, so that a failure can be repeated with the same bytes.
    for (int i = 0; i < 5000; i++) noise += char((i * 7919 + 13) % 251);
    // A PNG whose header says 16384 x 16384 (its CRC right), with no data to fill it; and one of
    // a real picture cut off after its header.
    std::string pngHuge = pngFile(16384, 16384), pngCut = pngFile(37, 23).substr(0, 33);
    // The extension chooses the reader, so the same noise is tried on several of them.
    const struct {
        const char* extension;
        std::string bytes;
    } refused[] = {
        {".tga", tgaHuge},
        {".tga", tgaRleHuge},
        {".bmp", bmpHuge},
        {".bmp", bmpZero},
        {".bmp", bmpNegativeWidth},
        {".bmp", bmpMinHeight},
        {".pcx", pcxHuge},
        {".pcx", pcxFourPlanes},
        {".dds", ddsHuge},
        {".dds", ddsDxt2},
        {".jpg", jpegHuge},
        {".jpg", noise},
        {".dds", noise},
        {".bmp", "BM"},
        {".tga", "\x00\x00"},
        {".pcx", ""},
        {".jpg", ""},
        {".dds", "DDS "},
        {".png", noise},
        {".png", ""},
        {".png", pngHuge},
        {".png", pngCut},
    };
    for (auto& c : refused) {
        Image image;
        Failure read;
        EXPECT_FALSE(image.loadImageFromMemory(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                               c.extension, true, MIPMAP_CREATE, read))
            << c.extension << " " << c.bytes.size();
        // Checks both sides of a Failure: it counts as true, and it carries a reason. The image
        // must be left without pixels.
        EXPECT_TRUE(read && !read.why.empty()) << c.extension << " " << c.bytes.size() << ": refused with a reason";
        EXPECT_EQ(image.pixels, nullptr);
    }

    // Read safely: run-length packets that overrun the image, palette indices beyond the
    // colour map, runs crossing the end of a PCX line, a short JPEG.
    std::string tgaOverrun(18, '\0');
    // A run-length picture of 4 x 4. A packet byte of 0xFF means a run of 128 pixels, so the first
    // packet alone already goes beyond the picture's 16.
    tgaOverrun[2] = 10;
    le16(tgaOverrun, 12, 4);
    le16(tgaOverrun, 14, 4);
    tgaOverrun[16] = 24;
    tgaOverrun += std::string("\xff\x01\x02\x03\xff\x04\x05\x06", 8);  // 256 pixels into 16
    std::string tgaPalette(18, '\0');
    // A picture of 2 x 1 with a colour map of two 24-bit entries. The map takes the first 6 bytes
    // after the header, and the last two are the pixels' indices, 1 and 200.
    tgaPalette[1] = 1, tgaPalette[2] = 1;
    le16(tgaPalette, 5, 2);
    tgaPalette[7] = 24;
    le16(tgaPalette, 12, 2);
    le16(tgaPalette, 14, 1);
    tgaPalette[16] = 8;
    tgaPalette += std::string("\x10\x20\x30\x40\x50\x60\x01\xC8", 8);
    std::string pcxRuns(128, '\0');
    // Three columns by two rows with lines of 3 bytes. The first run, 0xFF, is 63 bytes long and
    // so crosses line ends and goes past the 6 bytes of the picture; 0xC0 is a run of none. The
    // 769 bytes at the end are the palette with its marker, 0x0C.
    pcxRuns[3] = 8, pcxRuns[65] = 1;
    le16(pcxRuns, 8, 2);
    le16(pcxRuns, 10, 1);
    le16(pcxRuns, 66, 3);
    pcxRuns += std::string("\xFF\x07\xC0\x09\xC5\x08", 6) + std::string(769, '\x0C');
    const struct {
        const char* extension;
        std::string bytes;
        int width, height;
    } safe[] = {{".tga", tgaOverrun, 4, 4}, {".tga", tgaPalette, 2, 1}, {".pcx", pcxRuns, 3, 2}};
    for (auto& c : safe) {
        Image image;
        ASSERT_TRUE(image.loadImageFromMemory(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                              c.extension, true, MIPMAP_NONE))
            << c.extension;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
    Image palette;
    palette.loadImageFromMemory(reinterpret_cast<const uint8_t*>(tgaPalette.data()), tgaPalette.size(), ".tga", true,
                                0);
    // Entry 1 is stored blue first as 40 50 60 and comes out red first as 60 50 40. An index
    // outside the map has to give black and not read beyond it.
    const uint8_t expected[6] = {0x60, 0x50, 0x40, 0, 0, 0};  // index 1, then 200: no such entry
    EXPECT_EQ(0, memcmp(palette.pixels, expected, 6));
}

TEST_F(Files, AFileThatCannotBeReadSaysWhyAndOneCutShortReadsAsFarAsItGoes) {
    Failure read;
    EXPECT_FALSE(Image().loadImage(path("missing.jpg").c_str(), false, MIPMAP_NONE, read));
    EXPECT_EQ(read.text(), "cannot read " + path("missing.jpg") + ": No such file or directory");
    EXPECT_FALSE(Image().loadImage("noextension", false, MIPMAP_NONE, read));
    // Without an extension there is no kind to choose a reader by, and the reason says so.
    EXPECT_EQ(read.why, READ_NO_KIND);

    Image source;
    std::vector<uint8_t> pixels = pattern(128, 128, 3);
    source.setData(pixels.data(), 128, 128, FORMAT_RGB8, false, false);
    ASSERT_TRUE(source.saveImage(path("whole.jpg").c_str(), true, 95));
    std::ifstream in(path("whole.jpg"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Makes sure that a third of the file is still over 1000 bytes, enough for the cut to fall
    // into the picture and not into the headers.
    ASSERT_GT(bytes.size(), 3000u);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before it is loaded.
    std::ofstream(path("cut.jpg"), std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    Image cut;
    EXPECT_TRUE(cut.loadImage(path("cut.jpg").c_str(), false, MIPMAP_NONE, read));
    // A reason can be present without a failure: the load returns true and the Failure counts as
    // false, yet why tells that the file ended early. Callers that want to warn have to look at
    // why.
    EXPECT_FALSE(read) << "read, as far as it goes";
    EXPECT_EQ(read.why, READ_ENDED_EARLY);
    Image whole;
    EXPECT_TRUE(whole.loadImage(path("whole.jpg").c_str(), false, MIPMAP_NONE, read));
    // The same Failure is used again, so this also shows that a complete load clears the reason
    // left by the one before.
    EXPECT_EQ(read.why, "");
}

TEST(FileWriter, AFailedRecordingKeepsItsWholePiecesOnly) {
    const ScratchFolder dir{"pieces"};
    const std::string target = dir / "rec.dem";
    ASSERT_EQ(writeWholeFile(target, "old").code, 0);
    for (size_t bytes : {67, 19}) {  // three whole pieces and a torn one; only a torn one
        SCOPED_TRACE(bytes);
        FileWriter writer;
        // The bytes go to the target's name with ".part" added. The second round opens while the
        // 60-byte piece file of the first is still there.
        ASSERT_EQ(writer.openKeepingPieces(target, ".part").code, 0);
        std::string data(bytes, 'r');
        ASSERT_TRUE(writer.write(data.data(), data.size()));
        ASSERT_TRUE(writer.flush());
        std::string kept;
        // The result is the number of whole pieces: 67 / 20 is 3, and the last 7 bytes are cut
        // off; 19 / 20 is 0, and the piece file is removed. The writer is closed in both cases.
        EXPECT_EQ(writer.keepPieces(20, kept), bytes / 20);
        EXPECT_FALSE(writer.isOpen());
        std::string part;
        if (bytes >= 20) {
            EXPECT_EQ(kept, target + ".part");
            EXPECT_EQ(readWholeFile(kept.c_str(), part).code, 0);
            EXPECT_EQ(part, std::string(60, 'r'));
        } else {
            EXPECT_EQ(kept, "");
            EXPECT_EQ(readWholeFile((target + ".part").c_str(), part).code, ENOENT) << "nothing to keep";
        }
        std::string old;
        EXPECT_EQ(readWholeFile(target.c_str(), old).code, 0);
        EXPECT_EQ(old, "old") << "never put in the target's place";
    }
}

// What stands where a recording's piece file goes and is no file: refused, naming the piece.
TEST(FileWriter, APieceFileThatIsNoFileIsRefusedByItsName) {
    const ScratchFolder dir{"piece-folder"};
    const std::string target = dir / "rec.dem";
    for (const char* kind : {"folder", "fifo"}) {
        SCOPED_TRACE(kind);
        const std::string part = target + ".part";
        ASSERT_EQ(std::string(kind) == "folder" ? mkdir(part.c_str(), 0700) : mkfifo(part.c_str(), 0600), 0);
        FileWriter writer;
        // Opening a fifo for writing normally waits for a reader, and there is none here, so the
        // refusal must come without such a wait.
        const Failure failure = writer.openKeepingPieces(target, ".part");
        EXPECT_EQ(failure.why, part + " is not a regular file");
        EXPECT_FALSE(writer.isOpen());
        struct stat st;
        ASSERT_EQ(lstat(part.c_str(), &st), 0) << "left as it was";
        EXPECT_FALSE(S_ISREG(st.st_mode));
        // Clears the name for the next kind. rmdir() succeeds only on an empty folder, so nothing
        // may have been put into it.
        ASSERT_EQ(std::string(kind) == "folder" ? rmdir(part.c_str()) : unlink(part.c_str()), 0);
    }
}

TEST(FileReader, AFileLargerThanItsKindIsRefusedWithItsSize) {
    const ScratchFolder dir{"large"};
    const std::string path = dir / "big.reg";
    std::ofstream(path).close();
    // The size is above 4294967295, so a count kept in 32 bits would come out wrong in the
    // message.
    ASSERT_EQ(truncate(path.c_str(), 5000000000), 0);  // sparse: no disk used
    std::string bytes;
    const Failure large = readWholeFile(path.c_str(), bytes, 1000);
    EXPECT_EQ(large.code, EFBIG);
    EXPECT_EQ(large.text(), "cannot read " + path + ": 5000000000 bytes, more than the 1000 such a file may have");
    const Failure missing = readWholeFile((path + "-not").c_str(), bytes, 1000);
    EXPECT_EQ(missing.text(), "cannot read " + path + "-not: No such file or directory");
}

TEST_F(Files, ImagetoolReportsWhatFailed) {
    // The folder of the tool comes from the environment; without it the path is relative to the
    // directory the tests are started in.
    std::string tool = std::string(getenv("QUARN_BIN") ? getenv("QUARN_BIN") : "../bin") + "/imagetool";
    Image image;
    makeImage(image, 5, 3, FORMAT_RGBA8);
    ASSERT_TRUE(image.saveImage(path("a.tga").c_str(), true, 75));
    EXPECT_EQ(run(tool + " info '" + path("a.tga") + "'"), "FORMAT_RGBA8 5x3 1\n");
    // Sends both outputs away, so that only the exit status printed by echo is left to compare.
    EXPECT_EQ(run(tool + " convert '" + path("a.tga") + "' '" + path("b.dds") +
                  "' --mipmaps create >/dev/null 2>&1; echo $?"),
              "0\n");
    EXPECT_EQ(run(tool + " info '" + path("b.dds") + "'"), "FORMAT_RGBA8 4x4 3\n");  // 5 x 3 rounds to 4 x 4
    // What a kind cannot hold is written in the nearest format it takes, and said; so is a resize.
    EXPECT_EQ(run(tool + " convert '" + path("a.tga") + "' '" + path("a.jpg") + "' 2>&1; echo $?"),
              "imagetool: " + path("a.jpg") + ": written as FORMAT_RGB8 (this kind cannot hold FORMAT_RGBA8)\n0\n");
    // The order of the redirections matters: the messages are sent to the pipe first and only then
    // is the normal output dropped. The other way round both would be lost.
    EXPECT_EQ(run(tool + " convert '" + path("a.tga") + "' '" + path("c.dds") + "' --mipmaps create 2>&1 >/dev/null"),
              "imagetool: " + path("a.tga") + ": resized from 5x3 to 4x4 for its mip-maps\n");
    for (const char* bad : {"--quality 101", "--quality x", "--mipmaps some"}) {
        std::string out =
            run(tool + " convert '" + path("a.tga") + "' '" + path("d.tga") + "' " + bad + " 2>&1; echo $?");
        // The last two characters are the status and its line end. Bad arguments give 2, while a
        // file that cannot be read or written gives 1.
        EXPECT_EQ(out.substr(out.size() - 2), "2\n") << out;
        EXPECT_NE(out.find(std::string(bad).find("quality") != std::string::npos ? "quality must be 0 to 100"
                                                                                 : "--mipmaps takes none"),
                  std::string::npos)
            << out;
    }
    EXPECT_NE(run(tool + " --help").find("usage: imagetool info FILE"), std::string::npos);
    // A DXT1 picture from ImageMagick into a kind without compression: decompressed first.
    run("convert -size 8x4 xc:red -define dds:compression=dxt1 -define dds:mipmaps=0 '" + path("x.dds") + "'");
    EXPECT_EQ(run(tool + " info '" + path("x.dds") + "'"), "FORMAT_DXT1 8x4 1\n");
    EXPECT_EQ(run(tool + " convert '" + path("x.dds") + "' '" + path("x.bmp") + "' 2>&1; echo $?"),
              "imagetool: " + path("x.bmp") + ": written as FORMAT_RGB8 (this kind cannot hold FORMAT_DXT1)\n0\n");
    std::ofstream(path("junk.bmp")) << "not a bitmap";
    const struct {
        std::string args;
        std::string message;
    } failures[] = {
        {"info '" + path("none.tga") + "'", "none.tga: cannot open"},
        {"info '" + dir.path + "'", "not a supported kind"},
        {"info '" + path("junk.bmp") + "'", "junk.bmp: truncated"},
        {"convert '" + path("a.tga") + "' '" + path("no/such/dir/a.bmp") + "'", "a.bmp: cannot write the file"},
        {"info '" + path("fifo.tga") + "'", "fifo.tga: cannot open (not a regular file)"},  // and no wait
    };
    // The table above only names this fifo. It has to exist before the loop at the end runs the
    // tool on it.
    ASSERT_EQ(mkfifo(path("fifo.tga").c_str(), 0644), 0);
    // What is no regular file is refused at once, before anything is written (and no wait).
    Image rgb;
    makeImage(rgb, 7, 5, FORMAT_RGB8);
    ASSERT_TRUE(rgb.saveImage(path("rgb.tga").c_str(), true, 75));
    ASSERT_EQ(mkfifo(path("out.tga").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(path("folder.tga").c_str(), 0755), 0);
    // The link leads to a device, so the tool has to judge what the name points to and not the
    // name itself.
    ASSERT_EQ(symlink("/dev/full", path("full.tga").c_str()), 0);
    for (const char* target : {"out.tga", "folder.tga", "full.tga"}) {
        std::string out = run(tool + " convert '" + path("rgb.tga") + "' '" + path(target) + "' 2>&1; echo $?");
        EXPECT_NE(out.find(std::string(target) + ": cannot write the file: "), std::string::npos) << out;
        EXPECT_EQ(out.substr(out.size() - 2), "1\n") << out;
    }
    // A full disk: every writer says so with the system's reason, the tool fails, and the old
    // file is kept whole, also when it is the tool's own input.
    std::string small = dir / "small";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    // Mounting needs root, so the check for it comes first and others skip this part. 64k is
    // little enough for dd to fill at once.
    if (geteuid() == 0 && system(("mount -t tmpfs -o size=64k tmpfs '" + small + "' 2>/dev/null").c_str()) == 0) {
        for (const char* kind : {"tga", "bmp", "pcx", "dds", "jpg", "png"}) {
            SCOPED_TRACE(kind);
            std::string old = small + "/old." + kind;
            ASSERT_TRUE(rgb.saveImage(old.c_str(), true, 90));
            std::string before;
            ASSERT_EQ(readWholeFile(old.c_str(), before).code, 0);
            // dd writes until there is no room left and then fails, which is the purpose; its
            // status is not looked at. The old file was saved before, while there was still space.
            run("dd if=/dev/zero of='" + small + "/filler' bs=4k 2>/dev/null");
            for (const std::string& input : {path("rgb.tga"), old}) {
                std::string out = run(tool + " convert '" + input + "' '" + old + "' --quality 100 2>&1; echo $?");
                EXPECT_NE(out.find("cannot write the file: No space left on device"), std::string::npos) << out;
                EXPECT_EQ(out.substr(out.size() - 2), "1\n") << out;
                std::string after;
                EXPECT_EQ(readWholeFile(old.c_str(), after).code, 0);
                EXPECT_EQ(after, before) << "the old file is kept";
            }
            EXPECT_EQ(run("ls '" + small + "'"), std::string("filler\nold.") + kind + "\n") << "nothing partial left";
            // Both files go, to give the next kind room for its own old file.
            unlink((small + "/filler").c_str());
            unlink(old.c_str());
        }
        // Unmounted here, while the scratch folder still exists.
        EXPECT_EQ(system(("umount '" + small + "'").c_str()), 0);
    } else {
        printf("imagetool on a full disk: skipped, no tmpfs can be mounted here\n");
    }
    for (auto& f : failures) {
        // Only the messages and the status are kept, so two line ends mean exactly one line of
        // message and one of status.
        std::string out = run(tool + " " + f.args + " 2>&1 >/dev/null; echo $?");
        EXPECT_NE(out.find(f.message), std::string::npos) << out;
        EXPECT_EQ(out.substr(out.size() - 2), "1\n") << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << "one line of message";
    }
}

}  // namespace
