// TerrainApp: the demo's scene. An endless landscape of noise heights under a sky box,
// exponential-squared fog and one directional light, flown over from (0, 100, 0); the debug text
// shows the index rate the card takes.
#pragma once

#include "app/OpenGLApp.h"
#include "terrain/BuildPool.h"

#include <memory>

class Terrain;

class TerrainApp : public OpenGLApp {
public:
    using OpenGLApp::OpenGLApp;
    ~TerrainApp() override;

    FrameBufferFormat selectPixelFormat() override;
    void resetCamera() override;
    bool initDefaults() override;
    bool load() override;
    bool unload() override;
    bool drawFrame() override;
    std::vector<DemoRecord> validationViews() const override;
    void describeScene(BenchmarkSetup& setup) const override;
    void startRunAgain() override;
    int64_t lastIndexCount() const override { return indicesDrawn; }
    int64_t lastIndicesInRange() const override { return indicesNear; }

    int32_t grassTexture = -1;
    int32_t skyTextures[5] = {-1, -1, -1, -1, -1};  // +x, -x, +y, +z, -z
    Terrain* terrain = nullptr;
    std::unique_ptr<BuildPool> buildPool;  // the threads that build new patches (--build-threads)

private:
    // Indices of the last frame: those drawn, and those in range before culling.
    int64_t indicesDrawn = 0, indicesNear = 0;
    void drawSky(bool warming);  // warming: each face's state, with its corners at one point
    // The sky where the land left the far plane's depth, then the land's fragments at that depth
    // again: the picture of the sky drawn first, without shading the sky under the land.
    void drawSkyBehindLand(const Mat4& rotation, const Mat4& clip, bool warming);
    float farLandDepth = 0;      // the eye depth from which the land's depth may round to the far plane's
    void setLandState(bool on);  // depth, fog, the light and the grass for the terrain, or off again
    // The driver makes its programs for a state when it first draws with it: here that is done
    // at load, with each state of a frame and nothing to see, rather than in the first frame.
    void warmUp();
};
