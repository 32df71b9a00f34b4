/*
 * Loads two results files, checks that their setups agree, and prints one line for each statistic
 * with both values, their ratio, its interval and a verdict. load() turns a file into a Run;
 * compareResults() then calls each Statistic's function first on the measured times and after that
 * on resampled ones, so both go through the same arithmetic. Those functions may reorder the
 * vector they are given, and they need at least one time in it. One random generator serves all
 * statistics in turn, so reordering the table or changing the rounds shifts the draws of the later
 * ones.
 */
#include "app/Compare.h"

#include "base/File.h"
#include "base/Report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// After a successful load, times holds at least one entry. The parsed data is kept for the
// comparison of the setup fields.
struct Run {
    std::string path;
    nlohmann::json data;
    std::vector<double> times;  // seconds
    double indices = 0;         // a frame's indices, on average
};

// On false the reason has been reported and the run may be half filled, so it must not be used.
bool load(const std::string& path, Run& run) {
    run.path = path;
    std::string bytes;
    if (int code = readWholeFile(path.c_str(), bytes)) {
        report("--compare: cannot read %s: %s", path.c_str(), fileErrorText(code).c_str());
        return false;
    }
    // With exceptions switched off, malformed text gives a discarded value, which is not an object
    // and so fails the next test.
    run.data = nlohmann::json::parse(bytes, nullptr, false);
    // The order matters: the key is looked up only in an object and indexed only once it is known
    // to exist. An empty list is refused because later steps divide by the count and draw from 0
    // to count - 1.
    if (!run.data.is_object() || !run.data.contains("frame_times_ms") || !run.data["frame_times_ms"].is_array() ||
        run.data["frame_times_ms"].empty()) {
        report("--compare: %s is no timed demo's results (no frame_times_ms)", path.c_str());
        return false;
    }
    double total = 0;
    for (const auto& t : run.data["frame_times_ms"]) {
        if (!t.is_number() || t.get<double>() < 0) {
            report("--compare: %s holds a frame time that is no time", path.c_str());
            return false;
        }
        run.times.push_back(t.get<double>() / 1000);
        total += run.times.back();
    }
    double rate = run.data.value("mt_per_s", 0.0);
    // Turns the rate back into indices per frame: 18 Mt/s over 40 s in 3000 frames gives 240000. A
    // file without a rate gives 0.
    run.indices = rate * 1e6 * total / double(run.times.size());
    return true;
}

// The statistics compared: frame times (lower is better) and rates (higher is better).
struct Statistic {
    const char* name;
    const char* unit;
    bool lowerIsBetter;
    // Takes times in seconds, returns the value in `unit`, and may reorder the vector.
    double (*of)(std::vector<double>& times, double indicesPerFrame);
};

// nth_element puts the upper middle value at n / 2 with nothing larger before it, so for an even
// count the largest of the front half is the lower middle. Times of 0.01, 0.02, 0.03 and 0.04 s
// give 0.03 and 0.02, hence 25 ms.
double median(std::vector<double>& t, double) {
    size_t n = t.size();
    std::nth_element(t.begin(), t.begin() + long(n / 2), t.end());
    double upper = t[n / 2];
    if (n % 2) return upper * 1000;
    double lower = *std::max_element(t.begin(), t.begin() + long(n / 2));
    return (lower + upper) / 2 * 1000;
}

double percentile95(std::vector<double>& t, double) {
    // The position is rounded down: of 10 times, 9.5 becomes index 9, the slowest.
    size_t at = std::min(t.size() - 1, size_t(double(t.size()) * 0.95));
    std::nth_element(t.begin(), t.begin() + long(at), t.end());
    return t[at] * 1000;
}

double sum(const std::vector<double>& t) {
    double s = 0;
    for (double x : t) s += x;
    return s;
}

