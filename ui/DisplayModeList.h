// DisplayModeList: the full-screen modes of the primary display, sorted by size (stable),
// narrowed by `filter` and `reduceRefreshRates`, and the switch to the mode nearest a wanted
// size, depth and refresh rate, or back to the display's own mode.
#pragma once

#include "base/Array.h"
#include "platform/Platform.h"

#include <cstdint>

struct DisplayMode {
    int32_t width, height, bitsPerPixel, refreshRate;
    int32_t modeIndex;  // enumeration number: the index of its description
};

class DisplayModeList {
public:
    explicit DisplayModeList(Platform& platform);

    void filter(int32_t minWidth, int32_t minHeight, int32_t minBits, int32_t maxWidth, int32_t maxHeight,
                int32_t maxBits, int32_t minRefresh, int32_t maxRefresh);
    void reduceRefreshRates(int32_t wanted);
    bool setMode(uint32_t index);
    bool setBestMode(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t refreshRate);
    int32_t chosen = -1;  // the mode setBestMode chose last, or -1
    bool restore();
    static uint32_t distance(const DisplayMode& mode, int32_t width, int32_t height, int32_t bitsPerPixel,
                             int32_t refreshRate);

    Array<DisplayMode> modes;
    Array<PlatformDisplayMode> descriptions;  // every enumerated mode, in enumeration order

private:
    Platform& platform;
};
