// BaseApp: the framework's application object.
//
// It owns the program's lifecycle (start-up, the message-and-frame loop, shut-down), frame
// timing from the processor's cycle counter, the camera and key state, demo recording and
// playback, and the base console commands. It knows no graphics API: `OpenGLApp` adds that, and
// a demo's scene fills in the abstract operations (app/OpenGLApp.h says which and in what order;
// docs/framework.md, "The demo contract", what a demo may override, call and read).
//
// The loop draws one frame whenever the message queue is empty and handles messages between
// frames, never during one. A main window lives exactly as long as one graphics context; to get
// a new context the window sets `pendingWindowMode` and closes, and the loop builds the next one.
#pragma once

#include "benchmark/Benchmark.h"
#include "app/Commands.h"
#include "console/ConsoleSession.h"
#include "app/DemoInfo.h"
#include "app/DemoRecord.h"
#include "app/FlightRunner.h"
#include "app/SceneStatistics.h"
#include "app/Validator.h"
#include "config/Preferences.h"
#include "config/RunOptions.h"
#include "base/File.h"
#include "base/Math.h"
#include "base/String.h"
#include "platform/Platform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class Renderer;
class SettingsStore;

enum class WindowMode : int32_t { None = 0, FromSettings = 1, FullScreen = 2, Windowed = 3 };

struct CpuInfo {
    char vendor[13];  // as the processor reports it, then NUL
    char brand[49];   // up to 48 characters as reported, then NUL; empty when none
};
extern CpuInfo cpuInfo;

using CpuidFunction = void (*)(uint32_t leaf, uint32_t regs[4]);
// Fills `cpuInfo` from the identification instruction (or the given stand-in).
void detectCPU(CpuidFunction identify = nullptr);
// The cycle counter's rate in cycles per second, measured over a busy loop.
int64_t getCpuSpeed(Platform& platform);

class BaseApp;
struct BenchmarkSetup;

// What the application needs of its main window, which also owns the console that the
// interpreter's commands act on.
class MainWindow : public ConsoleHost {
public:
    virtual void handleEvent(const Event& event) = 0;
    // Asks the window to close (a posted close request).
    void postClose() override = 0;
    // True once the close step has run and the window is gone.
    virtual bool isDestroyed() const = 0;
    // Drawn after the overlay and before the frame is presented.
    virtual void drawUserInterface() {}
    // The picture's size and the preferences in effect, for a timed demo's setup line.
    virtual void describeSetup(BenchmarkSetup& setup) const { (void)setup; }
    // Minimised or hidden: nothing it draws is seen.
    virtual bool isHidden() const { return false; }
};

using MainWindowFactory = MainWindow* (*)(BaseApp& app, WindowMode mode);

// The key bindings, one row each: the ten stored ones in the order they are read and written,
// then the one the Controls dialog offers but nothing stores. Each names its preference (its
// stored name and default) and the field the application reads it into at start-up.
struct KeyBinding {
    Preferences::Id preference;
    int32_t BaseApp::*field;
};
constexpr int STORED_BINDINGS = 10;
extern const KeyBinding keyBindings[STORED_BINDINGS + 1];

class BaseApp : public CommandInterpreter {
public:
    BaseApp(Platform& platform, SettingsStore& settings, MainWindowFactory createWindow);
    virtual ~BaseApp();

    // The toolkit's application operations.
    bool initInstance();
    int run();
    bool onIdle(long count);
    int exitInstance();

    // Virtual operations through which the layers meet, in declaration order.
    virtual FrameBufferFormat selectPixelFormat() = 0;
    virtual void resetCamera() = 0;
    virtual void onKey(unsigned key, bool pressed);
    virtual void rotateCamera(float dx, float dy, float dz);
    virtual String getErrorString() = 0;
    virtual void controls();
    virtual void moveCamera(const Vec3& newPosition);
    virtual bool beginDemoRecording(const char* fileName);
    virtual void recordDemoFrame();
    virtual void stopDemo();
    virtual bool loadDemo(const char* fileName);
    virtual void resize(int width, int height) = 0;
    virtual bool processCommand(const char* commandLine, String& response);
    // A console line through the interpreter's levels (app/Commands.h), then the demo's own
    // commands; a line none knows is answered "Invalid command. ...".
    void executeCommand(ConsoleHost& host, const char* line, String& response) override;
    virtual void adjustDisplaySettings(int* width, int* height, int* bitsPerPixel, int* refreshRate);
    virtual bool initAPI(PlatformWindow* window, int fsaaLevel, bool fullScreen, int refreshRate) = 0;
    virtual bool initDefaults() = 0;
    virtual bool exitApp();
    virtual bool load() = 0;
    virtual bool unload() = 0;
    virtual void beginFrame() = 0;
    virtual bool drawFrame() = 0;
    virtual void endFrame() = 0;
    virtual bool closeAPI(PlatformWindow* window) = 0;
    virtual void takeScreenshot() = 0;
    virtual void drawText(const char* text, float x, float y, float charWidth, float charHeight) = 0;
    // A console command of the demo's own, tried after the framework's, with its line in "help":
    //     addCommand("turnrate", [this](CommandCall& c) { ... c.tokens, c.response ... },
    //                "turnrate r      - turn r times as fast");
    // A failed command calls c.fail(), so that a "+" line of it is the exit status.
    void addCommand(const char* word, std::function<void(CommandCall&)> run, const char* help);
    const std::vector<DemoCommand>& demoCommandList() const { return demoCommands; }

