#include "ui/ControlsDialog.h"

#include "app/BaseApp.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

#include <algorithm>

const KeyName keyNameTable[82] = {
    {"Tab", 9},         {"Shift", 16},
    {"Ctrl", 17},       {"Enter", 13},
    {"Backspace", 8},   {"Space", 32},
    {"Home", 36},       {"End", 35},
    {"Insert", 45},     {"Delete", 46},
    {"Left", 37},       {"Right", 39},
    {"Up", 38},         {"Down", 40},
    {"0", 48},          {"1", 49},
    {"2", 50},          {"3", 51},
    {"4", 52},          {"5", 53},
    {"6", 54},          {"7", 55},
    {"8", 56},          {"9", 57},
    {"A", 65},          {"B", 66},
    {"C", 67},          {"D", 68},
    {"E", 69},          {"F", 70},
    {"G", 71},          {"H", 72},
    {"I", 73},          {"J", 74},
    {"K", 75},          {"L", 76},
    {"M", 77},          {"N", 78},
    {"O", 79},          {"P", 80},
    {"Q", 81},          {"R", 82},
    {"S", 83},          {"T", 84},
    {"U", 85},          {"V", 86},
    {"W", 87},          {"X", 88},
    {"Y", 89},          {"Z", 90},
    {"Numpad 0", 96},   {"Numpad 1", 97},
    {"Numpad 2", 98},   {"Numpad 3", 99},
    {"Numpad 4", 100},  {"Numpad 5", 101},
    {"Numpad 6", 102},  {"Numpad 7", 103},
    {"Numpad 8", 104},  {"Numpad 9", 105},
    {"+", 107},         {"-", 109},
    {"*", 106},         {"/", 111},
    {"Separator", 108}, {"Decimal", 110},
    {"F1", 112},        {"F2", 113},
    {"F3", 114},        {"F4", 115},
    {"F5", 116},        {"F6", 117},
    {"F7", 118},        {"F8", 119},
    {"F9", 120},        {"F10", 121},
    {"F11", 122},       {"F12", 123},
    {"Pause", 19},      {"Caps Lock", 20},
    {"Num Lock", 144},  {"Scroll Lock", 145},
};

namespace {

// Where each binding's label and list lie, in dialog units, in the order of the binding table.
struct BindingPlace {
    const char* label;
    float labelX, labelY, listX, listY;
};
const BindingPlace bindingPlaces[] = {
    {"Left", 13, 49, 13, 60},
    {"Right", 92, 49, 91, 60},
    {"Up", 160, 49, 160, 60},
    {"Down", 160, 79, 160, 89},
    {"Forwards", 52, 23, 52, 33},
    {"Backwards", 52, 79, 52, 89},
    {"Reset", 13, 122, 13, 132},
    {"Screenshot", 74, 146, 74, 156},
    {"Framerate counter", 135, 146, 135, 156},
    {"Console", 13, 146, 13, 157},
    {"Toggle demo/free flight", 75, 121, 74, 132},
};

// The dialog's tab order: OK, Cancel, the lists as the dialog has them (by binding), the slider.
constexpr int TAB_LISTS[] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 10};
constexpr int TAB_OK = 0, TAB_CANCEL = 1, TAB_FIRST_LIST = 2, TAB_SLIDER = TAB_FIRST_LIST + ControlsDialog::LISTS;

}  // namespace

static_assert(sizeof TAB_LISTS / sizeof TAB_LISTS[0] == ControlsDialog::LISTS, "every list a tab stop");
static_assert(ControlsDialog::TAB_STOPS == TAB_SLIDER + 1, "the buttons, the lists and the slider");
static_assert(ControlsDialog::LISTS == sizeof keyBindings / sizeof keyBindings[0], "a list per binding");
static_assert(ControlsDialog::LISTS == sizeof bindingPlaces / sizeof bindingPlaces[0], "a place per list");

void ControlsDialog::open(BaseApp& app, int32_t mouseSpeed) {
    for (int list = 0; list < LISTS; list++) {
        selection[list] = -1;  // a code outside the table leaves its list without a selection
        for (int i = 0; i < 82; i++)
            if (keyNameTable[i].code == app.*keyBindings[list].field) selection[list] = i;
    }
    speed = mouseSpeed;
    visible = true;
    tabbed = false;
}

void ControlsDialog::ok(BaseApp& app, int32_t& mouseSpeed) {
    // A list left at -1 is skipped, so a binding whose key is not in the table keeps that key
    // unless the user picks another.
    for (int list = 0; list < LISTS; list++)
        if (selection[list] >= 0) app.chooseKey(list, keyNameTable[selection[list]].code);
    // Clamped here because neither `open` nor ImGui's slider, which accepts a typed number,
    // guarantees the range: 0 becomes 1 and 12 becomes 10. The preference below gets the clamped
    // value too.
    mouseSpeed = speed < 1 ? 1 : speed > 10 ? 10 : speed;
    app.preferences.choose(PREF_MOUSE_SPEED, mouseSpeed);
    visible = false;
}

