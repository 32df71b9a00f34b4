// MainFrame: the program's one top-level window, titled "Render".
//
// Each instance lives exactly as long as one graphics context. The constructor reads the
// window's preferences, builds the display-mode list and, for full-screen, picks the mode; the
// creation step creates the context, hands the preferences to the renderer and loads the scene;
// the close step unloads the scene, destroys the context, restores the display and saves the
// window's settings. A new context (full-screen switch, multisampling, restart) is a new
// MainFrame, built by the application's loop after this one closes with `pendingWindowMode` set.
//
// Windowed, the window has a menu bar along the top and a console along the bottom of the
// client area, drawn with Dear ImGui over the scene; every menu command goes through `command`,
// which the keys and the tests call too.
#pragma once

#include "app/BaseApp.h"
#include "console/Console.h"
#include "ui/ConsoleWindow.h"
#include "ui/ControlsDialog.h"

#include <deque>
#include <functional>
#include <memory>

class DisplayModeList;
class SettingsKey;

enum {
    CMD_EXIT = 100,
    CMD_RESTART = 101,
    CMD_TOGGLE_CONSOLE = 102,
    CMD_FULLSCREEN = 200,
    CMD_FIRST_MODE = 201,
    CMD_LAST_MODE = 299,
    CMD_CONTROLS = 300,
    CMD_INVERT_MOUSE = 301,
    CMD_VSYNC = 302,
    CMD_ANISOTROPIC = 303,
    CMD_DEBUG_INFO = 304,
    CMD_FSAA_NONE = 305,
    CMD_FSAA_2 = 306,
    CMD_FSAA_4 = 307,
    CMD_FSAA_6 = 308,
    CMD_CULLING = 309,
    CMD_ABOUT = 400,
};

// The graphics changes the freeze guard watches, as bits.
enum GraphicsChange : int32_t { CHANGE_FSAA = 1, CHANGE_ANISOTROPIC = 2, CHANGE_VSYNC = 4, CHANGE_FULLSCREEN = 8 };

// The menu bar's height: the client area, which the picture fills, starts below it.
constexpr int32_t MENU_HEIGHT = 19;

// The menu shows at most 99 display modes: the ids behind them belong to other commands.
constexpr uint32_t MAX_MODE_ENTRIES = CMD_LAST_MODE - CMD_FIRST_MODE + 1;

class MainFrame : public MainWindow {
public:
    MainFrame(BaseApp& app, WindowMode mode);
    ~MainFrame() override;

    void handleEvent(const Event& event) override;
    void postClose() override;
    bool isDestroyed() const override { return destroyed; }
    bool isHidden() const override { return hidden; }
    void drawUserInterface() override;
    void describeSetup(BenchmarkSetup& setup) const override;

    // The close step, run when a close request reaches the window.
    void close();
    // A menu command by its id.
    void command(int id);
    // Whether the menu entry of `id` carries a check mark.
    bool checked(int id) const;

    void clearTranscript() override { console.clear(); }
    void toggleConsole() override;
    void restartGraphics() override { command(CMD_RESTART); }

    BaseApp& app;
    PlatformWindow* window = nullptr;
    std::unique_ptr<DisplayModeList> displayModes;
    int32_t checkedModeCommand = 0;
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

    ConsoleWindow console;
    ControlsDialog controls;
    bool aboutVisible = false;
    bool userInterface = false;  // Dear ImGui runs on this window
    float fontScale = 0;         // the screen's scale the interface's font was rasterised at (0: none yet)
    float frameTimes[300] = {};  // for the frame-time graph
    int32_t frameTimeIndex = 0;

private:
    // Who gets the keys (input routing): what the user last clicked or typed into (the scene,
    // the console, a dialog), or an open menu or list over it.
    enum class KeyOwner { Popup, Dialog, Console, Scene };
    KeyOwner keyOwner() const;
    void giveKeys(KeyOwner owner);  // the scene's held keys count as released when they leave it
    void openDialog();              // the Controls dialog or the About box was opened
    void settleKeys();
    KeyOwner keysOwner = KeyOwner::Scene;
    KeyOwner ownerBeforeDialog = KeyOwner::Scene;
    bool textOfConsoleKey = false;    // the console key just showed the console: its text is not typed
    bool hidden = false;              // minimised or hidden: the loop waits for events instead of drawing
    bool closePopupsPending = false;  // Esc with a menu open: closed in the next frame
    // Where a click landed is known when the interface has drawn the frame after it; until then
    // the input after it waits, in order, so that keys typed after a click go where it landed.
    bool clickUnplaced = false;
    std::deque<Event> heldInput;
    void dispatchInput(const Event& event);
    void placeClick();
    void releaseHeldInput();
    void centreOnWindow();
    bool destroyed = false;
    int32_t menuFsaaLevel = 0;  // the level the menu was built with
    void create();
    void fitFontToScreen();
    void onKeyDown(const Event& event);
    void onSystemKey(uint32_t key, bool repeat);
    void startMouseLook();
    void clickScene();
    void stopMouseLook();
    void readPreferences();
    // The freeze guard (GraphicsTrial.cpp): a graphics change frames cannot bear is undone.
    void declareGraphicsTrial();
    bool switchesDisplayMode() const;
    void leaveOutUnconfirmedGraphics();
    void tryGraphics(int32_t change, int32_t previous);
    void graphicsTrialWindow();
    void watchGraphicsTrial();
    void endGraphicsTrial();
    bool undoingGraphics = false;
    // The menus from the keyboard: F10, Alt pressed and released alone, Alt and a menu's first letter.
    void openMenuByKey(uint32_t letter);
    static int nextMenuStartingWith(uint32_t letter, int after);
    int menuToOpen = -1;     // the top-level menu to open in the next frame, by its place
    int openMenu = -1;       // the one open in the last frame
    int menuLeftByKey = -1;  // the one Left or Right closed, while the keyboard is on the menus' titles
    bool altAlone = false;
    void togglePreference(bool& flag, Preferences::Id preference);
    void storeChoice();  // a menu's choice stored; a failure said as a failed "set" is
    void chooseDisplayMode(int id);
    void startUserInterface();
    void stopUserInterface();
    void drawMenu();
    void drawAbout();
    void drawUserInterfaceFrame();
    void reportFrame();
    int32_t menuHeight() const;
    void clientArea(int32_t windowWidth, int32_t windowHeight, int32_t& top, int32_t& width, int32_t& height) const;
    void resizeClient(int32_t windowWidth, int32_t windowHeight);
};

MainWindow* createMainFrame(BaseApp& app, WindowMode mode);
