#include "ui/MainFrame.h"

#include "benchmark/Benchmark.h"
#include "base/Report.h"

#include "platform/Settings.h"
#include "platform/System.h"
#include "platform/UiBackend.h"
#include "render/Renderer.h"
#include "render/UiRenderer.h"
#include "ui/DisplayModeList.h"
#include "ui/FrameTimeGraph.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

MainWindow* createMainFrame(BaseApp& app, WindowMode mode) { return new MainFrame(app, mode); }

namespace {

// 800 x 600 centred on a screen of sw x sh, clipped to it.
WindowRect defaultRect(int32_t sw, int32_t sh) {
    return {std::max(0, (sw - 800) / 2), std::max(0, (sh - 600) / 2), std::min(sw, (sw + 800) / 2),
            std::min(sh, (sh + 600) / 2)};
}

}  // namespace

MainFrame::MainFrame(BaseApp& app, WindowMode mode) : app(app) {
    fullscreen = mode == WindowMode::FullScreen;
    bitsPerPixel = 32;
    checkedModeCommand = 0;

    int32_t sw, sh;
    app.platform.primaryScreenSize(sw, sh);
    windowRect = defaultRect(sw, sh);

    // The window's preferences, from the file or as this run has them (config/Preferences.h).
    const RunOptions& run = app.runOptions;
    Preferences& preferences = app.preferences;
    declareGraphicsTrial();
    preferences.read(PreferenceLife::Window);
    leaveOutUnconfirmedGraphics();
    if (mode == WindowMode::FromSettings) fullscreen = preferences.flag(PREF_FULLSCREEN);
    readPreferences();
    width = preferences.number(PREF_WIDTH);
    height = preferences.number(PREF_HEIGHT);
    refreshRate = preferences.number(PREF_REFRESH_RATE);
    if (!fullscreen) {
        windowRect.left = preferences.numberOr(PREF_WINDOWED_LEFT, windowRect.left);
        windowRect.right = preferences.numberOr(PREF_WINDOWED_RIGHT, windowRect.right);
        windowRect.top = preferences.numberOr(PREF_WINDOWED_TOP, windowRect.top);
        windowRect.bottom = preferences.numberOr(PREF_WINDOWED_BOTTOM, windowRect.bottom);
    }
    mouseSpeed = preferences.number(PREF_MOUSE_SPEED);
    menuFsaaLevel = fsaaLevel;

    displayModes.reset(new DisplayModeList(app.platform));
    displayModes->filter(640, 480, 32, 2147483647, 2147483647, 2147483647, 0, 2147483647);
    displayModes->reduceRefreshRates(85);

    if (fullscreen) {
        mouseCaptured = true;
        app.adjustDisplaySettings(&width, &height, &bitsPerPixel, &refreshRate);
        if (displayModes->setBestMode(width, height, bitsPerPixel, refreshRate)) {
            windowRect = {0, 0, width, height};
            const DisplayMode& got = displayModes->modes[uint32_t(displayModes->chosen)];
            // A mode the display does not have gives the nearest, which the user is told of.
            if (got.width != width || got.height != height)
                report("full-screen in %dx%d at %d Hz, the display's nearest mode to the %dx%d asked for", got.width,
                       got.height, got.refreshRate, width, height);
        } else {
            app.platform.showMessageBox("Error", "Could not set display mode", true);
            fullscreen = false;  // the default rectangle stays, and mouse look stays on
        }
    } else {
        mouseCaptured = false;
    }

    if (!fullscreen && run.width > 0) {
        // The picture is what was asked for; a window with a menu bar is taller by the bar.
        int32_t w = run.width, h = run.height + (run.headless ? 0 : MENU_HEIGHT);
        windowRect = {std::max(0, (sw - w) / 2), std::max(0, (sh - h) / 2), 0, 0};
        windowRect.right = windowRect.left + w;
        windowRect.bottom = windowRect.top + h;
    }

    // A stored rectangle that would leave no window on the screen gives way to the default one.
    // Its sides are any 32-bit values: the arithmetic is done wide enough to never overflow.
    const int64_t rectWidth = int64_t(windowRect.right) - windowRect.left;
    const int64_t rectHeight = int64_t(windowRect.bottom) - windowRect.top;
    if (!fullscreen && run.width == 0 &&
        (rectWidth < 64 || rectHeight < 48 || windowRect.right <= 0 || windowRect.bottom <= 0 ||
         windowRect.left >= sw || windowRect.top >= sh || rectWidth > 16384 || rectHeight > 16384)) {
        windowRect = defaultRect(sw, sh);
    } else if (!fullscreen && run.width == 0) {
        // One stored on a larger screen is moved, and made smaller where it must be, to be
        // wholly on this one: a console line under the screen's edge cannot be typed into.
        const int32_t w = int32_t(std::min<int64_t>(rectWidth, sw)), h = int32_t(std::min<int64_t>(rectHeight, sh));
        windowRect.left = std::max(0, std::min(windowRect.left, sw - w));
        windowRect.top = std::max(0, std::min(windowRect.top, sh - h));
        windowRect.right = windowRect.left + w;
        windowRect.bottom = windowRect.top + h;
    }

    centreX = (windowRect.left + windowRect.right) / 2;
    centreY = (windowRect.top + windowRect.bottom) / 2;
    if (mouseCaptured) app.platform.warpMouse(centreX, centreY);
    app.platform.setModeSwitching(switchesDisplayMode());
    window = app.platform.createWindow(app.info.title, windowRect, fullscreen);
    create();
}

