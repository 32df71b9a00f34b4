#include "benchmark/Statistics.h"

#include "benchmark/Benchmark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

TEST(Statistics, MedianAndNearestRankPercentileAtSmallCountsTiesAndOddLengths) {
    struct Case {
        std::vector<double> values;
        double median, p95, p50;
    };
    const Case cases[] = {
        {{7}, 7, 7, 7},
        {{2, 1}, 1.5, 2, 2},              // 0.95 * 2 = 1.9: index 1
        {{3, 1, 2}, 2, 3, 2},             // odd: the middle one; index floor(2.85) = 2
        {{4, 4, 1, 4}, 4, 4, 4},          // ties
        {{5, 1, 4, 2, 3, 6}, 3.5, 6, 4},  // even: the mean of the two in the middle
        // 20 values: index 19, the largest; 19 values: index floor(18.05) = 18, also the largest
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 10.5, 20, 11},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 10, 19, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.values));
        EXPECT_EQ(median(c.values), c.median);
        EXPECT_EQ(percentile(c.values, 0.95), c.p95);
        EXPECT_EQ(percentile(c.values, 0.5), c.p50);
    }
    // 100 values 1 ... 100: index 95 is 96, where a rank of 0.90 would give 91.
    std::vector<double> hundred;
    for (int i = 100; i >= 1; i--) hundred.push_back(i);
    EXPECT_EQ(percentile(hundred, 0.95), 96);
}

TEST(Statistics, TheBootstrapIsTheSameForTheSameValues) {
    const std::vector<double> values = {10, 12, 11, 13, 9, 30};
    const Interval first = bootstrapInterval(values, median), again = bootstrapInterval(values, median);
    EXPECT_EQ(first.low, again.low);
    EXPECT_EQ(first.high, again.high);
    EXPECT_LE(first.low, median(values));
    EXPECT_GE(first.high, median(values));
}

TEST(Statistics, TheRankTestKnowsWhatFewRunsCanShow) {
    struct Case {
        std::vector<double> a, b;
        double p, smallestP;
        bool exact;
    };
    const Case cases[] = {
        // Wholly apart: the smallest p the sizes allow, 2 / C(n + m, n).
        {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, 2.0 / 252, 2.0 / 252, true},
        {{6, 7, 8, 9, 10}, {1, 2, 3, 4, 5}, 2.0 / 252, 2.0 / 252, true},
        {{1, 2, 3}, {4, 5, 6}, 0.1, 0.1, true},  // three a side can never reach 5 %
        {{1, 2, 3, 4}, {5, 6, 7, 8}, 2.0 / 70, 2.0 / 70, true},
        {{1, 3, 5, 7, 9}, {2, 4, 6, 8, 10}, 0.690476, 2.0 / 252, true},  // interleaved: U = 15 of 25
        {{1, 1, 1}, {1, 1, 1}, 1, 1, false},                             // ties: the normal approximation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.a) + " against " + testing::PrintToString(c.b));
        RankTest t = mannWhitney(c.a, c.b);
        EXPECT_NEAR(t.p, c.p, 1e-6);
        EXPECT_NEAR(t.smallestP, c.smallestP, 1e-6);
        EXPECT_EQ(t.exact, c.exact);
    }
    // Many runs with ties: the approximation, and a clear shift is clear.
    std::vector<double> a, b;
    for (int i = 0; i < 60; i++) {
        a.push_back(i % 10);
        b.push_back(i % 10 + 3);
    }
    RankTest t = mannWhitney(a, b);
    EXPECT_FALSE(t.exact);
    EXPECT_LT(t.p, 1e-5);
}

TEST(Statistics, TheShiftBetweenGroupsWithTheIntervalOfTheSameTest) {
    const std::vector<double> a = {1, 2, 3, 4, 5}, b = {3, 4, 5, 6, 7};
    Shift s = hodgesLehmann(a, b);
    EXPECT_EQ(s.estimate, 2);
    // Five a side at 5 %: P(U <= 2) = 4 / 252 <= 0.025 < P(U <= 3), so the interval runs from the
    // 3rd to the 23rd of the 25 sorted differences (-2, -1, -1, ..., 5, 5, 6): -1 and 5.
    EXPECT_EQ(s.interval.low, -1);
    EXPECT_EQ(s.interval.high, 5);
    // Too few to reach the level: every difference.
    Shift few = hodgesLehmann({1, 2}, {5, 9});
    EXPECT_EQ(few.interval.low, 3);
    EXPECT_EQ(few.interval.high, 8);
    // Large groups: the normal approximation still brackets the shift.
    std::vector<double> x, y;
    for (int i = 0; i < 80; i++) {
        x.push_back(std::sin(i) * 10);
        y.push_back(std::sin(i * 1.7) * 10 + 5);
    }
    Shift big = hodgesLehmann(x, y);
    EXPECT_LT(big.interval.low, big.estimate);
    EXPECT_GT(big.interval.high, big.estimate);
    EXPECT_GT(big.interval.low, 0);
}

