#include "config/Preferences.h"

#include "base/Report.h"
#include "platform/Keys.h"
#include "platform/Settings.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

using Life = PreferenceLife;
using Type = PreferenceType;

const Preference frameworkPreferences[FRAMEWORK_PREFERENCES] = {
    {"LeftKey", Type::Key, Life::Program, VK_LEFT},
    {"RightKey", Type::Key, Life::Program, VK_RIGHT},
    {"UpKey", Type::Key, Life::Program, VK_CONTROL},
    {"DownKey", Type::Key, Life::Program, VK_SHIFT},
    {"ForwardsKey", Type::Key, Life::Program, VK_UP},
    {"BackwardsKey", Type::Key, Life::Program, VK_DOWN},
    {"ResetKey", Type::Key, Life::Program, VK_RETURN},
    {"ScreenshotKey", Type::Key, Life::Program, VK_F9},
    {"ShowFpsKey", Type::Key, Life::Program, VK_SPACE},
    {"ConsoleKey", Type::Key, Life::Program, VK_TAB},
    {"DemoModeKey", Type::Key, Life::RunOnly, 'F'},  // offered by the Controls dialog, never stored
    {"VSync", Type::Bool, Life::Chosen, 0},
    {"Anisotropic", Type::Bool, Life::Chosen, 0},
    {"FSAALevel", Type::Int, Life::Chosen, 0, "", false, 0, MAX_FSAA_LEVEL},
    {"InvertMouse", Type::Bool, Life::Chosen, 0},
    {"ColorMipMaps", Type::Bool, Life::ReadOnly, 0},
    {"ShowDebugInfo", Type::Bool, Life::Chosen, 0},
    {"Width", Type::Int, Life::Chosen, 1024, "", false, 1, 65535},
    {"Height", Type::Int, Life::Chosen, 768, "", false, 1, 65535},
    {"RefreshRate", Type::Int, Life::Chosen, 85, "", false, 0, 10000},
    // The windowed rectangle's default is 800 x 600 centred on the screen: the window's to make.
    {"WindowedLeft", Type::Int, Life::Window, 0, "", true},
    {"WindowedRight", Type::Int, Life::Window, 0, "", true},
    {"WindowedTop", Type::Int, Life::Window, 0, "", true},
    {"WindowedBottom", Type::Int, Life::Window, 0, "", true},
    {"FullScreen", Type::Bool, Life::Window, 0},
    {"MouseSpeed", Type::Int, Life::Window, 5, "", false, 1, 10},
    // Beyond the settings of old: scenes that can leave out what is not in view do so.
    {"FrustumCulling", Type::Bool, Life::Chosen, 0},
};

namespace {

bool isText(Type type) { return type == Type::Float || type == Type::String; }

double lowest(const Preference& p) { return p.type == Type::Key ? 1 : p.type == Type::Bool ? INT32_MIN : p.minimum; }
double highest(const Preference& p) { return p.type == Type::Key ? 254 : p.type == Type::Bool ? INT32_MAX : p.maximum; }

// A stored value outside its row's range is not used: the row keeps its default, and one line
// says why (the file may have been edited by hand, or written by another program).
bool inRange(const Preference& p, double value, const std::string& text, const std::string& where) {
    if (value >= lowest(p) && value <= highest(p)) return true;
    report("%s holds %s=%s, outside %.9g to %.9g: the default is used", where.c_str(), p.name, text.c_str(), lowest(p),
           highest(p));
    return false;
}

// The stored form of a float: the shortest text that reads back as the same value.
std::string floatText(float value) {
    char text[32];
    for (int digits = 6; digits <= 9; digits++) {
        snprintf(text, sizeof text, "%.*g", digits, double(value));
        if (strtof(text, nullptr) == value) break;
    }
    return text;
}

}  // namespace

Preferences::Preferences(SettingsStore& store) : store_(store) {
    for (const Preference& p : frameworkPreferences) add(p);
}

Preferences::Id Preferences::add(const Preference& p) {
    Id existing = find(p.name);
    if (existing >= 0) return existing;
    Row r;
    r.row = p;
    r.name = p.name;
    r.number = int32_t(p.defaultValue);
    r.real = float(p.defaultValue);
    r.text = p.type == Type::Float ? floatText(r.real) : p.defaultText;
    rows.push_back(r);
    // The vector may have moved the rows: each name points into its own row's string again.
    for (Row& each : rows) each.row.name = each.name.c_str();
    return Id(rows.size() - 1);
}

Preferences::Id Preferences::find(const char* name) const {
    for (size_t i = 0; i < rows.size(); i++)
        if (strcasecmp(rows[i].name.c_str(), name) == 0) return Id(i);
    return -1;
}

