/*
 * Enumerates the display's modes into two arrays and picks one to switch to. Sorting and narrowing
 * touch only `modes`; `descriptions` stays as enumerated, so an entry's modeIndex still finds the
 * description that setMode hands to the platform. Narrowing belongs before setBestMode, which
 * weighs only the modes left.
 */
#include "ui/DisplayModeList.h"

#include <cstdlib>

DisplayModeList::DisplayModeList(Platform& platform) : platform(platform) {
    PlatformDisplayMode description;
    for (int32_t n = 0; platform.displayMode(n, description); n++) {
        modes.add({description.width, description.height, description.bitsPerPixel, description.refreshRate, n});
        descriptions.add(description);
    }
    // Bubble sort by pixel count: equal counts keep their enumeration order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        // Written as i + 1 < count because count - 1 would wrap to a huge unsigned bound on an
        // empty list.
        for (uint32_t i = 0; i + 1 < modes.count; i++) {
            int64_t a = int64_t(modes[i].width) * modes[i].height,
                    b = int64_t(modes[i + 1].width) * modes[i + 1].height;
            if (a > b) {
                DisplayMode t = modes[i];
                modes[i] = modes[i + 1];
                modes[i + 1] = t;
                swapped = true;
            }
        }
    }
}

void DisplayModeList::filter(int32_t minWidth, int32_t minHeight, int32_t minBits, int32_t maxWidth, int32_t maxHeight,
                             int32_t maxBits, int32_t minRefresh, int32_t maxRefresh) {
    for (uint32_t i = 0; i < modes.count;) {
        const DisplayMode& m = modes[i];
        bool inside = m.width >= minWidth && m.width <= maxWidth && m.height >= minHeight && m.height <= maxHeight &&
            m.bitsPerPixel >= minBits && m.bitsPerPixel <= maxBits && m.refreshRate >= minRefresh &&
            m.refreshRate <= maxRefresh;
        if (inside)
            i++;
        else
            modes.remove(i);
    }
}

// Works on runs of neighbours with the same width and height; depth is not compared. With 60, 75
// and 85 Hz in a run and 70 wanted, 75 stays; on a tie the earlier rate wins.
void DisplayModeList::reduceRefreshRates(int32_t wanted) {
    for (uint32_t start = 0; start < modes.count;) {
        uint32_t end = start + 1;
        while (end < modes.count && modes[end].width == modes[start].width && modes[end].height == modes[start].height)
            end++;
        int32_t best = modes[start].refreshRate;
        for (uint32_t i = start + 1; i < end; i++)
            if (std::abs(int64_t(modes[i].refreshRate) - wanted) < std::abs(int64_t(best) - wanted))
                best = modes[i].refreshRate;
        for (uint32_t i = start; i < end;) {
            if (modes[i].refreshRate != best) {
                modes.remove(i);
                end--;
            } else {
                i++;
            }
        }
        start = end;
    }
}

// One bit of depth weighs as much as 256 pixels, one pixel as much as 256 Hz. With 32 bits and 60
// Hz wanted, a 16-bit, 75 Hz mode of the right size scores 16 * 65536 + 15 = 1048591.
uint32_t DisplayModeList::distance(const DisplayMode& m, int32_t w, int32_t h, int32_t bits, int32_t hz) {
    uint32_t dBits = uint32_t(std::abs(int64_t(bits) - m.bitsPerPixel));
    uint32_t dSize = uint32_t(std::abs(int64_t(w) - m.width)) + uint32_t(std::abs(int64_t(h) - m.height));
    uint32_t dRate = uint32_t(std::abs(int64_t(hz) - m.refreshRate));
    return dBits * 65536u + dSize * 256u + dRate;  // wraps in 32 bits, as it always has
}

bool DisplayModeList::setMode(uint32_t index) {
    if (index >= modes.count) return false;
    return platform.setDisplayMode(descriptions[uint32_t(modes[index].modeIndex)]);
}

bool DisplayModeList::setBestMode(int32_t w, int32_t h, int32_t bits, int32_t hz) {
    if (modes.count == 0) return false;
    // Only distances below 0x7FFFFFFF count. If no mode has one, best stays 0xFFFFFFFF, chosen
    // becomes -1 and setMode's range check returns false.
    uint32_t best = 0xFFFFFFFFu, bestDistance = 0x7FFFFFFFu;
    for (uint32_t i = 0; i < modes.count; i++) {
        uint32_t d = distance(modes[i], w, h, bits, hz);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    chosen = int32_t(best);
    return setMode(best);
}

bool DisplayModeList::restore() { return platform.restoreDisplayMode(); }