namespace {

// Dialog units, as the system's dialogs have them: a quarter of the font's average character
// width across and an eighth of its height down; ImGui's own font is 7 x 13 pixels.
constexpr float UNIT_X = 1.75f, UNIT_Y = 1.625f;
// `units` scales a size and `at` a position relative to the dialog's origin: a 50 x 14 button
// becomes 87.5 x 22.75 pixels.
ImVec2 units(float x, float y) { return ImVec2(x * UNIT_X, y * UNIT_Y); }
ImVec2 at(ImVec2 origin, float x, float y) { return ImVec2(origin.x + x * UNIT_X, origin.y + y * UNIT_Y); }

void label(ImVec2 origin, float x, float y, const char* text) {
    ImGui::SetCursorScreenPos(at(origin, x, y));
    ImGui::TextUnformatted(text);
}

// A group box with its title in its top edge: the title breaks the edge and stays inside the
// box, narrowed a little where the dialog units give it less room than the font needs.
int nextKeyByLetter(int current, ImWchar typed) {
    // Both sides are folded to upper case, so d and D find the same names. Digits pass unchanged:
    // 1 finds the key "1", as the numpad names begin with N.
    if (typed >= 'a' && typed <= 'z') typed = ImWchar(typed - 32);
    for (int step = 1; step <= 82; step++) {
        // Adding 82 keeps the sum from going negative when nothing is selected: -1 with step 1
        // gives row 0. Repeated d goes from Delete (9) to Down (13), D (27), Decimal (65) and back
        // to Delete. Step 82 returns to the starting row, so a sole match stays selected.
        int i = (current + step + 82) % 82;
        char first = keyNameTable[i].name[0];
        if (first >= 'a' && first <= 'z') first = char(first - 32);
        if (ImWchar(first) == typed) return i;
    }
    return current;
}

void group(ImVec2 origin, float x, float y, float w, float h, const char* text) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 a = at(origin, x, y), b = at(origin, x + w, y + h);
    // The top edge is lowered by 6 pixels so that it runs through the title's height instead of
    // above it.
    a.y += 6;
    draw->AddRect(a, b, ImGui::GetColorU32(ImGuiCol_Border));
    ImFont* font = ImGui::GetFont();
    float size = ImGui::GetFontSize();
    const float room = (w - 2) * UNIT_X, textWidth = ImGui::CalcTextSize(text).x;
    // With a 7-pixel-wide font "Extended controls" needs 119 pixels, but a box 69 units wide gives
    // 67 x 1.75 = 117.25, so the size shrinks from 13 to about 12.8.
    if (textWidth > room) size *= room / textWidth;
    ImVec2 place = at(origin, x + 1, y - 1);
    ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text);
    // Painted after the border and before the text: this strip of background colour is what makes
    // the gap in the edge.
    draw->AddRectFilled(ImVec2(place.x - 1, a.y - 1), ImVec2(place.x + extent.x + 1, a.y + 1),
                        ImGui::GetColorU32(ImGuiCol_WindowBg));
    draw->AddText(font, size, place, ImGui::GetColorU32(ImGuiCol_Text), text);
}

}  // namespace

