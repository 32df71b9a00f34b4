// The display-mode list and the main window's logic on a fake platform: preferences, the
// full-screen switch, the close step, the re-creation protocol, input, menu, console, dialog.
#include "app/BaseApp.h"
#include "platform/Keys.h"
#include "platform/Settings.h"
#include "tests/support/FakePlatform.h"
#include "ui/DisplayModeList.h"
#include "ui/FrameTimeGraph.h"
#include "ui/ConsoleLine.h"
#include "ui/MainFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks the display-mode list, the main window, the frame-time summary and the console's input
// line without a real display. The Window fixture ties a fake platform, logged in-memory settings
// and a small Scene to one shared log, so that a test can read the order of steps across them. A
// test builds a MainFrame, drives it with handleEvent or command, then looks at the frame, the
// application, the stored values or the events left in the platform's queue. Application, settings
// and platform outlive the frames of a test, so what one window leaves there meets the next unless
// the test resets it.
PlatformDisplayMode mode(int w, int h, int bits, int hz) { return {w, h, bits, hz, 0}; }

// Turns the modes into text such as "640x480x32@60#7". The number after # is the mode's position
// in the list the platform gave, counted from 0, so a comparison checks the sorting and also that
// a moved entry still points at its own platform mode.
std::vector<std::string> describe(const DisplayModeList& list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.modes.count; i++) {
        const DisplayMode& m = list.modes[i];
        out.push_back(std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.bitsPerPixel) +
                      "@" + std::to_string(m.refreshRate) + "#" + std::to_string(m.modeIndex));
    }
    return out;
}

TEST(DisplayModes, SortFilterAndReduce) {
    FakePlatform platform;
    // The positions matter, since the expected strings name them after the #: 1280x768 is entry 1,
    // 1024x960 entry 3 and 639x480 entry 11.
    platform.modes = {mode(1024, 768, 32, 60),  mode(1280, 768, 32, 60), mode(1024, 768, 32, 70),
                      mode(1024, 960, 32, 60),  mode(1024, 768, 32, 75), mode(1024, 768, 32, 85),
                      mode(1024, 768, 32, 100), mode(640, 480, 32, 60),  mode(640, 480, 16, 60),
                      mode(800, 600, 32, 60),   mode(800, 600, 32, 100), mode(639, 480, 32, 60),
                      mode(1152, 864, 32, 75),  mode(1152, 864, 32, 95)};
    DisplayModeList list(platform);
    using V = std::vector<std::string>;
    // Sorted by pixel count; 1280x768 and 1024x960 (983040 each) keep the order they came in.
    EXPECT_EQ(describe(list)[0], "639x480x32@60#11");
    // Counted from the end: the two 1152x864 modes have 995328 pixels and come last, so the pair
    // with 983040 pixels sits at count - 4 and count - 3.
    EXPECT_EQ(describe(list)[list.modes.count - 4], "1280x768x32@60#1");
    EXPECT_EQ(describe(list)[list.modes.count - 3], "1024x960x32@60#3");
    EXPECT_EQ(describe(list).back(), "1152x864x32@95#13");
    // The lower bounds drop the 639 wide mode and the 16-bit one; 2147483647, the largest int,
    // leaves the upper ends open.
    list.filter(640, 480, 32, 2147483647, 2147483647, 2147483647, 0, 2147483647);
    // Leaves one rate per size, the nearest to 85. 800x600 has 60 (25 away) and 100 (15 away), so
    // 100 stays; 1152x864 has 75 and 95, both 10 away, and the lower one, which comes first,
    // stays.
    list.reduceRefreshRates(85);
    EXPECT_EQ(describe(list),
              (V{"640x480x32@60#7", "800x600x32@100#10", "1024x768x32@85#5", "1280x768x32@60#1", "1024x960x32@60#3",
                 "1152x864x32@75#12"}));
    // Six modes are left, numbered 0 to 5, so 6 is the first index past the end.
    EXPECT_FALSE(list.setMode(6));
    EXPECT_TRUE(platform.log.empty()) << "an index past the end touches nothing";
    EXPECT_TRUE(list.setBestMode(1024, 768, 32, 85));
    // One entry in the log: an exact match is set at the first attempt, with no second mode tried.
    EXPECT_EQ(platform.log, (std::vector<std::string>{"setDisplayMode"}));

    // A platform that reports no modes: the reduction must cope with a count of zero, and the
    // search must report failure instead of picking an entry.
    FakePlatform none;
    DisplayModeList empty(none);
    empty.reduceRefreshRates(85);
    EXPECT_FALSE(empty.setBestMode(1024, 768, 32, 85));
}

TEST(DisplayModes, Distances) {
    DisplayMode big = {1280, 1024, 32, 85, 0}, shallow = {1024, 768, 16, 85, 0};
    // Squared differences of the sides, added: 1280 - 1024 and 1024 - 768 are both 256, and 256 *
    // 256 * 2 = 131072.
    EXPECT_EQ(DisplayModeList::distance(big, 1024, 768, 32, 85), 131072u);
    // The size fits exactly, yet 16 missing bits per pixel cost eight times what 256 pixels too
    // many on both sides do. Colour depth therefore outweighs a moderate difference in size.
    EXPECT_EQ(DisplayModeList::distance(shallow, 1024, 768, 32, 85), 1048576u);
}

