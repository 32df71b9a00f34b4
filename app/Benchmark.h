// The timed demo's results: the summary and setup lines, the results file (--results, JSON), the
// frame-time chart beside demo.log (demo.svg), and the progress line on a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TimedDemoResults {
    std::vector<float> frameTimes;  // seconds, in flight order
    double totalSeconds = 0, medianSeconds = 0, p95Seconds = 0, slowestSeconds = 0;
    double framesPerSecond = 0, megaIndicesPerSecond = 0;
};

// Of frame times sorted in increasing order (not empty): the median, and the time at fraction
// `q` of the way up (0.95: the 95th percentile).
double medianOfSorted(const std::vector<float>& sorted);
float percentileOfSorted(const std::vector<float>& sorted, double q);

// Sums up a flight's frame times and the indices it submitted.
TimedDemoResults summarizeTimedDemo(const std::vector<float>& frameTimes, int64_t indices);

// "timedemo: 3000 frames in 41.2 s, median ..., 72.8 fps, 18.6 Mt/s"
std::string summaryLine(const TimedDemoResults& results);

// What was measured: the picture, the window, the preferences, the frame end and the driver.
struct BenchmarkSetup {
    int32_t width = 0, height = 0;
    bool fullscreen = false, headless = false;
    int32_t fsaa = 0;
    bool vsync = false, anisotropic = false;
    std::string frameEnd, renderer, vendor, version;
    std::string program, programVersion;  // the demo measured
};
std::string setupLine(const BenchmarkSetup& setup);

// The results file: false, with the system's reason in `error`, when it cannot be written.
bool writeResultsFile(const std::string& path, const TimedDemoResults& results, const BenchmarkSetup& setup,
                      std::string& error);

// The chart: frame time over the flight with the median and 95th-percentile lines, labelled axes.
bool writeFrameTimeChart(const std::string& path, const TimedDemoResults& results);
