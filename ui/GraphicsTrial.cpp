// The freeze guard: a graphics change (multisampling, anisotropic filtering, vertical sync, full
// screen) is on trial until frames have come at a bearable pace for a while, as a desktop keeps
// a new display mode only once the user confirms it. A frame that takes longer than
// FREEZE_SECONDS after the change undoes it, with a message: at 6 s a frame the menu that would
// undo it cannot be used. While a change is on trial the settings file says so
// ("UnconfirmedGraphics"), so a run that ended on trial (killed because it had frozen) does not
// freeze the next one: that start leaves the change out and says so.
#include "ui/MainFrame.h"

#include "base/Report.h"
#include "render/Renderer.h"

namespace {

constexpr double FREEZE_SECONDS = 3.0;
constexpr double CONFIRM_SECONDS = 2.0;  // of bearable frames
constexpr int32_t CONFIRM_FRAMES = 5;

// The change on trial outlives the window it was made in (multisampling and full screen make a
// new one), so it is the process's.
struct Trial {
    int32_t change = 0;  // 0: none
    int32_t previous = 0;
    int32_t frames = 0;  // frames of this window since the change
    int64_t lastFrame = 0;
    double bearable = 0;  // seconds of frames under FREEZE_SECONDS since the change
} trial;

Preferences::Id unconfirmedRow = -1;
Preferences::Id switchModeRow = -1;
bool lastRunChecked = false;

const char* describe(int32_t change) {
    switch (change) {
        case CHANGE_FSAA: return "multisampling";
        case CHANGE_ANISOTROPIC: return "anisotropic filtering";
        case CHANGE_VSYNC: return "vertical sync";
        default: return "full screen";
    }
}

}  // namespace

void MainFrame::declareGraphicsTrial() {
    if (unconfirmedRow < 0)
        unconfirmedRow = app.preferences.add(
            {"UnconfirmedGraphics", PreferenceType::Int, PreferenceLife::Chosen, 0, "", false, 0, 15});
    // Full screen switching the display's mode for real: only where the user set it (`set
    // SwitchDisplayMode 1`), since a program killed in full screen then leaves the mode behind.
    if (switchModeRow < 0)
        switchModeRow = app.preferences.add({"SwitchDisplayMode", PreferenceType::Bool, PreferenceLife::ReadOnly, 0});
}

bool MainFrame::switchesDisplayMode() const { return app.preferences.flag(switchModeRow); }

void MainFrame::leaveOutUnconfirmedGraphics() {
    if (lastRunChecked) return;
    lastRunChecked = true;
    Preferences& preferences = app.preferences;
    const int32_t left = preferences.number(unconfirmedRow);
    if (!left) return;
    // What the command line asks for is taken: the user asked for it this time.
    struct Setting {
        int32_t change;
        Preferences::Id id;
    };
    std::string names;
    for (Setting s : {Setting{CHANGE_FSAA, PREF_FSAA_LEVEL}, Setting{CHANGE_ANISOTROPIC, PREF_ANISOTROPIC},
                      Setting{CHANGE_VSYNC, PREF_VSYNC}, Setting{CHANGE_FULLSCREEN, PREF_FULLSCREEN}}) {
        if (!(left & s.change) || preferences.source(s.id) == PreferenceSource::CommandLine ||
            preferences.number(s.id) == 0)
            continue;
        preferences.choose(s.id, 0);
        names += std::string(names.empty() ? "" : ", ") + describe(s.change);
    }
    preferences.choose(unconfirmedRow, 0);
    preferences.store(PreferenceLife::Chosen);
    if (!names.empty())
        report(
            "the last run ended before the frames after turning on %s were seen to be bearable: %s stays off "
            "(turn it on again from the menu to try it; --defaults starts with every setting at its default)",
            names.c_str(), names.c_str());
}

void MainFrame::tryGraphics(int32_t change, int32_t previous) {
    if (undoingGraphics) return;
    trial = Trial();
    trial.change = change;
    trial.previous = previous;
    app.preferences.choose(unconfirmedRow, change);
    app.preferences.store(PreferenceLife::Chosen);
}

void MainFrame::graphicsTrialWindow() {
    trial.frames = 0;
    trial.lastFrame = 0;
}

void MainFrame::endGraphicsTrial() {
    trial = Trial();
    app.preferences.choose(unconfirmedRow, 0);
    app.preferences.store(PreferenceLife::Chosen);
}

void MainFrame::watchGraphicsTrial() {
    if (!trial.change || destroyed) return;
    const int64_t now = app.platform.readTimer();
    const double seconds = double(now - trial.lastFrame) / double(app.platform.timerFrequency());
    // The first frame of a window or after a change is its warm-up (a scene's load, textures made
    // anew): the frames after it tell.
    const bool measured = trial.frames++ > 0;
    trial.lastFrame = now;
    if (!measured) return;
    if (seconds <= FREEZE_SECONDS) {
        trial.bearable += seconds;
        if (trial.bearable >= CONFIRM_SECONDS && trial.frames > CONFIRM_FRAMES) endGraphicsTrial();
        return;
    }
    const int32_t change = trial.change, previous = trial.previous;
    endGraphicsTrial();
    report("a frame took %.1f s after %s changed: the change is undone", seconds, describe(change));
    undoingGraphics = true;
    Preferences& preferences = app.preferences;
    switch (change) {
        case CHANGE_FSAA:
            fsaaLevel = previous;
            preferences.choose(PREF_FSAA_LEVEL, fsaaLevel);
            preferences.store(PreferenceLife::Chosen);
            app.requestWindowMode(fullscreen ? WindowMode::FullScreen : WindowMode::Windowed);
            postClose();
            break;
        case CHANGE_ANISOTROPIC:
        case CHANGE_VSYNC:
            if ((change == CHANGE_VSYNC ? vSync : anisotropic) != (previous != 0))
                command(change == CHANGE_VSYNC ? CMD_VSYNC : CMD_ANISOTROPIC);
            break;
        default:
            if (fullscreen) {
                preferences.choose(PREF_FULLSCREEN, 0);
                app.requestWindowMode(WindowMode::Windowed);
                postClose();
            }
            break;
    }
    undoingGraphics = false;
}