// The least an application must supply for the window to run it. The drawing steps are empty; the
// steps whose order or arguments the tests check leave a trace in the log or in a field.
class Scene : public BaseApp {
public:
    using BaseApp::BaseApp;
    // Null until the fixture's SetUp points it at the platform's log, hence the tests for null
    // before a step is noted.
    std::vector<std::string>* log = nullptr;
    FrameBufferFormat selectPixelFormat() override { return {}; }
    void resetCamera() override {}
    String getErrorString() override { return String(); }
    // Kept as text, so that a size of 0 by 0 differs from no call at all, which leaves the string
    // empty.
    void resize(int w, int h) override { lastSize = std::to_string(w) + "x" + std::to_string(h); }
    bool initAPI(PlatformWindow* w, int fsaa, bool, int) override {
        samples = fsaa;
        // The window's answer is handed on, so a context that cannot be created counts as a failed
        // start of the API.
        return w->createContext({}, fsaa);
    }
    bool initDefaults() override { return true; }
    bool load() override { return true; }
    bool unload() override {
        if (log) log->push_back("unload");
        return true;
    }
    void beginFrame() override {}
    bool drawFrame() override { return true; }
    void endFrame() override {}
    bool closeAPI(PlatformWindow* w) override {
        // Noted before the context goes, so that the log reads "closeAPI", then "destroyContext",
        // the order the close test expects.
        if (log) log->push_back("closeAPI");
        w->destroyContext();
        return true;
    }
    void takeScreenshot() override {}
    void drawText(const char*, float, float, float, float) override {}
    void onKey(unsigned key, bool pressed) override {
        // Releases are left out, so the length of the list is the number of key-downs that reached
        // the scene.
        if (pressed) pressedKeys.push_back(key);
        // The base class must still get the key: the pressed-key table and the key bindings that
        // the tests look at are its work.
        BaseApp::onKey(key, pressed);
    }
    std::vector<unsigned> pressedKeys;  // every key-down the scene saw
    std::string lastSize;
    int samples = -1;
};

// Settings whose writes show up in the platform's log, to check the close step's order.
struct LoggedSettings : MemorySettings {
    // Not owned; it is the platform's log, which puts the writes in one sequence with the display
    // and context steps.
    std::vector<std::string>* log;
    std::string refusal;  // when set, every write fails with it, as a full or read-only disk would
    explicit LoggedSettings(std::vector<std::string>* l) : log(l) {}
    bool write(const std::function<void(SettingsKey&)>& changes) override {
        // Noted before the outcome is known, so a refused write shows in the log too.
        log->push_back("settings");
        // An empty refusal also wipes the error of an earlier failed write.
        error = refusal;
        // With a refusal set the second half is not evaluated: the changes are not run and the
        // stored values stay as they were.
        return refusal.empty() && MemorySettings::write(changes);
    }
};

// The order of the members counts. The settings take the address of the platform's log and the
// application is given both, so the platform must be built first and destroyed last.
class Window : public ::testing::Test {
protected:
    FakePlatform platform;
    LoggedSettings settings{&platform.log};
    Scene app{platform, settings, createMainFrame};

    void SetUp() override {
        app.log = &platform.log;
        // The menu shows one entry per size. The two rates of 1024x768 become one, so
        // CMD_FIRST_MODE + 0, + 1 and + 2 stand for 640x480, 1024x768 and 1280x1024.
        platform.modes = {mode(640, 480, 32, 60), mode(1024, 768, 32, 60), mode(1024, 768, 32, 85),
                          mode(1280, 1024, 32, 60)};
    }
    int32_t stored(const char* name) {
        // A value no test stores. It comes back when the name is missing, so expecting -12345
        // means expecting that nothing was written.
        int32_t v = -12345;
        settings.key.readDword(name, v);
        return v;
    }
    // Writes to the key directly and not through write(), so preparing a test leaves no "settings"
    // entry in the log and is not stopped by a refusal.
    void store(const char* name, int32_t v) {
        settings.exists = true;
        settings.key.writeDword(name, v);
    }
    // Looks without removing. The tests call handleEvent themselves and nothing empties the queue,
    // so a request stays until the test clears it; a loop over cases has to do that before the
    // next one.
    bool queued(EventType type) {
        for (const Event& e : platform.queue)
            if (e.type == type) return true;
        return false;
    }
};

TEST_F(Window, DefaultsWithoutSettings) {
    // Centring 800 x 600 here gives -50 to 750 across and -50 to 550 down; cutting that at the
    // screen's edges leaves 0 to 700 and 0 to 500.
    platform.screenWidth = 700;
    platform.screenHeight = 500;
    MainFrame frame(app, WindowMode::FromSettings);
    EXPECT_EQ(frame.windowRect.left, 0);  // 800 x 600 centred on a smaller screen, clipped
    EXPECT_EQ(frame.windowRect.right, 700);
    EXPECT_EQ(frame.windowRect.top, 0);
    EXPECT_EQ(frame.windowRect.bottom, 500);
    // Width and height are those of the full-screen mode, not of the window, which is why they
    // differ from the rectangle above.
    EXPECT_EQ(frame.width, 1024);
    EXPECT_EQ(frame.height, 768);
    EXPECT_EQ(frame.bitsPerPixel, 32);
    EXPECT_EQ(frame.refreshRate, 85);
    EXPECT_EQ(frame.mouseSpeed, 5);
    EXPECT_FALSE(frame.fullscreen || frame.vSync || frame.anisotropic || frame.invertMouse || frame.showDebugInfo);
    EXPECT_EQ(frame.fsaaLevel, 0);
    EXPECT_EQ(app.pendingWindowMode, WindowMode::None);
    EXPECT_TRUE(frame.graphicsReady);
    EXPECT_TRUE(platform.lastWindow->shown);
    EXPECT_EQ(frame.checkedModeCommand, CMD_FIRST_MODE + 1) << "1024 x 768 carries the mark";
}

