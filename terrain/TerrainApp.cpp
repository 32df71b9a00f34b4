#include "terrain/TerrainApp.h"

#include "base/File.h"
#include "base/Report.h"

#include "render/Renderer.h"
#include "terrain/Noise.h"
#include "terrain/Terrain.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// The clear colour is also the fog colour, so the land fades into the sky at the horizon.
const float clearColor[4] = {58 / 255.0f, 68 / 255.0f, 184 / 255.0f, 1.0f};
const float lightPosition[4] = {-1.0f, 0.5f, 0.2f, 0.0f};
constexpr float VIEW_DISTANCE = 4000.0f;
// Indices drawn between two submissions to the driver, on a driver where that helps: measured in
// docs/benchmark.md.
constexpr uint32_t INDICES_PER_SUBMISSION = 20000;

// How a frame goes to the driver unless the command line says. llvmpipe's rasteriser threads start
// on a frame only when it is handed over: with the nearest patches first (each at the finest
// level, 33,152 indices), hand-overs by patches (16) kept the first one back until most of the
// work was submitted, and by indices each goes when there is that much to do. Zink over lavapipe
// is slower for every hand-over within a frame (1.21 at 16 patches, 1.09 at 32), and other
// drivers were not measured: they get one submission a frame. `asked` is --submit-every's count of
// patches, -1 when not given.
struct Submission {
    uint32_t patches, indices;  // 0, 0: once a frame
};
Submission submission(int32_t asked) {
    if (asked >= 0) return {uint32_t(asked), 0};
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return {0, renderer && strncmp(renderer, "llvmpipe", 8) == 0 ? INDICES_PER_SUBMISSION : 0};
}

enum { SKY_POSX, SKY_NEGX, SKY_POSY, SKY_POSZ, SKY_NEGZ };

// One sky face: its texture, then (s, t) and (x, y, z) for each corner.
struct SkyFace {
    int texture;
    float corners[4][5];
};
const SkyFace skyFaces[5] = {
    {SKY_NEGX, {{0, 0, -128, 128, -128}, {1, 0, -128, 128, 128}, {1, 1, -128, -128, 128}, {0, 1, -128, -128, -128}}},
    {SKY_POSX, {{0, 0, 128, 128, 128}, {1, 0, 128, 128, -128}, {1, 1, 128, -128, -128}, {0, 1, 128, -128, 128}}},
    {SKY_POSY, {{0, 0, -128, 128, -128}, {1, 0, 128, 128, -128}, {1, 1, 128, 128, 128}, {0, 1, -128, 128, 128}}},
    {SKY_POSZ, {{0, 0, -128, 128, 128}, {1, 0, 128, 128, 128}, {1, 1, 128, -128, 128}, {0, 1, -128, -128, 128}}},
    {SKY_NEGZ, {{0, 0, 128, 128, -128}, {1, 0, -128, 128, -128}, {1, 1, -128, -128, -128}, {0, 1, 128, -128, -128}}},
};

// A texture that cannot be read is said once per run, by name; the scene goes on without it.
// A texture that cannot be loaded is named by the renderer; the scene draws without it.
int32_t loadTexture(Renderer& renderer, const char* file, int32_t flags) { return renderer.addTexture(file, flags); }

// The sky's faces meet without seams: clamped to their edges.
constexpr int32_t SKY_FLAGS = TEX_CLAMP_S | TEX_CLAMP_T | TEX_CLAMP_R;

}  // namespace

TerrainApp::~TerrainApp() { delete terrain; }

FrameBufferFormat TerrainApp::selectPixelFormat() {
    FrameBufferFormat format;
    format.redBits = 8;
    format.greenBits = 8;
    format.blueBits = 8;
    format.alphaBits = 0;
    format.depthBits = 24;
    return format;
}

void TerrainApp::resetCamera() {
    position = {0, 100, 0};
    angleX = 0;
    angleY = 1.0f;
    angleZ = 0;
}

bool TerrainApp::initDefaults() {
    initNoise();
    speed = 256.0f;
    fieldOfView = 0;  // the landscape keeps the projection load gives it, 4:3 at any size
    return true;
}

bool TerrainApp::load() {
    grassTexture = loadTexture(*renderer, "../Textures/Grass2.jpg", 0);
    skyTextures[SKY_NEGX] = loadTexture(*renderer, "../Textures/CubeMaps/FogSky/negx.jpg", SKY_FLAGS);
    skyTextures[SKY_POSX] = loadTexture(*renderer, "../Textures/CubeMaps/FogSky/posx.jpg", SKY_FLAGS);
    skyTextures[SKY_POSY] = loadTexture(*renderer, "../Textures/CubeMaps/FogSky/posy.jpg", SKY_FLAGS);
    skyTextures[SKY_NEGZ] = loadTexture(*renderer, "../Textures/CubeMaps/FogSky/negz.jpg", SKY_FLAGS);
    skyTextures[SKY_POSZ] = loadTexture(*renderer, "../Textures/CubeMaps/FogSky/posz.jpg", SKY_FLAGS);
    fontTexture = loadTexture(*renderer, "../Textures/font2.dds", 0);
    projection.setPerspective(1.5707964f, 0.75f, 1.0f, 4000.0f);
    terrain = new Terrain(terrainHeight, 1024.0f, 128, 4, 140);
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    farLandDepth = Terrain::farPlaneDepth(1.0f, 4000.0f, depthBits);
    terrain->heightGrid = terrainHeights;
    terrain->reserveBuffers(terrain->patchesInRange(position, VIEW_DISTANCE));
    if (!buildPool)
        buildPool.reset(
            new BuildPool(runOptions.buildThreads >= 0 ? runOptions.buildThreads : BuildPool::defaultThreads()));
    terrain->pool = buildPool.get();
    const Submission plan = submission(runOptions.submitEvery);
    terrain->patchesPerSubmission = plan.patches;
    terrain->indicesPerSubmission = plan.indices;
    warmUp();
    return true;
}

