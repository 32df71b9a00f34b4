// The user interface's renderer half: Dear ImGui's OpenGL 2 back end, drawing over the scene in
// the current context. The caller owns the ImGui context and the platform half (the window's
// input, platform/UiBackend.h); the two meet only in the main window.
//
// ImGui draws from client memory on texture unit 0; `renderUserInterface` leaves every piece of
// state the renderer mirrors as it found it: no buffer object bound meanwhile, and the active
// unit given back. The rest it touches (texture binding and environment, enables, blending,
// matrices, viewport, scissor box) goes on OpenGL's attribute stacks and comes back from them,
// with nothing read back from the driver.
#pragma once

#include <cstdint>

// After the ImGui context is made, with the window's context current; false when the back end
// cannot start.
bool startUserInterfaceRenderer();
void stopUserInterfaceRenderer();
// Before ImGui::NewFrame.
void beginUserInterfaceRendering();
// The font atlas changed: its texture is made again at the next beginUserInterfaceRendering.
void reloadUserInterfaceFont();
// After ImGui::Render: the frame's draw data, with `activeUnit` the renderer's mirrored unit.
void renderUserInterface(int32_t activeUnit);
// A triangle of no area drawn as the interface draws: the driver makes its programs for that
// state on first use, and this puts that before the first frame (llvmpipe: tens of
// milliseconds). After the scene's load, whose state the interface's draws start from (drawn
// before it, the first frame still made another program). Leaves the state as
// renderUserInterface does.
void warmUpUserInterfaceRenderer(int32_t activeUnit);
