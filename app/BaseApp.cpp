#include "app/BaseApp.h"

#include "base/Report.h"
#include "benchmark/Validation.h"
#include "platform/Keys.h"
#include "platform/Settings.h"
#include "render/Renderer.h"
#include "platform/System.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

CpuInfo cpuInfo;

// Rows are addressed by position in chooseKey, so their order is part of the interface. The member
// pointers let one loop fill fields that have no initialisers of their own.
const KeyBinding keyBindings[STORED_BINDINGS + 1] = {
    {PREF_LEFT_KEY, &BaseApp::leftKey},
    {PREF_RIGHT_KEY, &BaseApp::rightKey},
    {PREF_UP_KEY, &BaseApp::upKey},
    {PREF_DOWN_KEY, &BaseApp::downKey},
    {PREF_FORWARDS_KEY, &BaseApp::forwardsKey},
    {PREF_BACKWARDS_KEY, &BaseApp::backwardsKey},
    {PREF_RESET_KEY, &BaseApp::resetKey},
    {PREF_SCREENSHOT_KEY, &BaseApp::screenshotKey},
    {PREF_SHOW_FPS_KEY, &BaseApp::showFpsKey},
    {PREF_CONSOLE_KEY, &BaseApp::consoleKey},
    {PREF_DEMO_MODE_KEY, &BaseApp::demoModeKey},
};

void detectCPU(CpuidFunction identify) {
    if (!identify) identify = cpuid;
    memset(&cpuInfo, 0, sizeof cpuInfo);
    uint32_t r[4];
    identify(0, r);
    uint32_t highestBasic = r[0];
    // Leaf 0 spreads the vendor text over the second, fourth and third registers, in that order,
    // hence r[1], r[3], r[2].
    memcpy(cpuInfo.vendor + 0, &r[1], 4);
    memcpy(cpuInfo.vendor + 4, &r[3], 4);
    memcpy(cpuInfo.vendor + 8, &r[2], 4);
    cpuInfo.vendor[12] = '\0';
    if (highestBasic < 1) return;

    identify(0x80000000u, r);
    uint32_t highestExtended = r[0];
    // Each leaf yields 16 characters: 0x80000003 fills brand[16] to brand[31] and puts the NUL at
    // 32, and the last leaf's NUL lands on index 48, the array's end. Terminating on each round
    // keeps the text valid if the loop returns early.
    for (uint32_t leaf = 0x80000002u; leaf <= 0x80000004u; leaf++) {
        if (highestExtended < leaf) return;
        identify(leaf, r);
        memcpy(cpuInfo.brand + (leaf - 0x80000002u) * 16, r, 16);
        cpuInfo.brand[(leaf - 0x80000002u) * 16 + 16] = '\0';
    }
}

// Cycles and timer ticks are sampled around the same loop. With a 1,000,000 Hz timer, 2,000 ticks
// and 6,000,000 cycles give 6,000,000 * 1,000,000 / 2,000 = 3,000,000,000 cycles per second.
int64_t getCpuSpeed(Platform& platform) {
    uint64_t f = uint64_t(platform.timerFrequency());
    uint64_t t0 = uint64_t(platform.readTimer());
    uint64_t c0 = uint64_t(platform.readCycles());
    // Without volatile the compiler could drop the loop and leave nothing to measure.
    volatile uint32_t counter = 0;
    while (counter < 1000000) counter = counter + 1;
    uint64_t t1 = uint64_t(platform.readTimer());
    uint64_t c1 = uint64_t(platform.readCycles());
    uint64_t elapsed = t1 - t0;
    if (elapsed == 0) elapsed = 1;  // a timer too coarse to see the loop
    // Multiply before dividing, as 64-bit unsigned; 128 bits keep the product from wrapping.
    return int64_t((unsigned __int128)(c1 - c0) * f / elapsed);
}

BaseApp::BaseApp(Platform& platform, SettingsStore& settings, MainWindowFactory createWindow)
    : platform(platform), settings(settings), createMainWindow(createWindow) {
    for (const KeyBinding& binding : keyBindings) this->*binding.field = preferences.number(binding.preference);
}

