// Statistics of the benchmark, in one place so that every figure the program prints, writes or
// compares follows one rule:
//   - the median of n values: the middle one of the sorted values, or the mean of the two in
//     the middle when n is even;
//   - a percentile by nearest rank: the sorted values' value at index floor(q n), counting from
//     0 (the 95th percentile of 20 values is the 20th smallest, index 19), the largest when that
//     index is past the end;
//   - intervals from a bootstrap: 2000 rounds from a fixed seed, so that the same values always
//     give the same interval;
//   - comparisons of two groups of runs with the Mann-Whitney U test (two-sided), exact for
//     groups without ties, with the normal approximation and its tie correction otherwise, and
//     the Hodges-Lehmann shift between the groups with the interval that inverts the same test.
// Functions that take values take them in any order; none takes an empty group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

double median(std::vector<double> values);
// The nearest-rank percentile at fraction q (0.95: the 95th percentile).
double percentile(std::vector<double> values, double q);

struct Interval {
    double low = 0, high = 0;
};
// The 95 % interval of a statistic of the values, from a bootstrap of them.
Interval bootstrapInterval(const std::vector<double>& values, double (*statistic)(std::vector<double>));

// The Mann-Whitney U test of group a against group b.
struct RankTest {
    double u = 0;          // pairs (a_i, b_j) with b_j > a_i, ties counting a half
    double p = 1;          // two-sided: the chance of a U this far from the middle if both came from one distribution
    double smallestP = 1;  // the smallest p these group sizes can give: above the level, no difference can show
    bool exact = false;    // from the exact distribution (no ties), else the normal approximation
};
RankTest mannWhitney(const std::vector<double>& a, const std::vector<double>& b);

// How much b is shifted against a: the median of the differences b_j - a_i over all pairs
// (Hodges-Lehmann), with the interval of shifts the U test would not reject at `level` (its
// confidence is at least 1 - level; with groups too small for that, it spans every difference).
struct Shift {
    double estimate = 0;
    Interval interval;
};
Shift hodgesLehmann(const std::vector<double>& a, const std::vector<double>& b, double level = 0.05);

// The Wilcoxon signed-rank test of paired differences against 0 (two-sided), exact where no two
// differences are alike in size, else the normal approximation with its tie correction;
// differences of 0 are left out. `u` is the signed-rank sum of the positive differences.
RankTest signedRank(const std::vector<double>& differences);
// The shift of paired differences: the median of their Walsh averages (d_i + d_j) / 2, i <= j,
// with the interval the signed-rank test would not reject at `level`.
Shift pairedShift(const std::vector<double>& differences, double level = 0.05);
