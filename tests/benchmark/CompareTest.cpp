/*
 * Writes small result files into a scratch folder, runs compareResults on them and checks the
 * returned status, the printed report and the JSON summary. A status of 0 means B is not slower, 1
 * that it is slower, 2 that there was no verdict or that the comparison was refused. The tests
 * fill a CompareRequest with the paths of the files written. Reports are caught in a memory
 * stream, which must be closed before its text is read, while the wording of a refusal is looked
 * for on stderr.
 */
#include "benchmark/Compare.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A results file as a timed demo writes it: one run's figures at the top, or several in "runs".
struct File {
    std::vector<double> medians;  // each run's median frame time, ms
    // Merged last in write, so a field here replaces the default or adds a new one; it starts as
    // an object because update takes nothing else.
    nlohmann::json setup = nlohmann::json::object();
    double p95By = 1.3;  // each run's 95th percentile against its median
};

// One row of the verdict table: each File becomes a file on disk, and status is the result
// expected. Rows leave out trailing members, so a new option belongs at the end, with a default
// that changes nothing.
struct Case {
    const char* name;
    std::vector<File> a, b;
    int status;
    const char* says;  // in the output
    bool anySetup = false, drivers = false;
    double threshold = 0;
    std::vector<std::string> gate = {};
    bool paired = false;
};

// These lie between 9.8 and 10.2 around a median of 10, so the same runs scaled by 1.1 start at
// 10.78 and overlap nowhere.
const std::vector<double> FIVE = {10.0, 10.2, 9.9, 10.1, 9.8};
std::vector<double> scaled(double by, const std::vector<double>& runs = FIVE) {
    std::vector<double> out;
    for (double v : runs) out.push_back(v * by);
    return out;
}

}  // namespace

class Compare : public ::testing::Test {
protected:
    const ScratchFolder dir{"compare"};

    // Writes one results file and returns its path. A median of 10 with the default p95By gives a
    // 95th percentile of 13, 100 fps and 10 mt_per_s.
    std::string write(const File& file, const std::string& name) {
        auto run = [&](double median) {
            return nlohmann::json{{"median_ms", median},
                                  {"p95_ms", median * file.p95By},
                                  {"fps", 1000 / median},
                                  {"mt_per_s", 100 / median}};
        };
        nlohmann::json data = {{"schema", 2},
                               {"width", 800},
                               {"height", 600},
                               {"renderer", "llvmpipe"},
                               {"fsaa", 0},
                               {"headless", true},
                               {"frame_end", "finish"},
                               {"culling", false},
                               {"cores", 4},
                               {"submission", "once a frame"},
                               {"demo_sha256", "ab"}};
        if (file.medians.size() == 1) {
            data.update(run(file.medians[0]));
        } else {
            data["runs"] = nlohmann::json::array();
            for (double m : file.medians) data["runs"].push_back(run(m));
        }
        data.update(file.setup);
        std::string path = dir / name;
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // its path is used.
        std::ofstream(path) << data.dump();
        return path;
    }
};

