// Input routing: who gets each key, click and pointer motion of the main window.
//
// Keys go to one owner at a time, decided in one place (`keyOwner`): an open menu or list
// first, then an open dialog, then the console while it has the focus, then the scene. Esc
// closes what owns the keys (the menu, the About box; it cancels the Controls dialog and closes
// the console) and reaches the scene only when nothing else is open. When the keys leave the
// scene, the keys it holds count as released: their releases would never reach it. A click
// belongs to the interface when the interface is under it, which is known in the next frame.
#include "ui/MainFrame.h"

#include "platform/Keys.h"
#include "platform/UiBackend.h"
#include "ui/DisplayModeList.h"

#include <imgui.h>

#include <algorithm>

MainFrame::KeyOwner MainFrame::keyOwner() const {
    if (userInterface && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return KeyOwner::Popup;
    if (controls.visible || aboutVisible) return KeyOwner::Dialog;
    if (console.visible && console.hasFocus) return KeyOwner::Console;
    if (userInterface && ImGui::GetIO().WantCaptureKeyboard) return KeyOwner::Interface;
    return KeyOwner::Scene;
}

void MainFrame::noteKeyOwner() {
    KeyOwner owner = keyOwner();
    if (keysOwner == KeyOwner::Scene && owner != KeyOwner::Scene) app.releaseKeys();
    keysOwner = owner;
}

void MainFrame::onKeyDown(uint32_t key) {
    switch (keyOwner()) {
        case KeyOwner::Popup:
            if (key == VK_ESCAPE) closePopupsPending = true;  // in the next frame, inside ImGui's
            break;
        case KeyOwner::Dialog:
            if (controls.visible && key == VK_ESCAPE) controls.cancel();
            else if (controls.visible && key == VK_RETURN) controls.ok(app, mouseSpeed);
            else if (!controls.visible && (key == VK_ESCAPE || key == VK_RETURN)) aboutVisible = false;
            break;
        case KeyOwner::Console:
            if (key == VK_ESCAPE) console.toggle(fullscreen);  // Esc in the console closes it, and only that
            break;
        case KeyOwner::Interface: break;
        case KeyOwner::Scene:
            app.onKey(key, true);
            if (key == VK_ESCAPE) {
                // The console shown but without the keys (a click went elsewhere) still closes first.
                if (console.visible) console.toggle(fullscreen);
                else if (!fullscreen && mouseCaptured) stopMouseLook();
                else postClose();
            } else if (key == uint32_t(app.consoleKey)) {
                console.toggle(fullscreen);
            }
            break;
    }
}

void MainFrame::onSystemKey(uint32_t key, bool repeat) {
    if (repeat || key != VK_RETURN) return;  // Alt-Enter, first press only
    app.preferences.choose(PREF_FULLSCREEN, fullscreen ? 0 : 1);  // the user's now, over the command line's
    if (fullscreen) {
        displayModes->restore();
        app.pendingWindowMode = WindowMode::Windowed;
    } else {
        app.pendingWindowMode = WindowMode::FullScreen;
    }
    postClose();
}

void MainFrame::startMouseLook() {
    app.platform.warpMouse(centreX, centreY);
    mouseCaptured = true;
    app.platform.showCursor(false);
    app.platform.setRelativeMouseMode(true);
}

void MainFrame::stopMouseLook() {
    app.platform.setRelativeMouseMode(false);
    app.platform.showCursor(true);
    mouseCaptured = false;
}

void MainFrame::clickScene() {
    console.hasFocus = false;  // a click in the scene takes the keys back from the console
    if (!mouseCaptured) startMouseLook();
    noteKeyOwner();
}

void MainFrame::handleEvent(const Event& event) {
    if (destroyed) return;
    feedUserInterface(event);
    switch (event.type) {
        case EventType::KeyDown: onKeyDown(event.key); break;
        case EventType::KeyUp:
            app.onKey(event.key, false);  // a release never sticks, whoever had the press
            break;
        case EventType::SystemKeyDown: onSystemKey(event.key, event.repeat); break;
        case EventType::MouseButtonDown:
            // Whether a click is on the interface or in the scene is known only when the interface
            // has seen where it is, in the next frame; without one, every click is the scene's.
            if (event.button == 1 && userInterface) sceneClickPending = true;
            else if (event.button == 1) clickScene();
            break;
        case EventType::MouseMove:
            if (mouseCaptured) {
                float k = float(mouseSpeed) * 0.0005f;
                float sign = invertMouse ? 1.0f : -1.0f;
                // Relative motion is the offset from the centre the cursor is held at.
                app.rotateCamera(sign * float(-event.dy) * k, float(-event.dx) * k, 0);
            }
            break;
        case EventType::Resized:
            app.clientTop = menuHeight();
            app.resize(event.x, std::max(0, event.y - menuHeight()));
            centreOnWindow();
            break;
        case EventType::Moved: centreOnWindow(); break;
        case EventType::CloseRequest: close(); break;
        default: break;
    }
    if (!destroyed) noteKeyOwner();
}

void MainFrame::centreOnWindow() {
    WindowRect r = window->outerRect();
    centreX = r.left + (r.right - r.left) / 2;
    centreY = r.top + (r.bottom - r.top) / 2;
}
