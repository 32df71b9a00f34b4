/*
 * Runs the application framework's frame loop, start-up, shutdown and controls without a real
 * window or graphics card. TestApp logs the steps the framework calls, while a fake platform
 * supplies events and cycle counts and in-memory settings stand in for stored ones. AppTest's
 * cases mostly go through initInstance and then run, which returns the exit code. CameraTest skips
 * both and calls the input methods on state set by hand. The last tests check processor detection
 * and the frame rate text on their own.
 */
#include "app/BaseApp.h"
#include "platform/Keys.h"
#include "platform/Settings.h"
#include "tests/support/FakePlatform.h"
#include "ui/MainFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// An application whose scene records what the frame calls.
class TestApp : public BaseApp {
public:
    using BaseApp::BaseApp;
    std::vector<std::string> calls;
    // frames counts up from 1, so -1 matches no frame and the run has to end some other way, such
    // as by a close event.
    int framesBeforeEnd = -1;  // the window is asked to close on this frame
    bool failFrame = false;    // and drawFrame returns false then, as a scene that cannot draw
    int frames = 0;
    int screenshots = 0;

    FrameBufferFormat selectPixelFormat() override { return {}; }
    void resetCamera() override {
        position = {0, 100, 0};
        angleX = 0;
        angleY = 1;
        angleZ = 0;
    }
    String getErrorString() override { return String(); }
    // Logs the step and still runs the real controls, so the camera tests exercise the framework's
    // own movement code.
    void controls() override {
        calls.push_back("controls");
        BaseApp::controls();
    }
    void recordDemoFrame() override { calls.push_back("recordDemoFrame"); }
    void resize(int w, int h) override { calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h)); }
    bool initAPI(PlatformWindow* window, int fsaa, bool, int) override {
        calls.push_back("initAPI");
        return window->createContext(selectPixelFormat(), fsaa);
    }
    bool initDefaults() override {
        calls.push_back("initDefaults");
        speed = 256;
        return true;
    }
    bool load() override {
        calls.push_back("load");
        return true;
    }
    bool unload() override {
        calls.push_back("unload");
        return true;
    }
    void beginFrame() override { calls.push_back("beginFrame"); }
    // Rebuilds modelView from the camera, because the next controls call takes its directions from
    // that matrix. On the chosen frame it either posts a close or returns false, not both, so the
    // failure test ends through the return value alone.
    bool drawFrame() override {
        calls.push_back("drawFrame");
        modelView.setRotation(-angleX, -angleY, -angleZ);
        modelView.translate(-position);
        if (++frames != framesBeforeEnd) return true;
        if (!failFrame) mainWindow->postClose();
        return !failFrame;
    }
    void endFrame() override { calls.push_back("endFrame"); }
    bool closeAPI(PlatformWindow* window) override {
        calls.push_back("closeAPI");
        window->destroyContext();
        return true;
    }
    void takeScreenshot() override { screenshots++; }
    void drawText(const char*, float, float, float, float) override {}
};

class AppTest : public ::testing::Test {
protected:
    // The platform and settings are declared before app, which is built from them, so they are
    // also destroyed after it.
    FakePlatform platform;
    MemorySettings settings;
    TestApp app{platform, settings, createMainFrame};
    char cwd[4096];
    // The working directory belongs to the whole process. TearDown puts it back so that a change
    // made during one test does not reach the next.
    void SetUp() override { ASSERT_TRUE(getcwd(cwd, sizeof cwd)); }
    void TearDown() override { ASSERT_EQ(chdir(cwd), 0); }

    int32_t stored(const char* name) {
        // A value that no test expects, so a read that leaves v untouched fails the comparison.
        int32_t v = -12345;
        settings.key.readDword(name, v);
        return v;
    }
};

TEST_F(AppTest, FrameRunsItsStepsInOrderAndTimesFromTheCycleCounter) {
    app.cyclesPerSecond = 1000;
    app.currentCycles = 0;
    platform.cycles = 0;
    platform.cycleStep = 250;
    app.demoRecording = true;
    app.onIdle(0);
    EXPECT_FLOAT_EQ(app.frameTime, 0.25f);
    EXPECT_EQ(app.calls,
              (std::vector<std::string>{"controls", "recordDemoFrame", "beginFrame", "drawFrame", "endFrame"}));
    platform.cycleStep = 1500;
    app.demoRecording = false;
    app.calls.clear();
    app.onIdle(1);
    EXPECT_FLOAT_EQ(app.frameTime, 1.5f);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"controls", "beginFrame", "drawFrame", "endFrame"}));
}