TEST_F(Window, FullScreenIsReadByTheFirstWindowOnly) {
    store("FullScreen", 1);
    {
        MainFrame first(app, WindowMode::FromSettings);
        EXPECT_TRUE(first.fullscreen);
        EXPECT_TRUE(first.mouseCaptured);
        EXPECT_EQ(first.windowRect.right, 1024);
        EXPECT_EQ(first.windowRect.bottom, 768);
        // A counter that hiding lowers and showing raises: -1 is one hide outstanding. After the
        // close it must be back at 0, or the cursor would stay hidden on the desktop.
        EXPECT_EQ(platform.cursorShown, -1);
        // Drops what opening the window logged, so that the first entry below belongs to the close
        // step.
        platform.log.clear();
        first.close();
        // The display is restored before the settings are written; no windowed rectangle.
        std::vector<std::string> expected = {"unload", "closeAPI", "destroyContext", "restoreDisplayMode", "settings"};
        // Compares the first five entries and leaves later ones open. The scene is unloaded while
        // its context still exists, and the context goes before the display mode is put back.
        EXPECT_EQ(std::vector<std::string>(platform.log.begin(), platform.log.begin() + 5), expected);
        EXPECT_EQ(stored("WindowedLeft"), -12345);
        EXPECT_EQ(stored("FullScreen"), 1);
        EXPECT_EQ(platform.cursorShown, 0) << "every hide has its show";
    }
    // FullScreen is still stored as 1 here; the mode passed by the caller wins over it. Otherwise
    // a switch to a window would come straight back as full-screen.
    MainFrame later(app, WindowMode::Windowed);
    EXPECT_FALSE(later.fullscreen);
}

TEST_F(Window, AFailedSwitchLeavesAWindowWithMouseLook) {
    // With no modes to choose from, the switch to full-screen cannot succeed.
    platform.modes.clear();
    store("FullScreen", 1);
    MainFrame frame(app, WindowMode::FromSettings);
    EXPECT_FALSE(frame.fullscreen);
    // Mouse look was asked for along with full-screen and outlives the failed switch, so Esc has
    // two things to end here.
    EXPECT_TRUE(frame.mouseCaptured);
    EXPECT_EQ(platform.log[0], "messageBox Error: Could not set display mode");
    EXPECT_EQ(frame.windowRect.right - frame.windowRect.left, 800);
    // Windowed, the first Esc frees the mouse and the second closes.
    Event esc;
    esc.type = EventType::KeyDown;
    // 27 is the code of Esc; the other bare numbers used as keys are 9 for Tab, 13 for Enter and
    // 38 for the up arrow.
    esc.key = 27;
    frame.handleEvent(esc);
    EXPECT_FALSE(frame.mouseCaptured);
    EXPECT_FALSE(queued(EventType::CloseRequest));
    frame.handleEvent(esc);
    EXPECT_TRUE(queued(EventType::CloseRequest));
    frame.close();
    // What is stored is the state reached and not the one asked for, so the next start does not
    // repeat the failing switch.
    EXPECT_EQ(stored("FullScreen"), 0);
}

TEST_F(Window, StoredPreferencesOutOfRangeStillGiveAUsableWindow) {
    store("MouseSpeed", 1000);
    store("FSAALevel", 3);
    store("Width", -5);
    // The four values make a proper 800 x 600 rectangle; its place alone is wrong. This separates
    // the check of the position from that of the size.
    store("WindowedLeft", 50000);
    store("WindowedRight", 50800);
    store("WindowedTop", -9000);
    store("WindowedBottom", -8400);
    store("FSAALevel", -1);
    MainFrame frame(app, WindowMode::FromSettings);
    EXPECT_EQ(frame.mouseSpeed, 5) << "outside 1 to 10: the default";
    EXPECT_EQ(frame.fsaaLevel, 0) << "outside 0 to 16: the default";
    EXPECT_EQ(frame.width, 1024) << "no picture is -5 wide: the default";
    // Falls back to the centred default, 240 from the left on the fake's 1280 wide screen.
    EXPECT_EQ(frame.windowRect.left, (1280 - 800) / 2) << "a rectangle off every screen gives way";
}

TEST_F(Window, AStoredRectangleIsKeptWhollyOnTheScreen) {
    // The screen is 1280 x 1024. In the second case the 800 x 600 size is kept and the corner
    // moves to 1280 - 800 = 480 and 1024 - 600 = 424; in the third it moves right by 100 and down
    // by 50. The last, 1600 x 1200, is too large in both directions and becomes the whole screen.
    struct Case {
        WindowRect stored, expected;
    } cases[] = {
        {{10, 20, 810, 620}, {10, 20, 810, 620}},           // on the screen: as it was
        {{1000, 900, 1800, 1500}, {480, 424, 1280, 1024}},  // from a larger screen: moved back
        {{-100, -50, 700, 550}, {0, 0, 800, 600}},
        {{200, 100, 1800, 1300}, {0, 0, 1280, 1024}},  // larger than the screen: made to fit
    };
    for (const Case& c : cases) {
        store("WindowedLeft", c.stored.left);
        store("WindowedTop", c.stored.top);
        store("WindowedRight", c.stored.right);
        store("WindowedBottom", c.stored.bottom);
        // The rectangle is read while the window is constructed, so the case must be stored before
        // this line and needs a window of its own.
        MainFrame frame(app, WindowMode::FromSettings);
        const WindowRect& r = frame.windowRect;
        EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right, r.bottom}),
                  std::vector<int32_t>({c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
            << c.stored.left << "," << c.stored.top;
        frame.close();
    }
}

