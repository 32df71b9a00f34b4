// The menu bar and its commands: one table of rows, in the order the menu shows them, feeds the
// drawing, the check marks and the preferences the commands toggle, which each row names with
// the setting that stores it. Every command, from the menu, a key or a test, goes through
// `command`.
#include "ui/MainFrame.h"

#include "app/Version.h"
#include "base/Report.h"
#include "render/Renderer.h"
#include "ui/DisplayModeList.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cctype>
#include <cstdio>
#include <vector>

namespace {

struct MenuRow {
    enum Kind { MENU, END, ITEM, SEPARATOR, DISPLAY_MODES } kind;
    const char* label = nullptr;
    int id = 0;                        // the command of an ITEM
    const char* shortcut = nullptr;    // shown beside it
    bool MainFrame::*flag = nullptr;   // the window's field it toggles, checked while it is on
    Preferences::Id preference = -1;   // where that choice is kept
    uint32_t offer = 0;                // shown only to a demo that offers it (DemoInfo::offers)
    bool BaseApp::*appFlag = nullptr;  // or the application's field, where the scene reads it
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
    {MenuRow::ITEM, "Invert mouse", CMD_INVERT_MOUSE, nullptr, &MainFrame::invertMouse, PREF_INVERT_MOUSE},
    {MenuRow::SEPARATOR},
    {MenuRow::ITEM, "VSync", CMD_VSYNC, nullptr, &MainFrame::vSync, PREF_VSYNC},
    {MenuRow::ITEM, "Anisotropic", CMD_ANISOTROPIC, nullptr, &MainFrame::anisotropic, PREF_ANISOTROPIC},
    {MenuRow::ITEM, "Frustum culling", CMD_CULLING, nullptr, nullptr, PREF_FRUSTUM_CULLING, OFFERS_CULLING,
     &BaseApp::frustumCulling},
    {MenuRow::MENU, "Multisample FSAA"},
    {MenuRow::ITEM, "Disabled", CMD_FSAA_NONE},
    {MenuRow::SEPARATOR},
    {MenuRow::ITEM, "2x", CMD_FSAA_2},
    {MenuRow::ITEM, "4x", CMD_FSAA_4},
    {MenuRow::ITEM, "6x", CMD_FSAA_6},
    {MenuRow::END},
    {MenuRow::SEPARATOR},
    {MenuRow::ITEM, "Show debug info", CMD_DEBUG_INFO, nullptr, &MainFrame::showDebugInfo, PREF_SHOW_DEBUG_INFO},
    {MenuRow::END},
    {MenuRow::MENU, "Help"},
    {MenuRow::ITEM, "About", CMD_ABOUT},
    {MenuRow::END},
};

// Only ITEM rows are matched, so the default id 0 of menus and separators never counts. The ids of
// display modes have no row here and give null, as does an unknown id.
const MenuRow* rowOf(int id) {
    for (const MenuRow& row : menuRows)
        if (row.kind == MenuRow::ITEM && row.id == id) return &row;
    return nullptr;
}

// The field a row toggles: the window's or the application's; none for a plain command.
bool* flagOf(MainFrame& window, const MenuRow& row) {
    if (row.flag) return &(window.*row.flag);
    if (row.appFlag) return &(window.app.*row.appFlag);
    return nullptr;
}

}  // namespace

void MainFrame::readPreferences() {
    const Preferences& preferences = app.preferences;
    for (const MenuRow& row : menuRows)
        if (bool* flag = flagOf(*this, row)) *flag = preferences.flag(row.preference);
    fsaaLevel = preferences.number(PREF_FSAA_LEVEL);
    colorMipMaps = preferences.flag(PREF_COLOR_MIPMAPS);  // no menu entry: the file only
}

void MainFrame::togglePreference(bool& flag, Preferences::Id preference) {
    flag = !flag;
    app.preferences.choose(preference, flag ? 1 : 0);
    storeChoice();
}

void MainFrame::storeChoice() {
    if (app.preferences.store(PreferenceLife::Chosen)) return;
    // Where the user who chose it looks, and on stderr; the choice still holds for this run.
    const std::string text = "Could not store the choice: " + app.preferences.error;
    report("%s", text.c_str());
    app.consoleSession.giveLateAnswer(LineSource::Console, text);
}

void MainFrame::chooseDisplayMode(int id) {
    uint32_t i = uint32_t(id - CMD_FIRST_MODE);
    if (!displayModes || i >= displayModes->modes.count) return;
    const DisplayMode& mode = displayModes->modes[i];
    Preferences& preferences = app.preferences;
    char name[64];
    snprintf(name, sizeof name, "RefreshRate_%dx%d", mode.width, mode.height);
    preferences.choose(PREF_WIDTH, mode.width);
    preferences.choose(PREF_HEIGHT, mode.height);
    preferences.choose(PREF_REFRESH_RATE, preferences.storedNumber(name, mode.refreshRate));
    storeChoice();
    checkedModeCommand = id;
}

