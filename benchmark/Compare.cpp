#include "benchmark/Compare.h"

#include "base/File.h"
#include "base/Report.h"
#include "benchmark/Statistics.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using json = nlohmann::ordered_json;

const double LEVEL = 0.05;  // the test's level: a verdict has at most this chance of being noise
// Two files of one side whose runs differ at this level: the machine changed between them.
const double DRIFT_LEVEL = 0.01;
const size_t DRIFT_RUNS = 5;  // runs a file needs for that test: fewer can never reach the level

// The statistics compared, each a figure of every run: frame times (lower is better) and rates.
struct Statistic {
    const char* name;  // as printed
    const char* key;   // the run's field in the results
    const char* unit;
    bool lowerIsBetter;
};
const Statistic statistics[] = {
    {"median frame time", "median_ms", "ms", true},
    {"95th percentile", "p95_ms", "ms", true},
    {"frame rate", "fps", "fps", false},
    {"index rate", "mt_per_s", "Mt/s", false},
};
constexpr size_t STATISTICS = sizeof statistics / sizeof statistics[0];

// One side: its files and, for each statistic, one figure a run.
struct Side {  // NOLINT(bugprone-exception-escape): only out of memory, which ends the program anyway
    std::vector<std::string> files;
    std::vector<json> data;  // each file as read, for its setup
    std::vector<double> figures[STATISTICS];
    std::vector<size_t> fileRuns;  // how many of the runs each file holds, in order
    size_t runs() const { return figures[0].size(); }
};

double sum(const std::vector<double>& values) {
    double s = 0;
    for (double v : values) s += v;
    return s;
}

// A run's figures: its own fields, or made from its frame times where a field is missing.
bool takeRun(const json& run, Side& side) {
    std::vector<double> times;
    if (run.contains("frame_times_ms") && run["frame_times_ms"].is_array())
        for (const auto& t : run["frame_times_ms"]) {
            if (!t.is_number() || t.get<double>() < 0) return false;
            times.push_back(t.get<double>());
        }
    for (size_t s = 0; s < STATISTICS; s++) {
        const char* key = statistics[s].key;
        double value;
        if (run.contains(key) && run[key].is_number())
            value = run[key].get<double>();
        else if (times.empty())
            return false;
        else if (s == 0)
            value = median(times);
        else if (s == 1)
            value = percentile(times, 0.95);
        else if (s == 2)
            value = double(times.size()) * 1000 / std::max(1e-9, sum(times));
        else
            value = 0;  // no index count: the index rate compares as equal
        side.figures[s].push_back(value);
    }
    return true;
}

bool load(const std::string& path, Side& side) {
    // Far more than the results of the longest flight repeated many times (a frame time is a
    // few bytes of text); parsed, a file takes many times its size in memory.
    const uint64_t largest = UINT64_C(256) << 20;
    std::string bytes;
    if (int code = readWholeFile(path.c_str(), bytes, largest)) {
        report("--compare: cannot read %s: %s", path.c_str(), readErrorText(code, path.c_str(), largest).c_str());
        return false;
    }
    Reading reading("the results file " + path);
    // The parsed document takes tens of bytes a value, and the parser's clean-up after a failure
    // needs as much again, where memory running out would abort the process: room for it all is
    // made sure of first, and its lack said as any other.
    uint64_t values = 1;
    for (char c : bytes) values += c == ',' || c == '[' || c == '{';
    void* room = malloc(size_t(std::min<uint64_t>(values * 3 * sizeof(json) + bytes.size(), SIZE_MAX)));
    if (!room) throw std::bad_alloc();
    free(room);
    json data = json::parse(bytes, nullptr, false);
    const size_t before = side.runs();
    bool ok = data.is_object();
    if (ok && data.contains("runs") && data["runs"].is_array() && !data["runs"].empty()) {
        for (const json& run : data["runs"]) ok = ok && takeRun(run, side);
    } else {
        ok = ok && takeRun(data, side);
    }
    if (!ok) {
        report("--compare: %s is no timed demo's results (no frame times, or one that is no time)", path.c_str());
        return false;
    }
    // Its frames were drawn in more than one setup: compared all the same, but said.
    if (data.contains("window_changes") && data["window_changes"].is_array())
        for (const json& change : data["window_changes"])
            if (change.is_string())
                report("--compare: %s is not sound: the window changed during its flight (%s)", path.c_str(),
                       change.get<std::string>().c_str());
    side.data.push_back(std::move(data));
    side.files.push_back(path);
    side.fileRuns.push_back(side.runs() - before);
    return true;
}

