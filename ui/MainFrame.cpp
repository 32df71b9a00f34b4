#include "ui/MainFrame.h"

#include "platform/Settings.h"
#include "platform/UiBackend.h"
#include "render/Extensions.h"
#include "render/Renderer.h"
#include "ui/DisplayModeList.h"

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

MainWindow* createMainFrame(BaseApp& app, WindowMode mode) { return new MainFrame(app, mode); }

namespace {

bool readBool(const SettingsKey& key, const char* name, bool value) {
    int32_t stored = value;
    key.readDword(name, stored);
    return stored != 0;
}

// 800 x 600 centred on a screen of sw x sh, clipped to it.
WindowRect defaultRect(int32_t sw, int32_t sh) {
    return {std::max(0, (sw - 800) / 2), std::max(0, (sh - 600) / 2), std::min(sw, (sw + 800) / 2),
            std::min(sh, (sh + 600) / 2)};
}

// The menu shows at most 99 display modes: the ids behind them belong to other commands.
constexpr uint32_t MAX_MODE_ENTRIES = CMD_LAST_MODE - CMD_FIRST_MODE + 1;

}  // namespace

MainFrame::MainFrame(BaseApp& app, WindowMode mode) : app(app) {
    fullscreen = mode == WindowMode::FullScreen;
    width = 1024;
    height = 768;
    bitsPerPixel = 32;
    refreshRate = 85;
    checkedModeCommand = 0;

    int32_t sw, sh;
    app.platform.primaryScreenSize(sw, sh);
    windowRect = defaultRect(sw, sh);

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
    mouseSpeedRead = mouseSpeed;
    menuFsaaLevel = fsaaLevel;

    displayModes.reset(new DisplayModeList(app.platform));
    displayModes->filter(640, 480, 32, 2147483647, 2147483647, 2147483647, 0, 2147483647);
    displayModes->reduceRefreshRates(85);

    if (fullscreen) {
        mouseCaptured = true;
        app.adjustDisplaySettings(&width, &height, &bitsPerPixel, &refreshRate);
        if (displayModes->setBestMode(width, height, bitsPerPixel, refreshRate)) {
            windowRect = {0, 0, width, height};
        } else {
            app.platform.showMessageBox("Error", "Could not set display mode", true);
            fullscreen = false;  // the default rectangle stays, and mouse look stays on
        }
    } else {
        mouseCaptured = false;
    }

    // A stored rectangle that would leave no window on the screen gives way to the default one.
    // Its sides are any 32-bit values: the arithmetic is done wide enough to never overflow.
    const int64_t rectWidth = int64_t(windowRect.right) - windowRect.left;
    const int64_t rectHeight = int64_t(windowRect.bottom) - windowRect.top;
    if (!fullscreen && (rectWidth < 64 || rectHeight < 48 || windowRect.right <= 0 || windowRect.bottom <= 0 ||
                        windowRect.left >= sw || windowRect.top >= sh || rectWidth > 16384 || rectHeight > 16384)) {
        windowRect = defaultRect(sw, sh);
    }

    centreX = (windowRect.left + windowRect.right) / 2;
    centreY = (windowRect.top + windowRect.bottom) / 2;
    if (mouseCaptured) app.platform.warpMouse(centreX, centreY);
    window = app.platform.createWindow("Render", windowRect, fullscreen);
    create();
}

MainFrame::~MainFrame() {
    if (!destroyed) close();
}

int32_t MainFrame::menuHeight() const { return userInterface && !fullscreen ? 19 : 0; }

void MainFrame::create() {
    if (!fullscreen) {
        // The menu bar is built from the window's state as it is now: check marks follow it.
        for (uint32_t i = 0; i < displayModes->modes.count && i < MAX_MODE_ENTRIES; i++)
            if (displayModes->modes[i].width == width && displayModes->modes[i].height == height)
                checkedModeCommand = int32_t(CMD_FIRST_MODE + i);
        console.visible = false;
    }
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
    startUserInterface();
    graphicsReady = app.load();
    if (!graphicsReady) {
        postClose();
        return;
    }
    if (mouseCaptured) {
        app.platform.showCursor(false);
        app.platform.setRelativeMouseMode(true);
    }
    int32_t w, h;
    window->clientSize(w, h);
    app.clientTop = menuHeight();
    app.resize(w, h - menuHeight());
}