// A window does not rebuild itself. It leaves the next window's mode in the application's
// pendingWindowMode and asks to be closed; None there means that no window follows and the program
// ends. A restart or a new sampling level keeps the present mode, the full-screen command changes
// it.
TEST_F(Window, RecreationTable) {
    struct Case {
        WindowMode mode;
        int command;
        WindowMode pending;
    };
    const Case cases[] = {
        {WindowMode::Windowed, CMD_RESTART, WindowMode::Windowed},
        {WindowMode::FullScreen, CMD_RESTART, WindowMode::FullScreen},
        {WindowMode::Windowed, CMD_FSAA_4, WindowMode::Windowed},
        {WindowMode::FullScreen, CMD_FSAA_2, WindowMode::FullScreen},
        {WindowMode::Windowed, CMD_FULLSCREEN, WindowMode::FullScreen},
        {WindowMode::Windowed, CMD_EXIT, WindowMode::None},
    };
    for (const Case& c : cases) {
        // The CloseRequest of the case before is still queued and would make this one pass without
        // doing anything.
        platform.queue.clear();
        MainFrame frame(app, c.mode);
        frame.command(c.command);
        EXPECT_EQ(app.pendingWindowMode, c.pending) << c.command;
        EXPECT_TRUE(queued(EventType::CloseRequest)) << c.command;
        // The application outlives the frame, so the answer is reset by hand before the next case.
        app.pendingWindowMode = WindowMode::None;
    }
    // Two cases chose a level, 4 and then 2; the later choice is the one that stays.
    EXPECT_EQ(stored("FSAALevel"), 2);

    for (bool full : {true, false}) {
        platform.queue.clear();
        platform.log.clear();
        MainFrame frame(app, full ? WindowMode::FullScreen : WindowMode::Windowed);
        Event e;
        // Keys pressed together with Alt arrive as this type of event, separate from KeyDown; key
        // 13 makes it Alt-Enter.
        e.type = EventType::SystemKeyDown;
        e.key = 13;
        e.repeat = true;  // holding Alt-Enter switches once
        frame.handleEvent(e);
        EXPECT_FALSE(queued(EventType::CloseRequest));
        e.repeat = false;
        frame.handleEvent(e);
        EXPECT_EQ(app.pendingWindowMode, full ? WindowMode::Windowed : WindowMode::FullScreen);
        // Leaving full-screen puts the display back while the key is handled, before any close
        // step has run. Starting from a window there is nothing to restore.
        EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "restoreDisplayMode"), full ? 1 : 0);
        e.key = 65;  // Alt with any other key does nothing
        app.pendingWindowMode = WindowMode::None;
        frame.handleEvent(e);
        EXPECT_EQ(app.pendingWindowMode, WindowMode::None);
        // Nor does the key reach the scene's table of held keys, where it would count as pressed.
        EXPECT_FALSE(app.keys[65]);
    }
}

TEST_F(Window, MenuPreferencesAndTheirMarks) {
    // Stored before the window exists, because the sampling mark is taken from the stored level
    // when the menu is built.
    store("FSAALevel", 4);
    // A rate remembered for one size. It must win over the 60 Hz that the platform's list offers
    // for 1280x1024.
    store("RefreshRate_1280x1024", 100);
    MainFrame frame(app, WindowMode::Windowed);
    EXPECT_TRUE(frame.checked(CMD_FSAA_4));
    frame.command(CMD_VSYNC);
    frame.command(CMD_ANISOTROPIC);
    frame.command(CMD_INVERT_MOUSE);
    frame.command(CMD_DEBUG_INFO);
    frame.command(CMD_CULLING);  // the application's own field, which the scene reads
    EXPECT_TRUE(frame.checked(CMD_VSYNC) && frame.checked(CMD_ANISOTROPIC) && frame.checked(CMD_INVERT_MOUSE) &&
                frame.checked(CMD_CULLING));
    EXPECT_TRUE(app.showDebugInfo);
    EXPECT_TRUE(app.frustumCulling);
    EXPECT_EQ(stored("FrustumCulling"), 1);
    EXPECT_EQ(stored("VSync"), 1);
    EXPECT_EQ(stored("Anisotropic"), 1);
    EXPECT_EQ(stored("InvertMouse"), 1);
    EXPECT_EQ(stored("ShowDebugInfo"), 1);
    // The same command a second time takes the choice back, and the 0 is written too: the value is
    // not just removed.
    frame.command(CMD_VSYNC);
    EXPECT_EQ(stored("VSync"), 0);

    // Choosing a size stores the width and also the rate that goes with it; the mark moves at
    // once, without a new window.
    frame.command(CMD_FIRST_MODE + 2);  // 1280 x 1024, with a rate of its own stored
    EXPECT_EQ(stored("Width"), 1280);
    EXPECT_EQ(stored("RefreshRate"), 100);
    EXPECT_TRUE(frame.checked(CMD_FIRST_MODE + 2));
    EXPECT_FALSE(frame.checked(CMD_FIRST_MODE + 1));
    frame.command(CMD_FIRST_MODE);  // 640 x 480: the rate the list kept
    EXPECT_EQ(stored("RefreshRate"), 60);
    frame.command(CMD_FSAA_2);
    EXPECT_TRUE(frame.checked(CMD_FSAA_4)) << "the marks come from the stored level when the next menu is built";
}