void ControlsDialog::draw(BaseApp& app, int32_t& mouseSpeed, float top) {
    if (!visible) return;
    // The whole dialog where it fits; in a smaller window as much of it as fits, with scroll bars.
    const ImVec2 content = units(229, 230), padding = ImGui::GetStyle().WindowPadding;
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    ImVec2 size(content.x + 2 * padding.x, content.y + 2 * padding.y + ImGui::GetFrameHeight());
    size.x = std::min(size.x, screen.x);
    size.y = std::min(size.y, std::max(screen.y - top, 0.0f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(content);
    ImGui::SetNextWindowPos(ImVec2(std::max(0.0f, std::min(40.0f, screen.x - size.x)),
                                   std::max(top, std::min(top + 40, screen.y - size.y))),
                            ImGuiCond_Appearing);
    bool open = true;
    if (!ImGui::Begin("Controls", &open,
                      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        if (!open) cancel();
        return;
    }
    // ImGui 1.86 stops Tab only at text fields and sliders: the dialog keeps its own order over
    // every control, so ImGui's is switched off here.
    ImGui::PushAllowKeyboardFocus(false);
    ImVec2 origin = ImGui::GetCursorScreenPos();
    group(origin, 7, 7, 142, 103, "Basic controls");
    group(origin, 153, 41, 69, 68, "Extended controls");
    group(origin, 7, 113, 215, 64, "Miscellaneous");
    group(origin, 7, 181, 215, 42, "Mouse speed");
    for (int list = 0; list < LISTS; list++) {
        const BindingPlace& binding = bindingPlaces[list];
        label(origin, binding.labelX, binding.labelY, binding.label);
        ImVec2 place = at(origin, binding.listX, binding.listY);
        ImGui::SetCursorScreenPos(ImVec2(place.x, place.y - 4));
        ImGui::PushID(list);
        ImGui::SetNextItemWidth(52 * UNIT_X);
        const char* shown = selection[list] >= 0 ? keyNameTable[selection[list]].name : "";
        if (ImGui::BeginCombo("##key", shown)) {
            // The highlight starts at the current key; a letter typed moves it to the next key whose
            // name starts with it, as do the arrows, Page Up and Down, Home and End; Space, Enter or a
            // click picks. The list keeps its own highlight (ImGui's navigation of 1.86 would start it
            // at the top and has Enter pick nothing).
            const bool appearing = ImGui::IsWindowAppearing();
            const int before = highlight;
            if (appearing) highlight = std::max(0, selection[list]);
            for (ImWchar c : ImGui::GetIO().InputQueueCharacters) highlight = nextKeyByLetter(highlight, c);
            struct Move {
                ImGuiKey key;
                int step;
            };
            for (Move m : {Move{ImGuiKey_DownArrow, 1}, Move{ImGuiKey_UpArrow, -1}, Move{ImGuiKey_PageDown, 10},
                           Move{ImGuiKey_PageUp, -10}, Move{ImGuiKey_Home, -82}, Move{ImGuiKey_End, 82}})
                if (ImGui::IsKeyPressedMap(m.key)) highlight = std::max(0, std::min(81, highlight + m.step));
            // The press that opened the list is not the one that picks.
            bool picked = !appearing &&
                (ImGui::IsKeyPressedMap(ImGuiKey_Enter) || ImGui::IsKeyPressedMap(ImGuiKey_KeyPadEnter) ||
                 ImGui::IsKeyPressedMap(ImGuiKey_Space, false));
            ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
            for (int i = 0; i < 82; i++) {
                if (ImGui::Selectable(keyNameTable[i].name, highlight == i)) {
                    highlight = i;
                    picked = true;
                }
                if (highlight == i && (appearing || highlight != before)) ImGui::SetScrollHereY(0.5f);
            }
            ImGui::PopItemFlag();
            if (picked) {
                selection[list] = highlight;
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndCombo();
        }
        tabStops[TAB_FIRST_LIST + int(std::find(TAB_LISTS, TAB_LISTS + LISTS, list) - TAB_LISTS)] = ImGui::GetItemID();
        ImGui::PopID();
    }

    ImGui::SetCursorScreenPos(at(origin, 13, 198));
    ImGui::SetNextItemWidth(201 * UNIT_X);
    ImGui::SliderInt("##speed", &speed, 1, 10);
    tabStops[TAB_SLIDER] = ImGui::GetItemID();
    // The arrows move the slider that has the focus, as a dialog's track bar does (ImGui 1.86
    // moves its focus to the next control instead unless the slider was activated first).
    if (ImGui::GetItemID() == GImGui->NavId && !ImGui::IsItemActive() && ImGui::IsWindowFocused()) {
        const int step =
            (ImGui::IsKeyPressedMap(ImGuiKey_RightArrow) || ImGui::IsKeyPressedMap(ImGuiKey_UpArrow) ? 1 : 0) -
            (ImGui::IsKeyPressedMap(ImGuiKey_LeftArrow) || ImGui::IsKeyPressedMap(ImGuiKey_DownArrow) ? 1 : 0);
        if (step) {
            speed = std::max(1, std::min(10, speed + step));
            ImGui::NavMoveRequestCancel();
        }
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (int tick = 0; tick < 10; tick++) {  // tick marks along the top of the track
        ImVec2 mark = at(origin, 13, 195);
        mark.x += 8 + tick * (201 * UNIT_X - 16) / 9;
        draw->AddLine(ImVec2(mark.x, mark.y - 2), ImVec2(mark.x, mark.y + 2), ImGui::GetColorU32(ImGuiCol_Text));
    }

    ImGui::SetCursorScreenPos(at(origin, 172, 7));
    if (ImGui::Button("OK", units(50, 14))) ok(app, mouseSpeed);
    tabStops[TAB_OK] = ImGui::GetItemID();
    ImGui::SetCursorScreenPos(at(origin, 172, 24));
    if (ImGui::Button("Cancel", units(50, 14))) cancel();
    tabStops[TAB_CANCEL] = ImGui::GetItemID();
    ImGui::PopAllowKeyboardFocus();
    if (ImGui::IsWindowFocused() && ImGui::IsKeyPressedMap(ImGuiKey_Tab)) moveFocus(ImGui::GetIO().KeyShift ? -1 : 1);
    ImGui::End();
    if (!open) cancel();
}

void ControlsDialog::moveFocus(int step) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The first Tab since the dialog opened goes to the first stop (Shift+Tab to the last), from
    // wherever ImGui put its own focus; later ones go on from the control last focused or clicked.
    int current = tabbed ? int(std::find(tabStops, tabStops + TAB_STOPS, g.NavId) - tabStops) : TAB_STOPS;
    if (current == TAB_STOPS) current = step > 0 ? -1 : 0;
    tabbed = true;
    const int next = (current + step + TAB_STOPS) % TAB_STOPS;
    // Focused as the arrow keys would: highlighted, and Space or Enter works it.
    ImGui::SetFocusID(tabStops[next], ImGui::GetCurrentWindow());
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}