void MainFrame::postClose() { app.platform.postEvent(EventType::CloseRequest); }

void MainFrame::close() {
    if (destroyed) return;
    stopUserInterface();
    if (graphicsReady) app.unload();
    app.closeAPI(window);
    WindowRect rect = windowRect;
    if (fullscreen) {
        displayModes->restore();
    } else {
        rect = windowRect = window->outerRect();
    }
    bool wasFullscreen = fullscreen;
    app.settings.write([&](SettingsKey& key) {
        if (!wasFullscreen) {
            key.writeDword("WindowedLeft", rect.left);
            key.writeDword("WindowedRight", rect.right);
            key.writeDword("WindowedTop", rect.top);
            key.writeDword("WindowedBottom", rect.bottom);
        }
        key.writeDword("FullScreen", wasFullscreen ? 1 : 0);
        // The mouse speed only when the Controls dialog changed it (or the file has none), so that
        // one stored with "set" meanwhile is kept.
        int32_t stored;
        if (mouseSpeed != mouseSpeedRead || !key.readDword("MouseSpeed", stored)) key.writeDword("MouseSpeed", mouseSpeed);
    });
    displayModes.reset();
    if (mouseCaptured) stopMouseLook();
    delete window;
    window = nullptr;
    destroyed = true;
    app.clientTop = 0;
}

void MainFrame::togglePreference(bool& flag, const char* name) {
    flag = !flag;
    bool value = flag;
    app.settings.write([&](SettingsKey& key) { key.writeDword(name, value ? 1 : 0); });
}

void MainFrame::chooseDisplayMode(int id) {
    uint32_t i = uint32_t(id - CMD_FIRST_MODE);
    if (!displayModes || i >= displayModes->modes.count) return;
    const DisplayMode& mode = displayModes->modes[i];
    app.settings.write([&](SettingsKey& key) {
        key.writeDword("Width", mode.width);
        key.writeDword("Height", mode.height);
        char name[64];
        snprintf(name, sizeof name, "RefreshRate_%dx%d", mode.width, mode.height);
        int32_t rate = mode.refreshRate;
        key.readDword(name, rate);
        key.writeDword("RefreshRate", rate);
    });
    checkedModeCommand = id;
}

void MainFrame::command(int id) {
    if (id >= CMD_FIRST_MODE && id <= CMD_LAST_MODE) {
        chooseDisplayMode(id);
        return;
    }
    switch (id) {
        case CMD_EXIT: postClose(); break;
        case CMD_RESTART:
            app.pendingWindowMode = fullscreen ? WindowMode::FullScreen : WindowMode::Windowed;
            postClose();
            break;
        case CMD_TOGGLE_CONSOLE: console.toggle(fullscreen); break;
        case CMD_FULLSCREEN:
            app.pendingWindowMode = WindowMode::FullScreen;
            postClose();
            break;
        case CMD_CONTROLS: controls.open(app, mouseSpeed); break;
        case CMD_INVERT_MOUSE: togglePreference(invertMouse, "InvertMouse"); break;
        case CMD_VSYNC:
            togglePreference(vSync, "VSync");
            if (app.renderer) app.renderer->setSwapInterval(vSync ? 1 : 0);
            break;
        case CMD_ANISOTROPIC:
            togglePreference(anisotropic, "Anisotropic");
            if (app.renderer) {
                app.renderer->anisotropic = anisotropic;
                for (int32_t t = app.renderer->nextTexture(-1); t != -1; t = app.renderer->nextTexture(t))
                    app.renderer->setAnisotropic(t, anisotropic);
            }
            break;
        case CMD_DEBUG_INFO:
            togglePreference(showDebugInfo, "ShowDebugInfo");
            app.showDebugInfo = showDebugInfo;
            break;
        case CMD_FSAA_NONE:
        case CMD_FSAA_2:
        case CMD_FSAA_4:
        case CMD_FSAA_6: {
            fsaaLevel = 2 * (id - CMD_FSAA_NONE);
            int32_t level = fsaaLevel;
            app.settings.write([&](SettingsKey& key) { key.writeDword("FSAALevel", level); });
            app.pendingWindowMode = fullscreen ? WindowMode::FullScreen : WindowMode::Windowed;
            postClose();
            break;
        }
        case CMD_ABOUT: aboutVisible = true; break;
        default: break;
    }
}