MainFrame::~MainFrame() {
    if (!destroyed) close();
}

// In the drawing area's pixels: the bar is MENU_HEIGHT of the interface's units, which are pixels
// but on a scaled screen.
int32_t MainFrame::menuHeight() const {
    return userInterface && !fullscreen ? int32_t(std::lround(float(MENU_HEIGHT) * window->pixelScale())) : 0;
}

// The client area, where the picture is: the window's drawing area below the menu bar.
void MainFrame::clientArea(int32_t windowWidth, int32_t windowHeight, int32_t& top, int32_t& width,
                           int32_t& height) const {
    top = menuHeight();
    width = windowWidth;
    height = std::max(0, windowHeight - top);
}

void MainFrame::resizeClient(int32_t windowWidth, int32_t windowHeight) {
    app.setPixelScale(window->pixelScale());
    int32_t top, width, height;
    clientArea(windowWidth, windowHeight, top, width, height);
    app.setClientTop(top);
    app.resize(width, height);
}

void MainFrame::create() {
    if (!fullscreen) {
        // The menu bar is built from the window's state as it is now: check marks follow it.
        for (uint32_t i = 0; i < displayModes->modes.count && i < MAX_MODE_ENTRIES; i++)
            if (displayModes->modes[i].width == width && displayModes->modes[i].height == height)
                checkedModeCommand = int32_t(CMD_FIRST_MODE + i);
        console.visible = false;
    }
    app.requestWindowMode(WindowMode::None);
    graphicsTrialWindow();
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
    startUserInterface();
    graphicsReady = app.load();
    if (!graphicsReady) {
        report("%s could not load its scene (load returned false)", app.info.name);
        app.failRun();
        postClose();
        return;
    }
    app.loadOverlayFont();
    // The menu bar's state drawn once now, so that the first frame is the scene's.
    if (userInterface) warmUpUserInterfaceRenderer(app.renderer ? app.renderer->activeUnit : 0);
    if (mouseCaptured) {
        app.platform.showCursor(false);
        app.platform.setRelativeMouseMode(true);
    }
    int32_t w, h;
    window->clientSize(w, h);
    resizeClient(w, h);
}

void MainFrame::postClose() { app.platform.postEvent(EventType::CloseRequest); }

void MainFrame::close() {
    if (destroyed) return;
    stopUserInterface();
    if (graphicsReady) app.unload();
    app.closeAPI(window);
    // What the window leaves for the next one: its rectangle, and whether it was full-screen.
    Preferences& preferences = app.preferences;
    if (fullscreen) {
        displayModes->restore();
    } else {
        windowRect = window->outerRect();
        preferences.note(PREF_WINDOWED_LEFT, windowRect.left);
        preferences.note(PREF_WINDOWED_RIGHT, windowRect.right);
        preferences.note(PREF_WINDOWED_TOP, windowRect.top);
        preferences.note(PREF_WINDOWED_BOTTOM, windowRect.bottom);
    }
    preferences.note(PREF_FULLSCREEN, fullscreen ? 1 : 0);
    app.storePreferences(PreferenceLife::Window);
    // A run that ends as its user asks was usable: a change on trial goes with it.
    if (app.pendingWindowMode == WindowMode::None) endGraphicsTrial();
    displayModes.reset();
    if (mouseCaptured) stopMouseLook();
    delete window;
    window = nullptr;
    destroyed = true;
    app.setClientTop(0);
}

void MainFrame::startUserInterface() {
    // A window without a display (tests) has none; nor has a headless run, whose picture is all.
    if (!window->nativeHandle() || app.runOptions.headless) return;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the settings file keeps the preferences; ImGui keeps nothing
    // The arrows and Enter move through an open menu, a list and a dialog's fields: the interface
    // is given keys only while a menu, a list or a dialog has them (input routing).
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::StyleColorsDark();
    // Opaque windows and lists: nothing of the console or the scene shows through a dialog.
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w = 1;
    ImGui::GetStyle().Colors[ImGuiCol_PopupBg].w = 1;
    ImGui::GetStyle().Colors[ImGuiCol_ChildBg].w = 1;
    ImGui::GetStyle().FramePadding.y = 3;
    fontScale = 0;
    fitFontToScreen();
    if (!startUserInterfaceInput(window) || !startUserInterfaceRenderer()) {
        stopUserInterfaceInput();
        ImGui::DestroyContext();
        return;
    }
    userInterface = true;
}