TEST_F(Compare, RunsAgainstRunsGiveTheVerdictAndTheStatus) {
    const nlohmann::json wider = {{"width", 1024}}, zink = {{"renderer", "zink"}};
    // The braces nest as side, file, runs: {{FIVE}} is one file of five runs, {{{10}}, {{12}}} two
    // files of one run each. The p values come from counting: five against five wholly apart gives
    // 2 / 252 = 0.008, three against three 2 / 20 = 0.100, six pairs that all shift one way 2 / 64
    // = 0.031, and five pairs 2 / 32 = 0.0625, above 5 %. Unpaired, the same six runs overlap, 9
    // to 14 against 9.4 to 14.6, and show nothing.
    const Case cases[] = {
        // Too few runs for any verdict: inconclusive, which is no pass.
        {"one run a side", {{{10}}}, {{{12}}}, 2, "no verdict: one run a side: the run-to-run spread is unknown"},
        {"one distribution", {{FIVE}}, {{{10.1, 9.9, 10.0, 10.2, 9.8}}}, 0, "no significant difference"},
        {"ten percent slower", {{FIVE}}, {{scaled(1.1)}}, 1, "p 0.008  B slower"},
        // The threshold floors the measured change, row by row as for the verdict.
        {"slower within the threshold",
         {{FIVE}},
         {{scaled(1.1)}},
         0,
         "p 0.008  within the threshold",
         false,
         false,
         20},
        {"slower beyond the threshold", {{FIVE}}, {{scaled(1.1)}}, 1, "threshold 8 %", false, false, 8},
        // The 95th percentile as the gate: stutter alone fails a check that asks for it.
        {"stutter, gated on the median",
         {{FIVE}},
         {{FIVE, nlohmann::json::object(), 2.0}},
         0,
         "B slower",
         false,
         false,
         0,
         {"median_ms"}},
        {"stutter, gated on p95",
         {{FIVE}},
         {{FIVE, nlohmann::json::object(), 2.0}},
         1,
         "the 95th percentile decides",
         false,
         false,
         0,
         {"p95_ms"}},
        {"ten a side",
         {{scaled(1.0, {10, 10.2, 9.9, 10.1, 9.8, 10.05, 9.95, 10.15, 9.85, 10.12})}},
         {{scaled(1.1, {10, 10.2, 9.9, 10.1, 9.8, 10.05, 9.95, 10.15, 9.85, 10.12})}},
         1,
         "p < 0.001  B slower"},
        // Pairs of neighbouring runs: a drift that both runs of each pair share cancels.
        {"paired, drifting",
         {{{10}}, {{12}}, {{9}}, {{14}}, {{11}}, {{13}}},
         {{{10.5}}, {{12.7}}, {{9.4}}, {{14.6}}, {{11.6}}, {{13.6}}},
         1,
         "p 0.031  B slower",
         false,
         false,
         0,
         {},
         true},
        {"unpaired, drifting",
         {{{10}}, {{12}}, {{9}}, {{14}}, {{11}}, {{13}}},
         {{{10.5}}, {{12.7}}, {{9.4}}, {{14.6}}, {{11.6}}, {{13.6}}},
         0,
         "no significant difference"},
        {"five pairs",
         {{{10}}, {{12}}, {{9}}, {{14}}, {{11}}},
         {{{10.5}}, {{12.7}}, {{9.4}}, {{14.6}}, {{11.6}}},
         2,
         "5 pairs cannot reach the 5 % level (p 0.062 at best)",
         false,
         false,
         0,
         {},
         true},
        {"ten percent faster", {{FIVE}}, {{scaled(0.9)}}, 0, "B faster"},
        {"three a side",
         {{{10, 10.1, 9.9}}},
         {{{15, 15.2, 14.9}}},
         2,
         "3 and 3 runs cannot reach the 5 % level (p 0.100 at best)"},
        {"files a side", {{{10, 10.2}}, {{9.9, 10.1, 9.8}}}, {{scaled(1.2)}}, 1, "A 5 runs"},
        {"many files a side, in one folder",
         {{{10}}, {{10.2}}, {{9.9}}, {{10.1}}, {{9.8}}},
         {{scaled(1.2)}},
         1,
         "A 5 runs (5 files, a0.json ... a4.json, in "},
        {"another size", {{FIVE}}, {{FIVE, wider}}, 2, ""},
        {"another size, any setup", {{FIVE}}, {{FIVE, wider}}, 0, "measured differently", true},
        {"another driver", {{FIVE}}, {{FIVE, zink}}, 2, ""},
        {"another driver, drivers", {{FIVE}}, {{FIVE, zink}}, 0, "no significant difference", false, true},
        {"a side whose files differ",
         {{FIVE}, {scaled(1.3)}},
         {{scaled(1.1)}},
         0,
         "warning: A's files differ among themselves"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompareRequest request;
        // The order of the files matters: the paired rows match a0 with b0, a1 with b1. One row
        // also expects these names in the report.
        for (size_t i = 0; i < c.a.size(); i++) request.a.push_back(write(c.a[i], "a" + std::to_string(i) + ".json"));
        for (size_t i = 0; i < c.b.size(); i++) request.b.push_back(write(c.b[i], "b" + std::to_string(i) + ".json"));
        request.anySetup = c.anySetup;
        request.drivers = c.drivers;
        request.thresholdPercent = c.threshold;
        request.gate = c.gate;
        request.paired = c.paired;
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        const int status = compareResults(request, dir / "c.json", out);
        // text and size are valid only after a flush or close, and the buffer is malloc memory
        // that the caller has to free.
        fclose(out);
        const std::string printed(text, size);
        free(text);
        EXPECT_EQ(status, c.status) << printed;
        EXPECT_NE(printed.find(c.says), std::string::npos) << printed;
        // Status 2 covers two cases: an inconclusive comparison still writes its summary, while
        // none is looked for after a refusal.
        if (status != 2) {
            std::ifstream in(dir / "c.json");
            const nlohmann::json summary = nlohmann::json::parse(in);
            // Only the row that expects a warning has an unsteady side: there A holds 9.8 to 10.2
            // in one file and 12.74 to 13.26 in the other.
            EXPECT_EQ(summary["sides_steady"], std::string(c.says).find("warning") == std::string::npos);
            EXPECT_EQ(summary["verdict"], c.status == 1 ? "slower" : "not slower");
            EXPECT_EQ(summary["b_slower"], c.status == 1);
        } else if (printed.find("no verdict") != std::string::npos) {
            std::ifstream in(dir / "c.json");
            const nlohmann::json summary = nlohmann::json::parse(in);
            EXPECT_EQ(std::make_pair(summary["verdict"], summary["inconclusive"]),
                      std::make_pair(nlohmann::json("inconclusive"), nlohmann::json(true)));
            EXPECT_NE(printed.find("verdict: inconclusive"), std::string::npos) << printed;
        }
        // A summary left behind could pass for the next row's.
        std::filesystem::remove(dir / "c.json");
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) std::filesystem::remove(entry);
    }
}

