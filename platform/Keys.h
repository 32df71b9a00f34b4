// Translation of SDL key symbols to Windows virtual-key codes, the codes that the key bindings,
// the settings file and the Controls dialog's key table use.
#pragma once

#include <cstdint>

// The virtual-key codes the program names; letters are their capitals' codes ('A' is 65), digits
// their characters' codes.
enum VirtualKey : uint32_t {
    VK_BACK = 8,
    VK_TAB = 9,
    VK_RETURN = 13,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18,  // Alt
    VK_ESCAPE = 27,
    VK_SPACE = 32,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_DELETE = 46,
    VK_F9 = 120,
    VK_F10 = 121,
};

// 0 for a key without a virtual-key code.
uint32_t virtualKeyFromSdl(int32_t sdlKeycode);
