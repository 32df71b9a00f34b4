#include "platform/UiBackend.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_sdl.h>

#include <cfloat>
#include <cstring>
#include <deque>
#include <vector>

namespace {

bool started = false;
SDL_Window* uiWindow = nullptr;
PlatformWindow* uiPlatformWindow = nullptr;

// ImGui of this version samples its input once a frame, as held or not and one pointer position,
// so whatever happens between two frames must be spread over frames to be seen in order:
// - a key pressed and released between two frames would never be seen: its release waits for
//   the frame after;
// - a click must be seen where it happened, with the pointer resting there for a frame first, as
//   it does under a hand: a press that comes with a move waits for the frame after the move, and
//   pointer input after a press waits for the frame after the press. On a slow frame (a software
//   renderer) several of them between two frames are the common case.
std::vector<SDL_Keycode> pressedThisFrame;
std::vector<SDL_Event> heldReleases;
std::vector<SDL_Event> heldPointer;
bool clickedThisFrame = false;
bool movedThisFrame = false;
bool buttonDown[3] = {};
bool buttonPressed[3] = {};  // a press this frame, held for the frame even if released already
bool havePointer = false;
bool pointerBlocked = false;
ImVec2 pointer;

// Nor has it a queue of keys: two presses of Tab before one frame are one press to it. So a key
// the interface acts on as a key (not one that only types a character) is fed one a frame, and
// whatever of the keyboard came after it waits in this queue, in order; a press of a key released just before
// waits a frame more, so that the interface sees the key up in between.
std::deque<SDL_Event> keyQueue;
bool keyPressedThisFrame = false;

bool isKeyEvent(const SDL_Event& e) { return e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT; }

// A press the interface counts as a key: not a modifier, nor a printable character typed
// without Ctrl or Alt (text, which it queues itself).
bool countsAsKey(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN) return false;
    const SDL_Keycode k = e.key.keysym.sym;
    if (k == SDLK_LSHIFT || k == SDLK_RSHIFT || k == SDLK_LCTRL || k == SDLK_RCTRL || k == SDLK_LALT ||
        k == SDLK_RALT || k == SDLK_LGUI || k == SDLK_RGUI)
        return false;
    return k <= ' ' || k >= 127 || (e.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0;
}

bool isPointerEvent(const SDL_Event& e) {
    return e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ||
        e.type == SDL_MOUSEWHEEL;
}

int buttonIndex(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

void feedNow(const SDL_Event& e);

void feed(const SDL_Event& e) {
    // After a counted press everything of the keyboard waits, a modifier's release too: the
    // frame reads the modifiers once, as they were with the press.
    if (isKeyEvent(e) && (!keyQueue.empty() || keyPressedThisFrame)) {
        keyQueue.push_back(e);
        return;
    }
    feedNow(e);
}

void feedNow(const SDL_Event& e) {
    if (isPointerEvent(e) && (clickedThisFrame || !heldPointer.empty())) {
        heldPointer.push_back(e);
        return;
    }
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        ImVec2 at(float(e.button.x), float(e.button.y));
        if (!havePointer || at.x != pointer.x || at.y != pointer.y) {
            pointer = at;
            havePointer = movedThisFrame = true;
        }
        if (movedThisFrame) {
            heldPointer.push_back(e);
            return;
        }
    }
    if (e.type == SDL_KEYDOWN) pressedThisFrame.push_back(e.key.keysym.sym);
    if (countsAsKey(e)) keyPressedThisFrame = true;
    if (e.type == SDL_KEYUP) {
        for (SDL_Keycode k : pressedThisFrame)
            if (k == e.key.keysym.sym) {
                heldReleases.push_back(e);
                return;
            }
    }
    if (e.type == SDL_MOUSEMOTION) {
        pointer = ImVec2(float(e.motion.x), float(e.motion.y));
        havePointer = movedThisFrame = true;
    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        pointer = ImVec2(float(e.button.x), float(e.button.y));
        havePointer = true;
        int i = buttonIndex(e.button.button);
        if (i >= 0) {
            buttonDown[i] = e.type == SDL_MOUSEBUTTONDOWN;
            if (buttonDown[i]) buttonPressed[i] = true;
        }
        if (e.type == SDL_MOUSEBUTTONDOWN) clickedThisFrame = true;
    }
    ImGui_ImplSDL2_ProcessEvent(&e);
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        // The modifiers as they were with this key, not as they are when a queued key is fed.
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        io.KeyCtrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
        io.KeyAlt = (e.key.keysym.mod & KMOD_ALT) != 0;
        io.KeySuper = (e.key.keysym.mod & KMOD_GUI) != 0;
    }
}

