#include "benchmark/Validation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A picture of 6 x 4 blocks of 20 pixels: a smooth grey ramp, and what a test paints on it.
struct Picture {
    static constexpr int32_t W = 120, H = 80;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(W * H * 3);
    Picture() {
        for (int32_t y = 0; y < H; y++)
            for (int32_t x = 0; x < W; x++) set(x, y, uint8_t(60 + x / 8));
    }
    void set(int32_t x, int32_t y, uint8_t v) {
        for (int c = 0; c < 3; c++) rgb[(size_t(y) * W + x) * 3 + c] = v;
    }
    std::vector<uint8_t> detail() const { return blockDetail(rgb.data(), W, H, 20); }
};

TEST(Validation, DetailCountsWhereTheReferenceIsSmoothAndNotBesideAnEdge) {
    Picture reference;
    for (int32_t y = 0; y < Picture::H; y++)  // a hard edge down the first block column
        for (int32_t x = 0; x < 10; x++) reference.set(x, y, 250);
    const std::vector<uint8_t> expected = reference.detail();
    double coverage = -1;
    EXPECT_EQ(largestDetailDifference(expected, expected, 6, nullptr, &coverage), 0.0);
    EXPECT_DOUBLE_EQ(coverage, 100.0 * 4 / 6) << "the edge's column and its neighbours' are not compared";
    Picture edges = reference;  // an edge in every block: nothing is smooth, nothing compared
    for (int32_t y = 0; y < Picture::H; y++)
        for (int32_t x = 0; x < Picture::W; x += 20) edges.set(x, y, 0);
    EXPECT_EQ(largestDetailDifference(edges.detail(), edges.detail(), 6, nullptr, &coverage), 0.0);
    EXPECT_EQ(coverage, 0.0);

    // The edge over into the next block, as multisampling may draw it: neither the edge's
    // blocks nor their neighbours count.
    Picture moved = reference;
    for (int32_t y = 0; y < Picture::H; y++)
        for (int32_t x = 10; x < 24; x++) moved.set(x, y, 250);
    EXPECT_EQ(largestDetailDifference(moved.detail(), expected, 6), 0.0);

    // Speckle in a smooth block away from it: counted, and found where it is.
    Picture speckled = reference;
    for (int32_t y = 40; y < 60; y++)
        for (int32_t x = 80; x < 100; x++)
            if ((x + y) % 2) speckled.set(x, y, uint8_t(60 + x / 8 + 6));
    size_t at = 0;
    const double difference = largestDetailDifference(speckled.detail(), expected, 6, &at);
    EXPECT_GT(difference, VALIDATION_DETAIL_TOLERANCE);
    EXPECT_EQ(at / 3, size_t(2 * 6 + 4));
    EXPECT_EQ(largestDetailDifference(speckled.detail(), std::vector<uint8_t>(5), 6), 100.0) << "sizes differ";
}

}  // namespace
