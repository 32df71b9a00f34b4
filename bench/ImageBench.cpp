// Decoding a 1024 x 1024 picture per format, mip-map generation and DXT decoding, with
// stb_image decoding the same TGA, BMP and JPEG bytes as the reference.
#include "image/Image.h"

#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// A photograph-like picture: smooth gradients with some texture, so JPEG and the run-length
// coders see realistic data.
void makePicture(Image& image, int format) {
    const int n = 1024, bpp = getBytesPerPixel(format);
    // Every later access to this block goes through image.pixels; nothing here frees it after
    // setData has taken the pointer.
    image.setData(static_cast<uint8_t*>(malloc(size_t(n) * n * bpp)), n, n, format, true, false);
    // The sum runs past 255 and the cast keeps its low eight bits. At x = y = 1023 and c = 0 it is
    // 255 + 341 + 20 = 616, stored as 104, so the gradients wrap round into sharp edges.
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            for (int c = 0; c < bpp; c++)
                image.pixels[(size_t(y) * n + x) * bpp + c] = uint8_t((x / 4 + y / 3 + c * 70 + ((x * y) >> 9) % 23));
}

// Builds the encoded file for a kind on the first call and keeps it in the static map. The
// reference stays valid while other kinds are added, since std::map does not move its elements.
const std::string& fileBytes(const std::string& kind) {
    static std::map<std::string, std::string> files;
    auto it = files.find(kind);
    if (it != files.end()) return it->second;
    Image image;
    makePicture(image, kind == "dds" ? FORMAT_RGBA8 : FORMAT_RGB8);
    // The process id keeps two benchmark runs on one machine from overwriting each other's file.
    // The kind reaches saveImage only as the end of this name.
    std::string name = "/tmp/quarn-bench-" + std::to_string(getpid()) + "." + kind;
    image.saveImage(name.c_str(), true, 90);
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    unlink(name.c_str());
    return files[kind] = s.str();
}

// fileBytes runs before the loop, so making and encoding the picture is not timed.
void BM_Load(benchmark::State& state, const char* kind) {
    const std::string& bytes = fileBytes(kind);
    std::string extension = std::string(".") + kind;
    for (auto _ : state) {
        // A new Image per iteration keeps one load from reusing another's state; its construction
        // and destruction are part of the measured time.
        Image image;
        bool ok = image.loadImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                            extension.c_str(), true, MIPMAP_NONE);
        if (!ok) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.pixels);
    }
    // Three bytes a pixel are counted for every kind, dds included although its source picture has
    // four, so the rates compare per pixel.
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 3);
}

void BM_Stb(benchmark::State& state, const char* kind) {
    const std::string& bytes = fileBytes(kind);
    for (auto _ : state) {
        // The 0 passed as wanted channels keeps the file's own channel count, so no conversion is
        // timed.
        int w, h, c;
        unsigned char* p =
            stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h, &c, 0);
        if (!p) state.SkipWithError("stb failed");
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 3);
}

void BM_CreateMipMaps(benchmark::State& state) {
    Image source;
    makePicture(source, FORMAT_RGBA8);
    for (auto _ : state) {
        state.PauseTiming();
        Image image;
        // Room for the whole mip chain, of which only the first level is filled; the rest stays
        // uninitialised until createMipMaps runs.
        uint8_t* block = static_cast<uint8_t*>(malloc(size_t(source.getMipMappedSize(0, ALL_MIPMAPS))));
        memcpy(block, source.pixels, size_t(source.getMipMappedSize(0, 1)));
        image.setData(block, 1024, 1024, FORMAT_RGBA8, true, true);
        state.ResumeTiming();
        image.createMipMaps();
    }
}

void BM_Decompress(benchmark::State& state, int format) {
    Image source;
    // This image holds no pixels: its size and format are set only so that getMipMappedSize can
    // tell the compressed size.
    source.width = source.height = 1024;
    source.format = format;
    size_t size = size_t(source.getMipMappedSize(0, 1));
    std::string blocks(size, '\0');
    // A fixed pattern, the same in every run, so results compare equal work. The product is
    // shifted before the cut to a byte: i = 1 gives 324027, stored as 0xBB.
    for (size_t i = 0; i < size; i++) blocks[i] = char(i * 2654435761u >> 13);
    for (auto _ : state) {
        Image image;
        uint8_t* block = static_cast<uint8_t*>(malloc(size));
        memcpy(block, blocks.data(), size);
        image.setData(block, 1024, 1024, format, true, false);
        image.decompress();
        benchmark::DoNotOptimize(image.pixels);
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Load, tga, "tga")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stb, tga, "tga")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, bmp, "bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stb, bmp, "bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, jpg, "jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stb, jpg, "jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, pcx, "pcx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, dds, "dds")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateMipMaps)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decompress, dxt1, int(FORMAT_DXT1))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decompress, dxt5, int(FORMAT_DXT5))->Unit(benchmark::kMillisecond);