BaseApp::~BaseApp() {
    delete mainWindow;
    free(demoArray);
}

void BaseApp::loadKeyBindings() {
    preferences.read(PreferenceLife::Program);
    for (const KeyBinding& binding : keyBindings) this->*binding.field = preferences.number(binding.preference);
}

void BaseApp::addCommand(const char* word, std::function<void(CommandCall&)> run, const char* help) {
    demoCommands.push_back({word, std::move(run), help});
}

// Rows are tried in the order they were added and the first match ends the search; false tells the
// caller that no row took the word.
bool BaseApp::runDemoCommand(const char* word, CommandCall& call) {
    for (const DemoCommand& row : demoCommands)
        if (isCommand(word, row.word.c_str())) {
            row.run(call);
            return true;
        }
    return false;
}

// The index must be 0 to STORED_BINDINGS, as it goes straight into the table.
void BaseApp::chooseKey(int index, int32_t key) {
    this->*keyBindings[index].field = key;
    preferences.choose(keyBindings[index].preference, key);
}

bool BaseApp::initInstance() {
    enterProgramFolder();
    detectCPU();
    cyclesPerSecond = getCpuSpeed(platform);
    if (cyclesPerSecond <= 0) cyclesPerSecond = 1;

    speed = 1024.0f;
    memset(keys, 0, sizeof keys);
    demoRecording = demoPlaying = false;
    demoArray = nullptr;
    applyRunOptions(runOptions, preferences);
    loadKeyBindings();

    showDebugInfo = false;
    fontTexture = -1;
    pendingWindowMode = WindowMode::FromSettings;
    // The counter changes every frame: no part of a compared picture, nor of one --hide-counter asked for.
    showFPS = !runOptions.validate && !runOptions.hideCounter;

    initDefaults();
    mainWindow = createMainWindow(*this, pendingWindowMode);
    resetCamera();
    currentCycles = platform.readCycles();
    return true;
}

int BaseApp::run() {
    bool idle = true;
    long idleCount = 0;
    bool quit = false;
    for (;;) {
        if (idle) {
            while (!platform.eventWaiting()) {
                // A window nobody sees is not drawn: the program waits for events instead, unless a
                // flight is being played (a timed one keeps its pace) or command lines wait to run.
                if (mainWindow && mainWindow->isHidden() && !demoPlaying && consoleSession.commandLineDone()) {
                    platform.waitForEvent(250);
                    continue;
                }
                if (flight.running() && mainWindow && mainWindow->isHidden()) flight.ranHidden();
                if (!onIdle(idleCount++)) {
                    idle = false;
                    break;
                }
            }
        }
        Event event;
        while (platform.takeEvent(event)) {
            idle = true;
            idleCount = 0;
            if (event.type == EventType::Quit) {
                quit = true;
                break;
            }
            if (mainWindow) {
                mainWindow->handleEvent(event);
                if (mainWindow->isDestroyed()) {
                    // The main window is gone: that is the quit message, taken at once rather
                    // than posted, so that no event of the old window reaches the next one.
                    delete mainWindow;
                    mainWindow = nullptr;
                    quit = true;
                    break;
                }
            }
        }
        if (pendingWindowMode != WindowMode::None) {
            // Every re-creation closes the window first; its close request may still be on its
            // way (a pump round ends where it began), and it must reach this window, not the next.
            if (mainWindow && !mainWindow->isDestroyed()) continue;
            quit = false;
            delete mainWindow;
            mainWindow = createMainWindow(*this, pendingWindowMode);
            if (mainWindow && !mainWindow->isDestroyed()) flight.windowChanged();
            continue;
        }
        if (quit) return exitInstance();
    }
}

