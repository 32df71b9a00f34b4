#include "platform/UiBackend.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include <vector>

namespace {

bool started = false;
SDL_Window* uiWindow = nullptr;
// ImGui of this version reads keys as held or not once a frame, so a key pressed and released
// between two frames would never be seen: its release waits for the frame after.
std::vector<SDL_Keycode> pressedThisFrame;
std::vector<SDL_Event> heldReleases;

}  // namespace

bool startUserInterfaceInput(PlatformWindow* window) {
    SDL_Window* native = static_cast<SDL_Window*>(window->nativeHandle());
    if (!native || !ImGui::GetCurrentContext()) return false;
    started = ImGui_ImplSDL2_InitForOpenGL(native, SDL_GL_GetCurrentContext());
    uiWindow = native;
    pressedThisFrame.clear();
    heldReleases.clear();
    return started;
}

void stopUserInterfaceInput() {
    if (started) ImGui_ImplSDL2_Shutdown();
    started = false;
}

void feedUserInterface(const Event& event) {
    if (!started || !event.native) return;
    const SDL_Event* e = static_cast<const SDL_Event*>(event.native);
    if (e->type == SDL_KEYDOWN) pressedThisFrame.push_back(e->key.keysym.sym);
    if (e->type == SDL_KEYUP) {
        for (SDL_Keycode k : pressedThisFrame)
            if (k == e->key.keysym.sym) {
                heldReleases.push_back(*e);
                return;
            }
    }
    ImGui_ImplSDL2_ProcessEvent(e);
}

void beginUserInterfaceFrame() {
    if (!started) return;
    ImGui_ImplSDL2_NewFrame();
    // The back end reads the pointer through the global mouse state, which some X servers do not
    // keep up to date (Xvfb with synthetic input); the window's own pointer position is exact.
    int x, y;
    SDL_GetMouseState(&x, &y);
    if (SDL_GetMouseFocus() == uiWindow) ImGui::GetIO().MousePos = ImVec2(float(x), float(y));
    pressedThisFrame.clear();  // this frame sees them
}

void endUserInterfaceFrame() {
    if (!started) return;
    std::vector<SDL_Event> releasing;
    releasing.swap(heldReleases);
    for (const SDL_Event& e : releasing) ImGui_ImplSDL2_ProcessEvent(&e);
}
