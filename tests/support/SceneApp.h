// A graphics application without a scene: OpenGLApp with an 8-8-8 colour, 24-bit depth frame
// buffer and nothing to load or draw. For tests of the graphics layer and the main window.
#pragma once

#include "app/OpenGLApp.h"

class SceneApp : public OpenGLApp {
public:
    using OpenGLApp::OpenGLApp;
    FrameBufferFormat selectPixelFormat() override {
        FrameBufferFormat f;
        f.redBits = f.greenBits = f.blueBits = 8;
        f.depthBits = 24;
        return f;
    }
    void resetCamera() override {}
    bool initDefaults() override { return true; }
    bool load() override { return true; }
    bool unload() override { return true; }
    bool drawFrame() override { return true; }
    using BaseApp::drawOverlay;
};
