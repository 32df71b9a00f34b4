// What a timed demo keeps of its runs and how it sums them up, through its own interface.
#include "app/TimedDemo.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <utility>

namespace {

// Flies one run of `frames` (seconds each, 100 indices a frame, 150 in range) and ends it.
bool fly(TimedDemo& demo, const std::vector<float>& frames, int32_t warmup, int32_t repeat,
         std::vector<float> gpu = {}) {
    // The calls follow the order a run needs: start it, report its frames, end it. The demo must
    // already have been given its file with start(), which fly leaves to the caller.
    demo.startRun(0);
    for (float t : frames) demo.frameDrawn(t, 100, 150);
    double wall = 0;
    // The wall time is the sum of the frame times, so the two agree and a run flown here gives no
    // warning about a mismatch between them.
    for (float t : frames) wall += t;
    std::vector<std::string> warnings;
    // True means another run is still due, false that this was the last: with a repeat of 3 the
    // calls give true, true, false. The warnings list is dropped here, so a test that needs the
    // warnings reads them from summarize().
    return demo.endRun(wall, warmup, std::move(gpu), repeat, warnings);
}

TEST(TimedDemo, OneRunLeavesOutItsWarmUpFramesButCountsEveryIndexInRange) {
    TimedDemo demo;
    demo.start("flight.dem", LineSource::CommandLine);
    EXPECT_TRUE(demo.running());
    EXPECT_FALSE(demo.runStarted()) << "timed from the first record drawn";
    // With a warm-up of 1 the 0.5 s frame is left out of the times and of the indices submitted, 3
    // x 100 = 300, but not of those in range, 4 x 150 = 600. The times are exact binary fractions,
    // so they can be compared with ==.
    EXPECT_FALSE(fly(demo, {0.5f, 0.25f, 0.25f, 0.125f}, 1, 1));
    TimedDemo::Summary s = demo.summarize();
    EXPECT_EQ(s.results.frameTimes, (std::vector<float>{0.25f, 0.25f, 0.125f}));
    EXPECT_EQ(s.indicesSubmitted, 300);
    EXPECT_EQ(s.indicesInRange, 600);
    // A single run is not listed as a repeat, and its answer is the plain summary line without a
    // "run 1: " in front.
    EXPECT_TRUE(s.repeated.runs.empty());
    EXPECT_EQ(s.answer, summaryLine(s.results) + "\r\n");
    EXPECT_EQ(demo.file(), "flight.dem");
    EXPECT_EQ(demo.answer(), LineSource::CommandLine);
}

TEST(TimedDemo, GpuTimesAreKeptOnlyWhenEveryFrameOfTheRunHasOne) {
    struct Case {
        std::vector<float> gpu;
        bool contextLost;
        std::vector<float> kept;
    } cases[] = {
        {{0.1f, 0.2f, 0.3f}, false, {0.2f, 0.3f}},  // the warm-up frame's left out with it
        {{0.1f, 0.2f}, false, {}},                  // one frame not timed: none are
        {{0.1f, 0.2f, 0.3f}, true, {}},             // a context went during the run
    };
    for (const Case& c : cases) {
        TimedDemo demo;
        demo.start("f.dem", LineSource::Console);
        // The loss is reported before fly starts the run, so starting a run must not clear it;
        // otherwise the third case would keep its two times.
        if (c.contextLost) demo.lostGpuTimes();
        fly(demo, {0.01f, 0.02f, 0.03f}, 1, 1, c.gpu);
        EXPECT_EQ(demo.summarize().results.gpuTimes, c.kept) << c.gpu.size() << " " << c.contextLost;
    }
}

TEST(TimedDemo, RepeatsAreFlownUntilEveryRunIsInAndSummedUpTogether) {
    TimedDemo demo;
    demo.start("f.dem", LineSource::Console);
    demo.ranHidden();
    EXPECT_TRUE(fly(demo, {0.01f, 0.02f}, 0, 3));
    EXPECT_FALSE(demo.runStarted()) << "the next run begins at the next record drawn";
    // The finished run's frames have moved out of the current list, so the next run's times do not
    // pile up on them. They come back in summarize(), in the order flown.
    EXPECT_TRUE(demo.frames().empty());
    EXPECT_TRUE(fly(demo, {0.03f, 0.04f}, 0, 3));
    EXPECT_FALSE(fly(demo, {0.05f, 0.06f}, 0, 3));
    TimedDemo::Summary s = demo.summarize();
    EXPECT_EQ(s.results.frameTimes, (std::vector<float>{0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f}));
    EXPECT_EQ(s.repeated.runs.size(), 3u);
    // Six frames at 100 indices each, summed over the three runs, as no warm-up frame is left out.
    EXPECT_EQ(s.indicesSubmitted, 600);
    EXPECT_TRUE(s.ranHidden);
    // A find() result of 0 means that the answer begins with the text, not merely that it holds
    // it.
    EXPECT_EQ(s.answer.find("run 1: timedemo: 2 frames"), 0u) << s.answer;
    EXPECT_NE(s.answer.find("\r\nrun 3: "), std::string::npos) << s.answer;
    EXPECT_NE(s.answer.find("\r\ntimedemo: 3 runs: median "), std::string::npos) << s.answer;

    demo.start("g.dem", LineSource::Console);  // a new flight forgets all of it
    TimedDemo::Summary fresh = demo.summarize();
    EXPECT_TRUE(fresh.answer.empty());
    EXPECT_FALSE(fresh.ranHidden);
    EXPECT_EQ(fresh.indicesInRange, 0);
}

TEST(TimedDemo, AFrameSumThatMissesTheWallTimeIsWarnedOfAndKeptForTheResults) {
    TimedDemo demo;
    demo.start("f.dem", LineSource::Console);
    // The run is driven by hand because fly would pass the frames' own sum as the wall time. Here
    // the sum is 0.1 s against a wall time of 1.0 s.
    demo.startRun(0);
    for (int i = 0; i < 10; i++) demo.frameDrawn(0.01f, 1, 1);
    std::vector<std::string> warnings;
    demo.endRun(1.0, 0, {}, 1, warnings);  // ten frames of 10 ms in a second
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(demo.summarize().warnings, warnings);
}

TEST(TimedDemo, EachNewWindowDuringTheFlightIsNamedAndMakesItsFrameTimesUnsound) {
    BenchmarkSetup windowed;
    windowed.width = 640;
    windowed.height = 480;
    windowed.renderer = "llvmpipe";
    // Both start as copies of the windowed setup, so a change text can name only the fields
    // altered below and the order of the cases.
    BenchmarkSetup full = windowed, sampled = windowed;
    full.fullscreen = true;
    full.width = 1024;
    full.height = 768;
    sampled.fsaa = 4;
    // The cases build on each other: each change is told from the setup before it, not from the
    // first one. So the second starts at 1024x768, and the third, given the same setup again, is a
    // mere restart. Reordering them changes the texts expected.
    const struct {
        const BenchmarkSetup& to;
        const char* change;
    } cases[] = {
        {full, "windowed 640x480 -> full-screen 1024x768"},
        {sampled, "full-screen 1024x768 -> windowed 640x480, FSAA 0 -> FSAA 4"},
        {sampled, "a restart, the setup unchanged"},
    };
    TimedDemo demo;
    demo.start("f.dem", LineSource::Console);
    // This gives the setup that the first new window is compared with.
    demo.measuredIn(windowed);
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        demo.newWindow(c.to);
        expected.push_back(c.change);
    }
    // The frame sum matches the wall time here, so the three warnings counted below come from the
    // three new windows alone.
    fly(demo, {0.01f, 0.02f}, 0, 1);
    TimedDemo::Summary s = demo.summarize();
    EXPECT_EQ(s.windowChanges, expected);
    ASSERT_EQ(s.warnings.size(), 3u) << "each is a warning, so that the results say the frame times are not sound";
    EXPECT_NE(s.warnings[0].find("windowed 640x480 -> full-screen 1024x768"), std::string::npos) << s.warnings[0];
    demo.start("g.dem", LineSource::Console);
    EXPECT_TRUE(demo.summarize().windowChanges.empty()) << "a new flight forgets them";
}