// The setup fields that must agree for runs to be compared.
const char* const setupFields[] = {"width",    "height",  "renderer", "fsaa",       "frame_end",
                                   "headless", "culling", "cores",    "submission", "demo_sha256"};

std::string setupDifferences(const json& x, const json& y, const CompareRequest& request) {
    std::string differ;
    for (const char* field : setupFields) {
        // Another driver, and the way of submitting a frame that goes with it by default.
        if (request.drivers && (std::string(field) == "renderer" || std::string(field) == "submission")) continue;
        const json none;
        const json& a = x.contains(field) ? x[field] : none;
        const json& b = y.contains(field) ? y[field] : none;
        if (a != b)
            differ += std::string(differ.empty() ? "" : ", ") + field + " (" + a.dump() + " against " + b.dump() + ")";
    }
    return differ;
}

std::vector<double> logarithms(const std::vector<double>& values) {
    std::vector<double> out;
    for (double v : values) out.push_back(std::log(std::max(v, 1e-12)));
    return out;
}

// The two files of a side whose runs' median frame times differ most surely, when they differ
// at DRIFT_LEVEL: runs made one after another share the machine's state, and a side whose files
// differ among themselves shows that its speed changed between them, by more than a difference
// between the sides may be. Empty when none do.
struct Drift {
    std::string slower, faster;
    double ratio = 1, p = 1;
};
Drift findDrift(const Side& side) {
    std::vector<std::vector<double>> files;  // each file's runs, as logarithms
    size_t first = 0;
    for (size_t runs : side.fileRuns) {
        files.push_back(
            logarithms({side.figures[0].begin() + long(first), side.figures[0].begin() + long(first + runs)}));
        first += runs;
    }
    Drift drift;
    for (size_t i = 0; i < files.size(); i++)
        for (size_t j = i + 1; j < files.size(); j++) {
            if (files[i].size() < DRIFT_RUNS || files[j].size() < DRIFT_RUNS) continue;
            const RankTest test = mannWhitney(files[i], files[j]);
            if (test.p >= DRIFT_LEVEL || test.p > drift.p) continue;
            const double ratio = std::exp(hodgesLehmann(files[i], files[j]).estimate);
            if (test.p == drift.p && std::fabs(std::log(ratio)) <= std::fabs(std::log(drift.ratio))) continue;
            const bool jSlower = ratio > 1;
            drift = {side.files[jSlower ? j : i], side.files[jSlower ? i : j], jSlower ? ratio : 1 / ratio, test.p};
        }
    return drift;
}

std::string fileList(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& f : files) text += (text.empty() ? "" : ", ") + f;
    return text;
}

}  // namespace

