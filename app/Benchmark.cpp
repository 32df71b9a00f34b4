/*
 * Turns the frame times of a timed flight into statistics, then presents them as text lines, a
 * JSON results file and an SVG chart. summarizeTimedDemo comes first: the other functions format
 * the TimedDemoResults it fills and recompute neither the median nor the rates. Times are held in
 * seconds and become milliseconds only where they are written out. The two writers build their
 * whole output in memory and hand it to writeWholeFile in one call.
 */
#include "app/Benchmark.h"

#include "base/File.h"

#include "app/Version.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

// Needs an ascending, non-empty list: with n = 0 the index n / 2 - 1 would wrap. An even count
// averages the two middle values, so four times use elements 1 and 2.
double medianOfSorted(const std::vector<float>& sorted) {
    size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (double(sorted[n / 2 - 1]) + sorted[n / 2]) / 2;
}

// Takes the element at n * q rounded down, without interpolating: 50 times at 0.95 give 47.5, so
// element 47. The clamp keeps q = 1 on the last element. The list must be ascending and not empty,
// since size() - 1 would wrap.
float percentileOfSorted(const std::vector<float>& sorted, double q) {
    return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * q))];
}

TimedDemoResults summarizeTimedDemo(const std::vector<float>& frameTimes, int64_t indices) {
    TimedDemoResults r;
    r.frameTimes = frameTimes;
    // Returning here keeps the helpers below, and times.back(), from being used on an empty list.
    if (frameTimes.empty()) return r;
    // Only this copy is sorted; r.frameTimes stays in flight order, which the results file and the
    // chart's curve rely on.
    std::vector<float> times = frameTimes;
    for (float t : times) r.totalSeconds += t;
    std::sort(times.begin(), times.end());
    size_t n = times.size();
    r.medianSeconds = medianOfSorted(times);
    r.p95Seconds = percentileOfSorted(times, 0.95);
    r.slowestSeconds = times.back();
    // Frames that all measured zero would make these divisions by zero, so the rates then keep
    // their initial values.
    if (r.totalSeconds > 0) {
        r.framesPerSecond = double(n) / r.totalSeconds;
        // Millions of indices a second: 3,000,000 indices in 2 s give 1.5.
        r.megaIndicesPerSecond = double(indices) / r.totalSeconds * 1e-6;
    }
    return r;
}

std::string summaryLine(const TimedDemoResults& r) {
    char text[256];
    snprintf(text, sizeof text,
             "timedemo: %zu frames in %.3f s, median %.2f ms, 95th percentile %.2f ms, slowest %.2f ms, %.1f fps, "
             "%.1f Mt/s",
             r.frameTimes.size(), r.totalSeconds, r.medianSeconds * 1000, r.p95Seconds * 1000, r.slowestSeconds * 1000,
             r.framesPerSecond, r.megaIndicesPerSecond);
    return text;
}

std::string setupLine(const BenchmarkSetup& s) {
    char text[512];
    // Headless takes precedence over full-screen. snprintf cuts the line to the buffer, however
    // long the driver's strings are.
    snprintf(text, sizeof text, "setup: %dx%d %s, FSAA %d, vsync %s, anisotropic %s, frame end %s, %s, OpenGL %s",
             s.width, s.height, s.headless ? "headless" : s.fullscreen ? "full-screen" : "windowed", s.fsaa,
             s.vsync ? "on" : "off", s.anisotropic ? "on" : "off", s.frameEnd.c_str(), s.renderer.c_str(),
             s.version.c_str());
    return text;
}

bool writeResultsFile(const std::string& path, const TimedDemoResults& r, const BenchmarkSetup& s,
                      std::string& error) {
    // The ordered variant writes the keys in the order they are assigned below, not
    // alphabetically.
    nlohmann::ordered_json out;
    out["program"] = s.program;
    out["program_version"] = s.programVersion;
    out["framework_version"] = QUARN_VERSION;
    out["renderer"] = s.renderer;
    out["vendor"] = s.vendor;
    out["version"] = s.version;
    out["width"] = s.width;
    out["height"] = s.height;
    out["fullscreen"] = s.fullscreen;
    out["headless"] = s.headless;
    out["fsaa"] = s.fsaa;
    out["vsync"] = s.vsync;
    out["anisotropic"] = s.anisotropic;
    out["frame_end"] = s.frameEnd;
    out["frames"] = r.frameTimes.size();
    out["total_seconds"] = r.totalSeconds;
    out["median_ms"] = r.medianSeconds * 1000;
    out["p95_ms"] = r.p95Seconds * 1000;
    out["max_ms"] = r.slowestSeconds * 1000;
    out["fps"] = r.framesPerSecond;
    out["mt_per_s"] = r.megaIndicesPerSecond;
    std::vector<double> ms;
    for (float t : r.frameTimes) ms.push_back(double(t) * 1000);
    out["frame_times_ms"] = ms;
    // A nonzero code means the write failed; `error` is set only then and is otherwise left
    // untouched.
    if (int code = writeWholeFile(path, out.dump(2) + "\n")) {
        error = fileErrorText(code);
        return false;
    }
    return true;
}

