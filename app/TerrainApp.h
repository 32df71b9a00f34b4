// TerrainApp: the demo's scene. An endless landscape of noise heights under a sky box, fog and
// one directional light, flown over from (0, 100, 0).
#pragma once

#include "app/OpenGLApp.h"

class TerrainApp : public OpenGLApp {
public:
    using OpenGLApp::OpenGLApp;

    FrameBufferFormat selectPixelFormat() override;
    void resetCamera() override;
    bool initDefaults() override;
    bool load() override;
    bool unload() override;
    bool drawFrame() override;
};
