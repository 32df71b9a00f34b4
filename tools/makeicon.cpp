// makeicon: the program's icon for the desktop, made from a picture the program drew (a square
// screenshot of the landscape), at the sizes of the hicolor icon theme, as PNG files:
//   makeicon SHOT.tga FOLDER NAME [WINDOW.tga]   writes FOLDER/<n>x<n>/apps/NAME.png for n = 16 ... 256,
// and the 64 x 64 one as WINDOW.tga too, which the program puts on its windows (_NET_WM_ICON).
// The PNG files hold their pixels in stored (uncompressed) deflate blocks: an icon is small, and
// this keeps the writer a page long.
#include "base/File.h"
#include "image/Image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    put32(png, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32(png, crc32(body.data(), body.size()));
}

// An RGB picture, top row first, as a PNG file's bytes.
std::vector<uint8_t> encodePng(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
    std::vector<uint8_t> raw;  // each row after its filter byte (0: none)
    for (uint32_t y = 0; y < height; y++) {
        raw.push_back(0);
        const long row = long(width) * 3;
        raw.insert(raw.end(), rgb.begin() + long(y) * row, rgb.begin() + long(y + 1) * row);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        at += n;
        if (last) break;
    }
    uint32_t a = 1, b = 0;  // Adler-32 of the uncompressed bytes
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

// The mean of each block of factor x factor pixels.
std::vector<uint8_t> shrink(const uint8_t* rgb, int32_t side, int32_t factor) {
    const int32_t out = side / factor;
    std::vector<uint8_t> small(size_t(out) * out * 3);
    for (int32_t y = 0; y < out; y++)
        for (int32_t x = 0; x < out; x++)
            for (int c = 0; c < 3; c++) {
                uint32_t sum = 0;
                for (int32_t v = 0; v < factor; v++)
                    for (int32_t u = 0; u < factor; u++)
                        sum += rgb[((size_t(y) * factor + v) * side + size_t(x) * factor + u) * 3 + c];
                small[(size_t(y) * out + x) * 3 + c] =
                    uint8_t((sum + uint32_t(factor * factor) / 2) / uint32_t(factor * factor));
            }
    return small;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        fputs("usage: makeicon SHOT.tga FOLDER NAME [WINDOW.tga]\n", stderr);
        return 2;
    }
    Image shot;
    Failure read;
    if (!shot.loadImage(argv[1], true, MIPMAP_NONE, read) || shot.format != FORMAT_RGB8 || shot.width != 256 ||
        shot.height != 256) {
        fprintf(stderr, "makeicon: %s is no 256 x 256 RGB picture (%s)\n", argv[1], read.why.c_str());
        return 1;
    }
    for (int32_t size : {16, 32, 48, 64, 128, 256}) {
        std::string folder = std::string(argv[2]) + "/" + std::to_string(size) + "x" + std::to_string(size);
        mkdir(argv[2], 0755);
        mkdir(folder.c_str(), 0755);
        folder += "/apps";
        mkdir(folder.c_str(), 0755);
        // 48 does not divide 256: shrink to 192 first by dropping the edges' 32 pixels, which a
        // landscape spares.
        std::vector<uint8_t> picture;
        if (256 % size == 0) {
            picture = shrink(shot.pixels, 256, 256 / size);
        } else {
            std::vector<uint8_t> middle(192 * 192 * 3);
            for (int32_t y = 0; y < 192; y++)
                for (int32_t x = 0; x < 192 * 3; x++)
                    middle[size_t(y) * 192 * 3 + x] = shot.pixels[(size_t(y + 32) * 256 + 32) * 3 + x];
            picture = shrink(middle.data(), 192, 192 / size);
        }
        std::vector<uint8_t> png = encodePng(picture, uint32_t(size), uint32_t(size));
        std::string path = folder + "/" + argv[3] + ".png";
        if (Failure failure = writeWholeFile(path, png.data(), png.size())) {
            fprintf(stderr, "makeicon: %s\n", failure.text().c_str());
            return 1;
        }
        if (size == 64 && argc == 5) {
            Image window;
            window.setData(picture.data(), size, size, FORMAT_RGB8, false, false);
            Failure failure;
            if (!window.saveTGA(argv[4], true, failure)) {
                fprintf(stderr, "makeicon: %s\n", failure.text().c_str());
                return 1;
            }
        }
    }
    return 0;
}