// A choice from the menu that cannot be stored is said in the console, as a failed "set" is; it
// holds for the run.
TEST_F(Window, AMenuChoiceThatCannotBeStoredIsSaid) {
    MainFrame frame(app, WindowMode::Windowed);
    // Takes away what starting up may have said, so that the comparisons below see the answers to
    // one command each.
    app.consoleSession.takeConsoleAnswers();
    settings.refusal = "cannot write /home/me/.config/quarn/settings.reg: Read-only file system";
    const std::string said = "Could not store the choice: " + settings.refusal;
    // Three different paths to the settings: a switch, a display mode and a choice that re-creates
    // the window. Each must give exactly one message. The casts give the list a single element
    // type.
    for (int command : {int(CMD_INVERT_MOUSE), int(CMD_FIRST_MODE) + 1, int(CMD_FSAA_2)}) {
        SCOPED_TRACE(command);
        frame.command(command);
        EXPECT_EQ(app.consoleSession.takeConsoleAnswers(), std::vector<std::string>{said});
    }
    // The choice took effect although its write was refused: the field changes whether or not the
    // settings accept it.
    EXPECT_TRUE(frame.invertMouse);
    settings.refusal.clear();
    frame.command(CMD_INVERT_MOUSE);
    EXPECT_TRUE(app.consoleSession.takeConsoleAnswers().empty()) << "a store that works says nothing";
}

// Under --defaults the file is neither read nor written, and what the user chooses lasts the run:
// every later window takes it.
TEST_F(Window, UnderDefaultsTheRunsChoicesLiveInMemory) {
    // Both values differ from the defaults, so a window that read them would give itself away
    // below.
    store("InvertMouse", 1);
    store("MouseSpeed", 3);
    // A picture of the stored values, compared again after two windows have been closed; closing
    // is one of the moments at which preferences are written.
    const std::string before = settings.key.serialize();
    app.runOptions.defaults = true;
    // Must come before the first window, which takes its preferences while it is constructed.
    applyRunOptions(app.runOptions, app.preferences);
    {
        MainFrame frame(app, WindowMode::Windowed);
        EXPECT_FALSE(frame.invertMouse) << "the file is not read";
        EXPECT_EQ(frame.mouseSpeed, 5);
        frame.command(CMD_DEBUG_INFO);
        frame.command(CMD_FSAA_4);
        // The dialog works on a copy of the speed. open() fills it, and ok() writes it back
        // through the reference to the frame's field.
        frame.controls.open(app, frame.mouseSpeed);
        frame.controls.speed = 8;
        frame.controls.ok(app, frame.mouseSpeed);
        frame.close();
    }
    // The first window is gone, so its level of 4 and speed of 8 can reach this one just through
    // what the application kept.
    MainFrame next(app, WindowMode::Windowed);
    EXPECT_TRUE(next.showDebugInfo);
    EXPECT_EQ(next.fsaaLevel, 4);
    EXPECT_TRUE(next.checked(CMD_FSAA_4));
    EXPECT_EQ(next.mouseSpeed, 8);
    next.close();
    EXPECT_EQ(settings.key.serialize(), before);
}

TEST_F(Window, MouseLookAndKeys) {
    MainFrame frame(app, WindowMode::Windowed);
    Event move;
    move.type = EventType::MouseMove;
    move.dx = 10;
    move.dy = 4;
    frame.handleEvent(move);
    EXPECT_EQ(app.angleX, 0.0f) << "no rotation without mouse look";
    Event click;
    click.type = EventType::MouseButtonDown;
    // The left button turns mouse look on; until then the movement above must leave the camera
    // alone.
    click.button = 1;
    frame.handleEvent(click);
    EXPECT_TRUE(frame.mouseCaptured);
    frame.handleEvent(move);
    // The angle changes by 0.0025 per unit of movement: 4 down gives 0.01, and 10 to the right
    // gives -0.025.
    EXPECT_FLOAT_EQ(app.angleX, 4 * 0.0025f);    // down: looking down, positive
    EXPECT_FLOAT_EQ(app.angleY, -10 * 0.0025f);  // right: turning right, negative
    frame.command(CMD_INVERT_MOUSE);
    frame.handleEvent(move);
    // Inverted, the same movement takes 0.01 away again and ends at 0. Sideways nothing is
    // inverted, so the second 10 doubles the turn.
    EXPECT_FLOAT_EQ(app.angleX, 0.0f);
    EXPECT_FLOAT_EQ(app.angleY, -20 * 0.0025f);

    Event key;
    key.type = EventType::KeyDown;
    key.key = 38;
    frame.handleEvent(key);
    EXPECT_TRUE(app.keys[38]);
    key.type = EventType::KeyUp;
    frame.handleEvent(key);
    EXPECT_FALSE(app.keys[38]);
    Event size;
    size.type = EventType::Resized;
    size.x = 0;
    size.y = 0;
    frame.handleEvent(size);
    EXPECT_EQ(app.lastSize, "0x0") << "minimising passes 0 x 0";

    key.type = EventType::KeyDown;
    key.key = 9;  // the console key
    frame.handleEvent(key);
    EXPECT_TRUE(frame.console.visible);
    EXPECT_EQ(app.pressedKeys.back(), 9u) << "onKey sees the console key first";
}

