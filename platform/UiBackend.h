// The user interface's platform half: Dear ImGui's SDL back end on the main window. The caller
// owns the ImGui context and the OpenGL half; these only feed ImGui the window's input.
#pragma once

#include "platform/Platform.h"

bool startUserInterfaceInput(PlatformWindow* window);
void stopUserInterfaceInput();
// Every event, before the window acts on it.
void feedUserInterface(const Event& event);
void beginUserInterfaceFrame();
// After the frame is drawn: key releases held back until their press had a frame.
void endUserInterfaceFrame();
// While mouse look is on, the interface sees no pointer: no hover, no clicks.
void blockUserInterfacePointer(bool blocked);
