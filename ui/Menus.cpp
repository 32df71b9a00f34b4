// The menu bar and its commands: one table of rows, in the order the menu shows them, feeds the
// drawing, the check marks and the preferences the commands toggle, which each row names with
// the setting that stores it. Every command, from the menu, a key or a test, goes through
// `command`.
#include "ui/MainFrame.h"

#include "app/Version.h"
#include "platform/Settings.h"
#include "render/Renderer.h"
#include "ui/DisplayModeList.h"

#include <imgui.h>

#include <cstdio>

namespace {

struct MenuRow {
    enum Kind { MENU, END, ITEM, SEPARATOR, DISPLAY_MODES } kind;
    const char* label = nullptr;
    int id = 0;                         // the command of an ITEM
    const char* shortcut = nullptr;     // shown beside it
    bool MainFrame::*flag = nullptr;    // the preference it toggles, checked while it is on
    const char* setting = nullptr;      // where that preference is stored
};

const MenuRow menuRows[] = {
    {MenuRow::MENU, "File"},
    {MenuRow::ITEM, "Restart graphics", CMD_RESTART},
    {MenuRow::SEPARATOR},
    {MenuRow::ITEM, "Toggle console", CMD_TOGGLE_CONSOLE},
    {MenuRow::SEPARATOR},
    {MenuRow::ITEM, "Exit", CMD_EXIT},
    {MenuRow::END},
    {MenuRow::MENU, "Fullscreen"},
    {MenuRow::ITEM, "Fullscreen mode", CMD_FULLSCREEN, "Alt-Enter"},
    {MenuRow::SEPARATOR},
    {MenuRow::DISPLAY_MODES},
    {MenuRow::END},
    {MenuRow::MENU, "Preferences"},
    {MenuRow::ITEM, "Configure controls ...", CMD_CONTROLS},
    {MenuRow::ITEM, "Invert mouse", CMD_INVERT_MOUSE, nullptr, &MainFrame::invertMouse, "InvertMouse"},
    {MenuRow::SEPARATOR},
    {MenuRow::ITEM, "VSync", CMD_VSYNC, nullptr, &MainFrame::vSync, "VSync"},
    {MenuRow::ITEM, "Anisotropic", CMD_ANISOTROPIC, nullptr, &MainFrame::anisotropic, "Anisotropic"},
    {MenuRow::MENU, "Multisample FSAA"},
    {MenuRow::ITEM, "Disabled", CMD_FSAA_NONE},
    {MenuRow::SEPARATOR},
    {MenuRow::ITEM, "2x", CMD_FSAA_2},
    {MenuRow::ITEM, "4x", CMD_FSAA_4},
    {MenuRow::ITEM, "6x", CMD_FSAA_6},
    {MenuRow::END},
    {MenuRow::SEPARATOR},
    {MenuRow::ITEM, "Show debug info", CMD_DEBUG_INFO, nullptr, &MainFrame::showDebugInfo, "ShowDebugInfo"},
    {MenuRow::END},
    {MenuRow::MENU, "Help"},
    {MenuRow::ITEM, "About", CMD_ABOUT},
    {MenuRow::END},
};

const MenuRow* rowOf(int id) {
    for (const MenuRow& row : menuRows)
        if (row.kind == MenuRow::ITEM && row.id == id) return &row;
    return nullptr;
}

bool readBool(const SettingsKey& key, const char* name, bool value) {
    int32_t stored = value;
    key.readDword(name, stored);
    return stored != 0;
}

}  // namespace

void MainFrame::readPreferences(const SettingsKey& key) {
    for (const MenuRow& row : menuRows)
        if (row.flag) this->*row.flag = readBool(key, row.setting, this->*row.flag);
    key.readDword("FSAALevel", fsaaLevel);
    colorMipMaps = readBool(key, "ColorMipMaps", colorMipMaps);  // no menu entry: the file only
}

void MainFrame::togglePreference(bool MainFrame::*flag, const char* name) {
    this->*flag = !(this->*flag);
    bool value = this->*flag;
    writeSettings([&](SettingsKey& key) { key.writeDword(name, value ? 1 : 0); });
}

