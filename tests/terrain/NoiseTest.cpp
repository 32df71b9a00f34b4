#include "terrain/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class Noise : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        srand(1);  // the C library's unseeded state
        initNoise();
    }
};

TEST_F(Noise, TakesExactlyTheStatedNumberOfDraws) {
    srand(1);
    initNoise();
    int next = rand();
    srand(1);
    for (int i = 0; i < 6 * 4096 + 4095; i++) rand();
    EXPECT_EQ(rand(), next);
}

// The landscape every run and every machine draws: a few heights pinned to the bit, so that a
// change in the order of the table's draws or in the gradients shows at once.
TEST_F(Noise, PinnedHeights) {
    srand(1);
    initNoise();
    const struct {
        float x, z;
        float height;
    } pins[] = {
        {0.5f, 0.5f, -0.0332679525f},
        {1234.5f, -876.25f, 5.66496849f},
        {-3000.0f, 4100.75f, 73.65979f},
        {10.1f, 20.2f, -0.664266586f},
    };
    for (const auto& p : pins) EXPECT_EQ(terrainHeight(p.x, p.z), p.height) << p.x << "," << p.z;
    EXPECT_EQ(noise2(0.5f, 0.5f), 0.0901744962f);
}

TEST_F(Noise, IsZeroAtWholeNumbers) {
    for (int x = -300; x <= 300; x += 7)
        for (int y = -300; y <= 300; y += 11) ASSERT_EQ(noise2(float(x), float(y)), 0.0f) << x << "," << y;
    EXPECT_EQ(noise2(3, -7), 0.0f);
    EXPECT_EQ(terrainHeight(0, 0), 0.0f);
}

TEST_F(Noise, RepeatsEvery256Cells) {
    const float points[][2] = {{0.5f, 0.25f}, {10.125f, -3.75f}, {-100.5f, 77.0625f}};
    for (auto& p : points) {
        EXPECT_EQ(noise2(p[0] + 256, p[1]), noise2(p[0], p[1]));
        EXPECT_EQ(noise2(p[0], p[1] + 256), noise2(p[0], p[1]));
    }
}

TEST_F(Noise, IsSmoothAndBounded) {
    float previous = noise2(0.5f, 0.5f);
    for (int i = 1; i < 2000; i++) {
        float v = noise2(0.5f + i * 0.001f, 0.5f);
        ASSERT_LT(std::fabs(v - previous), 0.01f);
        ASSERT_LE(std::fabs(v), 1.5f);
        previous = v;
    }
    EXPECT_NE(noise2(0.5f, 0.5f), 0.0f);
}

TEST_F(Noise, StaysFiniteFarOut) {
    const float far[] = {-240000.0f, -1e6f, 1e6f, -3e7f, 3e7f};
    for (float x : far)
        for (float z : far) EXPECT_TRUE(std::isfinite(terrainHeight(x, z))) << x << "," << z;
}

TEST_F(Noise, HeightsAddTheOctavesInOrder) {
    for (float x : {12.5f, -901.25f, 4000.0f})
        for (float z : {7.75f, 333.0f}) {
            float low = 256.0f * noise2(x * 0.0031212312f, z * 0.004613212f);
            float high = 32.0f * noise2(x * 0.017412413f, z * 0.01752341f);
            EXPECT_EQ(terrainHeight(x, z), low + high);
        }
}

// Near the start the landscape is the one every earlier build drew: the heights over a coarse
// grid out to +-230,000 and a fine one with fractions round the origin, hashed bit by bit, are
// those the earlier evaluation gave (its value recorded here).
TEST_F(Noise, UnchangedNearTheStart) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over each height's bytes
    auto add = [&hash](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int i = 0; i < 4; i++) {
            hash ^= (bits >> (8 * i)) & 0xff;
            hash *= 1099511628211ull;
        }
    };
    for (int j = -230; j <= 230; j++)
        for (int i = -230; i <= 230; i++)
            add(terrainHeight(float(i) * 1000.0f + 0.375f * float(j), float(j) * 1000.0f - 0.625f * float(i)));
    for (int j = -200; j <= 200; j++)
        for (int i = -200; i <= 200; i++) add(terrainHeight(float(i) * 7.25f, float(j) * 5.125f));
    EXPECT_EQ(hash, 0xbc4a04dff7e3f20eull);
}

// Out to ten million units on either side of both axes the heights stay within the octaves'
// range and smooth: a unit apart (float's spacing there) they change little and bend less. The
// earlier evaluation made spires west and south of -235,000 (its cell truncated towards zero)
// and stepped far east and north (its lattice coordinate was a float).
TEST_F(Noise, InRangeAndSmoothFarOut) {
    const float starts[] = {-1e7f, -5e6f, -1e6f, -516000.0f, -240000.0f, -3000.0f, 240000.0f, 3e6f, 1e7f - 4000.0f};
    for (int axis = 0; axis < 2; axis++)
        for (float start : starts) {
            float before = 0, last = 0;
            for (int i = 0; i < 4000; i++) {
                const float along = start + float(i);
                const float h = axis == 0 ? terrainHeight(along, -777.0f) : terrainHeight(1234.0f, along);
                ASSERT_LE(std::fabs(h), 288.0f) << axis << " " << along;
                if (i > 0) {
                    ASSERT_LT(std::fabs(h - last), 3.0f) << axis << " " << along;
                }
                if (i > 1) {
                    ASSERT_LT(std::fabs(h - 2 * last + before), 0.3f) << axis << " " << along;
                }
                before = last;
                last = h;
            }
        }
}

// The grid evaluation the patches use gives terrainHeight's value at every point, to the bit:
// near the origin, where the lattice's offset starts to round, and far out.
TEST_F(Noise, GridHeightsAreThePointHeights) {
    for (float x0 : {-1536.0f, 3584.0f, -240000.0f, 1e6f})
        for (float z0 : {-2560.0f, 512.0f, 3e5f}) {
            const int columns = 70, rows = 5;  // more columns than the evaluation keeps at once
            float xs[columns], zs[rows], grid[columns * rows];
            for (int c = 0; c < columns; c++) xs[c] = float(c - 1) * 8.0f + x0;
            for (int r = 0; r < rows; r++) zs[r] = float(r - 1) * 8.0f + z0;
            terrainHeights(xs, columns, zs, rows, grid);
            for (int r = 0; r < rows; r++)
                for (int c = 0; c < columns; c++)
                    ASSERT_EQ(grid[r * columns + c], terrainHeight(xs[c], zs[r])) << xs[c] << "," << zs[r];
        }
}

}  // namespace
