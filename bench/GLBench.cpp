// OpenGL benchmarks on the current display (Mesa's llvmpipe under Xvfb in our measurements):
//   the renderer's apply (no change, and an overlay-and-scene change), a texture upload with
//   its chain; the terrain's index rate over a fixed flight against a raw reference that draws
//   the same buffers with the same state and nothing else; building a patch; filling the start
//   view; heap allocations per frame once nothing is built; peak memory with a full cache.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/gl_bench
#include "image/Image.h"
#include "platform/Platform.h"
#include "render/Extensions.h"
#include "render/OpenGLRenderer.h"
#include "terrain/BuildPool.h"
#include "terrain/Noise.h"
#include "terrain/Terrain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <new>
#include <sys/resource.h>
#include <vector>

// Every heap allocation of the process, the driver's included, is counted here; the raw
// reference's count is what the driver alone makes, so the difference is the terrain's.
static std::atomic<uint64_t> allocations{0};
void* operator new(size_t n) {
    allocations++;
    if (void* p = malloc(n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
extern "C" void* __libc_malloc(size_t);
// Defining malloc in the program makes the shared libraries, the driver among them, call this one
// too; __libc_malloc is glibc's real allocator, so the call does not come back here and the
// ordinary free still fits.
extern "C" void* malloc(size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}

namespace {

// Opens the window and its context once. Every early return leaves ok false, which NEED_DISPLAY
// turns into a skipped benchmark; extension loading and glViewport come after createContext
// because OpenGL calls need a context.
struct Display {
    Platform* platform = nullptr;
    PlatformWindow* window = nullptr;
    bool ok = false;
    Display() {
        const char* error = nullptr;
        platform = createSdlPlatform(&error);
        if (!platform) return;
        window = platform->createWindow("bench", {0, 0, 800, 600}, false);
        FrameBufferFormat f;
        f.redBits = f.greenBits = f.blueBits = 8;
        f.depthBits = 24;
        if (!window->createContext(f, 0)) return;
        window->show();
        ExtensionSource source;
        source.windowSystemExtensions = window->windowSystemExtensions();
        source.lookup = [](const char* name, void* w) { return static_cast<PlatformWindow*>(w)->getProcAddress(name); };
        source.user = window;
        loadExtensions(source);
        window->setSwapInterval(0);
        glViewport(0, 0, 800, 600);
        ok = true;
    }
};

Display& display() {
    static Display d;
    return d;
}

#define NEED_DISPLAY(state)                                              \
    if (!display().ok) {                                                 \
        (state).SkipWithError("no OpenGL display (run under xvfb-run)"); \
        return;                                                          \
    }

Image* picture(int n, bool mipMaps) {
    Image* image = new Image;
    image->width = image->height = n;
    image->format = FORMAT_RGBA8;
    size_t bytes = size_t(image->getMipMappedSize(0, mipMaps ? ALL_MIPMAPS : 1));
    uint8_t* p = static_cast<uint8_t*>(malloc(bytes));
    // The second term shifts the pattern by one every 4096 bytes, one row at 1024 RGBA pixels;
    // without it the bytes would repeat every 256.
    for (size_t i = 0; i < bytes; i++) p[i] = uint8_t(i * 31 + (i >> 12));
    image->setData(p, n, n, FORMAT_RGBA8, true, mipMaps);
    return image;
}

void BM_ApplyNoChange(benchmark::State& state) {
    NEED_DISPLAY(state);
    OpenGLRenderer renderer(display().window, nullptr);
    int32_t t = renderer.addTexture(picture(16, false), 0);
    for (auto _ : state) {
        renderer.selectedTextures[0] = t;
        renderer.apply();
    }
    renderer.releaseAll();
}
BENCHMARK(BM_ApplyNoChange);

void BM_ApplySceneAndOverlay(benchmark::State& state) {
    NEED_DISPLAY(state);
    OpenGLRenderer renderer(display().window, nullptr);
    int32_t grass = renderer.addTexture(picture(64, true), 0);
    int32_t font = renderer.addTexture(picture(64, true), 0);
    for (auto _ : state) {
        renderer.selectedTextures[0] = grass;  // the scene
        renderer.apply();
        renderer.selectedTextures[0] = font;  // the overlay
        renderer.selectedColorCombine[0] = renderer.selectedAlphaCombine[0] = COMBINE_REPLACE;
        renderer.selectedBlending = true;
        renderer.selectedSrcBlend = SRC_ALPHA;
        renderer.selectedDstBlend = ONE_MINUS_SRC_ALPHA;
        renderer.selectedBlendMode = BM_ADD;
        renderer.apply();
    }
    // kAvgIterations divides the total by the iterations, and one iteration is one scene apply
    // plus one overlay apply.
    state.counters["calls/pair"] = benchmark::Counter(double(renderer.apiCalls), benchmark::Counter::kAvgIterations);
    renderer.releaseAll();
}
BENCHMARK(BM_ApplySceneAndOverlay);

void BM_UploadTexture1024WithChain(benchmark::State& state) {
    NEED_DISPLAY(state);
    OpenGLRenderer renderer(display().window, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        Image* image = picture(1024, true);
        state.ResumeTiming();
        int32_t t = renderer.addTexture(image, 0);
        // OpenGL calls may return before their work is done; waiting here puts the whole upload
        // inside the timed part.
        glFinish();
        state.PauseTiming();
        renderer.removeTexture(t);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1398100);
}
BENCHMARK(BM_UploadTexture1024WithChain)->Unit(benchmark::kMillisecond);

// The scene's state for the terrain, as the program sets it: clockwise front faces, its sky
// colour behind, fog, light and the ground's texture.
const float skyColour[4] = {58 / 255.0f, 68 / 255.0f, 184 / 255.0f, 1.0f};
void sceneState(GLuint texture) {
    glFrontFace(GL_CW);
    glClearColor(skyColour[0], skyColour[1], skyColour[2], skyColour[3]);
    glFogfv(GL_FOG_COLOR, skyColour);
    glMatrixMode(GL_PROJECTION);
    Mat4 projection;
    projection.setPerspective(1.5707964f, 0.75f, 1.0f, 4000.0f);
    glLoadMatrixf(projection.m);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogf(GL_FOG_DENSITY, 0.001f);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
}

// The picture drawn so far, read back.
std::vector<uint8_t> readFrame() {
    std::vector<uint8_t> pixels(size_t(800) * 600 * 4);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// A slow circle around the start: every patch it sees is cached after the first lap.
Vec3 flight(int frame, float& heading) {
    // One degree a frame, 360 frames a lap. The modulo comes before the conversion, so each lap
    // repeats exactly the same positions.
    float a = float(frame % 360) * 0.0174533f;
    heading = a + 1.0f;
    return {300 * std::cos(a), 100, 300 * std::sin(a)};
}

void camera(const Vec3& p, float heading) {
    Mat4 m;
    m.setRotation(0, -heading, 0);
    m.translate(-p);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m.m);
    const float light[4] = {-1, 0.5f, 0.2f, 0};  // in the world, as the program places it
    glLightfv(GL_LIGHT0, GL_POSITION, light);
}

GLuint grassTexture() {
    static GLuint t = 0;
    // Made on the first call and kept for the rest of the run. The filter reads mip levels, so the
    // whole chain has to be uploaded.
    if (!t) {
        Image* grass = picture(256, true);
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        for (int l = 0; l < grass->nMipMaps; l++)
            glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, grass->getWidth(l), grass->getHeight(l), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, grass->getPixels(l));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        delete grass;
    }
    return t;
}

// The flight, every patch in range drawn (culling 0), or only those in view (culling 1).
void BM_DemoFlight(benchmark::State& state) {
    NEED_DISPLAY(state);
    initNoise();
    Terrain terrain(terrainHeight, 1024.0f, 128, 4, 140);
    sceneState(grassTexture());
    const bool culling = state.range(0) != 0;
    float heading;
    for (int f = 0; f < 360; f++) terrain.draw(flight(f, heading), 4000, 0.0013f);  // one lap fills the cache
    glFinish();
    uint32_t built = terrain.patchesBuilt;
    uint64_t indices = 0, allocs = allocations.load();
    int frame = 0;
    for (auto _ : state) {
        Vec3 p = flight(frame++, heading);
        camera(p, heading);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Mat4 projection, view;
        glGetFloatv(GL_PROJECTION_MATRIX, projection.m);
        glGetFloatv(GL_MODELVIEW_MATRIX, view.m);
        Mat4 clip = projection * view;
        indices += uint64_t(terrain.draw(p, 4000, 0.0013f, culling ? &clip : nullptr));
        glFinish();
    }
    if (terrain.patchesBuilt != built) state.SkipWithError("patches were built during the timed flight");
    state.counters["million_indices"] = benchmark::Counter(double(indices) * 1e-6, benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] =
        benchmark::Counter(double(allocations.load() - allocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DemoFlight)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime()->ArgName("culling")->Arg(0)->Arg(1);

void BM_RawReference(benchmark::State& state) {
    NEED_DISPLAY(state);
    initNoise();
    // The same patches, uploaded here, and for every frame of the flight the list of draws the
    // terrain makes, worked out before the clock starts.
    Terrain terrain(terrainHeight, 1024.0f, 128, 4, 400);
    struct Draw {
        GLuint vertices, elements;
        GLsizei count;
    };
    std::vector<std::vector<Draw>> frames(360);
    std::vector<GLuint> buffers;
    float heading;
    for (int f = 0; f < 360; f++) {
        Vec3 p = flight(f, heading);
        terrain.draw(p, 4000, 0.0013f);
        int x0 = int(std::floor((p.x - 4000) / 1024 + 0.5f)), x1 = int(std::floor((p.x + 4000) / 1024 + 0.5f));
        int z0 = int(std::floor((p.z - 4000) / 1024 + 0.5f)), z1 = int(std::floor((p.z + 4000) / 1024 + 0.5f));
        for (int z = z0; z <= z1; z++)
            for (int x = x0; x <= x1; x++) {
                float d = terrain.patchDistance(x, z, p);
                if (!(d < 4000)) continue;
                for (uint32_t i = 0; i < terrain.patches.count; i++)
                    if (terrain.patches[i]->x == x && terrain.patches[i]->z == z) {
                        uint32_t level = std::min(uint32_t(d * 0.0013f), 4u);
                        frames[size_t(f)].push_back({terrain.patches[i]->buffer, terrain.indexBuffers[level],
                                                     Terrain::indexCount(Terrain::levelSize(129, int(level)))});
                    }
            }
    }
    sceneState(grassTexture());
    uint64_t indices = 0;
    auto drawFrame = [&](int f) {
        Vec3 p = flight(f, heading);
        camera(p, heading);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnable(GL_CULL_FACE);
        for (const Draw& d : frames[size_t(f % 360)]) {
            gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, d.vertices);
            glVertexPointer(3, GL_FLOAT, 32, reinterpret_cast<const void*>(0));
            glNormalPointer(GL_FLOAT, 32, reinterpret_cast<const void*>(12));
            glTexCoordPointer(2, GL_FLOAT, 32, reinterpret_cast<const void*>(24));
            gl::glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, d.elements);
            glDrawElements(GL_TRIANGLE_STRIP, d.count, GL_UNSIGNED_INT, nullptr);
            indices += uint64_t(d.count);
        }
        glDisable(GL_CULL_FACE);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glFinish();
    };
    // The reference is only a reference if it draws the demo's picture: a few frames of the
    // flight, each drawn both ways and read back, must be the same to the pixel.
    for (int f : {0, 90, 200}) {
        Vec3 p = flight(f, heading);
        camera(p, heading);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        terrain.draw(p, 4000, 0.0013f);
        std::vector<uint8_t> demo = readFrame();
        drawFrame(f);
        std::vector<uint8_t> raw = readFrame();
        size_t differing = 0;
        for (size_t i = 0; i < demo.size(); i++) differing += demo[i] != raw[i];
        if (differing) {
            state.SkipWithError(("the reference's frame " + std::to_string(f) + " differs from the demo's in " +
                                 std::to_string(differing) + " bytes")
                                    .c_str());
            return;
        }
    }
    indices = 0;
    uint64_t allocs = allocations.load();
    int frame = 0;
    for (auto _ : state) drawFrame(frame++);
    state.counters["million_indices"] = benchmark::Counter(double(indices) * 1e-6, benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] =
        benchmark::Counter(double(allocations.load() - allocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RawReference)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_BuildPatch(benchmark::State& state) {
    NEED_DISPLAY(state);
    initNoise();
    Terrain terrain(terrainHeight, 1024.0f, 128, 4, 140);
    int i = 0;
    for (auto _ : state) {
        TerrainPatch* patch = static_cast<TerrainPatch*>(malloc(sizeof(TerrainPatch)));
        patch->x = i % 50;
        patch->z = i++ / 50;
        patch->originX = patch->originZ = 0;
        terrain.buildPatch(patch);
        glFinish();
        state.PauseTiming();
        terrain.destroyPatch(patch);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildPatch)->Unit(benchmark::kMillisecond);

// The start view from an empty cache: the first frame's building, on the render thread alone
// (threads 0) and with a pool of build threads beside it. The terrain is made as the scene's load
// makes it (its buffers reserved, the driver warmed up), untimed.
void BM_FillStartView(benchmark::State& state) {
    NEED_DISPLAY(state);
    initNoise();
    sceneState(grassTexture());
    // Outside the loop, so making the pool is not timed; declared before the terrains, it outlives
    // each one that points to it.
    BuildPool pool(int(state.range(0)));
    const Vec3 start = {0, 100, 0};
    for (auto _ : state) {
        state.PauseTiming();
        auto terrain = std::make_unique<Terrain>(terrainHeight, 1024.0f, 128, 4, 140);
        terrain->heightGrid = terrainHeights;
        terrain->pool = &pool;
        terrain->reserveBuffers(terrain->patchesInRange(start, 4000));
        terrain->warmUp();
        // Lets the untimed preparation finish, or its remaining work would be charged to the first
        // frame.
        glFinish();
        state.ResumeTiming();
        camera(start, 1.0f);
        terrain->draw(start, 4000, 0.0013f);
        glFinish();
        state.PauseTiming();
        state.counters["patches"] = double(terrain->patches.count);
        // Destroyed here, while the clock is stopped; left to the end of the scope, it would be
        // timed.
        terrain.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FillStartView)->Unit(benchmark::kMillisecond)->ArgName("threads")->Arg(0)->Arg(3);

void BM_FullCacheMemory(benchmark::State& state) {
    NEED_DISPLAY(state);
    initNoise();
    for (auto _ : state) {
        Terrain terrain(terrainHeight, 1024.0f, 128, 4, 140);
        // Moves one patch width a step, so the columns in range run from -4 at the start to 15 at
        // the end.
        for (int i = 0; i < 12; i++) terrain.draw({float(i) * 1024, 100, 0}, 4000, 0.0013f);  // more than 140 seen
        glFinish();
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        state.counters["patches"] = double(terrain.patches.count);
        // Linux gives ru_maxrss in kilobytes. It is the peak of the whole process, so benchmarks
        // run earlier in it count too.
        state.counters["peak RSS MB"] = double(usage.ru_maxrss) / 1024;
    }
}
BENCHMARK(BM_FullCacheMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