// Who gets a key: an open dialog first, then the console, then the scene; Esc closes what is open
// and ends the program only when nothing is.
TEST_F(Window, KeysGoToWhatIsOpen) {
    enum Open { NOTHING, CONSOLE, CONTROLS, ABOUT };
    const struct {
        Open open;
        uint32_t key;
        bool closes;     // the program ends
        bool stillOpen;  // what was open still is
        bool sceneSawKey;
    } cases[] = {
        {NOTHING, 27, true, true, true},    {CONSOLE, 27, false, false, false},  {CONTROLS, 27, false, false, false},
        {ABOUT, 27, false, false, false},   {CONTROLS, 13, false, false, false}, {ABOUT, 13, false, false, false},
        {CONTROLS, 9, false, true, false},  {ABOUT, 9, false, true, false},      {CONSOLE, 38, false, true, false},
        {CONTROLS, 38, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "open " << c.open << ", key " << c.key);
        MainFrame frame(app, WindowMode::Windowed);
        // Cleared after the frame is built, so that what is counted below comes from the one key
        // pressed.
        platform.queue.clear();
        app.pressedKeys.clear();
        if (c.open == CONSOLE) frame.command(CMD_TOGGLE_CONSOLE);
        if (c.open == CONTROLS) frame.command(CMD_CONTROLS);
        if (c.open == ABOUT) frame.command(CMD_ABOUT);
        // Set in every case, open dialog or not. Just the case of Enter in Controls may carry it
        // into the application, where entry 55 is key code 101.
        frame.controls.selection[0] = 55;  // an edit: OK keeps it, Cancel drops it
        Event key;
        key.type = EventType::KeyDown;
        key.key = c.key;
        frame.handleEvent(key);
        EXPECT_EQ(queued(EventType::CloseRequest), c.closes);
        // A dialog or the console uses up the key even when it has no use for it, as with the up
        // arrow in Controls: the scene must not move behind it.
        EXPECT_EQ(app.pressedKeys.size(), c.sceneSawKey ? 1u : 0u);
        bool open = c.open == CONSOLE ? frame.console.visible
            : c.open == CONTROLS      ? frame.controls.visible
            : c.open == ABOUT         ? frame.aboutVisible
                                      : true;
        EXPECT_EQ(open, c.stillOpen);
        EXPECT_FALSE(c.open != CONSOLE && frame.console.visible) << "Tab behind a dialog opened the console";
        EXPECT_EQ(app.leftKey, c.open == CONTROLS && c.key == 13 ? 101 : 37) << "Enter is OK, Esc is Cancel";
        // Enter in Controls changed the binding in the application, which the next case shares.
        app.leftKey = 37;
        platform.queue.clear();
    }
}

// A key held while the keys move to the console or a dialog counts as released: its release
// would never reach the scene, which would fly on.
TEST_F(Window, HeldKeysAreReleasedWhenTheKeysMoveAway) {
    for (int move = 0; move < 2; move++) {
        SCOPED_TRACE(move == 0 ? "the console opens" : "the Controls dialog opens");
        MainFrame frame(app, WindowMode::Windowed);
        Event up;
        up.type = EventType::KeyDown;
        up.key = 38;
        frame.handleEvent(up);
        ASSERT_TRUE(app.keys[38]);
        if (move == 0) {
            Event tab;
            tab.type = EventType::KeyDown;
            tab.key = 9;
            frame.handleEvent(tab);
        } else {
            frame.command(CMD_CONTROLS);
            // A dialog opened from the menu releases the keys when the interface is next drawn and
            // not inside command(), so the check needs one frame first.
            frame.drawUserInterface();  // the frame after the menu command
        }
        EXPECT_FALSE(app.keys[38]);
        // The Tab that opened the console must not stay behind as a held key either.
        EXPECT_FALSE(app.keys[9]);
        // The release still arrives later, when the keys belong to the console or dialog, and must
        // leave the table as it is.
        up.type = EventType::KeyUp;
        frame.handleEvent(up);
        EXPECT_FALSE(app.keys[38]);
        frame.controls.cancel();
    }
}