bool writeFrameTimeChart(const std::string& path, const TimedDemoResults& r) {
    const double width = 900, height = 360, left = 60, right = 20, top = 30, bottom = 45;
    const double plotW = width - left - right, plotH = height - top - bottom;
    const size_t n = r.frameTimes.size();
    // The scale: what the usual frames fill (the 99th percentile and a quarter, at least twice the
    // median), rounded up to a whole ms; slower frames are cut at the top and counted.
    std::vector<float> sorted = r.frameTimes;
    std::sort(sorted.begin(), sorted.end());
    double p99 = n ? percentileOfSorted(sorted, 0.99) : 0;
    // With a 99th percentile of 18 ms and a median of 8 ms this is max(22.5, 16), rounded up to 23
    // ms.
    double maxMs = std::ceil(std::max(p99 * 1.25, 2 * r.medianSeconds) * 1000);
    // Times that are all zero would give a scale of 0, by which y() divides.
    if (maxMs < 1) maxMs = 1;
    size_t above = size_t(std::count_if(sorted.begin(), sorted.end(), [&](float t) { return t * 1000 > maxMs; }));
    // A single frame sits at the left edge, because n - 1 would be a zero divisor.
    auto x = [&](size_t i) { return left + (n > 1 ? plotW * double(i) / double(n - 1) : 0); };
    // SVG's y grows downwards, hence the 1 minus. On a 23 ms scale, 11.5 ms lands at 30 + 285 *
    // 0.5 = 172.5.
    auto y = [&](double ms) { return top + plotH * (1 - std::min(ms, maxMs) / maxMs); };

    std::ostringstream svg;
    char line[512];
    snprintf(line, sizeof line,
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" font-family=\"sans-serif\" "
             "font-size=\"12\">\n",
             width, height);
    svg << line << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    snprintf(line, sizeof line,
             "<text x=\"%.0f\" y=\"18\">%zu frames, median %.2f ms, 95th percentile %.2f ms, slowest %.2f ms%s</text>\n",
             left, n, r.medianSeconds * 1000, r.p95Seconds * 1000, r.slowestSeconds * 1000,
             above ? (", " + std::to_string(above) + " above the scale, cut at its top").c_str() : "");
    svg << line;
    // Axes with marks: frame time up the side, frames along the bottom.
    snprintf(line, sizeof line, "<path d=\"M%.1f %.1f V%.1f H%.1f\" stroke=\"black\" fill=\"none\"/>\n", left, top,
             top + plotH, left + plotW);
    svg << line;
    for (int k = 0; k <= 4; k++) {
        double ms = maxMs * k / 4;
        snprintf(line, sizeof line,
                 "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.1f</text><line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" "
                 "y2=\"%.1f\" stroke=\"#ddd\"/>\n",
                 left - 6, y(ms) + 4, ms, left, y(ms), left + plotW, y(ms));
        svg << line;
        // Multiplying before dividing spreads the marks up to the last frame: ten frames are
        // labelled 0, 2, 4, 6 and 9.
        size_t frame = n > 1 ? (n - 1) * size_t(k) / 4 : 0;
        snprintf(line, sizeof line, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%zu</text>\n", x(frame),
                 top + plotH + 16, frame);
        svg << line;
    }
    snprintf(line, sizeof line,
             "<text x=\"14\" y=\"%.1f\" transform=\"rotate(-90 14 %.1f)\" text-anchor=\"middle\">frame time (ms)</text>\n"
             "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">frame</text>\n",
             top + plotH / 2, top + plotH / 2, left + plotW / 2, height - 8);
    svg << line;
    svg << "<polyline fill=\"none\" stroke=\"#1565c0\" stroke-width=\"1\" points=\"";
    // Each point is formatted and appended separately, so the size of `line` puts no limit on the
    // number of frames.
    for (size_t i = 0; i < n; i++) {
        snprintf(line, sizeof line, "%.1f,%.1f ", x(i), y(double(r.frameTimes[i]) * 1000));
        svg << line;
    }
    svg << "\"/>\n";
    const struct {
        double ms;
        const char* label;
        const char* colour;
    } marks[] = {{r.medianSeconds * 1000, "median", "#2e7d32"}, {r.p95Seconds * 1000, "95th percentile", "#c62828"}};
    for (const auto& m : marks) {
        snprintf(line, sizeof line,
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-dasharray=\"6 3\"/>"
                 "<text x=\"%.1f\" y=\"%.1f\" fill=\"%s\" text-anchor=\"end\">%s %.2f ms</text>\n",
                 left, y(m.ms), left + plotW, y(m.ms), m.colour, left + plotW, y(m.ms) - 4, m.colour, m.label, m.ms);
        svg << line;
    }
    svg << "</svg>\n";
    // Only success or failure is returned; unlike writeResultsFile, the reason is not passed on.
    return writeWholeFile(path, svg.str()) == 0;
}