// The second frame returns false without posting a close, so the exit code 1 comes from the failed
// draw. A frame count of 2 shows that no further frame was tried.
TEST_F(AppTest, AFrameThatCannotBeDrawnEndsTheRunAsAFailure) {
    app.framesBeforeEnd = 2;
    app.failFrame = true;
    ASSERT_TRUE(app.initInstance());
    testing::internal::CaptureStderr();
    EXPECT_EQ(app.run(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not draw its frame"), std::string::npos);
    EXPECT_EQ(app.frames, 2);
}

TEST_F(AppTest, AMinimisedWindowIsNotDrawnTheProgramWaitsForEvents) {
    ASSERT_TRUE(app.initInstance());
    platform.push(EventType::Hidden);
    int framesWhenHidden = -1;
    // The first wait notes how many frames were drawn so far, with -1 meaning not noted yet. The
    // fifth wait shows the window again; without that event the loop would go on waiting.
    platform.onWait = [&] {
        if (framesWhenHidden < 0) framesWhenHidden = app.frames;
        if (platform.waits == 5) platform.push(EventType::Shown);
    };
    app.framesBeforeEnd = 3;  // frames after it shows again, then the end
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(platform.waits, 5);
    EXPECT_EQ(framesWhenHidden, 0) << "hidden from the start: nothing drawn while it waited";
    EXPECT_EQ(app.frames, 3);
}

TEST_F(AppTest, RunsFromStartToEndAndSavesWindowAndBindings) {
    app.framesBeforeEnd = 3;
    ASSERT_TRUE(app.initInstance());
    EXPECT_EQ(app.position.y, 100.0f);
    EXPECT_EQ(app.speed, 256.0f);
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(app.frames, 3);
    // Keeps only the calls made once per run, since the per-frame steps and any resize would
    // otherwise get into the comparison.
    std::vector<std::string> order;
    for (auto& c : app.calls)
        if (c == "initDefaults" || c == "initAPI" || c == "load" || c == "unload" || c == "closeAPI")
            order.push_back(c);
    EXPECT_EQ(order, (std::vector<std::string>{"initDefaults", "initAPI", "load", "unload", "closeAPI"}));

    // 800 x 600 centred on the 1280 x 1024 screen.
    EXPECT_EQ(stored("WindowedLeft"), 240);
    // Left is (1280 - 800) / 2 = 240, so right is 240 + 800 = 1040. Top is (1024 - 600) / 2 = 212,
    // so bottom is 212 + 600 = 812.
    EXPECT_EQ(stored("WindowedRight"), 1040);
    EXPECT_EQ(stored("WindowedTop"), 212);
    EXPECT_EQ(stored("WindowedBottom"), 812);
    EXPECT_EQ(stored("FullScreen"), 0);
    EXPECT_EQ(stored("MouseSpeed"), 5);
    // Nothing was stored or rebound beforehand, so each binding must be saved under its
    // preference's name with its default value.
    for (int i = 0; i < STORED_BINDINGS; i++) {
        const Preference& binding = frameworkPreferences[keyBindings[i].preference];
        EXPECT_EQ(stored(binding.name), int32_t(binding.defaultValue)) << binding.name;
    }
}

TEST_F(AppTest, StoredBindingsAreUsedAndWrongTypesKeepDefaults) {
    settings.exists = true;
    settings.key.writeDword("LeftKey", 293);
    settings.key.writeString("RightKey", "39");
    settings.key.writeDword("WindowedLeft", 10);
    settings.key.writeDword("WindowedTop", 20);
    settings.key.writeDword("WindowedRight", 650);
    settings.key.writeDword("WindowedBottom", 500);
    app.framesBeforeEnd = 1;
    ASSERT_TRUE(app.initInstance());
    EXPECT_EQ(app.leftKey, VK_LEFT) << "no key has the code 293: the default";
    EXPECT_EQ(app.rightKey, 39);
    WindowRect r = platform.lastWindow->rect;
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 500);
    EXPECT_EQ(app.run(), 0);
    // The rejected code stays in the settings as it was, although the run itself used the default
    // key.
    EXPECT_EQ(stored("LeftKey"), 293);
    EXPECT_EQ(stored("RightKey"), 39);
}

TEST_F(AppTest, EscAndTheCloseBoxEndTheProgram) {
    // 27 is Esc and 0 stands for the close box. The event is queued before run, so the program
    // must end before drawing a frame. Each pass has its own platform, settings and application,
    // and goes back to the starting directory before the next.
    for (uint32_t key : {27u, 0u}) {
        FakePlatform p;
        MemorySettings s;
        TestApp a{p, s, createMainFrame};
        ASSERT_TRUE(a.initInstance());
        if (key)
            p.push(EventType::KeyDown, key);
        else
            p.push(EventType::CloseRequest);
        EXPECT_EQ(a.run(), 0);
        EXPECT_EQ(a.frames, 0);
        EXPECT_EQ(a.mainWindow, nullptr);
        ASSERT_EQ(chdir(cwd), 0);
    }
}

TEST_F(AppTest, PendingWindowModeRecreatesTheWindowAndKeepsTheCamera) {
    ASSERT_TRUE(app.initInstance());
    app.position = {5, 6, 7};
    // With a mode pending, the close request ends only the first window. A second one is created
    // and the run goes on until framesBeforeEnd. The camera must keep (5, 6, 7) and not return to
    // its reset position.
    app.pendingWindowMode = WindowMode::Windowed;
    platform.push(EventType::CloseRequest);
    app.framesBeforeEnd = 2;
    EXPECT_EQ(app.run(), 0);
    int windows = 0;
    for (auto& c : platform.log) windows += c == "createWindow";
    EXPECT_EQ(windows, 2);
    EXPECT_EQ(app.position.x, 5.0f);
    EXPECT_EQ(app.pendingWindowMode, WindowMode::None);
}

TEST_F(AppTest, FailingContextClosesTheWindowAndTheProgramFails) {
    // initInstance still succeeds without a context. TestApp's initAPI only returns the failure,
    // so the test calls failRun itself.
    platform.failContexts = true;
    ASSERT_TRUE(app.initInstance());
    app.failRun();  // what OpenGLApp reports when no context can be made
    EXPECT_EQ(app.run(), 1);
    EXPECT_EQ(app.frames, 0);
    for (auto& c : app.calls) EXPECT_NE(c, "unload");
}

// No window or frame exists here, so SetUp supplies what initDefaults and a drawn frame would have
// left. Speed 256 for 0.5 s makes a full step 128 units.
class CameraTest : public ::testing::Test {
protected:
    FakePlatform platform;
    MemorySettings settings;
    TestApp app{platform, settings, createMainFrame};
    void SetUp() override {
        app.speed = 256;
        app.frameTime = 0.5f;
        app.position = {0, 0, 0};
        app.modelView.setRotation(0, 0, 0);  // right +x, up +y, forward +z
    }
    void hold(std::initializer_list<int32_t> held) {
        for (int32_t k : held) app.onKey(unsigned(k), true);
    }
};

TEST_F(CameraTest, MovementFollowsTheHeldKeys) {
    struct Case {
        std::vector<int32_t> keys;
        Vec3 expected;
    };
    const float step = 128, diagonal = 128 / std::sqrt(2.0f);
    const Case cases[] = {
        {{38}, {0, 0, step}},
        {{40}, {0, 0, -step}},
        {{37}, {-step, 0, 0}},
        {{17}, {0, step, 0}},
        {{16}, {0, -step, 0}},
        {{38, 40}, {0, 0, 0}},                // opposite keys cancel
        {{38, 40, 39}, {step, 0, 0}},         // ... and the sideways key moves at full speed
        {{38, 39}, {diagonal, 0, diagonal}},  // normalised: no faster on the diagonal
        {{}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Position carries over from case to case and keys stay held until released, so both are
        // reset before each one.
        SetUp();
        for (bool& k : app.keys) k = false;
        for (int32_t k : c.keys) app.onKey(unsigned(k), true);
        app.controls();
        // The tolerance covers the approximate inverse square root: 0.2 % of 128 is about 0.26.
        EXPECT_NEAR(app.position.x, c.expected.x, 0.3f);
        EXPECT_NEAR(app.position.y, c.expected.y, 0.3f);
        EXPECT_NEAR(app.position.z, c.expected.z, 0.3f);
    }
}

// The reset comes first and the step is added to it: z goes from 500 to 0 and then to 128. The
// step runs along +z, not the reset heading, because modelView changes only when a frame is drawn.
TEST_F(CameraTest, ResetHeldWithForwardsReturnsThenSteps) {
    app.position = {500, 500, 500};
    hold({13, 38});
    app.controls();
    EXPECT_EQ(app.position.x, 0.0f);
    EXPECT_EQ(app.position.y, 100.0f);
    EXPECT_NEAR(app.position.z, 128.0f, 128 * 0.002f);  // fastInvSqrt(1) is 0.2 % off
}

TEST_F(CameraTest, ABindingAbove255ActsOnItsLow8Bits) {
    // 293 is 256 + 37, so its low 8 bits are 37, the left arrow.
    app.leftKey = 293;
    hold({37});
    app.controls();
    EXPECT_NEAR(app.position.x, -128.0f, 0.3f);
}

TEST_F(CameraTest, NothingMovesBeforeTheFirstFrameWasDrawn) {
    app.modelView = Mat4{};
    hold({38, 37});
    app.controls();
    EXPECT_EQ(app.position.x, 0.0f);
    EXPECT_EQ(app.position.z, 0.0f);
}

TEST_F(CameraTest, FrameRateAndScreenshotKeys) {
    app.onKey(32, true);
    EXPECT_FALSE(app.showFPS);
    app.onKey(32, true);  // each auto-repeat toggles again
    EXPECT_TRUE(app.showFPS);
    app.onKey(120, true);
    app.onKey(120, true);
    EXPECT_EQ(app.screenshots, 2);
    // With both actions on one key, the counter's toggle wins and no screenshot is taken, so the
    // count stays at 2.
    app.screenshotKey = 32;  // the same key: only the counter toggles
    app.onKey(32, true);
    EXPECT_FALSE(app.showFPS);
    EXPECT_EQ(app.screenshots, 2);
    app.onKey(32, false);
    EXPECT_FALSE(app.keys[32]);
}

TEST_F(CameraTest, MouseLookAddsToTheAngles) {
    app.rotateCamera(0.5f, -0.25f, 0);
    app.rotateCamera(0.5f, -0.25f, 1);
    EXPECT_EQ(app.angleX, 1.0f);
    EXPECT_EQ(app.angleY, -0.5f);
    EXPECT_EQ(app.angleZ, 1.0f);
}

TEST(Processor, VendorAndBrandAsReported) {
    detectCPU([](uint32_t leaf, uint32_t r[4]) {
        const char* text = "GenuineIntel";
        r[0] = r[1] = r[2] = r[3] = 0;
        // The vendor text is spread over the registers out of order: its first four bytes go in
        // r[1], the next four in r[3] and the last four in r[2].
        if (leaf == 0) {
            r[0] = 0x16;
            memcpy(&r[1], text, 4);
            memcpy(&r[3], text + 4, 4);
            memcpy(&r[2], text + 8, 4);
        } else if (leaf == 0x80000000u) {
            // The highest extended leaf offered. The brand needs leaves up to this one.
            r[0] = 0x80000004u;
        } else if (leaf >= 0x80000002u && leaf <= 0x80000004u) {
            static const char brand[] = "  Test CPU with a brand of exactly 48 chars!!!!";
            // Each of the three leaves carries 16 bytes, so 0x80000003 copies from offset 16. The
            // text and its terminator fill the 48 bytes exactly.
            memcpy(r, brand + (leaf - 0x80000002u) * 16, 16);
        }
    });
    EXPECT_STREQ(cpuInfo.vendor, "GenuineIntel");
    EXPECT_STREQ(cpuInfo.brand, "  Test CPU with a brand of exactly 48 chars!!!!");

    // Here the highest extended leaf is 0x80000000, so there is no brand to read. cpuInfo is
    // shared between calls, so the brand from the call above must be cleared.
    detectCPU([](uint32_t leaf, uint32_t r[4]) {
        r[0] = r[1] = r[2] = r[3] = 0;
        if (leaf == 0) r[0] = 1;
        if (leaf == 0x80000000u) r[0] = 0x80000000u;
    });
    EXPECT_STREQ(cpuInfo.brand, "");
}

TEST(Processor, CycleRateComesFromTheCountersOverTheLoop) {
    FakePlatform p;
    p.cycleStep = 3000;  // 3000 cycles per 1000 timer ticks of a 1 MHz timer
    EXPECT_EQ(getCpuSpeed(p), 3000000);
}

// The results match the eighth smallest distinct value above zero, or 0 where there are fewer than
// eight. 60 to 66 are only seven values and give 0; adding 67 makes it the eighth. Fifteen equal
// samples count as one value. The full set runs from 86.5 to 100.5, and its eighth value is 93.5.
TEST(FrameRate, MedianOfDistinctSamples) {
    float samples[15] = {};
    String text;
    for (int i = 0; i < 7; i++) samples[i] = float(60 + i);
    BaseApp::formatFrameRate(samples, text);
    EXPECT_STREQ(text.str, "0");
    samples[7] = 67;
    String eighth;
    BaseApp::formatFrameRate(samples, eighth);
    EXPECT_STREQ(eighth.str, "67");
    float repeated[15];
    for (float& s : repeated) s = 60;
    String same;
    BaseApp::formatFrameRate(repeated, same);
    EXPECT_STREQ(same.str, "0");
    for (int i = 0; i < 15; i++) repeated[i] = float(100 - i) + 0.5f;
    String full;
    BaseApp::formatFrameRate(repeated, full);
    EXPECT_STREQ(full.str, "94");  // 93.5 rounds up
}

}  // namespace