// The interface's font, 13 of the window's units high, rasterised at the screen's scale: on an
// output of scale 2 its letters are drawn from 26-pixel glyphs, pixel for pixel, rather than
// magnified from 13-pixel ones. The screen's scale is known once the window is on an output, and
// changes when it moves to another: the atlas is made again then.
void MainFrame::fitFontToScreen() {
    const float scale = window->pixelScale();
    if (scale == fontScale) return;
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig config;  // as the default font's own: whole pixels, no oversampling
    config.SizePixels = 13 * scale;
    config.OversampleH = config.OversampleV = 1;
    config.PixelSnapH = true;
    io.Fonts->AddFontDefault(&config);
    io.FontGlobalScale = 1 / scale;
    if (fontScale != 0) reloadUserInterfaceFont();
    fontScale = scale;
}

void MainFrame::stopUserInterface() {
    if (!userInterface) return;
    stopUserInterfaceRenderer();
    stopUserInterfaceInput();
    ImGui::DestroyContext();
    userInterface = false;
}

// A test hook: after each frame, the number of frames drawn so far and what has the
// keys, written where QUARN_FRAMES says, so that a test can wait for frames instead of seconds.
void MainFrame::reportFrame() {
    const char* hook = testHooks().frames;
    static unsigned long long framesDrawn = 0;
    if (!hook) return;
    framesDrawn++;
    std::string temporary = std::string(hook) + ".new";
    if (FILE* f = fopen(temporary.c_str(), "wb")) {
        fprintf(f, "frames %llu\nconsole %d\ncontrols %d\nabout %d\nmenu %d\n", framesDrawn, console.visible ? 1 : 0,
                controls.visible ? 1 : 0, aboutVisible ? 1 : 0, keyOwner() == KeyOwner::Popup ? 1 : 0);
        fprintf(f, "keys %s\n",
                keysOwner == KeyOwner::Scene         ? "scene"
                    : keysOwner == KeyOwner::Console ? "console"
                                                     : "dialog");
        // Which of the interface's items has the keyboard's focus (0: none), by its id.
        fprintf(f, "focus %u\n", userInterface && ImGui::GetCurrentContext() ? unsigned(GImGui->NavId) : 0u);
        if (fclose(f) == 0) rename(temporary.c_str(), hook);
    }
}

void MainFrame::describeSetup(BenchmarkSetup& setup) const {
    if (!window || destroyed) return;
    int32_t w, h, top;
    window->clientSize(w, h);
    clientArea(w, h, top, setup.width, setup.height);
    setup.fullscreen = fullscreen;
    setup.fsaaRequested = fsaaLevel;
    setup.vsyncRequested = vSync;
    setup.anisotropic = anisotropic;
    setup.culling = app.frustumCulling;
}

void MainFrame::drawUserInterface() {
    if (!destroyed) app.setPixelScale(window->pixelScale());  // for the next frame's overlay
    frameTimes[frameTimeIndex] = app.frameTime * 1000;
    frameTimeIndex = (frameTimeIndex + 1) % 300;
    drawUserInterfaceFrame();
    watchGraphicsTrial();
    if (!destroyed) {
        settleKeys();        // a dialog closed by its own buttons
        releaseHeldInput();  // what came after a click, now that it is placed
    }
    reportFrame();
}

void MainFrame::drawUserInterfaceFrame() {
    if (!userInterface || destroyed) {
        console.addLateAnswers(app);
        return;
    }
    int32_t w, h;
    window->clientSize(w, h);
    fitFontToScreen();
    beginUserInterfaceRendering();
    beginUserInterfaceFrame();
    ImGui::NewFrame();
    if (closePopupsPending) {
        closePopupsPending = false;
        ImGui::ClosePopupsExceptModals();
    }
    int32_t clientTop, clientWidth, clientHeight;
    clientArea(w, h, clientTop, clientWidth, clientHeight);
    // The interface is laid out in the window's units, the client area in pixels.
    const float unit = window->pixelScale();
    float top = float(clientTop) / unit;
    if (!fullscreen) drawMenu();
    const float width = float(clientWidth) / unit, height = float(clientHeight) / unit;
    if (!fullscreen) console.draw(app, *this, 0, top, width, height, keysOwner == KeyOwner::Console);
    controls.draw(app, mouseSpeed, top);
    drawAbout();
    if (clickUnplaced) placeClick();
    if (app.showDebugInfo) {
        int newest = (frameTimeIndex + 299) % 300;
        // Above the console when it shows, or not at all where there is no room left for it.
        const bool consoleShows = console.visible && !fullscreen;
        const float free =
            height - (consoleShows ? float(ConsoleWindow::INPUT_HEIGHT + ConsoleWindow::TRANSCRIPT_HEIGHT) : 0);
        drawFrameTimeGraph(frameTimes, 300, newest, 0, top, width, free);
    }
    ImGui::Render();
    endUserInterfaceFrame();

    renderUserInterface(app.renderer ? app.renderer->activeUnit : 0);
}