bool Preferences::takes(Id id, double value, std::string& range) const {
    const Preference& p = row(id);
    char text[64];
    snprintf(text, sizeof text, "%.9g to %.9g", lowest(p), highest(p));
    range = text;
    return value >= lowest(p) && value <= highest(p);
}

int32_t Preferences::numberOr(Id id, int32_t fallback) const {
    const Row& r = rows[size_t(id)];
    return r.source == PreferenceSource::Default ? fallback : r.number;
}

void Preferences::setForRun(Id id, int32_t value) {
    Row& r = rows[size_t(id)];
    r.number = value;
    r.real = float(value);
    r.source = PreferenceSource::CommandLine;
}

void Preferences::takeChoice(Row& r) {
    r.source = PreferenceSource::User;
    r.held = false;
    r.unsaved = r.changedThisRun = true;
}

void Preferences::choose(Id id, int32_t value) {
    Row& r = rows[size_t(id)];
    if (r.row.type == Type::Float) return choose(id, float(value));
    if (value == r.number && r.source != PreferenceSource::CommandLine) return;
    r.number = value;
    takeChoice(r);
}

void Preferences::choose(Id id, float value) {
    Row& r = rows[size_t(id)];
    if (value == r.real && r.source != PreferenceSource::CommandLine) return;
    r.real = value;
    r.text = floatText(value);
    takeChoice(r);
}

void Preferences::choose(Id id, const std::string& value) {
    Row& r = rows[size_t(id)];
    if (value == r.text && r.source != PreferenceSource::CommandLine) return;
    r.text = value;
    takeChoice(r);
}

void Preferences::note(Id id, int32_t value) {
    Row& r = rows[size_t(id)];
    if (r.held || r.source == PreferenceSource::CommandLine) return;
    r.number = value;
    takeChoice(r);
}

bool Preferences::sameLife(Life read, Life row) {
    if (read == Life::Window) return row == Life::Window || row == Life::Chosen || row == Life::ReadOnly;
    return read == row;
}

void Preferences::read(Life life) {
    SettingsKey key;
    if (defaultsOnly || !store_.read(key)) return;
    for (Row& r : rows) {
        // The command line's values stay for the run, and so does a choice not stored yet.
        if (!sameLife(life, r.row.life) || r.source == PreferenceSource::CommandLine || r.unsaved) continue;
        const char* name = r.name.c_str();
        int32_t number;
        std::string text;
        bool found = false;
        if (key.readDword(name, number)) {
            // Any type reads a stored number; a text row takes it as its value written out.
            found = inRange(r.row, number, std::to_string(number), store_.location());
            if (!found) continue;
            r.number = number;
            r.real = float(number);
            if (isText(r.row.type)) r.text = r.row.type == Type::Float ? floatText(r.real) : std::to_string(number);
        } else if (isText(r.row.type) && key.readString(name, text)) {
            if (r.row.type == Type::Float) {
                char* end = nullptr;
                float value = strtof(text.c_str(), &end);
                found = end != text.c_str() && inRange(r.row, value, "\"" + text + "\"", store_.location());
                if (found) {
                    r.real = value;
                    r.text = floatText(value);
                }
            } else {
                found = true;
                r.text = text;
            }
        }
        if (found && r.source != PreferenceSource::User) r.source = PreferenceSource::File;
    }
}

bool Preferences::store(Life life) {
    error.clear();
    if (defaultsOnly || life == Life::ReadOnly || life == Life::RunOnly) return true;
    bool fillsGaps = life == Life::Program || life == Life::Window;
    bool any = fillsGaps;
    for (const Row& r : rows) any = any || (r.row.life == life && r.unsaved);
    if (!any) return true;
    bool ok = store_.write([&](SettingsKey& key) {
        for (Row& r : rows) {
            if (r.row.life != life) continue;
            const char* name = r.name.c_str();
            int32_t number;
            std::string text;
            // A gap is filled with the default only: a value this run read from the file and
            // finds gone was deleted meanwhile (by "del", here or in another instance), and what
            // the user deleted stays deleted.
            bool lacking = fillsGaps && !r.held && r.source == PreferenceSource::Default && !r.row.defaultFromScreen &&
                !key.readDword(name, number) && !(isText(r.row.type) && key.readString(name, text));
            if (!r.unsaved && !lacking) continue;
            if (isText(r.row.type))
                key.writeString(name, r.text);
            else
                key.writeDword(name, r.number);
        }
    });
    if (!ok) {
        error = store_.error.empty() ? "the settings file could not be written" : store_.error;
        return false;
    }
    for (Row& r : rows)
        if (r.row.life == life) r.unsaved = false;
    return true;
}

int32_t Preferences::storedNumber(const char* name, int32_t fallback) const {
    SettingsKey key;
    if (!defaultsOnly && store_.read(key)) key.readDword(name, fallback);
    return fallback;
}