bool BaseApp::onIdle(long) {
    consoleSession.runCommandLine(mainWindow);
    int64_t previous = currentCycles;
    currentCycles = platform.readCycles();
    frameTime = float(double(currentCycles - previous) / double(cyclesPerSecond));

    controls();
    // Playback here, not inside controls(): a demo's own controls() cannot stop a flight.
    if (demoPlaying) playDemoFrame();
    if (demoRecording) recordDemoFrame();
    modelView = viewMatrix();
    beginFrame();
    bool ok = drawFrame();
    drawOverlay();
    if (screenshotPending) {
        screenshotPending = false;
        screenshotOutcome.clear();
        bool written = writeScreenshot();
        consoleSession.screenshotTaken(written, screenshotOutcome);
    }
    const int32_t view = validator.frameDrawn();
    if (view >= 0) {
        bool passed = false;
        std::string answer = views().checkView(view, passed);
        validator.answered(view, answer);
        if (!passed) consoleSession.failLater(validator.answer());
        consoleSession.giveLateAnswer(validator.answer(), answer);
    }
    if (mainWindow) mainWindow->drawUserInterface();
    endFrame();
    if (!ok && mainWindow && !runFailed) {
        report("%s could not draw its frame (drawFrame returned false)", info.name);
        runFailed = true;
        mainWindow->postClose();
    }
    return true;
}

int BaseApp::exitInstance() {
    if (demoRecording) {
        stopDemo();
        if (!demoError.empty()) runFailed = true;
    }
    free(demoArray);
    demoArray = nullptr;
    closeDemoLog();
    if (runOptions.validate && runOptions.referencesFolder.empty() && !runOptions.resultsFile.empty()) {
        if (Failure failure = writeValidationResults(runOptions.resultsFile, validator.setup(), VALIDATION_TOLERANCE,
                                                     VALIDATION_DETAIL_TOLERANCE, validator.results())) {
            report("%s", failure.text().c_str());
            runFailed = true;
        }
    }
    if (runOptions.validate && runOptions.referencesFolder.empty() && !runOptions.junitFile.empty()) {
        if (Failure failure = writeValidationJunit(runOptions.junitFile, validator.setup(), VALIDATION_TOLERANCE,
                                                   VALIDATION_DETAIL_TOLERANCE, validator.results())) {
            report("%s", failure.text().c_str());
            runFailed = true;
        }
    }
    exitApp();
    storePreferences(PreferenceLife::Program);
    int status = platform.windowDestroyedElsewhere() || runFailed ? 1 : consoleSession.exitStatus();
    // Ended by SIGHUP, SIGINT or SIGTERM: as a normal exit, with the status a shell expects,
    // unless the run had failed: a signal never hides a failure.
    if (int signal = platform.terminationSignal()) {
        if (status == 0) return 128 + signal;
        report("%s ended a run that had failed (said above): exit status %d", signalName(signal), status);
    }
    return status;
}

bool BaseApp::storePreferences(PreferenceLife life) {
    if (preferences.store(life) || settings.leftAlone) return true;
    // The window's and the program's values fail alike at exit: one line for the reason.
    if (preferences.error != lastStoreError) report("the settings were not stored: %s", preferences.error.c_str());
    lastStoreError = preferences.error;
    // A wait for another program's lock that a termination signal ended is the signal's doing.
    if (!settings.interrupted) runFailed = true;
    return false;
}

// Held keys are only noted here and polled by controls. The array index uses the low 8 bits,
// whereas the two shortcuts compare the whole code and act on the press alone.
void BaseApp::onKey(unsigned key, bool pressed) {
    keys[key & 0xFF] = pressed;
    if (!pressed) return;
    if (key == unsigned(showFpsKey))
        showFPS = !showFPS;
    else if (key == unsigned(screenshotKey))
        takeScreenshot();
}

void BaseApp::rotateCamera(float dx, float dy, float dz) {
    angleX += dx;
    angleY += dy;
    angleZ += dz;
}

void BaseApp::controls() {
    if (demoPlaying) return;  // keys do not move the camera while a flight plays
    const float* m = modelView.m;
    Vec3 right = {m[0], m[4], m[8]};
    Vec3 up = {m[1], m[5], m[9]};
    Vec3 forward = {m[2], m[6], m[10]};
    Vec3 d = {0, 0, 0};
    if (keys[leftKey & 0xFF]) d -= right;
    if (keys[rightKey & 0xFF]) d += right;
    if (keys[backwardsKey & 0xFF]) d -= forward;
    if (keys[forwardsKey & 0xFF]) d += forward;
    if (keys[downKey & 0xFF]) d -= up;
    if (keys[upKey & 0xFF]) d += up;
    if (keys[resetKey & 0xFF]) resetCamera();
    if (lengthSqr(d) != 0) d *= fastInvSqrt(lengthSqr(d));
    moveCamera(position + (speed * frameTime) * d);
}