TEST_F(Compare, AFileThatIsNoResultsIsRefused) {
    CompareRequest request;
    request.a = {write({FIVE}, "a.json")};
    request.b = {dir / "none.json"};
    EXPECT_EQ(compareResults(request, "", stdout), 2);
    std::ofstream(dir / "text.json") << "not json";
    request.b = {dir / "text.json"};
    EXPECT_EQ(compareResults(request, "", stdout), 2);
}

namespace {

struct Outcome {
    int status;
    std::string printed;
};

// Runs the comparison with its report caught in memory. The stream is closed before the Outcome is
// built, since text and size are not settled until then, and text is freed only once it is copied.
Outcome compareCapturingOutput(const CompareRequest& request, const std::string& results) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    const int status = compareResults(request, results, out);
    fclose(out);
    Outcome o{status, std::string(text, size)};
    free(text);
    return o;
}

}  // namespace

// The files from write have no vsync, so a side without the field counts as null and differs from
// one that sets it. Each pair must be refused with status 2, then pass once every field of the
// case is allowed.
TEST_F(Compare, WhatChangesTheMeasurementIsRefusedByNameUnlessWaivedAndTheEnvironmentIsNamed) {
    const struct {
        nlohmann::json b;
        // The start of the reason, right behind the file's path in the message. Where demo_records
        // and demo_sha256 both change, demo_sha256 is named first.
        const char* field;
    } cases[] = {
        {{{"vsync", true}}, "vsync (null against true)"},
        {{{"anisotropic", true}}, "anisotropic"},
        {{{"fullscreen", true}}, "fullscreen"},
        {{{"warmup_frames", 30}}, "warmup_frames"},
        {{{"demo_records", 300}, {"demo_sha256", "cd"}}, "demo_sha256"},
        {{{"frame_times_sound", false}, {"frame_time_warnings", {"one frame took 1500 ms"}}},
         "frame_times_sound (false: one frame took 1500 ms)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        CompareRequest request;
        request.a = {write({FIVE}, "a.json")};
        request.b = {write({FIVE, c.b}, "b.json")};
        // The reason goes to stderr, not into the report. GetCapturedStderr also ends the capture,
        // so the two calls must come in pairs.
        testing::internal::CaptureStderr();
        EXPECT_EQ(compareCapturingOutput(request, "").status, 2);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(std::string("measured differently: ") + request.b[0] + ": " + c.field), std::string::npos)
            << said;
        // Waived by name, every field of the case.
        for (const auto& [name, value] : c.b.items()) request.allowed.push_back(name);
        EXPECT_EQ(compareCapturingOutput(request, "").status, 0);
    }
    // A driver variable on one side only is named, and compared all the same.
    CompareRequest request;
    // SDL_VIDEODRIVER is equal on both sides; LP_NUM_THREADS is set for B alone and has to be the
    // first difference listed.
    request.a = {write({FIVE, {{"environment", {{"SDL_VIDEODRIVER", "offscreen"}}}}}, "a.json")};
    request.b = {
        write({FIVE, {{"environment", {{"SDL_VIDEODRIVER", "offscreen"}, {"LP_NUM_THREADS", "2"}}}}}, "b.json")};
    const Outcome o = compareCapturingOutput(request, dir / "c.json");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.printed.find("environment: the sides differ in LP_NUM_THREADS (unset against \"2\")\n"),
              std::string::npos)
        << o.printed;
    std::ifstream in(dir / "c.json");
    EXPECT_EQ(nlohmann::json::parse(in)["environment_differences"][0], "LP_NUM_THREADS (unset against \"2\")");
}