// A letter bound to the console opens it and is not typed into it; in the console it is text,
// and only Esc closes. A held key acts once: the counter, a screenshot, the console, Esc.
TEST_F(Window, TheConsoleKeyIsTextInTheConsoleAndHeldTogglesActOnce) {
    MainFrame frame(app, WindowMode::Windowed);
    app.consoleKey = 'C';
    // Imitates a keyboard: a key that makes a character sends KeyDown and then TextInput. A null
    // text stands for a key that sends no character.
    auto press = [&](uint32_t key, const char* text, bool repeat = false) {
        Event down;
        down.type = EventType::KeyDown;
        down.key = key;
        down.repeat = repeat;
        frame.handleEvent(down);
        if (!text) return;
        Event typed;
        typed.type = EventType::TextInput;
        snprintf(typed.text, sizeof typed.text, "%s", text);
        frame.handleEvent(typed);
    };
    // The text event follows the key-down that opened the console, so it arrives with the console
    // already open and has to be swallowed.
    press('C', "c");
    ASSERT_TRUE(frame.console.visible);
    EXPECT_EQ(frame.console.line.text, "") << "the C that opened the console";
    // Letter keys carry the code of the capital letter, while the text event carries the letter as
    // typed.
    for (const char* letter : {"c", "p", "u"}) press(uint32_t(toupper(letter[0])), letter);
    EXPECT_TRUE(frame.console.visible) << "C typed in the console is a letter";
    EXPECT_EQ(frame.console.line.text, "cpu");
    press(VK_ESCAPE, nullptr);
    EXPECT_FALSE(frame.console.visible);

    app.consoleKey = VK_TAB;
    press(VK_TAB, nullptr);
    press(VK_TAB, nullptr, true);  // held
    EXPECT_TRUE(frame.console.visible) << "a held Tab opens the console once";
    // The line typed before Esc is still there: hiding the console does not empty it.
    EXPECT_EQ(frame.console.line.text, "cpu") << "nor does it type while held";
    press(VK_TAB, nullptr);
    EXPECT_TRUE(frame.console.visible) << "Tab in the console does not hide it";
    EXPECT_EQ(frame.console.line.text, "cpu ") << "it is text there";
    press(VK_ESCAPE, nullptr);
    // The first Esc has closed the console, so this repeat meets a window with nothing open, where
    // a fresh Esc would ask to end the program.
    press(VK_ESCAPE, nullptr, true);
    EXPECT_FALSE(frame.console.visible);
    EXPECT_FALSE(queued(EventType::CloseRequest)) << "a held Esc closes the console, and not the program";

    // Remembered and not assumed, so the check holds whatever the counter's default is.
    const bool counter = app.showFPS;
    press(VK_SPACE, nullptr);
    // Five repeats and the first press make six. Were each to act, the counter would end where it
    // began, and the comparison below would show it.
    for (int i = 0; i < 5; i++) press(VK_SPACE, nullptr, true);
    EXPECT_NE(app.showFPS, counter) << "a held Space switches the counter once";
    press(VK_UP, nullptr);
    press(VK_UP, nullptr, true);
    EXPECT_TRUE(app.keys[VK_UP]) << "a held movement key stays down";
}

TEST_F(Window, AFullScreenModeTheDisplayLacksGivesTheNearestAndSaysWhich) {
    // No mode has this size. By the squared differences of the sides 1024x768 is nearest with 210²
    // + 201² = 84501; 1280x1024 is at 210965 and 640x480 at 360405.
    store("Width", 1234);
    store("Height", 567);
    // The message is written while the window is constructed, so the capture encloses that step
    // alone.
    testing::internal::CaptureStderr();
    MainFrame frame(app, WindowMode::FullScreen);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("full-screen in 1024x768 at 85 Hz, the display's nearest mode to the 1234x567 asked for"),
              std::string::npos)
        << said;
    store("Width", 1024);
    store("Height", 768);
    testing::internal::CaptureStderr();
    MainFrame exact(app, WindowMode::FullScreen);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a mode it has is not worth a word";
}

TEST_F(Window, ConsoleTranscript) {
    MainFrame frame(app, WindowMode::Windowed);
    frame.console.toggle(false);
    // An empty line is not echoed and gives no answer.
    frame.console.enter(app, frame, "");
    EXPECT_EQ(frame.console.transcript.length, 0u);
    frame.console.enter(app, frame, "setpos 1 2 3");
    frame.console.enter(app, frame, "pos");
    // An entry starts with a line break and "> ", and its answer stands on a line of its own. The
    // breaks come before the text, so the transcript does not end in an empty line.
    EXPECT_STREQ(frame.console.transcript.str,
                 "\r\n> setpos 1 2 3\r\nCommand OK\r\n> pos\r\n(1.000000, 2.000000, 3.000000)");
    frame.console.enter(app, frame, "clear");
    // The transcript is emptied while the command runs; its own echo and answer are added
    // afterwards and are what is left.
    EXPECT_STREQ(frame.console.transcript.str, "\r\n> clear\r\nCommand OK");
    frame.console.enter(app, frame, "exit");
    EXPECT_FALSE(frame.console.visible);
    EXPECT_STREQ(frame.console.transcript.str, "\r\n> clear\r\nCommand OK\r\n> exit\r\nCommand OK");
    MainFrame full(app, WindowMode::FullScreen);
    // The argument says whether the window is full-screen; when it is, the call leaves the console
    // hidden.
    full.console.toggle(full.fullscreen);
    EXPECT_FALSE(full.console.visible) << "no console in full-screen";
}

