/*
 * Checks the growable array and the vector, matrix and bit helpers against values worked out by
 * hand. The array test follows one array through growth and both kinds of removal, so its later
 * expectations depend on the earlier steps. The approximate inverse square root is held to a
 * relative error of 0.002, while results that must be exact are compared for equality.
 */
#include "base/Array.h"
#include "base/Math.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Array, GrowsTo32ThenDoublesAndKeepsOrderOnRemove) {
    Array<int> a;
    EXPECT_EQ(a.capacity, 0u);
    a.add(0);
    EXPECT_EQ(a.capacity, 32u);
    for (int i = 1; i < 33; i++) a.add(i);
    EXPECT_EQ(a.capacity, 64u);
    EXPECT_EQ(a.count, 33u);
    a.remove(1);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(a.count, 32u);
    // The last element, 32, moves into the gap instead of all the others shifting down.
    a.removeUnordered(0);
    EXPECT_EQ(a[0], 32);
    EXPECT_EQ(a.count, 31u);
}

TEST(Math, FastInvSqrtAndNormalize) {
    for (float x : {0.25f, 1.0f, 2.0f, 65536.0f, 1e6f}) {
        float r = fastInvSqrt(x);
        EXPECT_NEAR(r * std::sqrt(x), 1.0f, 0.002f) << x;
    }
    // A finite result at 0 is what lets the zero vector below stay zero, because 0 times infinity
    // would be NaN.
    EXPECT_TRUE(std::isfinite(fastInvSqrt(0)));
    Vec3 v = {3, 0, 4};
    v.fastNormalize();
    EXPECT_NEAR(v.x, 0.6f, 0.6f * 0.002f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_NEAR(v.z, 0.8f, 0.8f * 0.002f);
    Vec3 zero = {0, 0, 0};
    zero.fastNormalize();
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
}

TEST(Math, SpreadBits) {
    EXPECT_EQ(spreadBits(0xFFFF), 0x55555555u);
    EXPECT_EQ(spreadBits(0x10000), 0u);
    // Binary 101 becomes 10001.
    EXPECT_EQ(spreadBits(5), 17u);
    for (uint32_t v = 0; v < 0x10000; v += 7) {
        uint32_t s = spreadBits(v), back = 0;
        for (int i = 0; i < 16; i++) back |= ((s >> (2 * i)) & 1) << i;
        ASSERT_EQ(back, v);
    }
}

TEST(Math, RotationPerspectiveTranslate) {
    Mat4 r;
    r.setRotation(0, 0, 0);
    for (int i = 0; i < 16; i++) EXPECT_EQ(r.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    r.setRotation(0, float(M_PI / 2), 0);
    EXPECT_NEAR(r.m[2], 1, 1e-6);
    EXPECT_NEAR(r.m[8], -1, 1e-6);

    Mat4 p;
    // A field of 90 degrees gives 1 / tan(45) = 1, and the ratio 0.75 is height over width, so
    // m[5] is 1 / 0.75.
    p.setPerspective(1.5707964f, 0.75f, 1.0f, 4000.0f);
    EXPECT_NEAR(p.m[0], 1.0f, 1e-6);
    EXPECT_NEAR(p.m[5], 4.0f / 3.0f, 1e-6);
    EXPECT_NEAR(p.m[10], 4001.0f / 3999.0f, 1e-6);
    EXPECT_NEAR(p.m[14], -8000.0f / 3999.0f, 1e-6);
    EXPECT_EQ(p.m[11], 1.0f);
    EXPECT_EQ(p.m[15], 0.0f);

    Mat4 t;
    t.setRotation(0, 0, 0);
    t.translate({1, 2, 3});
    EXPECT_EQ(t.m[12], 1.0f);
    EXPECT_EQ(t.m[13], 2.0f);
    EXPECT_EQ(t.m[14], 3.0f);
    EXPECT_EQ(t.m[15], 1.0f);
}

TEST(Math, VectorComparison) {
    Vec3 a = {1, 2, 3}, b = {1, 2, 3}, c = {1, 2, 4};
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a != c);
    Vec3 n = {NAN, 0, 0};
    EXPECT_TRUE(n != n);
    Vec3 s = 2.0f * (a + -c);
    EXPECT_EQ(s.z, -2.0f);
    EXPECT_EQ(lengthSqr(a), 14.0f);
}