TEST_F(Compare, AnOutputThatIsOneOfTheInputsIsRefusedAndTheInputKept) {
    CompareRequest request;
    request.a = {write({FIVE}, "a.json")};
    request.b = {write({scaled(1.1)}, "b.json")};
    std::ifstream in(request.b[0]);
    // The bytes before the attempts: had B's file been overwritten by one of them, the comparison
    // at the end would show it.
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The same file under another name: a hard link, and a path through a link to the folder.
    std::filesystem::create_hard_link(request.b[0], dir / "other-name.json");
    // Both names reach an input by a path that differs as text, so comparing strings would not
    // find the clash.
    std::filesystem::create_directory_symlink(dir.path, dir / "here");
    for (const std::string& output : {request.b[0], dir / "other-name.json", dir / "here/a.json"}) {
        SCOPED_TRACE(output);
        testing::internal::CaptureStderr();
        EXPECT_EQ(compareCapturingOutput(request, output).status, 2);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("is one of the runs compared"), std::string::npos);
        // The same path as the JUnit output, whose refusal must name the option.
        request.junitFile = output;
        testing::internal::CaptureStderr();
        EXPECT_EQ(compareCapturingOutput(request, "").status, 2);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("--junit"), std::string::npos);
        request.junitFile.clear();
    }
    std::ifstream again(request.b[0]);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), before);
}

// Results that hold only their frame times: --compare works the figures out of them, the 95th
// percentile at index floor(0.95 n) of the sorted times (1 to 100 ms scrambled: 96 ms; B's are
// twice A's).
TEST_F(Compare, FiguresAreWorkedOutOfTheFrameTimesAsTheTimedDemoDoes) {
    std::vector<double> times;
    // 37 shares no factor with 100, so i * 37 % 100 takes each value from 0 to 99 once: the times
    // run 1, 38, 75, 12 and so on, out of order but complete.
    for (int i = 0; i < 100; i++) times.push_back(double((i * 37) % 100 + 1));
    std::vector<double> twice;
    for (double t : times) twice.push_back(2 * t);
    CompareRequest request;
    for (const auto& [name, frames] :
         {std::pair<const char*, const std::vector<double>&>{"a.json", times}, {"b.json", twice}}) {
        // No median_ms or p95_ms is written, so the figures checked below can come only from the
        // frame times.
        nlohmann::json data = {{"schema", 2}, {"width", 800}, {"frame_times_ms", frames}};
        std::ofstream(dir / name) << data.dump();
        (name[0] == 'a' ? request.a : request.b).push_back(dir / name);
    }
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_EQ(compareResults(request, dir / "c.json", out), 2);  // one run a side: inconclusive
    fclose(out);
    const std::string printed(text, size);
    free(text);
    EXPECT_NE(printed.find("95th percentile       96.000 ms   ->   192.000 ms"), std::string::npos) << printed;
    EXPECT_NE(printed.find("median frame time     50.500 ms   ->   101.000 ms"), std::string::npos) << printed;
    std::ifstream in(dir / "c.json");
    const nlohmann::json summary = nlohmann::json::parse(in);
    // The name is checked first, to tie the two numbers below to the right statistic.
    EXPECT_EQ(summary["statistics"][1]["statistic"], "p95_ms");
    EXPECT_DOUBLE_EQ(summary["statistics"][1]["a"].get<double>(), 96.0);
    EXPECT_DOUBLE_EQ(summary["statistics"][1]["b"].get<double>(), 192.0);
}