TEST_F(Window, ControlsDialog) {
    MainFrame frame(app, WindowMode::Windowed);
    // A key code without a name cannot be shown, so list 6, the reset key, starts without a
    // selection.
    app.resetKey = 500;  // not in the table
    frame.command(CMD_CONTROLS);
    ASSERT_TRUE(frame.controls.visible);
    // In the order of the binding table: left, right, up, down, forwards, backwards, reset, ...
    const char* defaults[11] = {"Left", "Right", "Ctrl", "Shift", "Up", "Down", "", "F9", "Space", "Tab", "F"};
    for (int list = 0; list < 11; list++) {
        // A position in keyNameTable and not a key code; a negative value means nothing is
        // selected.
        int s = frame.controls.selection[list];
        EXPECT_STREQ(s >= 0 ? keyNameTable[s].name : "", defaults[list]) << list;
    }
    EXPECT_EQ(frame.controls.speed, 5);
    frame.controls.selection[0] = 55;  // Numpad 5
    frame.controls.speed = 9;
    // Drops the new key and the speed of 9: both were held by the dialog alone.
    frame.controls.cancel();
    EXPECT_EQ(app.leftKey, 37);
    EXPECT_EQ(frame.mouseSpeed, 5);
    frame.command(CMD_CONTROLS);
    frame.controls.selection[0] = 55;
    // List 7 is the screenshot key. ok() stores the key code of table entry 81, which is 145, and
    // not the position.
    frame.controls.selection[7] = 81;  // Scroll Lock
    frame.controls.speed = 9;
    frame.controls.ok(app, frame.mouseSpeed);
    EXPECT_EQ(app.leftKey, 101);
    EXPECT_EQ(app.screenshotKey, 145);
    EXPECT_EQ(app.resetKey, 500) << "a list without a selection keeps its binding";
    EXPECT_EQ(frame.mouseSpeed, 9);
    frame.close();
    EXPECT_EQ(stored("MouseSpeed"), 9);
}

}  // namespace

namespace {

// One slow frame must not set the scale: the usual frames fill it, the slow one is cut and counted.
TEST(FrameTimeGraph, TheScaleFollowsTheUsualFrames) {
    float times[300] = {};
    // A time of 0 stands for a frame not drawn yet. With none drawn the scale is 1 and not 0, so a
    // height can still be divided by it.
    FrameTimeSummary none = summarizeFrameTimes(times, 300);
    EXPECT_EQ(none.top, 1.0f);
    EXPECT_EQ(none.clipped, 0);
    for (int i = 0; i < 150; i++) times[i] = 16.0f + float(i % 3);  // 16, 17, 18 ms; the rest not drawn yet
    // Replaces one of the 18 ms frames, leaving 50 of 16, 50 of 17, 49 of 18 and this one.
    times[77] = 500.0f;
    FrameTimeSummary s = summarizeFrameTimes(times, 300);
    // The middle of the 150 drawn frames. Were the 150 zeros counted as well, the median would
    // fall below 17.
    EXPECT_EQ(s.median, 17.0f);
    // A quarter above the slowest usual frame: 18 * 1.25 = 22.5 ms. The 500 ms frame lies above
    // that and is the one counted as cut.
    EXPECT_NEAR(s.top, 18.0f * 1.25f, 1e-4);
    EXPECT_EQ(s.clipped, 1);
}

}  // namespace

namespace {

// The console's line, key by key: what a user types and edits, and what Enter hands on.
TEST(ConsoleLine, TabIsText) {
    ConsoleLine line;
    ConsoleLine::Action action;
    line.insert("set");
    // True says the line has used the key, so the caller must not act on it again.
    EXPECT_TRUE(line.key(VK_TAB, false, action));
    line.insert("x");
    EXPECT_EQ(line.take(), "set x") << "a blank, as a tab pasted is";
}

TEST(ConsoleLine, EditsAndHistory) {
    using A = ConsoleLine::Action;
    ConsoleLine line;
    A action;
    line.insert("setpos 1,2");
    EXPECT_TRUE(line.key(VK_LEFT, false, action));
    // Left put the cursor between the comma and the 2, and text goes in at the cursor, not at the
    // end.
    line.insert("x");
    EXPECT_EQ(line.text, "setpos 1,x2");
    line.key(VK_BACK, false, action);
    line.key(VK_END, false, action);
    line.insert(",3");
    // Enter changes nothing in the line. It reports the action, and the caller then fetches the
    // text with take(), which empties the line and adds it to the history.
    EXPECT_TRUE(line.key(VK_RETURN, false, action));
    EXPECT_EQ(action, A::Enter);
    EXPECT_EQ(line.take(), "setpos 1,2,3");
    line.insert("p\xc3\xa9");  // a letter of two bytes goes as one
    line.key(VK_BACK, false, action);
    EXPECT_EQ(line.text, "p");
    line.key(VK_HOME, false, action);
    line.key(VK_DELETE, false, action);
    line.insert("pos");
    line.take();
    line.insert("half");
    // The first Up puts "half" aside before it shows an older line, so that Down can bring it
    // back.
    line.key(VK_UP, false, action);
    EXPECT_EQ(line.text, "pos");
    line.key(VK_UP, false, action);
    EXPECT_EQ(line.text, "setpos 1,2,3");
    line.key(VK_UP, false, action);  // the oldest stays
    EXPECT_EQ(line.text, "setpos 1,2,3");
    // The history has two entries and the cursor stands on the older: one Down gives "pos", the
    // second leaves the history.
    line.key(VK_DOWN, false, action);
    line.key(VK_DOWN, false, action);
    EXPECT_EQ(line.text, "half") << "back to the line being typed";
    // The second argument says that Ctrl is held. The line asks for a paste and inserts nothing
    // itself; fetching the text is the caller's part.
    EXPECT_TRUE(line.key('V', true, action));
    EXPECT_EQ(action, A::Paste);
    // False hands the key back, so the caller can use it for something else.
    EXPECT_FALSE(line.key(VK_F9, false, action));
    // A pasted line of any length is kept whole; its line ends become blanks.
    std::string pasted(10000, 'a');
    line.insert(pasted + "\n");
    // The 4 letters of "half", then 10000 letters and the one blank that the line end became.
    EXPECT_EQ(line.text.size(), 4u + 10001u);
}

}  // namespace
