#include "benchmark/Statistics.h"

#include <algorithm>
#include <cmath>
#include <random>

double median(std::vector<double> v) {
    const size_t n = v.size();
    std::nth_element(v.begin(), v.begin() + long(n / 2), v.end());
    const double upper = v[n / 2];
    if (n % 2) return upper;
    return (*std::max_element(v.begin(), v.begin() + long(n / 2)) + upper) / 2;
}

double percentile(std::vector<double> v, double q) {
    const size_t at = std::min(v.size() - 1, size_t(double(v.size()) * q));
    std::nth_element(v.begin(), v.begin() + long(at), v.end());
    return v[at];
}

Interval bootstrapInterval(const std::vector<double>& values, double (*statistic)(std::vector<double>)) {
    const int rounds = 2000;
    std::mt19937_64 random(20261224);
    std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
    std::vector<double> estimates, sample(values.size());
    estimates.reserve(rounds);
    for (int round = 0; round < rounds; round++) {
        for (double& x : sample) x = values[pick(random)];
        estimates.push_back(statistic(sample));
    }
    std::sort(estimates.begin(), estimates.end());
    return {estimates[size_t(0.025 * rounds)], estimates[size_t(0.975 * rounds)]};
}

namespace {

// Exact tables are kept to groups whose pairs fit this (a table of about n^2 m^2 / 4 numbers).
constexpr size_t EXACT_PAIRS = 2500;

// The distribution of U for groups of n and m values from one distribution, without ties:
// P(U = u) for u = 0 ... n m. The largest of all n + m values is one of b's with chance
// m / (n + m), and then lies above every value of a (n pairs); else it adds no pair.
std::vector<double> exactDistribution(size_t n, size_t m) {
    // row[j] holds the distribution for (i, j) while i runs up to n.
    std::vector<std::vector<double>> previous(m + 1), current(m + 1);
    for (size_t j = 0; j <= m; j++) previous[j] = {1.0};  // i = 0: U is 0
    for (size_t i = 1; i <= n; i++) {
        current[0] = {1.0};
        for (size_t j = 1; j <= m; j++) {
            std::vector<double> p(i * j + 1, 0.0);
            const double fromA = double(i) / double(i + j), fromB = double(j) / double(i + j);
            const std::vector<double>& withoutA = previous[j];     // (i - 1, j)
            const std::vector<double>& withoutB = current[j - 1];  // (i, j - 1), shifted by i
            for (size_t u = 0; u < withoutA.size(); u++) p[u] += fromA * withoutA[u];
            for (size_t u = 0; u < withoutB.size(); u++) p[u + i] += fromB * withoutB[u];
            current[j] = std::move(p);
        }
        std::swap(previous, current);
    }
    return previous[m];
}

double normalTail(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }  // P(Z > z)

// U's standard deviation under the null hypothesis, with the correction for ties.
double spreadOfU(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = double(a.size()), m = double(b.size()), total = n + m;
    std::vector<double> all(a);
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    double ties = 0;
    for (size_t i = 0; i < all.size();) {
        size_t j = i;
        while (j < all.size() && all[j] == all[i]) j++;
        const double t = double(j - i);
        ties += t * t * t - t;
        i = j;
    }
    return std::sqrt(n * m / 12 * ((total + 1) - ties / (total * (total - 1))));
}

bool hasTies(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> all(a);
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    return std::adjacent_find(all.begin(), all.end()) != all.end();
}

// The rank k from which a shift's interval runs, the k-th to the (count + 1 - k)-th of the
// `count` sorted values: the largest k with P(statistic < k) <= level / 2, from its exact
// distribution `p` where there is one, else from the normal approximation of the statistic's
// standard deviation `spread` (z, the two-sided quantile of `level`, found by bisection).
size_t intervalRank(const std::vector<double>& p, size_t count, double spread, double level) {
    size_t k = 0;
    if (!p.empty()) {
        double below = 0;  // P(statistic <= k - 1)
        while (k < count / 2 && below + p[k] <= level / 2) below += p[k++];
        return k;
    }
    double lo = 0, hi = 10;
    for (int i = 0; i < 100; i++) {
        const double mid = (lo + hi) / 2;
        (2 * normalTail(mid) > level ? lo : hi) = mid;
    }
    return size_t(std::max(0.0, std::floor(double(count) / 2 - hi * spread)));
}

}  // namespace

RankTest mannWhitney(const std::vector<double>& a, const std::vector<double>& b) {
    RankTest t;
    for (double x : a)
        for (double y : b) t.u += y > x ? 1.0 : y == x ? 0.5 : 0.0;
    const size_t n = a.size(), m = b.size();
    const double pairs = double(n * m);
    t.exact = n * m <= EXACT_PAIRS && !hasTies(a, b);
    if (t.exact) {
        const std::vector<double> p = exactDistribution(n, m);
        const size_t u = size_t(t.u);
        double below = 0, above = 0;  // P(U <= u), P(U >= u)
        for (size_t k = 0; k <= u; k++) below += p[k];
        for (size_t k = u; k < p.size(); k++) above += p[k];
        t.p = std::min(1.0, 2 * std::min(below, above));
        t.smallestP = std::min(1.0, 2 * p[0]);
    } else {
        const double sigma = spreadOfU(a, b);
        auto twoSided = [&](double u) {
            if (sigma == 0) return 1.0;
            const double z = (std::fabs(u - pairs / 2) - 0.5) / sigma;  // with continuity correction
            return std::min(1.0, 2 * normalTail(std::max(0.0, z)));
        };
        t.p = twoSided(t.u);
        t.smallestP = twoSided(0);
    }
    return t;
}