// Frames over total time, not the mean of each frame's rate: 0.01 s and 0.03 s give 50 fps, where
// the mean would be 66.7.
double framesPerSecond(std::vector<double>& t, double) { return double(t.size()) / sum(t); }
double indexRate(std::vector<double>& t, double indices) { return indices * double(t.size()) / sum(t) * 1e-6; }

const Statistic statistics[] = {
    {"median frame time", "ms", true, median},
    {"95th percentile", "ms", true, percentile95},
    {"frame rate", "fps", false, framesPerSecond},
    {"index rate", "Mt/s", false, indexRate},
};

// The setup fields that must agree for the runs to be compared.
const char* const setupFields[] = {"width", "height", "renderer", "fsaa", "frame_end", "headless", "culling", "demo_sha256"};

}  // namespace

int compareResults(const std::string& pathA, const std::string& pathB, bool anySetup, FILE* out) {
    Run a, b;
    if (!load(pathA, a) || !load(pathB, b)) return 1;
    std::string differ;
    for (const char* field : setupFields) {
        // Stands in as null for an absent field, so a field held by one file alone counts as a
        // difference, while one absent from both does not.
        const nlohmann::json none;
        const nlohmann::json& x = a.data.contains(field) ? a.data[field] : none;
        const nlohmann::json& y = b.data.contains(field) ? b.data[field] : none;
        if (x != y) differ += std::string(differ.empty() ? "" : ", ") + field + " (" + x.dump() + " against " + y.dump() + ")";
    }
    if (!differ.empty() && !anySetup) {
        report("--compare: the setups differ: %s; --compare-any-setup compares them all the same", differ.c_str());
        return 1;
    }
    fprintf(out, "compare: A %s (%zu frames), B %s (%zu frames)%s\n", a.path.c_str(), a.times.size(), b.path.c_str(),
            b.times.size(), differ.empty() ? "" : (", setups differ: " + differ).c_str());
    std::mt19937_64 random(20261224);
    const int rounds = 2000;
    for (const Statistic& s : statistics) {
        // Copies, because the statistics reorder their input.
        std::vector<double> ta = a.times, tb = b.times;
        const double valueA = s.of(ta, a.indices), valueB = s.of(tb, b.indices);
        std::vector<double> ratios;
        ratios.reserve(rounds);
        std::vector<double> ra(a.times.size()), rb(b.times.size());
        for (int round = 0; round < rounds; round++) {
            // Each round draws as many times as the run has, with repeats allowed.
            std::uniform_int_distribution<size_t> pickA(0, a.times.size() - 1), pickB(0, b.times.size() - 1);
            for (double& x : ra) x = a.times[pickA(random)];
            for (double& x : rb) x = b.times[pickB(random)];
            double va = s.of(ra, a.indices), vb = s.of(rb, b.indices);
            // A ratio needs a positive divisor; rounds without one are dropped, so there can be
            // fewer than 2000 ratios.
            if (va > 0) ratios.push_back(vb / va);
        }
        std::sort(ratios.begin(), ratios.end());
        // With all 2000 ratios sorted, the bounds are those at index 50 and index 1950.
        double low = ratios.empty() ? 0 : ratios[size_t(0.025 * double(ratios.size()))];
        double high = ratios.empty() ? 0 : ratios[std::min(ratios.size() - 1, size_t(0.975 * double(ratios.size())))];
        const char* verdict = "no significant difference";
        // A verdict needs the whole interval on one side of 1. An interval of 1.02 to 1.06 means
        // slower for a frame time but faster for a rate.
        if (low > 1) verdict = s.lowerIsBetter ? "B slower" : "B faster";
        else if (high < 1) verdict = s.lowerIsBetter ? "B faster" : "B slower";
        fprintf(out, "%-18s %9.3f %-4s -> %9.3f %-4s  B/A %.3f (95 %% CI %.3f-%.3f)  %s\n", s.name, valueA, s.unit,
                valueB, s.unit, valueA > 0 ? valueB / valueA : 0.0, low, high, verdict);
    }
    return 0;
}