// The queue's keys for the next frame: up to its next counted press, which waits for the frame
// after when its key was released for this one.
void feedQueuedKeys(std::vector<SDL_Keycode> released) {
    while (!keyQueue.empty() && !keyPressedThisFrame) {
        const SDL_Event e = keyQueue.front();
        if (countsAsKey(e)) {
            for (SDL_Keycode k : released)
                if (k == e.key.keysym.sym) return;
        }
        if (e.type == SDL_KEYUP) released.push_back(e.key.keysym.sym);
        keyQueue.pop_front();
        feedNow(e);
    }
}

}  // namespace

bool startUserInterfaceInput(PlatformWindow* window) {
    SDL_Window* native = static_cast<SDL_Window*>(window->nativeHandle());
    if (!native || !ImGui::GetCurrentContext()) return false;
    started = ImGui_ImplSDL2_InitForOpenGL(native, SDL_GL_GetCurrentContext());
    uiWindow = native;
    uiPlatformWindow = window;
    pressedThisFrame.clear();
    heldReleases.clear();
    heldPointer.clear();
    keyQueue.clear();
    keyPressedThisFrame = false;
    clickedThisFrame = movedThisFrame = havePointer = pointerBlocked = false;
    for (int i = 0; i < 3; i++) buttonDown[i] = buttonPressed[i] = false;
    return started;
}

void stopUserInterfaceInput() {
    if (started) ImGui_ImplSDL2_Shutdown();
    started = false;
}

void feedUserInterface(const Event& event) {
    if (!started || !event.hasNative) return;
    SDL_Event e;
    memcpy(&e, event.native, sizeof e);
    feed(e);
}

void beginUserInterfaceFrame() {
    if (!started) return;
    ImGui_ImplSDL2_NewFrame();
    // A full-screen picture drawn smaller and scaled to the screen: the interface is laid out at
    // the picture's size, and the pointer comes in its coordinates (the platform maps them).
    int32_t clientWidth, clientHeight;
    int drawableWidth, drawableHeight;
    uiPlatformWindow->clientSize(clientWidth, clientHeight);
    SDL_GL_GetDrawableSize(uiWindow, &drawableWidth, &drawableHeight);
    const bool scaled = clientWidth != drawableWidth || clientHeight != drawableHeight;
    ImGuiIO& io = ImGui::GetIO();
    if (scaled) {
        io.DisplaySize = ImVec2(float(clientWidth), float(clientHeight));
        io.DisplayFramebufferScale = ImVec2(1, 1);
        if (!havePointer) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    // The back end reads the pointer and the buttons as they are now, after every event pumped
    // so far (and some X servers, Xvfb with synthetic input, do not keep the global pointer up to
    // date); this frame sees them as the events it was given leave them.
    if (havePointer && SDL_GetMouseFocus() == uiWindow) io.MousePos = pointer;
    if (havePointer) {
        for (int i = 0; i < 3; i++) {
            io.MouseDown[i] = buttonDown[i] || buttonPressed[i];
            buttonPressed[i] = false;
        }
    }
    // In a menu Enter works the highlighted item as Space does, as in a desktop's menus (ImGui
    // 1.86 gives it to text fields only).
    const ImGuiWindow* navWindow = GImGui->NavWindow;
    if (navWindow && (navWindow->Flags & ImGuiWindowFlags_ChildMenu) &&
        (io.KeysDown[SDL_SCANCODE_RETURN] || io.KeysDown[SDL_SCANCODE_KP_ENTER]))
        io.NavInputs[ImGuiNavInput_Activate] = 1;
    if (pointerBlocked) {
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        for (int i = 0; i < 3; i++) io.MouseDown[i] = false;
    }
    pressedThisFrame.clear();  // this frame sees them
    keyPressedThisFrame = false;
}

void blockUserInterfacePointer(bool blocked) {
    pointerBlocked = blocked;
    // The click that started mouse look is the scene's, its press (perhaps still held back for
    // the next frame) and its release alike, which the interface never sees: a button left down
    // here would make the next click a drag after mouse look, and no menu would open. Whenever
    // the pointer changes hands the interface starts with no button down.
    heldPointer.clear();
    for (int i = 0; i < 3; i++) buttonDown[i] = buttonPressed[i] = false;
}

void endUserInterfaceFrame() {
    if (!started) return;
    std::vector<SDL_Event> releasing;
    releasing.swap(heldReleases);
    std::vector<SDL_Keycode> released;
    for (const SDL_Event& e : releasing) {
        ImGui_ImplSDL2_ProcessEvent(&e);
        released.push_back(e.key.keysym.sym);
    }
    feedQueuedKeys(released);
    // Pointer input held back goes into the next frame, up to its next press.
    std::vector<SDL_Event> pointing;
    pointing.swap(heldPointer);
    clickedThisFrame = movedThisFrame = false;
    for (const SDL_Event& e : pointing) feed(e);
}
