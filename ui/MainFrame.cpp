#include "ui/MainFrame.h"

#include "platform/Settings.h"
#include "render/Renderer.h"

#include <algorithm>

MainWindow* createMainFrame(BaseApp& app, WindowMode mode) { return new MainFrame(app, mode); }

static bool readBool(const SettingsKey& key, const char* name, bool value) {
    int32_t stored = value;
    key.readDword(name, stored);
    return stored != 0;
}

MainFrame::MainFrame(BaseApp& app, WindowMode mode) : app(app) {
    fullscreen = mode == WindowMode::FullScreen;

    int32_t sw, sh;
    app.platform.primaryScreenSize(sw, sh);
    windowRect = {std::max(0, (sw - 800) / 2), std::max(0, (sh - 600) / 2), std::min(sw, (sw + 800) / 2),
                  std::min(sh, (sh + 600) / 2)};

    SettingsKey key;
    app.settings.read(key);
    if (mode == WindowMode::FromSettings) fullscreen = readBool(key, "FullScreen", false);
    vSync = readBool(key, "VSync", vSync);
    anisotropic = readBool(key, "Anisotropic", anisotropic);
    key.readDword("FSAALevel", fsaaLevel);
    invertMouse = readBool(key, "InvertMouse", invertMouse);
    colorMipMaps = readBool(key, "ColorMipMaps", colorMipMaps);
    showDebugInfo = readBool(key, "ShowDebugInfo", showDebugInfo);
    key.readDword("Width", width);
    key.readDword("Height", height);
    key.readDword("RefreshRate", refreshRate);
    if (!fullscreen) {
        key.readDword("WindowedLeft", windowRect.left);
        key.readDword("WindowedRight", windowRect.right);
        key.readDword("WindowedTop", windowRect.top);
        key.readDword("WindowedBottom", windowRect.bottom);
    }
    mouseSpeed = 5;
    key.readDword("MouseSpeed", mouseSpeed);

    // Full-screen display modes arrive with the display-mode list; until then every window is
    // windowed.
    fullscreen = false;
    mouseCaptured = false;

    centreX = (windowRect.left + windowRect.right) / 2;
    centreY = (windowRect.top + windowRect.bottom) / 2;
    window = app.platform.createWindow("Render", windowRect, fullscreen);
    create();
}

MainFrame::~MainFrame() {
    if (!destroyed) close();
}

void MainFrame::create() {
    app.pendingWindowMode = WindowMode::None;
    window->show();
    graphicsReady = app.initAPI(window, fsaaLevel, fullscreen, refreshRate);
    if (!graphicsReady) {
        postClose();
        return;
    }
    window->raise();
    if (app.renderer) {
        app.renderer->setSwapInterval(vSync ? 1 : 0);
        app.renderer->anisotropic = anisotropic;
        app.renderer->colorMipMaps = colorMipMaps;
    }
    app.showDebugInfo = showDebugInfo;
    graphicsReady = app.load();
    if (!graphicsReady) {
        postClose();
        return;
    }
    int32_t w, h;
    window->clientSize(w, h);
    app.resize(w, h);
}

void MainFrame::postClose() { app.platform.postEvent(EventType::CloseRequest); }

void MainFrame::close() {
    if (destroyed) return;
    if (graphicsReady) app.unload();
    app.closeAPI(window);
    if (!fullscreen) windowRect = window->outerRect();
    WindowRect rect = windowRect;
    bool wasFullscreen = fullscreen;
    int32_t speed = mouseSpeed;
    app.settings.write([&](SettingsKey& key) {
        if (!wasFullscreen) {
            key.writeDword("WindowedLeft", rect.left);
            key.writeDword("WindowedRight", rect.right);
            key.writeDword("WindowedTop", rect.top);
            key.writeDword("WindowedBottom", rect.bottom);
        }
        key.writeDword("FullScreen", wasFullscreen ? 1 : 0);
        key.writeDword("MouseSpeed", speed);
    });
    if (mouseCaptured) app.platform.showCursor(true);
    delete window;
    window = nullptr;
    destroyed = true;
    app.platform.postEvent(EventType::Quit);
}

void MainFrame::onKeyDown(uint32_t key) {
    app.onKey(key, true);
    if (key == 27) {
        if (!fullscreen && mouseCaptured) {
            app.platform.showCursor(true);
            mouseCaptured = false;
        } else {
            postClose();
        }
    }
}

void MainFrame::handleEvent(const Event& event) {
    if (destroyed) return;
    switch (event.type) {
        case EventType::KeyDown: onKeyDown(event.key); break;
        case EventType::KeyUp: app.onKey(event.key, false); break;
        case EventType::Resized: app.resize(event.x, event.y); break;
        case EventType::Moved: {
            WindowRect r = window->outerRect();
            centreX = r.left + (r.right - r.left) / 2;
            centreY = r.top + (r.bottom - r.top) / 2;
            break;
        }
        case EventType::CloseRequest: close(); break;
        default: break;
    }
}

void MainFrame::executeCommand(const char* line, String& response) { ::executeCommand(app, *this, line, response); }

void MainFrame::clearTranscript() {}

void MainFrame::toggleConsole() {}

void MainFrame::restartGraphics() {
    app.pendingWindowMode = fullscreen ? WindowMode::FullScreen : WindowMode::Windowed;
    postClose();
}