int compareResults(const CompareRequest& request, const std::string& resultsFile, FILE* out) {
    Side a, b;
    for (const std::string& f : request.a)
        if (!load(f, a)) return 2;
    for (const std::string& f : request.b)
        if (!load(f, b)) return 2;
    std::string differ;
    for (const Side* side : {&a, &b})
        for (size_t k = 0; k < side->files.size() && differ.empty(); k++) {
            const std::string d = setupDifferences(a.data.front(), side->data[k], request);
            if (!d.empty()) differ = side->files[k] + ": " + d;
        }
    if (!differ.empty() && !request.anySetup) {
        report("--compare: the runs were measured differently: %s; --compare-any-setup compares them all the same%s",
               differ.c_str(),
               request.drivers ? "" : " (--compare-drivers lets only the renderer and the submission differ)");
        return 2;
    }

    const size_t runsA = a.runs(), runsB = b.runs();
    fprintf(out, "compare: A %zu run%s (%s), B %zu run%s (%s)%s\n", runsA, runsA == 1 ? "" : "s",
            fileList(a.files).c_str(), runsB, runsB == 1 ? "" : "s", fileList(b.files).c_str(),
            differ.empty() ? "" : (", measured differently: " + differ).c_str());
    fprintf(out,
            "over runs: the Mann-Whitney U test on their logarithms, two-sided, at the 5 %% level; the ratio "
            "is the Hodges-Lehmann shift with its interval\n");

    json summary = json::object();
    summary["schema"] = 1;
    summary["a"] = {{"files", a.files}, {"runs", runsA}};
    summary["b"] = {{"files", b.files}, {"runs", runsB}};
    summary["test"] = "Mann-Whitney U on the runs' logarithms, two-sided";
    summary["level"] = LEVEL;
    summary["threshold_percent"] = request.thresholdPercent;
    if (!differ.empty()) summary["measured_differently"] = differ;
    json rows = json::array();
    bool slower = false;
    for (size_t s = 0; s < STATISTICS; s++) {
        const Statistic& st = statistics[s];
        const double valueA = median(a.figures[s]), valueB = median(b.figures[s]);
        const RankTest test = mannWhitney(logarithms(a.figures[s]), logarithms(b.figures[s]));
        const Shift shift = hodgesLehmann(logarithms(a.figures[s]), logarithms(b.figures[s]), LEVEL);
        const double ratio = std::exp(shift.estimate), low = std::exp(shift.interval.low),
                     high = std::exp(shift.interval.high);
        std::string verdict, why;
        char text[160];
        if (runsA < 2 || runsB < 2) {
            verdict = "no verdict";
            why = "one run a side: the run-to-run spread is unknown";
        } else if (test.smallestP > LEVEL) {
            verdict = "no verdict";
            snprintf(text, sizeof text, "%zu and %zu runs cannot reach the 5 %% level (p %.3f at best)", runsA, runsB,
                     test.smallestP);
            why = text;
        } else if (test.p < LEVEL && low > 1) {
            verdict = st.lowerIsBetter ? "B slower" : "B faster";
        } else if (test.p < LEVEL && high < 1) {
            verdict = st.lowerIsBetter ? "B faster" : "B slower";
        } else {
            verdict = "no significant difference";
        }
        if (s == 0 && st.lowerIsBetter && verdict == "B slower" && low > 1 + request.thresholdPercent / 100)
            slower = true;
        if (runsA < 2 || runsB < 2)
            fprintf(out, "%-18s %9.3f %-4s -> %9.3f %-4s  B/A %.3f  %s: %s\n", st.name, valueA, st.unit, valueB,
                    st.unit, valueA > 0 ? valueB / valueA : 0.0, verdict.c_str(), why.c_str());
        else
            fprintf(out, "%-18s %9.3f %-4s -> %9.3f %-4s  B/A %.3f (95 %% CI %.3f-%.3f)  p %.3f  %s%s%s\n", st.name,
                    valueA, st.unit, valueB, st.unit, ratio, low, high, test.p, verdict.c_str(),
                    why.empty() ? "" : ": ", why.c_str());
        json row = {
            {"statistic", st.key}, {"a", valueA}, {"b", valueB}, {"a_runs", a.figures[s]}, {"b_runs", b.figures[s]}};
        if (runsA >= 2 && runsB >= 2) {
            row["ratio"] = ratio;
            row["ratio_ci95"] = {low, high};
            row["p"] = test.p;
            row["smallest_p"] = test.smallestP;
            row["exact"] = test.exact;
        } else {
            row["ratio"] = valueA > 0 ? valueB / valueA : 0.0;
        }
        row["verdict"] = verdict;
        if (!why.empty()) row["why"] = why;
        rows.push_back(row);
    }
    summary["statistics"] = rows;
    summary["b_slower"] = slower;
    // The test takes every run of a side as alike; files of one side that are not say that the
    // verdict may be the machine's change rather than the builds'.
    json drifts = json::array();
    for (const auto& [name, side] : {std::pair<const char*, const Side*>{"A", &a}, {"B", &b}}) {
        const Drift drift = findDrift(*side);
        if (drift.slower.empty()) continue;
        fprintf(out,
                "warning: %s's files differ among themselves: %s's median frame time %.3f times %s's (p %.3f); "
                "the machine's speed changed between them, and a verdict may be that change: alternate the "
                "sides' runs (A1 B1 A2 B2 ...)\n",
                name, drift.slower.c_str(), drift.ratio, drift.faster.c_str(), drift.p);
        drifts.push_back({{"side", name},
                          {"slower", drift.slower},
                          {"faster", drift.faster},
                          {"ratio", drift.ratio},
                          {"p", drift.p}});
    }
    summary["sides_steady"] = drifts.empty();
    if (!drifts.empty()) summary["drift"] = drifts;
    if (std::min(runsA, runsB) < 5)
        fprintf(out, "note: with fewer than 5 runs a side only large differences can show; fly --repeat 5 or more\n");
    fprintf(out, "verdict: %s\n",
            slower ? "B is slower (its median frame time, beyond the threshold)" : "B is not significantly slower");
    if (!resultsFile.empty()) {
        if (int code = writeWholeFile(resultsFile, summary.dump(2) + "\n")) {
            report("--compare: cannot write %s: %s", resultsFile.c_str(), fileErrorText(code).c_str());
            return 2;
        }
    }
    return slower ? 1 : 0;
}
