// Input routing: who gets each key, click and pointer motion of the main window.
//
// The keys belong to what the user last clicked or typed into: the scene, the console or a
// dialog (`keysOwner`), and to an open menu or list while it is open. That is decided here, in
// one place, from the user's own acts (a click, opening or closing a window), never from the
// interface's focus flags, which lag a frame. Events are taken in the order they came: the
// console's line edits itself key by key (ui/ConsoleLine.h), so nothing typed waits for a frame;
// only a click waits for the frame that shows where it landed, and the input after it waits with
// it. Esc closes what owns the keys (the menu, the About box; it cancels the Controls dialog and
// closes the console) and reaches the scene only when nothing else is open. When the keys leave
// the scene, the keys it holds count as released: their releases would never reach it. While
// mouse look is on, the pointer is the scene's alone; losing the focus ends it as Esc does.
#include "ui/MainFrame.h"

#include "platform/Keys.h"
#include "platform/UiBackend.h"
#include "ui/DisplayModeList.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

MainFrame::KeyOwner MainFrame::keyOwner() const {
    if (userInterface && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return KeyOwner::Popup;
    return keysOwner;
}

void MainFrame::giveKeys(KeyOwner owner) {
    if (owner == KeyOwner::Console && !console.visible) owner = KeyOwner::Scene;
    if (keysOwner == KeyOwner::Scene && owner != KeyOwner::Scene) app.releaseKeys();
    keysOwner = owner;
}

void MainFrame::openDialog() {
    if (keysOwner != KeyOwner::Dialog) ownerBeforeDialog = keysOwner;
    giveKeys(KeyOwner::Dialog);
}

void MainFrame::toggleConsole() {
    console.toggle(fullscreen);
    if (console.visible)
        giveKeys(KeyOwner::Console);  // shown: typing goes there
    else if (keysOwner == KeyOwner::Console)
        giveKeys(KeyOwner::Scene);
    if (ownerBeforeDialog == KeyOwner::Console && !console.visible) ownerBeforeDialog = KeyOwner::Scene;
}

void MainFrame::openMenuByKey(uint32_t letter) {
    if (!userInterface || fullscreen) return;
    if (letter == 0) {  // F10 or Alt alone: the first menu, or the menus closed again
        if (keyOwner() == KeyOwner::Popup)
            closePopupsPending = true;
        else
            menuToOpen = 0;
        return;
    }
    menuToOpen = nextMenuStartingWith(letter, openMenu);
}

void MainFrame::onKeyDown(const Event& event) {
    const uint32_t key = event.key;
    textOfConsoleKey = false;  // a key's text comes right after its own press, before the next
    altAlone = false;
    if (key == VK_F10 && !event.repeat && userInterface && !fullscreen) {
        openMenuByKey(0);
        return;
    }
    switch (keyOwner()) {
        case KeyOwner::Popup:
            if (key == VK_ESCAPE)
                closePopupsPending = true;  // in the next frame, inside ImGui's
            else
                feedUserInterface(event);  // the arrows and Enter move in the menu
            break;
        case KeyOwner::Dialog:
            if (controls.visible && key == VK_ESCAPE)
                controls.cancel();
            else if (controls.visible && key == VK_RETURN)
                controls.ok(app, mouseSpeed);
            else if (!controls.visible && (key == VK_ESCAPE || key == VK_RETURN))
                aboutVisible = false;
            else
                feedUserInterface(event);  // Tab between the fields, typing in a key list
            break;
        case KeyOwner::Console: {
            // Esc closes the console, and only that; the console key is text here, as a letter
            // bound to it must be.
            if (key == VK_ESCAPE) {
                if (!event.repeat) toggleConsole();
                break;
            }
            // The console key held down since it showed the console types nothing.
            if (event.repeat && key == uint32_t(app.consoleKey)) break;
            ConsoleLine::Action action;
            if (!console.line.key(key, event.ctrl, action)) break;
            if (action == ConsoleLine::Action::Enter)
                console.enter(app, *this, console.line.take());
            else if (action == ConsoleLine::Action::Paste)
                console.line.insert(app.platform.clipboardText());
            else if (action == ConsoleLine::Action::Copy)
                app.platform.setClipboardText(console.copyText());
            break;
        }
        case KeyOwner::Scene:
            // A held key repeats: a movement key just stays down, and what toggles (the counter,
            // a screenshot, the console, Esc) acts once a press.
            if (event.repeat &&
                (key == VK_ESCAPE || key == uint32_t(app.consoleKey) || key == uint32_t(app.showFpsKey) ||
                 key == uint32_t(app.screenshotKey))) {
                app.keys[key & 0xFF] = true;
                break;
            }
            app.onKey(key, true);
            if (key == VK_ESCAPE) {
                // What is shown but has not the keys (a click went to the scene) still closes first.
                if (console.visible)
                    toggleConsole();
                else if (controls.visible)
                    controls.cancel();
                else if (aboutVisible)
                    aboutVisible = false;
                else if (!fullscreen && mouseCaptured)
                    stopMouseLook();
                else
                    postClose();
            } else if (key == uint32_t(app.consoleKey)) {
                toggleConsole();
                // The key that showed the console is not typed into it.
                textOfConsoleKey = console.visible;
            }
            break;
    }
}

void MainFrame::onSystemKey(uint32_t key, bool repeat) {
    if (repeat) return;
    altAlone = key == VK_MENU;
    if (key >= 'A' && key <= 'Z') openMenuByKey(key);
    if (key != VK_RETURN) return;                                 // Alt-Enter
    app.preferences.choose(PREF_FULLSCREEN, fullscreen ? 0 : 1);  // the user's now, over the command line's
    if (fullscreen) {
        displayModes->restore();
        app.requestWindowMode(WindowMode::Windowed);
    } else {
        tryGraphics(CHANGE_FULLSCREEN, 0);
        app.requestWindowMode(WindowMode::FullScreen);
    }
    postClose();
}

void MainFrame::startMouseLook() {
    app.platform.warpMouse(centreX, centreY);
    mouseCaptured = true;
    app.platform.showCursor(false);
    app.platform.setRelativeMouseMode(true);
    blockUserInterfacePointer(true);
}

void MainFrame::stopMouseLook() {
    app.platform.setRelativeMouseMode(false);
    app.platform.showCursor(true);
    mouseCaptured = false;
    blockUserInterfacePointer(false);
}

// A click in the scene gives it the keys (the console and a dialog stay shown) and starts mouse look.
void MainFrame::clickScene() {
    giveKeys(KeyOwner::Scene);
    if (!mouseCaptured) startMouseLook();
}

// Called when the interface has drawn the frame that saw the click: the window under it.
void MainFrame::placeClick() {
    clickUnplaced = false;
    ImGuiWindow* hovered = GImGui->HoveredWindow;
    const char* root = hovered ? hovered->RootWindow->Name : "";
    if (!hovered)
        clickScene();
    else if (strcmp(root, "Console") == 0)
        giveKeys(KeyOwner::Console);
    else if (strcmp(root, "Controls") == 0 || strcmp(root, "About") == 0)
        giveKeys(KeyOwner::Dialog);
    // The menu bar and its menus take the click themselves and keep the owner as it was.
}

void MainFrame::releaseHeldInput() {
    while (!heldInput.empty() && !clickUnplaced && !destroyed) {
        Event event = heldInput.front();
        heldInput.pop_front();
        dispatchInput(event);
    }
}

namespace {

// What the user does with the keyboard and the pointer, which goes through the routing in order.
bool isInputEvent(const Event& e) {
    switch (e.type) {
        case EventType::KeyDown:
        case EventType::KeyUp:
        case EventType::SystemKeyDown:
        case EventType::TextInput:
        case EventType::MouseButtonDown:
        case EventType::MouseMove: return true;
        case EventType::Other: return e.hasNative;  // button releases and wheels: the interface's
        default: return false;
    }
}

}  // namespace

// A closed dialog or console gives the keys back to what had them before.
void MainFrame::settleKeys() {
    if (keysOwner == KeyOwner::Dialog && !controls.visible && !aboutVisible) giveKeys(ownerBeforeDialog);
    if (keysOwner == KeyOwner::Console && !console.visible) giveKeys(KeyOwner::Scene);
}

void MainFrame::handleEvent(const Event& event) {
    if (destroyed) return;
    if (userInterface && clickUnplaced && isInputEvent(event)) {
        heldInput.push_back(event);
        return;
    }
    if (isInputEvent(event)) {
        dispatchInput(event);
        return;
    }
    switch (event.type) {
        case EventType::Resized:
            resizeClient(event.x, event.y);
            centreOnWindow();
            break;
        case EventType::Moved: centreOnWindow(); break;
        case EventType::FocusLost:
        case EventType::Hidden:
            // Another window has the keys, or this one is minimised: nothing is held, nothing captured.
            app.releaseKeys();
            if (mouseCaptured && !fullscreen) stopMouseLook();
            hidden = hidden || event.type == EventType::Hidden;
            break;
        case EventType::Shown: hidden = false; break;
        case EventType::CloseRequest: close(); break;
        default: break;
    }
}

void MainFrame::dispatchInput(const Event& event) {
    const KeyOwner owner = keyOwner();
    const bool interfaceKeys = owner == KeyOwner::Popup || owner == KeyOwner::Dialog;
    switch (event.type) {
        case EventType::KeyDown: onKeyDown(event); break;
        case EventType::KeyUp:
            if (event.key == VK_MENU && altAlone) openMenuByKey(0);
            altAlone = false;
            feedUserInterface(event);     // so that no key stays down in the interface
            app.onKey(event.key, false);  // a release never sticks, whoever had the press
            break;
        case EventType::SystemKeyDown: onSystemKey(event.key, event.repeat); break;
        case EventType::TextInput:
            if (textOfConsoleKey)
                textOfConsoleKey = false;
            else if (owner == KeyOwner::Console)
                console.line.insert(event.text);
            else if (interfaceKeys)
                feedUserInterface(event);
            break;
        case EventType::MouseButtonDown:
            if (mouseCaptured) break;  // mouse look: the pointer is the scene's alone
            feedUserInterface(event);
            // Where it landed is known when the interface has drawn the next frame; without an
            // interface every click is the scene's.
            if (event.button == 1 && userInterface)
                clickUnplaced = true;
            else if (event.button == 1)
                clickScene();
            break;
        case EventType::MouseMove:
            if (mouseCaptured) {
                float k = float(mouseSpeed) * 0.0005f;
                float sign = invertMouse ? 1.0f : -1.0f;
                // Relative motion is the offset from the centre the cursor is held at.
                app.rotateCamera(sign * float(-event.dy) * k, float(-event.dx) * k, 0);
            } else {
                feedUserInterface(event);
            }
            break;
        default:
            if (!mouseCaptured) feedUserInterface(event);
            break;
    }
    settleKeys();
}

void MainFrame::centreOnWindow() {
    WindowRect r = window->outerRect();
    centreX = r.left + (r.right - r.left) / 2;
    centreY = r.top + (r.bottom - r.top) / 2;
}
