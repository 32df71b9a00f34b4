#include "benchmark/Compare.h"

#include "base/File.h"
#include "base/Report.h"
#include "benchmark/Junit.h"
#include "benchmark/Statistics.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <cstdint>
#include <utility>
#include <vector>

#include <sys/stat.h>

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
    if (Failure failure = readWholeFile(path.c_str(), bytes, largest)) {
        report("--compare: %s", failure.text().c_str());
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

// The setup fields that must agree for runs to be compared: what changes the measurement.
const char* const setupFields[] = {"width",        "height",     "renderer", "fsaa",        "frame_end",
                                   "headless",     "culling",    "cores",    "submission",  "demo_sha256",
                                   "demo_records", "fullscreen", "vsync",    "anisotropic", "warmup_frames"};

bool waived(const CompareRequest& request, const std::string& field) {
    // Another driver, and the way of submitting a frame that goes with it by default.
    if (request.drivers && (field == "renderer" || field == "submission")) return true;
    for (const std::string& f : request.allowed)
        if (f == field) return true;
    return false;
}

std::string setupDifferences(const json& x, const json& y, const CompareRequest& request) {
    std::string differ;
    auto add = [&](const std::string& text) { differ += (differ.empty() ? "" : ", ") + text; };
    for (const char* field : setupFields) {
        if (waived(request, field)) continue;
        const json none;
        const json& a = x.contains(field) ? x[field] : none;
        const json& b = y.contains(field) ? y[field] : none;
        // Files from before a field was written have it at its only value then.
        if (a != b && !(std::string(field) == "demo_records" && (a.is_null() || b.is_null())))
            add(std::string(field) + " (" + a.dump() + " against " + b.dump() + ")");
    }
    return differ;
}

// A run whose frame times do not add up (a clock that is not steady, frames that queue and
// stall, a process stopped meanwhile) measures something else than its frames.
std::string unsoundTimes(const json& data, const CompareRequest& request) {
    if (waived(request, "frame_times_sound") || !data.contains("frame_times_sound") ||
        data["frame_times_sound"] != false)
        return "";
    std::string why = "frame_times_sound (false";
    if (data.contains("frame_time_warnings") && data["frame_time_warnings"].is_array() &&
        !data["frame_time_warnings"].empty() && data["frame_time_warnings"][0].is_string())
        why += ": " + data["frame_time_warnings"][0].get<std::string>();
    return why + ")";
}

// The driver variables of the environment that differ between two files, "NAME (a against b)".
std::vector<std::string> environmentDifferences(const json& x, const json& y) {
    std::vector<std::string> out;
    const json none = json::object();
    const json& a = x.contains("environment") && x["environment"].is_object() ? x["environment"] : none;
    const json& b = y.contains("environment") && y["environment"].is_object() ? y["environment"] : none;
    auto text = [](const json& env, const std::string& name) {
        return env.contains(name) ? env[name].dump() : std::string("unset");
    };
    std::vector<std::string> names;
    for (const auto& [name, value] : a.items()) names.push_back(name);
    for (const auto& [name, value] : b.items())
        if (!a.contains(name)) names.push_back(name);
    for (const std::string& name : names)
        if (text(a, name) != text(b, name))
            out.push_back(name + " (" + text(a, name) + " against " + text(b, name) + ")");
    return out;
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

std::string fileList(const std::vector<std::string>& files) { return joinedWords(files, ", "); }

// A side's files for a line a person reads: named while few; many in one folder, as --ab makes
// them, by their count, the first and the last, and the folder (the results file names them all).
std::string sideFiles(const std::vector<std::string>& files) {
    if (files.size() <= 2) return fileList(files);
    auto folderOf = [](const std::string& path) {
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    };
    const std::string folder = folderOf(files[0]);
    for (const std::string& f : files)
        if (folderOf(f) != folder) return fileList(files);
    return std::to_string(files.size()) + " files, " + files.front().substr(folder.size()) + " ... " +
        files.back().substr(folder.size()) + ", in " + (folder.empty() ? "." : folder.substr(0, folder.size() - 1));
}

}  // namespace

std::string joinedWords(const std::vector<std::string>& words, const char* separator) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : separator) + w;
    return text;
}

