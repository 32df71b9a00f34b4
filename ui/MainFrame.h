// MainFrame: the program's one top-level window, titled "Render".
//
// Each instance lives exactly as long as one graphics context. The constructor reads the
// window's preferences and creates the window; the creation step creates the context and loads
// the scene; the close step unloads the scene, destroys the context and saves the window's
// settings. A new context (full-screen switch, restart) is a new MainFrame, built by the
// application's loop after this one closes with `pendingWindowMode` set.
#pragma once

#include "app/BaseApp.h"
#include "app/Console.h"

class MainFrame : public MainWindow, public ConsoleHost {
public:
    MainFrame(BaseApp& app, WindowMode mode);
    ~MainFrame() override;

    void handleEvent(const Event& event) override;
    void postClose() override;
    bool isDestroyed() const override { return destroyed; }

    // The close step, run when a close request reaches the window.
    void close();

    void executeCommand(const char* line, String& response) override;
    void clearTranscript() override;
    void toggleConsole() override;
    void restartGraphics() override;

    BaseApp& app;
    PlatformWindow* window = nullptr;
    WindowRect windowRect = {0, 0, 0, 0};
    int32_t width = 1024, height = 768, bitsPerPixel = 32, refreshRate = 85;
    int32_t centreX = 0, centreY = 0;
    bool fullscreen = false;
    bool mouseCaptured = false;
    int32_t mouseSpeed = 5;
    int32_t fsaaLevel = 0;
    bool colorMipMaps = false;
    bool invertMouse = false;
    bool vSync = false;
    bool anisotropic = false;
    bool showDebugInfo = false;
    bool graphicsReady = false;

private:
    bool destroyed = false;
    void create();
    void onKeyDown(uint32_t key);
};

MainWindow* createMainFrame(BaseApp& app, WindowMode mode);