void MainFrame::command(int id) {
    if (id >= CMD_FIRST_MODE && id <= CMD_LAST_MODE) {
        chooseDisplayMode(id);
        return;
    }
    if (const MenuRow* row = rowOf(id))
        if (bool* flag = flagOf(*this, *row)) togglePreference(*flag, row->preference);
    switch (id) {
        case CMD_EXIT: postClose(); break;
        case CMD_RESTART:
            app.requestWindowMode(fullscreen ? WindowMode::FullScreen : WindowMode::Windowed);
            postClose();
            break;
        case CMD_TOGGLE_CONSOLE: toggleConsole(); break;
        case CMD_FULLSCREEN:
            if (!fullscreen) tryGraphics(CHANGE_FULLSCREEN, 0);
            app.preferences.choose(PREF_FULLSCREEN, 1);  // the user's now, over the command line's
            app.requestWindowMode(WindowMode::FullScreen);
            postClose();
            break;
        case CMD_CONTROLS:
            controls.open(app, mouseSpeed);
            openDialog();
            break;
        case CMD_VSYNC:
            tryGraphics(CHANGE_VSYNC, vSync ? 0 : 1);
            if (app.renderer) app.renderer->setSwapInterval(vSync ? 1 : 0);
            break;
        case CMD_ANISOTROPIC:
            tryGraphics(CHANGE_ANISOTROPIC, anisotropic ? 0 : 1);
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
            if (2 * (id - CMD_FSAA_NONE) != fsaaLevel) tryGraphics(CHANGE_FSAA, fsaaLevel);
            fsaaLevel = 2 * (id - CMD_FSAA_NONE);
            app.preferences.choose(PREF_FSAA_LEVEL, fsaaLevel);
            storeChoice();
            app.requestWindowMode(fullscreen ? WindowMode::FullScreen : WindowMode::Windowed);
            postClose();
            break;
        }
        case CMD_ABOUT:
            aboutVisible = true;
            openDialog();
            break;
        default: break;
    }
}

// The next of the menu bar's menus after `after` whose name starts with `letter` ('A' to 'Z'), as
// Alt and a letter goes round menus sharing one; -1 for none.
int MainFrame::nextMenuStartingWith(uint32_t letter, int after) {
    std::vector<const char*> menus;
    int depth = 0;
    for (const MenuRow& row : menuRows) {
        if (row.kind == MenuRow::MENU && depth++ == 0) menus.push_back(row.label);
        if (row.kind == MenuRow::END) depth--;
    }
    const int count = int(menus.size());
    for (int step = 1; step <= count; step++) {
        const int i = ((after < 0 ? -1 : after) + step) % count;
        if (uint32_t(toupper(static_cast<unsigned char>(menus[size_t(i)][0]))) == letter) return i;
    }
    return -1;
}

bool MainFrame::checked(int id) const {
    if (id >= CMD_FIRST_MODE && id <= CMD_LAST_MODE) return id == checkedModeCommand;
    if (id >= CMD_FSAA_NONE && id <= CMD_FSAA_6) return menuFsaaLevel == 2 * (id - CMD_FSAA_NONE);
    const MenuRow* row = rowOf(id);
    if (!row) return false;
    if (row->flag) return this->*row->flag;
    return row->appFlag && app.*row->appFlag;
}

void MainFrame::drawMenu() {
    if (!ImGui::BeginMainMenuBar()) return;
    // Rows inside a closed menu are skipped up to its END; `closedDepth` counts the menus opened
    // inside the closed one.
    int closedDepth = 0, depth = 0, place = 0;
    // Left or Right in an open menu (on an item that opens no menu of its own) closes it and
    // moves the keyboard to the next menu's title a frame later; a desktop menu bar opens that
    // menu instead, and Esc would otherwise find nothing open and end the program.
    const bool onTitles = !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
        GImGui->NavLayer == ImGuiNavLayer_Menu;
    if (!onTitles)
        menuLeftByKey = -1;
    else if (openMenu >= 0)
        menuLeftByKey = openMenu;
    openMenu = -1;
    for (const MenuRow& row : menuRows) {
        if (closedDepth > 0) {
            closedDepth += row.kind == MenuRow::MENU ? 1 : row.kind == MenuRow::END ? -1 : 0;
            if (closedDepth == 0) depth--;
            continue;
        }
        switch (row.kind) {
            case MenuRow::MENU:
                if (depth == 0) {
                    // Opened from the keyboard: as a click would, with its first item highlighted.
                    if (place == menuToOpen ||
                        (menuLeftByKey >= 0 && place != menuLeftByKey && GImGui->NavId == ImGui::GetID(row.label))) {
                        ImGui::OpenPopup(row.label);
                        GImGui->NavDisableHighlight = false;
                        GImGui->NavDisableMouseHover = true;
                    }
                    place++;
                }
                depth++;
                if (!ImGui::BeginMenu(row.label))
                    closedDepth = 1;
                else if (depth == 1)
                    openMenu = place - 1;
                break;
            case MenuRow::END:
                ImGui::EndMenu();
                depth--;
                break;
            case MenuRow::SEPARATOR: ImGui::Separator(); break;
            case MenuRow::ITEM:
                if (row.offer && !(row.offer & app.info.offers)) break;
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
    menuToOpen = -1;
    ImGui::EndMainMenuBar();
}

void MainFrame::drawAbout() {
    if (!aboutVisible) return;
    ImGui::SetNextWindowPos(ImVec2(80, 80), ImGuiCond_Appearing);
    if (ImGui::Begin("About", &aboutVisible, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
        const DemoInfo& info = app.info;
        ImGui::Text("%s %s", info.name, info.version);
        ImGui::TextUnformatted(info.description);
        if (info.author)
            ImGui::Text("By %s%s%s", info.author, info.contact ? ", " : "", info.contact ? info.contact : "");
        ImGui::Text("On the Quarn framework %s", QUARN_VERSION);
        ImGui::Spacing();
        ImGui::TextUnformatted("To report a problem, file an issue with the steps that show it and the output");
        ImGui::TextUnformatted("of the console's \"vendor\", \"renderer\" and \"version\" commands.");
        if (ImGui::Button("OK")) aboutVisible = false;
    }
    ImGui::End();
}