void TerrainApp::startRunAgain() {
    if (terrain) terrain->forgetPatches();
}

void TerrainApp::describeScene(BenchmarkSetup& setup) const {
    const Submission plan = terrain ? Submission{terrain->patchesPerSubmission, terrain->indicesPerSubmission}
                                    : submission(runOptions.submitEvery);
    setup.submission = plan.patches > 0 ? "every " + std::to_string(plan.patches) + " patches"
        : plan.indices > 0              ? "every " + std::to_string(plan.indices) + " indices"
                                        : "once a frame";
    // The order too: it decides how much of the frame the depth test spares the driver's shading.
    setup.submission += terrain && terrain->order == Terrain::ORDER_ROWS ? ", row by row" : ", nearest patches first";
    // And that the sky is shaded only where no land is, drawn after it.
    setup.submission += ", sky last";
}

bool TerrainApp::unload() {
    delete terrain;
    terrain = nullptr;
    return true;
}

// Four places and headings of the kind the standard flight passes: the start, over hills, low
// between them and high up looking far; then a sunlit slope of grass up close, where one texel
// covers many pixels and the texture's filtering shows.
std::vector<DemoRecord> TerrainApp::validationViews() const {
    return {{0, 100, 0, 0, 1.0f},
            {900, 320, -700, 0.25f, 2.4f},
            {-1600, 140, 1300, -0.05f, 4.1f},
            {2600, 700, 2400, 0.45f, 5.6f},
            {-2215, 40, 888, 0.05f, 4.7124f}};
}

bool TerrainApp::drawFrame() {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection.m);
    modelView.setRotation(-angleX, -angleY, -angleZ);
    const Mat4 rotation = modelView;

    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // From the landscape's drawing origin, which is the world's own near the start.
    if (terrain) terrain->followCamera(position);
    modelView.translate(-(terrain ? terrain->relativeTo(position) : position));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelView.m);
    setLandState(true);
    Mat4 clip = projection * modelView;
    int32_t n = terrain ? terrain->draw(position, VIEW_DISTANCE, 0.0013f, frustumCulling ? &clip : nullptr) : 0;
    indicesDrawn = n;
    indicesNear = terrain ? terrain->indicesInRange : 0;
    setLandState(false);

    // The sky turns with the camera but never moves, and lies behind all: it is drawn last, where
    // no land was, so that the driver shades none of it under the land.
    drawSkyBehindLand(rotation, clip, false);

    char text[128];
    snprintf(text, sizeof text, "%.1f Mt/s", double(n) / frameTime * 0.000001);
    debugString = text;
    if (frustumCulling) appendFormat(debugString, "\nculled to %d of %d indices", n, int(indicesNear));
    return true;
}

void TerrainApp::drawSkyBehindLand(const Mat4& rotation, const Mat4& clip, bool warming) {
    // At the far plane's depth, it passes the depth test where no land was drawn, and where the
    // land's depth rounded to the far plane's: there the land's fragments go back over it, drawn
    // again at that depth and kept only where it is the buffer's. Nowhere else does the sky show.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(rotation.m);
    glDepthMask(GL_FALSE);
    glDepthRange(1, 1);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    drawSky(warming);
    if (terrain) {
        glLoadMatrixf(modelView.m);
        setLandState(true);
        glDepthFunc(GL_EQUAL);
        if (warming)
            terrain->warmUp();
        else
            terrain->redrawFar(clip, farLandDepth);
        setLandState(false);
    }
    glDepthFunc(GL_LEQUAL);
    glDepthRange(0, 1);
    glDepthMask(GL_TRUE);
}

void TerrainApp::drawSky(bool warming) {
    for (const SkyFace& face : skyFaces) {
        renderer->selectedTextures[0] = skyTextures[face.texture];
        renderer->apply();
        glBegin(GL_QUADS);
        for (const float* c : face.corners) {
            glTexCoord2f(c[0], c[1]);
            warming ? glVertex3f(0, 0, 0) : glVertex3f(c[2], c[3], c[4]);
        }
        glEnd();
    }
}

void TerrainApp::setLandState(bool on) {
    if (!on) {
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
        return;
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);  // the sky drawn before the land set it once; the warm-up needs it too
    glFogfv(GL_FOG_COLOR, clearColor);
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogf(GL_FOG_DENSITY, 0.001f);
    glEnable(GL_FOG);

    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);

    renderer->selectedTextures[0] = grassTexture;
    renderer->apply();
}

void TerrainApp::warmUp() {
    setLandState(true);
    terrain->warmUp();
    setLandState(false);
    Mat4 identity;
    identity.setRotation(0, 0, 0);
    drawSkyBehindLand(identity, identity, true);
    glFinish();  // load's work is done before the first frame, which is timed
}
