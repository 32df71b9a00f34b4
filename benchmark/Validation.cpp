/*
 * Reduces an RGB picture to square blocks and measures how far two reduced pictures lie apart, in
 * percent of full scale. One walk over the blocks gathers the sum and the sum of squares of each
 * channel's pixels, and the two reductions turn these into a byte each, in the same layout. The
 * comparisons see only those bytes, so both pictures must have gone through the same reduction
 * with the same block size.
 */
#include "benchmark/Validation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Each block's pixels of one channel, handed to `use` with the block's index in the output.
template <typename Use>
std::vector<uint8_t> perBlock(const uint8_t* rgb, int32_t width, int32_t height, int32_t block, Use use) {
    // Whole blocks only: at 810 x 600 with blocks of 20, the last 10 columns of pixels count
    // nowhere.
    const int32_t bw = width / block, bh = height / block;
    std::vector<uint8_t> out(size_t(bw) * size_t(bh) * 3);
    for (int32_t by = 0; by < bh; by++)
        for (int32_t bx = 0; bx < bw; bx++)
            for (int c = 0; c < 3; c++) {
                uint64_t sum = 0, squares = 0;
                for (int32_t y = by * block; y < (by + 1) * block; y++)
                    for (int32_t x = bx * block; x < (bx + 1) * block; x++) {
                        uint32_t v = rgb[(size_t(y) * width + x) * 3 + c];
                        sum += v;
                        squares += v * v;
                    }
                out[(size_t(by) * bw + bx) * 3 + c] = use(sum, squares, uint64_t(block) * uint64_t(block));
            }
    return out;
}

}  // namespace

std::vector<uint8_t> blockMeans(const uint8_t* rgb, int32_t width, int32_t height, int32_t block) {
    // Half of n is added so that the division rounds to the nearest level: with n = 400, a sum of
    // 1000 gives 1200 / 400 = 3, not 2.
    return perBlock(rgb, width, height, block,
                    [](uint64_t sum, uint64_t, uint64_t n) { return uint8_t((sum + n / 2) / n); });
}

std::vector<uint8_t> blockDetail(const uint8_t* rgb, int32_t width, int32_t height, int32_t block) {
    return perBlock(rgb, width, height, block, [](uint64_t sum, uint64_t squares, uint64_t n) {
        // Rounding can leave a flat block's variance a hair below 0, which the square root would
        // turn into NaN.
        double mean = double(sum) / double(n), variance = std::max(0.0, double(squares) / double(n) - mean * mean);
        return uint8_t(std::min(255.0, std::round(4 * std::sqrt(variance))));
    });
}

double largestBlockDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t* at) {
    if (a.size() != b.size() || a.empty()) return 100.0;
    // Starting below 0 makes the first byte count, so `at` is set even when the two are equal.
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

double largestDetailDifference(const std::vector<uint8_t>& obtained, const std::vector<uint8_t>& expected,
                               int32_t columns, size_t* at, double* coverage) {
    if (coverage) *coverage = 0;
    if (obtained.size() != expected.size() || expected.empty() || columns <= 0) return 100.0;
    const int32_t rows = int32_t(expected.size() / 3) / columns;
    // 1.5 % of 1020 is 15.3, cut to 15: detail bytes up to 14 are smooth.
    const int smooth = int(VALIDATION_SMOOTH * 255 * 4 / 100);
    auto isSmooth = [&](int32_t bx, int32_t by) {
        for (int32_t y = std::max(0, by - 1); y <= std::min(rows - 1, by + 1); y++)
            for (int32_t x = std::max(0, bx - 1); x <= std::min(columns - 1, bx + 1); x++)
                for (int c = 0; c < 3; c++)
                    if (expected[(size_t(y) * columns + x) * 3 + c] >= smooth) return false;
        return true;
    };
    int largest = 0;
    size_t compared = 0;
    for (int32_t by = 0; by < rows; by++)
        for (int32_t bx = 0; bx < columns; bx++) {
            if (!isSmooth(bx, by)) continue;
            compared++;
            for (int c = 0; c < 3; c++) {
                size_t i = (size_t(by) * columns + bx) * 3 + c;
                int d = std::abs(int(obtained[i]) - int(expected[i]));
                if (d > largest) {
                    largest = d;
                    if (at) *at = i;
                }
            }
        }
    if (coverage && rows > 0) *coverage = 100.0 * double(compared) / (double(rows) * columns);
    // Detail bytes are quarters of a level, so full scale is 1020: a difference of 7 is 0.69 %.
    return largest * 100.0 / (255.0 * 4);
}
