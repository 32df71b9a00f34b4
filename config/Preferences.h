// Preferences: every value the program keeps between runs, declared once as a row of one
// registry: its name in the settings file, its type, its default and when it is read and written.
//
// At run time each row has its value, where that value came from (its default, the file, the
// command line or the user during this run) and whether the user changed it since it was last
// stored. The readers (the application at start-up, each main window at its construction) copy
// the values into their own fields; whatever the user chooses (a menu entry, the Controls dialog,
// a demo's command) goes through `choose`, and `store` writes a group: only what the user changed
// in this run, plus the defaults of the rows written at close and at exit that the file lacked
// when they were read. So a run stores only its user's choices, a value stored meanwhile with the
// console's "set" is kept, and one deleted with "del" stays deleted.
//
// The rules for one run live here too: under --defaults (`useDefaults`) nothing is read from the
// file or written to it and the user's choices live in memory for the whole run; a row the
// command line set (`setForRun`) or held (`holdForRun`) is never stored unless the user chooses
// it again. Floats are stored as text ("0.25"), which `set Name "0.25"` writes too; a stored
// integer reads as that number.
//
// The framework's rows are the FrameworkPreference ids below; a demo declares a row of its own
// with `add` in its constructor (before start-up reads the file) and gets reading, --defaults
// and storing with it:
//
//     turnRate = preferences.add({"TurnRate", PreferenceType::Float, PreferenceLife::Program, 1.0});
//     ... preferences.real(turnRate) ... preferences.choose(turnRate, 2.5f);
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class SettingsStore;

enum class PreferenceType : uint8_t {
    Bool,    // stored as 0 or 1; any non-zero number reads as true
    Int,     // a 32-bit number
    Float,   // stored as text
    String,  // stored as text
    Key,     // a virtual-key code, stored as a number
};

// When a row is read from the file and when it is written back.
enum class PreferenceLife : uint8_t {
    Program,   // read at start-up; written at exit when changed, or when the file lacks it
    Window,    // read at every window construction; written at its close when changed or lacking
    Chosen,    // read at every window construction; written the moment the user chooses it
    ReadOnly,  // read at every window construction; written only by the user (console, editor)
    RunOnly,   // never stored: for this run only
};

enum class PreferenceSource : uint8_t { Default, File, CommandLine, User };

struct Preference {
    const char* name;
    PreferenceType type;
    PreferenceLife life;
    double defaultValue = 0;         // Bool, Int, Key, Float
    const char* defaultText = "";    // String
    bool defaultFromScreen = false;  // the reader makes the default: stored only once set
    // The values a stored number may take (Key rows: a virtual-key code, 1 to 254); one outside
    // is read as the default, with a line on stderr.
    double minimum = std::numeric_limits<double>::lowest();
    double maximum = std::numeric_limits<double>::max();
};

// The framework's rows, in the order the settings are read and written within each group.
enum FrameworkPreference : int32_t {
    PREF_LEFT_KEY,
    PREF_RIGHT_KEY,
    PREF_UP_KEY,
    PREF_DOWN_KEY,
    PREF_FORWARDS_KEY,
    PREF_BACKWARDS_KEY,
    PREF_RESET_KEY,
    PREF_SCREENSHOT_KEY,
    PREF_SHOW_FPS_KEY,
    PREF_CONSOLE_KEY,
    PREF_DEMO_MODE_KEY,
    PREF_VSYNC,
    PREF_ANISOTROPIC,
    PREF_FSAA_LEVEL,
    PREF_INVERT_MOUSE,
    PREF_COLOR_MIPMAPS,
    PREF_SHOW_DEBUG_INFO,
    PREF_WIDTH,
    PREF_HEIGHT,
    PREF_REFRESH_RATE,
    PREF_WINDOWED_LEFT,
    PREF_WINDOWED_RIGHT,
    PREF_WINDOWED_TOP,
    PREF_WINDOWED_BOTTOM,
    PREF_FULLSCREEN,
    PREF_MOUSE_SPEED,
    PREF_FRUSTUM_CULLING,
    FRAMEWORK_PREFERENCES
};
extern const Preference frameworkPreferences[FRAMEWORK_PREFERENCES];

// The multisampling levels a run may ask for; the menu offers 0, 2, 4 and 6.
constexpr int32_t MAX_FSAA_LEVEL = 16;

class Preferences {
public:
    using Id = int32_t;
    explicit Preferences(SettingsStore& store);

    // A row of the demo's own; its id. A name already declared gives that row's id.
    Id add(const Preference& row);
    Id find(const char* name) const;  // -1 when no row has that name
    // Whether row `id` takes `value` (within its range, as reading the file checks); `range` is
    // that range as text ("1 to 10").
    bool takes(Id id, double value, std::string& range) const;
    const Preference& row(Id id) const { return rows[size_t(id)].row; }
    size_t count() const { return rows.size(); }

    int32_t number(Id id) const { return rows[size_t(id)].number; }
    bool flag(Id id) const { return rows[size_t(id)].number != 0; }
    float real(Id id) const { return rows[size_t(id)].real; }
    const std::string& text(Id id) const { return rows[size_t(id)].text; }
    PreferenceSource source(Id id) const { return rows[size_t(id)].source; }
    // The value, or `fallback` while the row is at its default (a default that depends on the screen).
    int32_t numberOr(Id id, int32_t fallback) const;
    // Whether the user changed the row during this run.
    bool changed(Id id) const { return rows[size_t(id)].changedThisRun; }

    // --defaults: every row stays at its default; the file is neither read nor written.
    void useDefaults() { defaultsOnly = true; }
    // The command line's value for this run: the file's is not read over it, and it is not stored.
    void setForRun(Id id, int32_t value);
    // The file's value is read, but this run stores nothing under the row unless the user chooses it.
    void holdForRun(Id id) { rows[size_t(id)].held = true; }

    // The user's choice in this run, stored at the row's time. Choosing the value in effect
    // changes nothing (unless it came from the command line, which the user now takes over).
    void choose(Id id, int32_t value);
    void choose(Id id, float value);
    void choose(Id id, const std::string& value);
    // The window's own state at its close (its rectangle, whether it was full-screen): the
    // user's, stored with the close, unless this run holds the row or the command line set it.
    void note(Id id, int32_t value);

    // A group of reads over the current values: the Program rows, or for Window every row read
    // at a window's construction (Window, Chosen, ReadOnly).
    void read(PreferenceLife life);
    // A group of writes: the rows of `life` the user changed since they were last stored, and,
    // for Program and Window, those at their default that the file lacks. False with the reason in `error` when the
    // file could not be written; under --defaults nothing is written and that is no failure.
    bool store(PreferenceLife life);
    // A stored number outside the rows (a "RefreshRate_%dx%d" value), or `fallback`.
    int32_t storedNumber(const char* name, int32_t fallback) const;

    std::string error;  // why the last store failed

private:
    struct Row {
        Preference row;
        std::string name;  // owned: a demo's row may be declared from a temporary text
        int32_t number = 0;
        float real = 0;
        std::string text;
        PreferenceSource source = PreferenceSource::Default;
        bool held = false;            // nothing stored this run (see holdForRun)
        bool unsaved = false;         // changed by the user since it was last stored
        bool changedThisRun = false;  // changed by the user at all
    };
    SettingsStore& store_;
    std::vector<Row> rows;
    bool defaultsOnly = false;

    void takeChoice(Row& r);
    static bool sameLife(PreferenceLife read, PreferenceLife row);
};
