/*
 * Shrinks pictures to rounded block means and finds where two such reductions differ most.
 */
#include "app/Validation.h"

#include <cstdlib>

std::vector<uint8_t> blockMeans(const uint8_t* rgb, int32_t width, int32_t height, int32_t block) {
    // A remainder is dropped: width 810 with block 20 gives 40 columns.
    const int32_t bw = width / block, bh = height / block;
    std::vector<uint8_t> means(size_t(bw) * size_t(bh) * 3);
    for (int32_t by = 0; by < bh; by++)
        for (int32_t bx = 0; bx < bw; bx++)
            for (int c = 0; c < 3; c++) {
                uint32_t sum = 0;
                for (int32_t y = by * block; y < (by + 1) * block; y++)
                    for (int32_t x = bx * block; x < (bx + 1) * block; x++) sum += rgb[(size_t(y) * width + x) * 3 + c];
                // Adding half the divisor rounds to nearest: a sum of 1000 over 400 pixels gives
                // 1200 / 400 = 3.
                means[(size_t(by) * bw + bx) * 3 + c] = uint8_t((sum + uint32_t(block * block) / 2) / uint32_t(block * block));
            }
    return means;
}

double largestBlockDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t* at) {
    if (a.size() != b.size() || a.empty()) return 100.0;
    // Starting below zero lets the first byte set *at even when both pictures are equal.
    int largest = -1;
    for (size_t i = 0; i < a.size(); i++) {
        int d = std::abs(int(a[i]) - int(b[i]));
        if (d > largest) {
            largest = d;
            if (at) *at = i;
        }
    }
    return largest * 100.0 / 255.0;
}