bool MainFrame::checked(int id) const {
    if (id >= CMD_FIRST_MODE && id <= CMD_LAST_MODE) return id == checkedModeCommand;
    switch (id) {
        case CMD_INVERT_MOUSE: return invertMouse;
        case CMD_VSYNC: return vSync;
        case CMD_ANISOTROPIC: return anisotropic;
        case CMD_DEBUG_INFO: return showDebugInfo;
        case CMD_FSAA_NONE: return menuFsaaLevel == 0;
        case CMD_FSAA_2: return menuFsaaLevel == 2;
        case CMD_FSAA_4: return menuFsaaLevel == 4;
        case CMD_FSAA_6: return menuFsaaLevel == 6;
        default: return false;
    }
}

// ---- the user interface drawn over the scene ------------------------------------------------

void MainFrame::startUserInterface() {
    if (!window->nativeHandle()) return;  // a window without a display (tests) has none
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the settings file keeps the preferences; ImGui keeps nothing
    ImGui::StyleColorsDark();
    ImGui::GetStyle().FramePadding.y = 3;
    if (!startUserInterfaceInput(window) || !ImGui_ImplOpenGL2_Init()) {
        stopUserInterfaceInput();
        ImGui::DestroyContext();
        return;
    }
    userInterface = true;
}

void MainFrame::stopUserInterface() {
    if (!userInterface) return;
    ImGui_ImplOpenGL2_Shutdown();
    stopUserInterfaceInput();
    ImGui::DestroyContext();
    userInterface = false;
}

