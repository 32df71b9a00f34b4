// An application with no scene and no graphics: every operation the framework leaves to the
// layers above it does nothing. For tests and fuzz targets of the framework's own logic.
#pragma once

#include "app/BaseApp.h"

class StubApp : public BaseApp, public SceneStatistics {
public:
    using BaseApp::BaseApp;
    int screenshots = 0;
    int64_t indices = 0;  // what the scene says it submitted each frame
    int64_t lastIndexCount() const override { return indices; }
    // A frame's movement: controls(), then the playing flight's step, as the frame loop takes them.
    void move() {
        controls();
        if (demoPlaying) playDemoFrame();
    }
    FrameBufferFormat selectPixelFormat() override { return {}; }
    void resetCamera() override {}
    String getErrorString() override { return String(); }
    void resize(int, int) override {}
    bool initAPI(PlatformWindow*, int, bool, int) override { return true; }
    bool initDefaults() override { return true; }
    bool load() override { return true; }
    bool unload() override { return true; }
    void beginFrame() override {}
    bool drawFrame() override { return true; }
    void endFrame() override {}
    bool closeAPI(PlatformWindow*) override { return true; }
    void takeScreenshot() override { screenshots++; }
    void drawText(const char*, float, float, float, float) override {}
};