TEST(Statistics, FrameTimesThatMeanLessThanTheySeemAreSaid) {
    struct Case {
        const char* name;
        std::vector<float> frames;
        double wall;  // seconds, 0: as the frames add up
        std::vector<const char*> said;
    };
    std::vector<float> steady(300, 0.02f);
    std::vector<float> stopped = steady;
    stopped[150] = 2.017f;                     // a SIGSTOP of two seconds
    std::vector<float> queued(300, 0.00015f);  // swaps that queue: tiny frames, then stalls
    for (int i : {60, 120, 180}) queued[size_t(i)] = 3.4f;
    const Case cases[] = {
        {"steady", steady, 0, {}},
        {"a clock that runs slow", steady, 6.6, {"the frame times add up to 6.000 s, the run took 6.600 s"}},
        {"stopped", stopped, 0, {"one frame took 2017 ms, 101 times the median"}},
        {"queued", queued, 0, {"the slowest 3 of 300 frames hold 100 % of the time", "one frame took 3400 ms"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double sum = 0;
        for (float t : c.frames) sum += t;
        std::vector<std::string> warnings = frameTimeWarnings(c.frames, c.wall > 0 ? c.wall : sum);
        ASSERT_EQ(warnings.size(), c.said.size()) << testing::PrintToString(warnings);
        for (size_t i = 0; i < warnings.size(); i++) EXPECT_EQ(warnings[i].find(c.said[i]), 0u) << warnings[i];
    }
}

// The signed-rank test against every one of the 2^n ways the signs could fall, counted here.
TEST(Statistics, ThePairedTestAgreesWithCountingEverySignAndKnowsWhatFewPairsCanShow) {
    const std::vector<std::vector<double>> cases = {
        {-1, 2, 3, 4, 5, 6}, {0.5, -0.2, 0.9, 1.4, -0.7, 0.3, 1.1, 2.0},
        {1, 2, 3, 4, 5},     {3, -1, 4, -1.5, 9, -2.6, 5.3, 5.8, -9.7, 9.3},
        {2, 0, 1, 3},  // a zero is left out
    };
    for (const std::vector<double>& d : cases) {
        SCOPED_TRACE(testing::PrintToString(d));
        std::vector<double> kept;
        for (double x : d)
            if (x != 0) kept.push_back(x);
        const size_t n = kept.size();
        std::vector<double> sorted(kept);
        for (double& x : sorted) x = std::fabs(x);
        std::sort(sorted.begin(), sorted.end());
        double w = 0;
        for (double x : kept)
            if (x > 0) w += double(std::find(sorted.begin(), sorted.end(), std::fabs(x)) - sorted.begin() + 1);
        size_t atMost = 0, atLeast = 0;
        for (uint32_t signs = 0; signs < (1u << n); signs++) {
            double sum = 0;
            for (size_t r = 0; r < n; r++)
                if (signs >> r & 1) sum += double(r + 1);
            atMost += sum <= w;
            atLeast += sum >= w;
        }
        const double p = std::min(1.0, 2.0 * double(std::min(atMost, atLeast)) / double(1u << n));
        const RankTest t = signedRank(d);
        EXPECT_TRUE(t.exact);
        EXPECT_EQ(t.u, w);
        EXPECT_NEAR(t.p, p, 1e-12);
        EXPECT_NEAR(t.smallestP, 2.0 / double(1u << n), 1e-12);
    }
    // Five pairs can never reach 5 % (0.0625 at best), six can (0.03125).
    EXPECT_GT(signedRank({1, 2, 3, 4, 5}).smallestP, 0.05);
    EXPECT_LT(signedRank({1, 2, 3, 4, 5, 6}).p, 0.05);
    // Many pairs with ties in size: the approximation, and a clear shift is clear.
    std::vector<double> many;
    for (int i = 0; i < 80; i++) many.push_back(i % 7 == 0 ? -1 : 1 + i % 3);
    const RankTest t = signedRank(many);
    EXPECT_FALSE(t.exact);
    EXPECT_LT(t.p, 1e-6);
}

TEST(Statistics, ThePairedShiftIsTheMedianOfTheWalshAveragesWithTheTestsInterval) {
    // Walsh averages of {1, 2, 4}: 1, 1.5, 2, 2.5, 3, 4; their median 2.25. Three pairs are too
    // few for the level: the interval spans them all.
    Shift few = pairedShift({1, 2, 4});
    EXPECT_EQ(few.estimate, 2.25);
    EXPECT_EQ(few.interval.low, 1);
    EXPECT_EQ(few.interval.high, 4);
    // Eight pairs: P(W <= 3) = 5 / 256 <= 0.025 < P(W <= 4) = 7 / 256, so the interval runs from
    // the 4th to the 33rd of the 36 sorted averages.
    const std::vector<double> d = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<double> walsh;
    for (size_t i = 0; i < d.size(); i++)
        for (size_t j = i; j < d.size(); j++) walsh.push_back((d[i] + d[j]) / 2);
    std::sort(walsh.begin(), walsh.end());
    const Shift s = pairedShift(d);
    EXPECT_EQ(s.estimate, 4.5);
    EXPECT_EQ(s.interval.low, walsh[3]);
    EXPECT_EQ(s.interval.high, walsh[32]);
}
