// OpenGLApp: the graphics layer of the application object. It creates and destroys the OpenGL
// context of each main window through the platform layer, presents frames, keeps the viewport
// and draws the overlay's text, screenshots and error text.
#pragma once

#include "app/BaseApp.h"

class OpenGLApp : public BaseApp {
public:
    using BaseApp::BaseApp;

    String getErrorString() override;
    void resize(int width, int height) override;
    bool initAPI(PlatformWindow* window, int fsaaLevel, bool fullScreen, int refreshRate) override;
    void beginFrame() override;
    void endFrame() override;
    bool closeAPI(PlatformWindow* window) override;
    void takeScreenshot() override;
    void drawText(const char* text, float x, float y, float charWidth, float charHeight) override;

    bool writeScreenshot() override;
    void loadOverlayFont() override;
    bool processCommand(const char* commandLine, String& response) override;
    void describeDriver(std::string& renderer, std::string& vendor, std::string& version) override;
    std::string checkView(int32_t view, bool& passed) override;

    PlatformWindow* window = nullptr;  // the window whose context is current; null without one

private:
    // The size of the picture a screenshot takes: the client area below any menu bar.
    void screenshotSize(int32_t& width, int32_t& height);
};
