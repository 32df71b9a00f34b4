// The timed demo's results: the summary and setup lines, the results file (--results, JSON) and
// the frame-time chart beside demo.log (demo.svg). Its figures follow benchmark/Statistics.h.
#pragma once

#include "base/File.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TimedDemoResults {
    std::vector<float> frameTimes;  // seconds, in flight order
    std::vector<float> gpuTimes;    // seconds the GPU took for each of them; empty where not timed
    double gpuMedianSeconds = 0;
    int64_t indices = 0;  // submitted over the flight
    double totalSeconds = 0, medianSeconds = 0, p95Seconds = 0, slowestSeconds = 0;
    double framesPerSecond = 0, megaIndicesPerSecond = 0;
    // The process's processor time over the run (all its threads, the driver's too), its
    // measured frames' share: cpu_ms_per_frame in the results.
    double cpuSeconds = 0;
};

// Sums up a flight's frame times and the indices it submitted, with each frame's GPU time where
// there is one for every frame.
TimedDemoResults summarizeTimedDemo(const std::vector<float>& frameTimes, int64_t indices,
                                    const std::vector<float>& gpuTimes = {});

// A timed demo flown more than once: each run's figures, and the median of the runs' frame rates.
struct RepeatedResults {
    std::vector<TimedDemoResults> runs;
    double medianFps = 0, lowFps = 0, highFps = 0;
    double spreadPercent = 0;  // (fastest - slowest) / median of the runs' frame rates
};
RepeatedResults summarizeRuns(const std::vector<TimedDemoResults>& runs);
// Runs that spread more than this are said to be: the machine was not quiet.
constexpr double RUN_SPREAD_WARNING_PERCENT = 5.0;

// "timedemo: 3000 frames in 41.2 s, median ..., 72.8 fps, 18.6 Mt/s"
std::string summaryLine(const TimedDemoResults& results);

// What was measured: the picture, the window, the preferences, the frame end and the driver.
struct BenchmarkSetup {
    int32_t width = 0, height = 0;
    bool fullscreen = false, headless = false;
    int32_t fsaa = 0;           // the samples the driver gave (GL_SAMPLES)
    int32_t fsaaRequested = 0;  // the level asked for
    bool vsync = false;         // the swap interval that took is not 0
    bool vsyncRequested = false;
    bool anisotropic = false;
    bool culling = false;
    bool ranHidden = false;  // the window was minimised or hidden during the flight
    // Each new window during the flight (Alt-Enter, a display mode, a multisampling level, a
    // restart): "from -> to" of what changed. A flight with any measured two setups.
    std::vector<std::string> windowChanges;
    bool shortFlight = false;  // under SHORT_FLIGHT_FRAMES frames or SHORT_FLIGHT_SECONDS: its figures mean little
    std::string submission;    // how the scene hands a frame to the driver, where it says: "every 16 patches"
    int64_t indicesSubmitted = 0, indicesInRange = 0;  // over the flight, with culling
    std::string frameEnd, renderer, vendor, version;
    std::string program, programVersion;  // the demo measured
};
std::string setupLine(const BenchmarkSetup& setup);
// What a new window changed of the setup, for windowChanges: "windowed 640x480 -> full-screen
// 1024x768", "FSAA 0 -> FSAA 4"; "a restart, the setup unchanged" when nothing did.
std::string setupChange(const BenchmarkSetup& from, const BenchmarkSetup& to);
constexpr size_t SHORT_FLIGHT_FRAMES = 100;
constexpr double SHORT_FLIGHT_SECONDS = 1.0;
// What the driver gave that differs from what was asked, one line each ("" when nothing does).
std::string setupDifferences(const BenchmarkSetup& setup);

// Where and how a run was made, for the results file: the time, the command line, the demo file
// (name, size, SHA-256), the processor, the cores the process may use, the load, and the
// environment variables that change what Mesa draws or how fast.
struct BenchmarkEnvironment {
    std::string date;  // ISO 8601, local time with its offset
    std::vector<std::string> commandLine;
    std::string demoFile, demoSha256;
    uint64_t demoSize = 0;
    uint32_t demoFirst = 0, demoRecords = 0;  // the records flown: from demoFirst, demoRecords of them
    std::string host;                         // the machine's name
    std::string processor;
    int32_t cores = 0;       // the cores the process may run on
    double loadAverage = 0;  // over the last minute, at the start
    std::vector<std::pair<std::string, std::string>> variables;
};
// Whether an environment variable changes what the driver draws or how fast, and so goes into
// the results: every variable of Mesa and its drivers (MESA_, LIBGL_, GALLIUM_, LP_, ZINK_, ...,
// mesa_glthread, vblank_mode), of the GL and EGL dispatch (__GLX_, __EGL_, EGL_), of the Vulkan
// loader (VK_), of the dynamic loader that picks the libraries (LD_LIBRARY_PATH, LD_PRELOAD)
// and SDL's video driver.
bool changesTheDriver(const std::string& name);
// The largest demo file a flight is read from: five million 20-byte records, far more than any
// recording holds.
constexpr uint64_t LARGEST_DEMO_FILE = UINT64_C(5000000) * 20;
BenchmarkEnvironment describeEnvironment(const std::string& demoFile, const std::vector<std::string>& commandLine);
// The machine's name, for the results.
std::string hostName();
// The SHA-256 of a block of bytes, in lower-case hex.
std::string sha256Hex(const std::string& bytes);

// The results file, or why it could not be written ("cannot write PATH" and the reason). With
// `repeated` (more than one run) its runs too; `warmup`, the frames left out of each.
Failure writeResultsFile(const std::string& path, const TimedDemoResults& results, const BenchmarkSetup& setup,
                         const BenchmarkEnvironment& environment, const RepeatedResults* repeated, int32_t warmup,
                         const std::vector<std::string>& warnings);

// One view of --validate: its largest differences (percent of full scale) and verdict.
struct ValidationResult {
    int32_t view = 0;
    double meanDifference = 0, detailDifference = 0;
    double detailCoverage = 0;  // how much of the picture the detail was compared over, percent
    bool passed = false;
    std::string answer;  // the lines the view was answered with
};
// --validate --results: every view's figures and verdict with what was measured (the setup and
// the driver's strings), or why it could not be written.
Failure writeValidationResults(const std::string& path, const BenchmarkSetup& setup, double meanTolerance,
                               double detailTolerance, const std::vector<ValidationResult>& views);

// --validate --junit: one JUnit test case a view, failed where the view failed, or why it could
// not be written.
Failure writeValidationJunit(const std::string& path, const BenchmarkSetup& setup, double meanTolerance,
                             double detailTolerance, const std::vector<ValidationResult>& views);

// What makes a run's frame times mean less than they seem, one line each (none when they are
// sound): frame times that do not add up to the run's wall time within 2 % (a clock that is not
// steady), the slowest 1 % of frames holding more than half of the time (swaps that queue, then
// stall), or a frame over a second and over 20 times the median (the process stopped or starved).
std::vector<std::string> frameTimeWarnings(const std::vector<float>& frameTimes, double wallSeconds);
constexpr double FRAME_SUM_MARGIN = 0.02;

// The chart: frame time over the flight with the median and 95th-percentile lines, labelled axes.
// `setup` (the setup line) is its second title line, so that two charts can be told apart. None,
// or why it could not be written.
Failure writeFrameTimeChart(const std::string& path, const TimedDemoResults& results, const std::string& setup);
