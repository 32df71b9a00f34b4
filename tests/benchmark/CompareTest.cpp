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
    nlohmann::json setup = nlohmann::json::object();
};

struct Case {
    const char* name;
    std::vector<File> a, b;
    int status;
    const char* says;  // in the output
    bool anySetup = false, drivers = false;
    double threshold = 0;
};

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

    std::string write(const File& file, const std::string& name) {
        auto run = [](double median) {
            return nlohmann::json{
                {"median_ms", median}, {"p95_ms", median * 1.3}, {"fps", 1000 / median}, {"mt_per_s", 100 / median}};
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
        std::ofstream(path) << data.dump();
        return path;
    }
};

TEST_F(Compare, RunsAgainstRunsGiveTheVerdictAndTheStatus) {
    const nlohmann::json wider = {{"width", 1024}}, zink = {{"renderer", "zink"}};
    const Case cases[] = {
        {"one run a side", {{{10}}}, {{{12}}}, 0, "no verdict: one run a side: the run-to-run spread is unknown"},
        {"one distribution", {{FIVE}}, {{{10.1, 9.9, 10.0, 10.2, 9.8}}}, 0, "no significant difference"},
        {"ten percent slower", {{FIVE}}, {{scaled(1.1)}}, 1, "p 0.008  B slower"},
        {"slower within the threshold",
         {{FIVE}},
         {{scaled(1.1)}},
         0,
         "verdict: B is not significantly slower",
         false,
         false,
         20},
        {"ten percent faster", {{FIVE}}, {{scaled(0.9)}}, 0, "B faster"},
        {"three a side",
         {{{10, 10.1, 9.9}}},
         {{{15, 15.2, 14.9}}},
         0,
         "3 and 3 runs cannot reach the 5 % level (p 0.100 at best)"},
        {"files a side", {{{10, 10.2}}, {{9.9, 10.1, 9.8}}}, {{scaled(1.2)}}, 1, "A 5 runs"},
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
        for (size_t i = 0; i < c.a.size(); i++) request.a.push_back(write(c.a[i], "a" + std::to_string(i) + ".json"));
        for (size_t i = 0; i < c.b.size(); i++) request.b.push_back(write(c.b[i], "b" + std::to_string(i) + ".json"));
        request.anySetup = c.anySetup;
        request.drivers = c.drivers;
        request.thresholdPercent = c.threshold;
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        const int status = compareResults(request, dir / "c.json", out);
        fclose(out);
        const std::string printed(text, size);
        free(text);
        EXPECT_EQ(status, c.status) << printed;
        EXPECT_NE(printed.find(c.says), std::string::npos) << printed;
        if (status != 2) {
            std::ifstream in(dir / "c.json");
            const nlohmann::json summary = nlohmann::json::parse(in);
            EXPECT_EQ(summary["sides_steady"], std::string(c.says).find("warning") == std::string::npos);
        }
        std::filesystem::remove(dir / "c.json");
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

// Results that hold only their frame times: --compare works the figures out of them, the 95th
// percentile at index floor(0.95 n) of the sorted times (1 to 100 ms scrambled: 96 ms; B's are
// twice A's).
TEST_F(Compare, FiguresAreWorkedOutOfTheFrameTimesAsTheTimedDemoDoes) {
    std::vector<double> times;
    for (int i = 0; i < 100; i++) times.push_back(double((i * 37) % 100 + 1));
    std::vector<double> twice;
    for (double t : times) twice.push_back(2 * t);
    CompareRequest request;
    for (const auto& [name, frames] :
         {std::pair<const char*, const std::vector<double>&>{"a.json", times}, {"b.json", twice}}) {
        nlohmann::json data = {{"schema", 2}, {"width", 800}, {"frame_times_ms", frames}};
        std::ofstream(dir / name) << data.dump();
        (name[0] == 'a' ? request.a : request.b).push_back(dir / name);
    }
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_EQ(compareResults(request, dir / "c.json", out), 0);
    fclose(out);
    const std::string printed(text, size);
    free(text);
    EXPECT_NE(printed.find("95th percentile       96.000 ms   ->   192.000 ms"), std::string::npos) << printed;
    EXPECT_NE(printed.find("median frame time     50.500 ms   ->   101.000 ms"), std::string::npos) << printed;
    std::ifstream in(dir / "c.json");
    const nlohmann::json summary = nlohmann::json::parse(in);
    EXPECT_EQ(summary["statistics"][1]["statistic"], "p95_ms");
    EXPECT_DOUBLE_EQ(summary["statistics"][1]["a"].get<double>(), 96.0);
    EXPECT_DOUBLE_EQ(summary["statistics"][1]["b"].get<double>(), 192.0);
}