// The figures the program prints and writes, from a known flight: 1 to 100 ms in a scrambled
// order. The 95th percentile is the sorted times' value at index floor(0.95 n): 96 ms (a rank of
// 0.90 would give 91; the median is 50.5).
TEST(TimedDemo, ThePrintedAndWrittenFiguresAreThoseOfTheFramesFlown) {
    std::vector<float> frames;
    // As 37 and 100 share no factor, i * 37 % 100 takes each value from 0 to 99 once: i = 1 gives
    // 38 ms and i = 3 gives 12 ms.
    for (int i = 0; i < 100; i++) frames.push_back(float((i * 37) % 100 + 1) / 1000);
    TimedDemo demo;
    demo.start("f.dem", LineSource::CommandLine);
    fly(demo, frames, 0, 1);
    const TimedDemo::Summary s = demo.summarize();
    // The times add up to 5050 ms, and 100 frames in 5.05 s are 19.8 a second. The median is the
    // mean of the 50th and 51st sorted times, 50 and 51 ms.
    EXPECT_NE(s.answer.find("timedemo: 100 frames in 5.050 s, median 50.50 ms, 95th percentile 96.00 ms, slowest "
                            "100.00 ms, 19.8 fps"),
              std::string::npos)
        << s.answer;
    const ScratchFolder dir{"timed-demo"};
    const std::string path = dir / "results.json";
    const Failure failure =
        writeResultsFile(path, s.results, BenchmarkSetup{}, BenchmarkEnvironment{}, nullptr, 0, s.warnings);
    ASSERT_FALSE(failure) << failure.text();
    std::ifstream in(path);
    const nlohmann::json written = nlohmann::json::parse(in);
    // The times are floats in seconds and the file holds milliseconds, so rounding is allowed for.
    EXPECT_NEAR(written["p95_ms"].get<double>(), 96.0, 1e-3);
    EXPECT_NEAR(written["median_ms"].get<double>(), 50.5, 1e-3);
    EXPECT_EQ(written["frame_times_ms"].size(), 100u);
}

}  // namespace