std::string shortNumber(double value) {
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

bool statisticKey(const std::string& name, std::string& key) {
    static const char* const shortNames[] = {"median", "p95", "fps", "mt"};
    for (size_t s = 0; s < STATISTICS; s++)
        if (name == shortNames[s] || name == statistics[s].key) {
            key = statistics[s].key;
            return true;
        }
    return false;
}

namespace {

std::string pText(double p) {
    char text[32];
    if (p < 0.001)
        snprintf(text, sizeof text, "p < 0.001");
    else
        snprintf(text, sizeof text, "p %.3f", p);
    return text;
}

// An output that is one of the inputs would destroy it: the same file by device and inode,
// whatever the names.
bool isAnInput(const std::string& output, const Side& a, const Side& b, std::string& which) {
    struct stat out;
    if (output.empty() || stat(output.c_str(), &out) != 0) return false;
    for (const Side* side : {&a, &b})
        for (const std::string& f : side->files) {
            struct stat in;
            if (stat(f.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
                which = f;
                return true;
            }
        }
    return false;
}

}  // namespace

int compareResults(const CompareRequest& request, const std::string& resultsFile, FILE* out) {
    Side a, b;
    for (const std::string& f : request.a)
        if (!load(f, a)) return 2;
    for (const std::string& f : request.b)
        if (!load(f, b)) return 2;
    for (const auto& [option, output] :
         {std::pair<const char*, std::string>{"--results", resultsFile}, {"--junit", request.junitFile}}) {
        std::string input;
        if (isAnInput(output, a, b, input)) {
            report("--compare: %s %s is one of the runs compared (%s): it would be overwritten", option, output.c_str(),
                   input.c_str());
            return 2;
        }
    }
    if (!resultsFile.empty() && !request.junitFile.empty() &&
        followLinks(resultsFile) == followLinks(request.junitFile)) {
        report("--compare: --results and --junit name the same file, %s", resultsFile.c_str());
        return 2;
    }
    std::string differ;
    for (const Side* side : {&a, &b})
        for (size_t k = 0; k < side->files.size() && differ.empty(); k++) {
            std::string d = setupDifferences(a.data.front(), side->data[k], request);
            const std::string unsound = unsoundTimes(side->data[k], request);
            if (!unsound.empty()) d += (d.empty() ? "" : ", ") + unsound;
            if (!d.empty()) differ = side->files[k] + ": " + d;
        }
    // The stretch of the flight each run flew: the same for a pair's two runs, the same stretches on
    // both sides otherwise.
    auto firstRecord = [](const json& data) {
        return data.contains("demo_first") && data["demo_first"].is_number() ? data["demo_first"].get<double>() : 0.0;
    };
    if (differ.empty() && !waived(request, "demo_first")) {
        std::vector<double> firstA, firstB;
        for (const json& d : a.data) firstA.push_back(firstRecord(d));
        for (const json& d : b.data) firstB.push_back(firstRecord(d));
        if (!request.paired)  // the same stretches on both sides, as often or not
            for (std::vector<double>* firsts : {&firstA, &firstB}) {
                std::sort(firsts->begin(), firsts->end());
                firsts->erase(std::unique(firsts->begin(), firsts->end()), firsts->end());
            }
        for (size_t k = 0; k < std::min(firstA.size(), firstB.size()) && differ.empty(); k++)
            if (firstA[k] != firstB[k] || firstA.size() != firstB.size())
                differ = (request.paired ? b.files[k] : std::string("the sides")) +
                    ": demo_first (the runs flew other stretches of the flight)";
    }
    if (!differ.empty() && !request.anySetup) {
        report(
            "--compare: the runs were measured differently: %s; --compare-allow FIELD waives a field, "
            "--compare-any-setup compares them all the same%s",
            differ.c_str(),
            request.drivers ? "" : " (--compare-drivers lets only the renderer and the submission differ)");
        return 2;
    }
    std::vector<std::string> environment;
    for (const Side* side : {&a, &b})
        for (const json& data : side->data)
            for (const std::string& d : environmentDifferences(a.data.front(), data))
                if (std::find(environment.begin(), environment.end(), d) == environment.end()) environment.push_back(d);

    const size_t runsA = a.runs(), runsB = b.runs();
    const bool paired = request.paired;
    if (paired && (runsA != runsB || a.files.size() != runsA || b.files.size() != runsB)) {
        report("--compare: paired runs need one run a file and as many files a side (A %zu in %zu, B %zu in %zu)",
               runsA, a.files.size(), runsB, b.files.size());
        return 2;
    }
    std::vector<std::string> gate = request.gate;
    if (gate.empty()) gate = {statistics[0].key};
    const double threshold = request.thresholdPercent / 100;
    fprintf(out, "compare: A %zu run%s (%s), B %zu run%s (%s)%s\n", runsA, runsA == 1 ? "" : "s",
            sideFiles(a.files).c_str(), runsB, runsB == 1 ? "" : "s", sideFiles(b.files).c_str(),
            differ.empty() ? "" : (", measured differently: " + differ).c_str());
    if (!environment.empty()) fprintf(out, "environment: the sides differ in %s\n", fileList(environment).c_str());
    if (paired)
        fprintf(out,
                "over pairs of neighbouring runs: the Wilcoxon signed-rank test of their log ratios, two-sided, at "
                "the 5 %% level; the ratio is the median of the pairs' Walsh averages with its interval\n");
    else
        fprintf(out,
                "over runs: the Mann-Whitney U test on their logarithms, two-sided, at the 5 %% level; the ratio "
                "is the Hodges-Lehmann shift with its interval\n");
    std::vector<std::string> gatedNames;
    for (const std::string& key : gate)
        for (const Statistic& st : statistics)
            if (key == st.key) gatedNames.push_back(st.name);
    const std::string gateNames = joinedWords(gatedNames, " and ");
    fprintf(out,
            "threshold %g %%: a row's verdict needs the test at the level and its ratio B/A beyond %.3f (a rate's "
            "below %.3f); the %s decide%s\n",
            request.thresholdPercent, 1 + threshold, 1 / (1 + threshold), gateNames.c_str(),
            gate.size() == 1 ? "s" : "");

    json summary = json::object();
    summary["schema"] = 2;
    summary["a"] = {{"files", a.files}, {"runs", runsA}};
    summary["b"] = {{"files", b.files}, {"runs", runsB}};
    summary["test"] = paired ? "Wilcoxon signed-rank on the pairs' log ratios, two-sided"
                             : "Mann-Whitney U on the runs' logarithms, two-sided";
    summary["paired"] = paired;
    summary["level"] = LEVEL;
    summary["threshold_percent"] = request.thresholdPercent;
    summary["threshold_rule"] =
        "a row is B slower or faster only when the test is significant at the level, the interval excludes 1 and "
        "the ratio lies beyond 1 + threshold (a rate's below 1 / (1 + threshold))";
    summary["gate"] = gate;
    if (!request.protocol.empty()) {
        json protocol = json::object();
        for (const auto& [name, value] : request.protocol) protocol[name] = value;
        summary["protocol"] = protocol;
    }
    if (!differ.empty()) summary["measured_differently"] = differ;
    summary["environment_differences"] = environment;
    json rows = json::array();
    bool slower = false, undecided = false;
    std::vector<JunitCase> cases;
    for (size_t s = 0; s < STATISTICS; s++) {
        const Statistic& st = statistics[s];
        const bool gated = std::find(gate.begin(), gate.end(), st.key) != gate.end();
        const double valueA = median(a.figures[s]), valueB = median(b.figures[s]);
        RankTest test;
        Shift shift;
        if (paired) {
            std::vector<double> ratios;
            for (size_t i = 0; i < runsA; i++)
                ratios.push_back(std::log(std::max(b.figures[s][i], 1e-12)) -
                                 std::log(std::max(a.figures[s][i], 1e-12)));
            test = signedRank(ratios);
            shift = pairedShift(ratios, LEVEL);
        } else {
            test = mannWhitney(logarithms(a.figures[s]), logarithms(b.figures[s]));
            shift = hodgesLehmann(logarithms(a.figures[s]), logarithms(b.figures[s]), LEVEL);
        }
        const double ratio = std::exp(shift.estimate), low = std::exp(shift.interval.low),
                     high = std::exp(shift.interval.high);
        std::string verdict, why;
        char text[160];
        const bool decidable = runsA >= 2 && runsB >= 2;
        if (!decidable) {
            verdict = "no verdict";
            why = "one run a side: the run-to-run spread is unknown";
        } else if (test.smallestP > LEVEL) {
            verdict = "no verdict";
            snprintf(text, sizeof text, "%zu and %zu runs cannot reach the 5 %% level (%s at best)", runsA, runsB,
                     pText(test.smallestP).c_str());
            why = text;
            if (paired) {
                snprintf(text, sizeof text, "%zu pairs cannot reach the 5 %% level (%s at best)", runsA,
                         pText(test.smallestP).c_str());
                why = text;
            }
        } else if (test.p < LEVEL && (low > 1 || high < 1)) {
            const bool higher = low > 1;
            const bool beyond = higher ? ratio > 1 + threshold : ratio < 1 / (1 + threshold);
            if (!beyond) {
                verdict = "within the threshold";
            } else {
                verdict = higher == st.lowerIsBetter ? "B slower" : "B faster";
            }
        } else {
            verdict = "no significant difference";
        }
        if (gated && verdict == "B slower") slower = true;
        if (gated && verdict == "no verdict") undecided = true;
        if (!decidable)
            fprintf(out, "%-18s %9.3f %-4s -> %9.3f %-4s  B/A %.3f  %s: %s\n", st.name, valueA, st.unit, valueB,
                    st.unit, valueA > 0 ? valueB / valueA : 0.0, verdict.c_str(), why.c_str());
        else
            fprintf(out, "%-18s %9.3f %-4s -> %9.3f %-4s  B/A %.3f (95 %% CI %.3f-%.3f)  %s  %s%s%s\n", st.name, valueA,
                    st.unit, valueB, st.unit, ratio, low, high, pText(test.p).c_str(), verdict.c_str(),
                    why.empty() ? "" : ": ", why.c_str());
        json row = {
            {"statistic", st.key}, {"a", valueA}, {"b", valueB}, {"a_runs", a.figures[s]}, {"b_runs", b.figures[s]}};
        if (decidable) {
            row["ratio"] = ratio;
            row["ratio_ci95"] = {low, high};
            row["p"] = test.p;
            row["smallest_p"] = test.smallestP;
            row["exact"] = test.exact;
        } else {
            row["ratio"] = valueA > 0 ? valueB / valueA : 0.0;
        }
        row["verdict"] = verdict;
        row["gated"] = gated;
        if (!why.empty()) row["why"] = why;
        rows.push_back(row);

        JunitCase c;
        c.name = st.name;
        c.className = "compare";
        snprintf(text, sizeof text, "%.3f %s -> %.3f %s, B/A %.3f (95 %% CI %.3f-%.3f), %s: %s", valueA, st.unit,
                 valueB, st.unit, decidable ? ratio : (valueA > 0 ? valueB / valueA : 0.0), decidable ? low : 0.0,
                 decidable ? high : 0.0, pText(test.p).c_str(), verdict.c_str());
        c.output = text;
        c.failureType = "slower";
        if (gated && verdict == "B slower") {
            c.outcome = JunitCase::Failed;
            c.message = text;
        } else if (verdict == "no verdict") {
            c.outcome = JunitCase::Skipped;
            c.message = "no verdict: " + why;
        }
        cases.push_back(c);
    }
    summary["statistics"] = rows;
    const char* decision = slower ? "slower" : undecided ? "inconclusive" : "not slower";
    summary["verdict"] = decision;
    summary["b_slower"] = slower;
    summary["inconclusive"] = !slower && undecided;
    // The test takes every run of a side as alike; files of one side that are not say that the
    // verdict may be the machine's change rather than the builds'.
    json drifts = json::array();
    for (const auto& [name, side] : {std::pair<const char*, const Side*>{"A", &a}, {"B", &b}}) {
        const Drift drift = findDrift(*side);
        if (drift.slower.empty()) continue;
        fprintf(out,
                "warning: %s's files differ among themselves: %s's median frame time %.3f times %s's (%s); "
                "the machine's speed changed between them, and a verdict may be that change: alternate the "
                "sides' runs (A1 B1 A2 B2 ...)\n",
                name, drift.slower.c_str(), drift.ratio, drift.faster.c_str(), pText(drift.p).c_str());
        drifts.push_back({{"side", name},
                          {"slower", drift.slower},
                          {"faster", drift.faster},
                          {"ratio", drift.ratio},
                          {"p", drift.p}});
    }
    summary["sides_steady"] = drifts.empty();
    if (!drifts.empty()) summary["drift"] = drifts;
    if (paired && runsA < 6 && !slower)
        fprintf(out,
                "note: fewer than 6 pairs can never reach the level; give --ab a larger --budget or a shorter "
                "--segment\n");
    else if (!paired && std::min(runsA, runsB) < 5 && !slower)
        fprintf(out, "note: with fewer than 5 runs a side only large differences can show; fly --repeat 5 or more\n");
    if (slower)
        fprintf(out, "verdict: B is slower (%s, beyond the threshold)\n", gateNames.c_str());
    else if (undecided)
        fprintf(out, "verdict: inconclusive: too few runs for the test to reach the level; this is no pass\n");
    else
        fprintf(out, "verdict: B is not significantly slower\n");
    if (!resultsFile.empty()) {
        if (Failure failure = writeWholeFile(resultsFile, summary.dump(2) + "\n")) {
            report("--compare: %s", failure.text().c_str());
            return 2;
        }
    }
    if (!request.junitFile.empty()) {
        std::vector<std::pair<std::string, std::string>> properties = {
            {"verdict", decision},
            {"threshold_percent", shortNumber(request.thresholdPercent)},
            {"a", fileList(a.files)},
            {"b", fileList(b.files)}};
        if (Failure failure = writeJunitReport(request.junitFile, "compare", cases, properties)) {
            report("--compare: %s", failure.text().c_str());
            return 2;
        }
    }
    return slower ? 1 : undecided ? 2 : 0;
}