void MainFrame::drawMenu() {
    if (!ImGui::BeginMainMenuBar()) return;
    if (ImGui::BeginMenu("File")) {
        if (ImGui::MenuItem("Restart graphics")) command(CMD_RESTART);
        ImGui::Separator();
        if (ImGui::MenuItem("Toggle console")) command(CMD_TOGGLE_CONSOLE);
        ImGui::Separator();
        if (ImGui::MenuItem("Exit")) command(CMD_EXIT);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Fullscreen")) {
        if (ImGui::MenuItem("Fullscreen mode", "Alt-Enter")) command(CMD_FULLSCREEN);
        ImGui::Separator();
        for (uint32_t i = 0; displayModes && i < displayModes->modes.count && i < MAX_MODE_ENTRIES; i++) {
            char text[32];
            snprintf(text, sizeof text, "%d x %d", displayModes->modes[i].width, displayModes->modes[i].height);
            ImGui::PushID(int(i));
            if (ImGui::MenuItem(text, nullptr, checked(int(CMD_FIRST_MODE + i)))) command(int(CMD_FIRST_MODE + i));
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Preferences")) {
        if (ImGui::MenuItem("Configure controls ...")) command(CMD_CONTROLS);
        if (ImGui::MenuItem("Invert mouse", nullptr, checked(CMD_INVERT_MOUSE))) command(CMD_INVERT_MOUSE);
        ImGui::Separator();
        if (ImGui::MenuItem("VSync", nullptr, checked(CMD_VSYNC))) command(CMD_VSYNC);
        if (ImGui::MenuItem("Anisotropic", nullptr, checked(CMD_ANISOTROPIC))) command(CMD_ANISOTROPIC);
        if (ImGui::BeginMenu("Multisample FSAA")) {
            if (ImGui::MenuItem("Disabled", nullptr, checked(CMD_FSAA_NONE))) command(CMD_FSAA_NONE);
            ImGui::Separator();
            if (ImGui::MenuItem("2x", nullptr, checked(CMD_FSAA_2))) command(CMD_FSAA_2);
            if (ImGui::MenuItem("4x", nullptr, checked(CMD_FSAA_4))) command(CMD_FSAA_4);
            if (ImGui::MenuItem("6x", nullptr, checked(CMD_FSAA_6))) command(CMD_FSAA_6);
            ImGui::EndMenu();
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Show debug info", nullptr, checked(CMD_DEBUG_INFO))) command(CMD_DEBUG_INFO);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Help")) {
        if (ImGui::MenuItem("About")) command(CMD_ABOUT);
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
}

void MainFrame::drawAbout() {
    if (!aboutVisible) return;
    ImGui::SetNextWindowPos(ImVec2(80, 80), ImGuiCond_Appearing);
    if (ImGui::Begin("About", &aboutVisible, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
        ImGui::TextUnformatted("Quarn terrain demo: an endless landscape and the framework around it.");
        ImGui::TextUnformatted("To report a problem, file an issue with the steps that show it and the output");
        ImGui::TextUnformatted("of the console's \"vendor\", \"renderer\" and \"version\" commands.");
        if (ImGui::Button("OK")) aboutVisible = false;
    }
    ImGui::End();
}

void MainFrame::drawFrameTimes(float x, float y, float w, float h) {
    const float graphWidth = 300, graphHeight = 80;
    ImGui::SetNextWindowPos(ImVec2(x + w - graphWidth - 8, y + 8));
    ImGui::SetNextWindowBgAlpha(0.5f);
    ImGui::Begin("Frame times", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    float slowest = 0;
    for (float t : frameTimes) slowest = std::max(slowest, t);
    char overlay[48];
    snprintf(overlay, sizeof overlay, "frame ms, slowest %.1f", double(slowest));
    ImGui::PlotLines("##frames", frameTimes, 300, frameTimeIndex, overlay, 0, std::max(slowest, 1.0f),
                     ImVec2(graphWidth, graphHeight));
    ImGui::End();
    (void)h;
}

// A test hook: after each frame, the number of frames drawn so far and what has the
// keys, written where QUARN_FRAMES says, so that a test can wait for frames instead of seconds.
void MainFrame::reportFrame() {
    static const char* hook = getenv("QUARN_FRAMES");
    static unsigned long long framesDrawn = 0;
    if (!hook || !*hook) return;
    framesDrawn++;
    std::string temporary = std::string(hook) + ".new";
    if (FILE* f = fopen(temporary.c_str(), "wb")) {
        fprintf(f, "frames %llu\nconsole %d\ncontrols %d\nabout %d\nmenu %d\n", framesDrawn, console.visible ? 1 : 0,
                controls.visible ? 1 : 0, aboutVisible ? 1 : 0, keyOwner() == KeyOwner::Popup ? 1 : 0);
        if (fclose(f) == 0) rename(temporary.c_str(), hook);
    }
}

void MainFrame::drawUserInterface() {
    frameTimes[frameTimeIndex] = app.frameTime * 1000;
    frameTimeIndex = (frameTimeIndex + 1) % 300;
    drawUserInterfaceFrame();
    if (!destroyed) noteKeyOwner();  // a click may have moved the keys to a dialog or the console
    reportFrame();
}

void MainFrame::drawUserInterfaceFrame() {
    if (!userInterface || destroyed) {
        console.addLateAnswers(app);
        return;
    }
    int32_t w, h;
    window->clientSize(w, h);
    ImGui_ImplOpenGL2_NewFrame();
    beginUserInterfaceFrame();
    ImGui::NewFrame();
    if (closePopupsPending) {
        closePopupsPending = false;
        ImGui::ClosePopupsExceptModals();
    }
    if (sceneClickPending) {
        sceneClickPending = false;
        if (!ImGui::GetIO().WantCaptureMouse) clickScene();
    }
    float top = float(menuHeight());
    if (!fullscreen) drawMenu();
    if (!fullscreen) console.draw(app, *this, 0, top, float(w), float(h) - top);
    controls.draw(app, mouseSpeed, top);
    drawAbout();
    if (app.showDebugInfo) drawFrameTimes(0, top, float(w), float(h) - top);
    ImGui::Render();
    endUserInterfaceFrame();

    // ImGui draws from client memory on unit 0; whatever the renderer mirrors comes back as it was.
    if (gl::GL_ARB_vertex_buffer_object && gl::glBindBufferARB) {
        gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        gl::glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    int32_t unit = app.renderer ? app.renderer->activeUnit : 0;
    if (unit != 0 && gl::glActiveTextureARB) gl::glActiveTextureARB(GL_TEXTURE0_ARB);
    GLint envMode = GL_MODULATE;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    if (unit != 0 && gl::glActiveTextureARB) gl::glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
}
