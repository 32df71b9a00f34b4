// OpenGLApp: the graphics layer of the application object. It creates and destroys the OpenGL
// context of each main window through the platform layer, presents frames, keeps the viewport
// and the projection, and draws the overlay's text, screenshots and error text.
//
// A DEMO ON THE FRAMEWORK derives from OpenGLApp and hands itself to runDemo (ui/RunDemo.h).
// Everything runs on the one main thread, in this order:
//
//   constructor      declare preferences (preferences.add) and commands (addCommand); set
//                    fieldOfView, nearPlane and farPlane, or fieldOfView = 0 to fill projection
//                    yourself
//   initDefaults     once, after the preferences and bindings were read; false is ignored
//   selectPixelFormat  for each window: the colour, depth and stencil bits wanted
//   load             for each window, its context current and `renderer` ready: make textures,
//                    render targets, programs. False ends the program with status 1 and a
//                    message naming the demo. The framework's font is loaded after it when the
//                    demo set no fontTexture.
//   resize           at creation and whenever the picture's size changes (OpenGLApp's fills
//                    projection and the viewport; call it when overriding)
//   resetCamera      once, after the first window, and when the reset key is held
//   frames           controls (keys and mouse look move the camera), then a playing flight's
//                    next record (the frame loop's, whatever controls does), then modelView
//                    = viewMatrix(), then drawFrame (false: the program ends with status 1 and
//                    a message), then the overlay and the interface, then the frame ends
//   unload           before each window's context goes: free what load made that the renderer
//                    does not own (its textures and targets it frees itself)
//   exitApp          once, at the end
//
// restart (the console, the menu, Alt-Enter, a multisampling level) closes the window and makes
// a new one: unload, a new context and renderer, load and resize again; the camera stays.
// What a demo must override: selectPixelFormat, resetCamera, initDefaults, load, unload and
// drawFrame. The rest (processCommand, onKey, moveCamera, controls, ...) it may, and it may give
// the views to validate and the scene's statistics (ValidationViews, SceneStatistics);
// docs/framework.md, "The demo contract", says it all in one place.
//
// Drawing goes through the renderer's mirror (select, apply, draw). Raw OpenGL that changes the
// state the mirror keeps (textures, texture environment, blending, shaders, GLSL programs)
// calls renderer->resetStateCache() afterwards. OpenGL 2.0's entry points are gl::glCreateShader
// and the rest, present when gl::GL_VERSION_2_0 is (render/Extensions.h).
#pragma once

#include "app/BaseApp.h"

#include <vector>

class OpenGLApp : public BaseApp, public SceneStatistics, public ValidationViews {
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
    // The driver's half of the timed flight's figures, and the check of a view's picture.
    void describeDriver(BenchmarkSetup& setup) override;
    std::vector<float> takeGpuTimes() override;
    std::string checkView(int32_t view, bool& passed) override;

    PlatformWindow* window = nullptr;  // the window whose context is current; null without one
    void primeGpuTimer();
    bool frameworkFont = false;  // fontTexture is the framework's font, loaded after the scene's load

private:
    void warmUpOverlay();
    bool timesGpu() const;
    std::vector<unsigned> gpuQueries;  // one a frame of the running timed demo
    bool gpuQueryOpen = false;
    // The size of the picture a screenshot takes: the client area below any menu bar.
    void screenshotSize(int32_t& width, int32_t& height);
};