// The menu's own writes: none with --defaults, which keeps the file as it is for the run.
void MainFrame::writeSettings(const std::function<void(SettingsKey&)>& changes) {
    if (!app.runOptions.defaults) app.settings.write(changes);
}

void MainFrame::chooseDisplayMode(int id) {
    uint32_t i = uint32_t(id - CMD_FIRST_MODE);
    if (!displayModes || i >= displayModes->modes.count) return;
    const DisplayMode& mode = displayModes->modes[i];
    writeSettings([&](SettingsKey& key) {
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
    if (const MenuRow* row = rowOf(id))
        if (row->flag) togglePreference(row->flag, row->setting);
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
        case CMD_VSYNC:
            app.runOptions.vsync = -1;
            if (app.renderer) app.renderer->setSwapInterval(vSync ? 1 : 0);
            break;
        case CMD_ANISOTROPIC:
            app.runOptions.aniso = -1;
            if (app.renderer) {
                app.renderer->anisotropic = anisotropic;
                for (int32_t t = app.renderer->nextTexture(-1); t != -1; t = app.renderer->nextTexture(t))
                    app.renderer->setAnisotropic(t, anisotropic);
            }
            break;
        case CMD_DEBUG_INFO: app.showDebugInfo = showDebugInfo; break;
        case CMD_FSAA_NONE:
        case CMD_FSAA_2:
        case CMD_FSAA_4:
        case CMD_FSAA_6: {
            fsaaLevel = 2 * (id - CMD_FSAA_NONE);
            int32_t level = fsaaLevel;
            app.runOptions.fsaa = -1;  // the user's choice now, over the command line's
            writeSettings([&](SettingsKey& key) { key.writeDword("FSAALevel", level); });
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
    if (id >= CMD_FSAA_NONE && id <= CMD_FSAA_6) return menuFsaaLevel == 2 * (id - CMD_FSAA_NONE);
    const MenuRow* row = rowOf(id);
    return row && row->flag && this->*row->flag;
}

void MainFrame::drawMenu() {
    if (!ImGui::BeginMainMenuBar()) return;
    // Rows inside a closed menu are skipped up to its END; `closedDepth` counts the menus opened
    // inside the closed one.
    int closedDepth = 0;
    for (const MenuRow& row : menuRows) {
        if (closedDepth > 0) {
            closedDepth += row.kind == MenuRow::MENU ? 1 : row.kind == MenuRow::END ? -1 : 0;
            continue;
        }
        switch (row.kind) {
            case MenuRow::MENU:
                if (!ImGui::BeginMenu(row.label)) closedDepth = 1;
                break;
            case MenuRow::END: ImGui::EndMenu(); break;
            case MenuRow::SEPARATOR: ImGui::Separator(); break;
            case MenuRow::ITEM:
                if (ImGui::MenuItem(row.label, row.shortcut, checked(row.id))) command(row.id);
                break;
            case MenuRow::DISPLAY_MODES:
                for (uint32_t i = 0; displayModes && i < displayModes->modes.count && i < MAX_MODE_ENTRIES; i++) {
                    char text[32];
                    snprintf(text, sizeof text, "%d x %d", displayModes->modes[i].width, displayModes->modes[i].height);
                    ImGui::PushID(int(i));
                    int id = int(CMD_FIRST_MODE + i);
                    if (ImGui::MenuItem(text, nullptr, checked(id))) command(id);
                    ImGui::PopID();
                }
                break;
        }
    }
    ImGui::EndMainMenuBar();
}

void MainFrame::drawAbout() {
    if (!aboutVisible) return;
    ImGui::SetNextWindowPos(ImVec2(80, 80), ImGuiCond_Appearing);
    if (ImGui::Begin("About", &aboutVisible, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
        ImGui::Text("%s %s", QUARN_NAME, QUARN_VERSION);
        ImGui::TextUnformatted("An endless landscape and the framework around it.");
        ImGui::Text("By %s, %s", QUARN_AUTHOR, QUARN_CONTACT);
        ImGui::Spacing();
        ImGui::TextUnformatted("To report a problem, file an issue with the steps that show it and the output");
        ImGui::TextUnformatted("of the console's \"vendor\", \"renderer\" and \"version\" commands.");
        if (ImGui::Button("OK")) aboutVisible = false;
    }
    ImGui::End();
}