    // After a successful load: the framework's font for the overlay when the scene loaded none,
    // and the overlay's state drawn once with nothing to see, so that the driver has made its
    // programs before the first frame.
    virtual void loadOverlayFont() {}

    // The user's choice of key for binding `index` (the Controls dialog): in effect at once,
    // stored at exit.
    void chooseKey(int index, int32_t key);

    // Every key counts as released (the keys have moved away from the scene).
    void releaseKeys() { memset(keys, 0, sizeof keys); }
    // One step of demo playback: the frame loop calls it after controls() while a demo plays
    // (so a demo's own controls() never stops a flight), and the flight runner times it.
    void playDemoFrame();
    // The frame-rate counter's text for the current samples: the median, or "0".
    static void formatFrameRate(const float samples[15], String& out);

    Platform& platform;
    SettingsStore& settings;
    // What the program is called and where its settings live (runDemo fills it in).
    DemoInfo info = DemoInfo{"demo", ""}.complete();
    // Every stored preference and binding: their values for this run, and what the user changed.
    Preferences preferences{settings};
    MainWindowFactory createMainWindow;
    MainWindow* mainWindow = nullptr;

    String debugString;
    WindowMode pendingWindowMode = WindowMode::FromSettings;
    Renderer* renderer = nullptr;
    int32_t fontTexture = -1;
    // The camera. At zero angles it looks along +z, x to its right and y up; angleY (radians)
    // turns it to the left, angleX tilts it down, angleZ rolls it. Mouse look, movement and demo
    // files all use this convention; viewMatrix() is the matrix that goes with it.
    Vec3 position = {0, 0, 0};
    float angleX = 0, angleY = 0, angleZ = 0;
    // Filled in at every resize from the field of view (across the picture, radians), the near
    // and far planes and the picture's aspect; a scene with a projection of its own sets
    // fieldOfView to 0 and fills projection itself.
    float fieldOfView = 1.5707964f, nearPlane = 1.0f, farPlane = 4000.0f;
    Mat4 projection = {};
    // The camera of the frame being drawn: viewMatrix() before each drawFrame (a scene may change
    // it); the framework reads its rows 0-2 as the movement axes.
    Mat4 modelView = {};
    Mat4 viewMatrix() const;
    int64_t cyclesPerSecond = 1;
    int64_t currentCycles = 0;
    float frameTime = 0;
    float speed = 1024.0f;  // camera movement, units a second: the landscape's scale; set your own in initDefaults
    bool keys[256] = {};
    bool showFPS = true;
    bool showDebugInfo = false;
    bool frustumCulling = false;  // a scene that can leaves out what is not in view
    bool demoRecording = false;
    bool demoPlaying = false;
    FILE* demoFile = nullptr;  // the stream of demoWriter: the recording, or the playback's demo.log
    DemoRecord* demoArray = nullptr;
    uint32_t demoSize = 0;
    uint32_t demoFrameCounter = 0;

    // The key bindings, at their defaults (the preferences' rows) until start-up reads them.
    int32_t leftKey, rightKey, upKey, downKey, forwardsKey, backwardsKey, resetKey, screenshotKey, showFpsKey,
        consoleKey, demoModeKey;

    // Something the run needed failed outside a console line: no graphics context could be made,
    // the scene could not be loaded or drawn, a recording could not be kept at exit, the settings
    // could not be stored. Exit status 1, also when a signal ended the run.
    void failRun() { runFailed = true; }
    bool runHasFailed() const { return runFailed; }
    // Stores the preferences of `life`; a failure is said on stderr and fails the run.
    bool storePreferences(PreferenceLife life);

    // Frame-rate samples: frames per second of the last fifteen frames shown with the counter.
    float fpsRing[15] = {};
    int32_t fpsIndex = 0;
    std::string screenshotOutcome;  // the last screenshot's file, or why none was written

    // Height of the strip above the client area (the menu bar); the picture starts below it.
    int32_t clientTop() const { return clientTop_; }
    void setClientTop(int32_t height) { clientTop_ = height; }
    // The window's pixels to one of its units: 2 on a screen of scale 2, else 1.
    float pixelScale() const { return pixelScale_; }
    void setPixelScale(float scale) { pixelScale_ = scale; }

