// maketextures: the scene's textures, made with the project's own image writers.
//
//   maketextures FOLDER
//
// writes FOLDER/Grass2.jpg (tiles without a seam), FOLDER/CubeMaps/FogSky/{negx,posx,posy,negz,
// posz}.jpg (computed per texel from the view direction, so the faces meet without seams and
// reach the fog colour at the horizon) and FOLDER/font2.dds (16 x 16 cells, glyph coverage in
// alpha, rendered with FreeType from DejaVu Sans Mono).
#include "image/Image.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Value noise that repeats every `period` lattice cells, smoothly interpolated.
float latticeValue(int x, int y, int period, unsigned seed) {
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    unsigned h = unsigned(x) * 374761393u + unsigned(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float smooth(float t) { return t * t * (3 - 2 * t); }

float periodicNoise(float x, float y, int period, unsigned seed) {
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    float fx = smooth(x - float(ix)), fy = smooth(y - float(iy));
    float a = latticeValue(ix, iy, period, seed), b = latticeValue(ix + 1, iy, period, seed);
    float c = latticeValue(ix, iy + 1, period, seed), d = latticeValue(ix + 1, iy + 1, period, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Noise over a whole direction sphere: three planar samples blended, so it has no seams.
float directionNoise(float x, float y, float z, unsigned seed) {
    float n = 0, amplitude = 0.5f, frequency = 3;
    for (int octave = 0; octave < 4; octave++) {
        float v = (periodicNoise(x * frequency + 11, y * frequency + 5, 1 << 20, seed + octave) +
                   periodicNoise(y * frequency + 3, z * frequency + 17, 1 << 20, seed + octave + 7) +
                   periodicNoise(z * frequency + 29, x * frequency + 2, 1 << 20, seed + octave + 13)) /
            3;
        n += v * amplitude;
        amplitude *= 0.5f;
        frequency *= 2;
    }
    return n;
}

uint8_t byte(float v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5f); }

bool save(Image& image, const std::string& name) {
    Failure failure;
    if (!image.saveImage(name.c_str(), true, 90, failure)) {
        fprintf(stderr, "maketextures: %s\n", failure.text().c_str());
        return false;
    }
    return true;
}

bool makeGrass(const std::string& name) {
    const int n = 256;
    Image image;
    image.setData(static_cast<uint8_t*>(malloc(n * n * 3)), n, n, FORMAT_RGB8, true, false);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float v = 0, amplitude = 0.5f;
            for (int octave = 0, cells = 8; octave < 5; octave++, cells *= 2, amplitude *= 0.5f)
                v += amplitude * periodicNoise(float(x) * cells / n, float(y) * cells / n, cells, unsigned(octave));
            float blades = periodicNoise(float(x) * 64 / n, float(y) * 128 / n, 64, 99);
            float shade = 0.55f + 0.6f * v + 0.15f * blades;
            uint8_t* p = image.pixels + (y * n + x) * 3;
            p[0] = byte((52 + 40 * v) * shade);
            p[1] = byte((96 + 50 * v) * shade);
            p[2] = byte((30 + 10 * blades) * shade);
        }
    return save(image, name);
}

bool makeSkyFace(const std::string& name, int face) {
    const int n = 256;
    const float fog[3] = {58, 68, 184}, zenith[3] = {120, 150, 235}, cloud[3] = {225, 228, 240};
    Image image;
    image.setData(static_cast<uint8_t*>(malloc(n * n * 3)), n, n, FORMAT_RGB8, true, false);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            float s = (i + 0.5f) / n, t = (j + 0.5f) / n;
            float d[3];
            switch (face) {  // the sky box's corners: (s, t) to the direction of that texel
                case 0: d[0] = -1, d[1] = 1 - 2 * t, d[2] = -1 + 2 * s; break;  // -x
                case 1: d[0] = 1, d[1] = 1 - 2 * t, d[2] = 1 - 2 * s; break;    // +x
                case 2: d[0] = -1 + 2 * s, d[1] = 1, d[2] = -1 + 2 * t; break;  // +y
                case 3: d[0] = 1 - 2 * s, d[1] = 1 - 2 * t, d[2] = -1; break;   // -z
                default: d[0] = -1 + 2 * s, d[1] = 1 - 2 * t, d[2] = 1; break;  // +z
            }
            float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            float x = d[0] / length, y = d[1] / length, z = d[2] / length;
            float height = y < 0 ? 0 : y;
            float blend = std::pow(height, 0.6f);
            // Clouds thin out towards the horizon, where the sky becomes the fog.
            float c = directionNoise(x, y, z, 1) - 0.52f;
            float cover = c > 0 ? std::fmin(1.0f, c * 5) * std::fmin(1.0f, height * 4) : 0;
            uint8_t* p = image.pixels + (j * n + i) * 3;
            for (int k = 0; k < 3; k++) {
                float sky = fog[k] + (zenith[k] - fog[k]) * blend;
                p[k] = byte(sky + (cloud[k] - sky) * cover * 0.8f);
            }
        }
    return save(image, name);
}

// Each glyph fills its whole cell, as the overlay has no per-character widths: the font's
// character box (its advance across, ascender to descender down) is drawn large and scaled down
// to the cell less a margin, so that neighbouring cells do not bleed in at the smaller mip levels.
bool makeFont(const std::string& name, const char* fontFile) {
    const int cell = 32, n = cell * 16, margin = 2, inner = cell - 2 * margin, size = 128;
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, fontFile, 0, &face)) {
        fprintf(stderr, "maketextures: %s: cannot load the font\n", fontFile);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, size);
    Image image;
    image.setData(static_cast<uint8_t*>(calloc(n * n * 4, 1)), n, n, FORMAT_RGBA8, true, false);
    for (int i = 0; i < n * n; i++) memset(image.pixels + i * 4, 255, 3);  // white; coverage in alpha
    const int ascender = int(face->size->metrics.ascender >> 6);
    const int boxHeight = ascender - int(face->size->metrics.descender >> 6);
    std::vector<float> sum(size_t(inner) * inner), weight(size_t(inner) * inner);
    for (int c = 32; c < 256; c++) {
        if (c >= 127 && c < 160) continue;  // control codes have no glyph
        if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER)) continue;
        FT_GlyphSlot g = face->glyph;
        const int boxWidth = std::max(1, int(g->advance.x >> 6));
        // Every pixel of the box lands in the cell pixel under it: an area average.
        std::fill(sum.begin(), sum.end(), 0.0f);
        std::fill(weight.begin(), weight.end(), 0.0f);
        for (int y = 0; y < boxHeight; y++)
            for (int x = 0; x < boxWidth; x++) {
                int col = x - g->bitmap_left, row = y - (ascender - g->bitmap_top);
                float coverage = 0;
                if (col >= 0 && row >= 0 && col < int(g->bitmap.width) && row < int(g->bitmap.rows))
                    coverage = g->bitmap.buffer[row * g->bitmap.pitch + col];
                size_t at = size_t(y * inner / boxHeight) * inner + size_t(x * inner / boxWidth);
                sum[at] += coverage;
                weight[at] += 1;
            }
        for (int y = 0; y < inner; y++)
            for (int x = 0; x < inner; x++) {
                size_t at = size_t(y) * inner + size_t(x);
                int px = (c % 16) * cell + margin + x, py = (c / 16) * cell + margin + y;
                image.pixels[(py * n + px) * 4 + 3] = byte(weight[at] > 0 ? sum[at] / weight[at] : 0);
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return save(image, name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: maketextures FOLDER [FONT.ttf]\n");
        return 2;
    }
    std::string root = argv[1];
    const char* font = argc == 3 ? argv[2] : "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    for (const char* folder : {"", "/CubeMaps", "/CubeMaps/FogSky"}) mkdir((root + folder).c_str(), 0755);
    const char* faces[] = {"negx", "posx", "posy", "negz", "posz"};
    bool ok = makeGrass(root + "/Grass2.jpg");
    for (int f = 0; f < 5; f++) ok = makeSkyFace(root + "/CubeMaps/FogSky/" + faces[f] + ".jpg", f) && ok;
    ok = makeFont(root + "/font2.dds", font) && ok;
    return ok ? 0 : 1;
}