void BaseApp::moveCamera(const Vec3& newPosition) { position = newPosition; }

void BaseApp::placeCamera(const Vec3& at, float x, float y, float z) {
    position = at;
    angleX = x;
    angleY = y;
    angleZ = z;
}

SceneStatistics& BaseApp::sceneStatistics() {
    static struct : SceneStatistics {
    } nothing;
    auto* own = dynamic_cast<SceneStatistics*>(this);
    return own ? *own : nothing;
}

ValidationViews& BaseApp::views() {
    static struct : ValidationViews {
    } none;
    auto* own = dynamic_cast<ValidationViews*>(this);
    return own ? *own : none;
}

Mat4 BaseApp::viewMatrix() const {
    Mat4 view;
    view.setRotation(-angleX, -angleY, -angleZ);
    view.translate(-position);
    return view;
}

void BaseApp::adjustDisplaySettings(int*, int*, int*, int*) {}

bool BaseApp::exitApp() { return true; }

void BaseApp::formatFrameRate(const float samples[15], String& out) {
    float pick = 0;
    for (int pass = 0; pass < 8; pass++) {
        float best = 1e30f;
        for (int i = 0; i < 15; i++)
            if (samples[i] > pick && samples[i] < best) best = samples[i];
        if (best == 1e30f) {
            out += "0";
            return;
        }
        pick = best;
    }
    appendFormat(out, "%d", int(std::lround(pick)));
}

void BaseApp::selectOverlayState() {
    renderer->selectedTextures[0] = fontTexture;
    renderer->selectedColorCombine[0] = COMBINE_REPLACE;
    renderer->selectedAlphaCombine[0] = COMBINE_REPLACE;
    renderer->selectedBlending = true;
    renderer->selectedSrcBlend = SRC_ALPHA;
    renderer->selectedDstBlend = ONE_MINUS_SRC_ALPHA;
    renderer->selectedBlendMode = BM_ADD;
    renderer->apply();
}

void BaseApp::drawOverlay() {
    // What the overlay draws changes from frame to frame: no part of a picture "validate" compares.
    if (fontTexture == -1 || !renderer || validator.aiming()) return;
    // The overlay sets the state it draws with, whatever raw OpenGL the scene left behind.
    if (showFPS || showDebugInfo) renderer->resetStateCache();
    // The text is as large as in a window of 800 x 600 however much larger the window grows
    // (maximised, it grew with it to twice its size); a smaller window draws it smaller. In the
    // window's units: on a scaled screen the same text takes more pixels.
    const float fullWidth = 800 * pixelScale_, fullHeight = 600 * pixelScale_;
    const float sx = float(renderer->viewportWidth) > fullWidth ? fullWidth / float(renderer->viewportWidth) : 1;
    const float sy = float(renderer->viewportHeight) > fullHeight ? fullHeight / float(renderer->viewportHeight) : 1;
    auto drawText = [&](const char* text, float x, float y, float w, float h) {
        this->drawText(text, x * sx, y * sy, w * sx, h * sy);
    };
    if (showFPS) {
        selectOverlayState();
        fpsRing[fpsIndex] = 1.0f / frameTime;
        if (++fpsIndex > 14) fpsIndex = 0;
        String text;
        formatFrameRate(fpsRing, text);
        drawText(text.str, 0.02f, 0.02f, 0.035f, 0.05f);
    }
    if (showDebugInfo) {
        selectOverlayState();
        if (debugString.length) drawText(("Debug:\n" + debugString).str, 0.02f, 0.3f, 0.025f, 0.04f);
        String errors = getErrorString();
        if (errors.length) drawText(("Errors:\n" + errors).str, 0.02f, 0.6f, 0.025f, 0.04f);
    }
}
