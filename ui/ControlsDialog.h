// The Controls dialog: the eleven action keys of the binding table (app/BaseApp.h), each chosen from a list of 82 named keys, and the
// mouse-look speed from 1 to 10. OK writes the choices into the application and the window
// (nothing is stored here: the bindings are saved at exit, the speed when the window closes);
// Cancel changes nothing. Frames go on while it is open.
#pragma once

#include <cstdint>

class BaseApp;

struct KeyName {
    const char* name;
    int32_t code;
};
extern const KeyName keyNameTable[82];

class ControlsDialog {
public:
    void open(BaseApp& app, int32_t mouseSpeed);
    // OK: the selected keys and speed; the window's speed comes back through mouseSpeed.
    void ok(BaseApp& app, int32_t& mouseSpeed);
    void cancel() { visible = false; }
    // Draws the dialog inside the client area, which starts `top` pixels down the window.
    void draw(BaseApp& app, int32_t& mouseSpeed, float top);

    // One list per key binding, in the order of the binding table.
    static constexpr int LISTS = 11;
    bool visible = false;
    int32_t selection[LISTS] = {};  // index into keyNameTable per list, -1 for none
    int32_t speed = 5;
    // Tab and Shift+Tab go round OK, Cancel, the lists and the slider, in that order.
    static constexpr int TAB_STOPS = 2 + LISTS + 1;

private:
    unsigned tabStops[TAB_STOPS] = {};  // the controls' ImGui IDs, in tab order
    bool tabbed = false;                // Tab was pressed since the dialog opened
    int highlight = 0;                  // the open list's highlighted key
    void moveFocus(int step);
};