Shift hodgesLehmann(const std::vector<double>& a, const std::vector<double>& b, double level) {
    std::vector<double> differences;
    differences.reserve(a.size() * b.size());
    for (double x : a)
        for (double y : b) differences.push_back(y - x);
    std::sort(differences.begin(), differences.end());
    Shift s;
    s.estimate = median(differences);
    // The interval holds the shifts d for which U (the differences above d) stays within
    // [k, nm - k], k the largest count with P(U < k) <= level / 2: from the k-th difference to the
    // (nm + 1 - k)-th, counting from 1.
    const size_t n = a.size(), m = b.size(), pairs = n * m;
    const size_t k = intervalRank(pairs <= EXACT_PAIRS ? exactDistribution(n, m) : std::vector<double>(), pairs,
                                  std::sqrt(double(pairs) * double(n + m + 1) / 12), level);
    s.interval = k == 0 ? Interval{differences.front(), differences.back()}
                        : Interval{differences[k - 1], differences[pairs - k]};
    return s;
}

namespace {

// P(W = w) for the signed-rank sum of n differences of distinct sizes, w = 0 ... n (n + 1) / 2:
// each rank is added or not with one chance in two.
std::vector<double> signedRankDistribution(size_t n) {
    std::vector<double> p(n * (n + 1) / 2 + 1, 0.0);
    p[0] = 1;
    size_t top = 0;
    for (size_t rank = 1; rank <= n; rank++) {
        top += rank;
        for (size_t w = top; w >= rank; w--) p[w] = (p[w] + p[w - rank]) / 2;
        for (size_t w = std::min(top, rank - 1) + 1; w-- > 0;) p[w] /= 2;
    }
    return p;
}

const size_t EXACT_SIGNED = 60;  // differences up to which the exact distribution is used

}  // namespace

RankTest signedRank(const std::vector<double>& differences) {
    std::vector<double> d;
    for (double x : differences)
        if (x != 0) d.push_back(x);
    RankTest t;
    const size_t n = d.size();
    if (n == 0) return t;
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t i, size_t j) { return std::fabs(d[i]) < std::fabs(d[j]); });
    std::vector<double> rank(n);
    double ties = 0;
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j < n && std::fabs(d[order[j]]) == std::fabs(d[order[i]])) j++;
        for (size_t k = i; k < j; k++) rank[order[k]] = double(i + j + 1) / 2;  // midranks
        const double tied = double(j - i);
        ties += tied * tied * tied - tied;
        i = j;
    }
    for (size_t i = 0; i < n; i++)
        if (d[i] > 0) t.u += rank[i];
    const double total = double(n) * double(n + 1) / 2;
    t.exact = n <= EXACT_SIGNED && ties == 0;
    if (t.exact) {
        const std::vector<double> p = signedRankDistribution(n);
        const size_t w = size_t(t.u);
        double below = 0, above = 0;
        for (size_t k = 0; k <= w; k++) below += p[k];
        for (size_t k = w; k < p.size(); k++) above += p[k];
        t.p = std::min(1.0, 2 * std::min(below, above));
        t.smallestP = std::min(1.0, 2 * p[0]);
    } else {
        const double sigma = std::sqrt(double(n) * double(n + 1) * double(2 * n + 1) / 24 - ties / 48);
        auto twoSided = [&](double w) {
            if (sigma == 0) return 1.0;
            const double z = (std::fabs(w - total / 2) - 0.5) / sigma;
            return std::min(1.0, 2 * normalTail(std::max(0.0, z)));
        };
        t.p = twoSided(t.u);
        t.smallestP = twoSided(0);
    }
    return t;
}

Shift pairedShift(const std::vector<double>& differences, double level) {
    std::vector<double> walsh;
    const size_t n = differences.size();
    for (size_t i = 0; i < n; i++)
        for (size_t j = i; j < n; j++) walsh.push_back((differences[i] + differences[j]) / 2);
    Shift s;
    if (walsh.empty()) return s;
    std::sort(walsh.begin(), walsh.end());
    s.estimate = median(walsh);
    // As for the unpaired shift: from the k-th Walsh average to the (M + 1 - k)-th, k the largest
    // count with P(W < k) <= level / 2.
    const size_t pairs = walsh.size();
    const size_t k = intervalRank(n <= EXACT_SIGNED ? signedRankDistribution(n) : std::vector<double>(), pairs,
                                  std::sqrt(double(n) * double(n + 1) * double(2 * n + 1) / 24), level);
    s.interval = k == 0 ? Interval{walsh.front(), walsh.back()} : Interval{walsh[k - 1], walsh[pairs - k]};
    return s;
}
