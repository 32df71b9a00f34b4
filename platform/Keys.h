// Translation of SDL key symbols to Windows virtual-key codes, the codes that the key bindings,
// the settings file and the Controls dialog's key table use.
#pragma once

#include <cstdint>

// 0 for a key without a virtual-key code.
uint32_t virtualKeyFromSdl(int32_t sdlKeycode);