    // For the window and the console's commands, which ask rather than write the fields:
    // The main window to make next (None: keep this one): the window's menus, keys and
    // restarts ask for it, and the window takes it (None) once it is made.
    void requestWindowMode(WindowMode mode) { pendingWindowMode = mode; }
    // The camera put at a place and heading (setpos, setangles, a view to validate); unlike
    // moveCamera no key movement, so a scene's hook for movement does not see it.
    void placeCamera(const Vec3& at, float x, float y, float z);
    // demorec: a running playback ends, and the recording to `fileName` begins (false: it could
    // not, said on stderr).
    bool startRecording(const char* fileName);
    // Why the last recording failed, or "" when it did not.
    const std::string& recordingError() const { return demoError; }
    // demoplay and timedemo: the flight in `file` loaded and played, `count` records from record
    // `first` (0 and 0: all of it), timed or looping. Misused: the range or --warmup leaves
    // nothing to play (said on stderr, naming what was `asked`).
    enum class PlayOutcome { Playing, Failed, Misused };
    PlayOutcome playFlight(const char* asked, const std::string& file, uint32_t count, uint32_t first, bool timed);

    // A view is being drawn for "validate": a scene that moves by itself draws it as it stands
    // at its start (its clock at 0), so that the picture is the one the reference holds.
    bool validatingView() const { return validator.aiming(); }

    // The framework's own parts, which a demo reads nothing of: the timed flight being flown,
    // what "validate" asked for and found, and the console's lines.
    FlightRunner flight{*this};
    Validator validator;
    // What the scene and the graphics layer add to a timed flight, and the views a demo offers
    // "validate": the demo's own where it implements them, else the defaults (nothing).
    SceneStatistics& sceneStatistics();
    ValidationViews& views();
    // Console lines from the console window and the command line, and their answers.
    ConsoleSession consoleSession{*this};
    // The command line's options for this run; start-up hands the preferences among them to
    // `preferences`, which never stores them.
    RunOptions runOptions;

    // The picture, the preferences and the driver a timed demo measures.
    BenchmarkSetup benchmarkSetup();

    // Ends a running playback: its log is closed and nothing plays.
    void closeDemoLog();

protected:
    // Where a file the program writes for its user goes (demo.log, demo.svg): platform/System.h.
    std::string outputPath(const char* name) const;
    // A screenshot asked for; it is taken at the end of the next frame's overlay.
    bool screenshotPending = false;
    // The line `text` split: the one executeCommand is running, which every level reads from its
    // command word on, or, for a processCommand called with other text, that text split into
    // `own`. So a console line is split once however many levels it goes through.
    CommandLine& splitLine(const char* text, std::unique_ptr<CommandLine>& own);
    // The call for a handler of `line`.
    CommandCall callFor(CommandLine& line, ConsoleHost* host, String& response) {
        return {line.arguments(response, consoleSession), *this, host};
    }
    // The overlay of step 6 of a frame: frame-rate counter, debug and error texts.
    virtual void drawOverlay();
    // Writes the picture of the frame just drawn to the next free screenshot file, its path in
    // `screenshotOutcome`; false when none could be written, with the reason there (said on stderr).
    virtual bool writeScreenshot() { return true; }
    void selectOverlayState();

private:
    friend class FlightRunner;  // it ends the flight's log and writes its chart
    void loadKeyBindings();
    bool runDemoCommand(const char* word, CommandCall& call);
    std::vector<DemoCommand> demoCommands;
    // Both files are written beside their names and take their places whole: a recording at
    // demostop (until then "name.part", which a crash leaves playable), the log when the
    // playback ends, so a failed recording never destroys an older flight of that name and two
    // runs never share a half-written log.
    FileWriter demoWriter;
    // A recording whose write failed ends here: its records so far stay in its ".part" file, said on stderr.
    void keepPartialRecording(const Failure& failure);
    void openDemoLog();
    bool commitDemoLog();  // demo.log whole in its place; false (said on stderr) when it could not be
    // demo.log could not be written: said on stderr, and a timed demo's line fails.
    void reportDemoLog(const Failure& failure);
    // A file of the user's (demo.log, demo.svg) could not be written: said on stderr.
    void reportOutput(const char* name, const Failure& failure) const;
    bool runFailed = false;
    std::string lastStoreError;  // the reason the last store failed, said once
    std::string demoError;       // why the last recording failed, or ""
    int32_t clientTop_ = 0;
    float pixelScale_ = 1;
    const char* runningText = nullptr;  // the text executeCommand runs, and its line
    CommandLine* runningLine = nullptr;
};
