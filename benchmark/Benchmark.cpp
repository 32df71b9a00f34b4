/*
 * Turns the frame times of timed demo runs into figures, warnings and reports. One run goes
 * through summarizeTimedDemo, several of its results go through summarizeRuns, and the outcome is
 * put out as lines of text, JSON, JUnit cases or an SVG chart. describeEnvironment gathers what is
 * needed to tell two runs apart, such as the host, the demo's hash and the driver variables. Times
 * are held in seconds and become milliseconds only on output. The functions share no changing
 * state, and the file writers return the Failure of the write itself.
 */
#include "benchmark/Benchmark.h"

#include "benchmark/Junit.h"
#include "benchmark/Statistics.h"

#include "base/File.h"

#include "app/Version.h"
// QUARN_COMMIT, the commit built from: "unknown" outside a git checkout, "-modified" added when
// the tree had changes.
#include "benchmark/Commit.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <random>
#include <ctime>
#include <sched.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// The statistics functions work on doubles; widening a float is exact, so it adds no rounding.
std::vector<double> widened(const std::vector<float>& values) {
    return std::vector<double>(values.begin(), values.end());
}

}  // namespace

// Derives the figures of one run. With no frames it returns early, holding the index count and
// otherwise default figures, because median, percentile and max_element below need at least one
// value.
TimedDemoResults summarizeTimedDemo(const std::vector<float>& frameTimes, int64_t indices,
                                    const std::vector<float>& gpuTimes) {
    TimedDemoResults r;
    r.frameTimes = frameTimes;
    r.indices = indices;
    if (frameTimes.empty()) return r;
    // GPU times are kept only when there is one for each frame. Otherwise the list stays empty,
    // which putFigures and the chart take as having none to show.
    if (gpuTimes.size() == frameTimes.size()) {
        r.gpuTimes = gpuTimes;
        r.gpuMedianSeconds = median(widened(gpuTimes));
    }
    const std::vector<double> times = widened(frameTimes);
    for (float t : frameTimes) r.totalSeconds += t;
    const size_t n = times.size();
    r.medianSeconds = median(times);
    r.p95Seconds = percentile(times, 0.95);
    r.slowestSeconds = *std::max_element(times.begin(), times.end());
    // Frames that all took zero time would divide by zero here, so the rates keep their defaults.
    // The rate is frames over total time, not a mean of per-frame rates: 200 frames in 4 s give 50
    // fps, and 8,000,000 indices in that time give 2.0.
    if (r.totalSeconds > 0) {
        r.framesPerSecond = double(n) / r.totalSeconds;
        r.megaIndicesPerSecond = double(indices) / r.totalSeconds * 1e-6;
    }
    return r;
}

// Combines the frame rates of whole runs, so each run counts once however many frames it has. With
// no runs the figures keep their defaults.
RepeatedResults summarizeRuns(const std::vector<TimedDemoResults>& runs) {
    RepeatedResults r;
    r.runs = runs;
    std::vector<double> fps;
    for (const TimedDemoResults& run : runs) fps.push_back(run.framesPerSecond);
    if (fps.empty()) return r;
    // A single run has nothing to resample, so its interval collapses to its own rate.
    r.medianFps = r.lowFps = r.highFps = median(fps);
    if (fps.size() > 1) {
        Interval interval = bootstrapInterval(fps, median);
        r.lowFps = interval.low;
        r.highFps = interval.high;
    }
    // The spread is the full range against the median: runs of 58, 60 and 61 fps give (61 - 58) /
    // 60, or 5 percent. The test on the median prevents a division by zero when the runs carry no
    // rate.
    if (!fps.empty() && r.medianFps > 0)
        r.spreadPercent =
            (*std::max_element(fps.begin(), fps.end()) - *std::min_element(fps.begin(), fps.end())) / r.medianFps * 100;
    return r;
}

// Works for an empty run too, printing whatever the result holds; snprintf cuts the line at 255
// characters.
std::string summaryLine(const TimedDemoResults& r) {
    char text[256];
    snprintf(text, sizeof text,
             "timedemo: %zu frames in %.3f s, median %.2f ms, 95th percentile %.2f ms, slowest %.2f ms, %.1f fps, "
             "%.1f Mt/s",
             r.frameTimes.size(), r.totalSeconds, r.medianSeconds * 1000, r.p95Seconds * 1000, r.slowestSeconds * 1000,
             r.framesPerSecond, r.megaIndicesPerSecond);
    return text;
}

// Headless is tested first, so it hides the full-screen flag when both are set. Culling and
// submission are named only when present, each bringing its own comma so that the line reads on
// without a gap. A long renderer or version string is cut at 511 characters.
std::string setupLine(const BenchmarkSetup& s) {
    char text[512];
    snprintf(text, sizeof text, "setup: %dx%d %s, FSAA %d, vsync %s, anisotropic %s,%s frame end %s, %s, OpenGL %s",
             s.width, s.height,
             s.headless         ? "headless"
                 : s.fullscreen ? "full-screen"
                                : "windowed",
             s.fsaa, s.vsync ? "on" : "off", s.anisotropic ? "on" : "off",
             (std::string(s.culling ? " culling on," : "") +
              (s.submission.empty() ? "" : " submitted " + s.submission + ","))
                 .c_str(),
             s.frameEnd.c_str(), s.renderer.c_str(), s.version.c_str());
    return text;
}

// Compares the two setups as printed text, part by part: mode with size, FSAA, vsync, anisotropic
// and renderer. A change from 800x600 to 1024x768 reads "windowed 800x600 -> windowed 1024x768". A
// difference in another field, such as the frame end or the GL version, is not reported.
std::string setupChange(const BenchmarkSetup& from, const BenchmarkSetup& to) {
    auto mode = [](const BenchmarkSetup& s) {
        return std::string(s.headless         ? "headless"
                               : s.fullscreen ? "full-screen"
                                              : "windowed") +
            " " + std::to_string(s.width) + "x" + std::to_string(s.height);
    };
    std::string change;
    auto add = [&](const std::string& a, const std::string& b) {
        // Equal parts add nothing, and the comma goes in only once something stands before it.
        if (a != b) change += (change.empty() ? "" : ", ") + a + " -> " + b;
    };
    add(mode(from), mode(to));
    add("FSAA " + std::to_string(from.fsaa), "FSAA " + std::to_string(to.fsaa));
    add(std::string("vsync ") + (from.vsync ? "on" : "off"), std::string("vsync ") + (to.vsync ? "on" : "off"));
    add(std::string("anisotropic ") + (from.anisotropic ? "on" : "off"),
        std::string("anisotropic ") + (to.anisotropic ? "on" : "off"));
    add(from.renderer, to.renderer);
    return change.empty() ? "a restart, the setup unchanged" : change;
}

// Tells where the driver gave something other than what was asked for, one line each with its
// newline. An empty result means FSAA and vsync both came out as requested.
std::string setupDifferences(const BenchmarkSetup& s) {
    std::string text;
    char line[256];
    if (s.fsaa != s.fsaaRequested) {
        snprintf(line, sizeof line, "FSAA %d was asked for; the driver gave %d samples\n", s.fsaaRequested, s.fsaa);
        text += line;
    }
    if (s.vsync != s.vsyncRequested) {
        snprintf(line, sizeof line, "vsync %s was asked for; the swap interval that took is %d\n",
                 s.vsyncRequested ? "on" : "off", s.vsync ? 1 : 0);
        text += line;
    }
    return text;
}

namespace {

// SHA-256 (FIPS 180-4), for naming the demo file a run played.
struct Sha256 {
    // The running state, changed by each block, so an object serves one message only.
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // Needs n from 1 to 31: with 0 the left shift would be by 32, which is undefined. The callers
    // below pass 2 to 25.
    static uint32_t rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    // Reads exactly 64 bytes from p and mixes them into h. Blocks must come in message order,
    // since each starts from the state the last one left.
    void block(const uint8_t* p) {
        static const uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        // The words are put together from bytes, highest first, so the result does not depend on
        // the host's byte order. The casts come before the shifts because shifting a promoted int
        // by 24 could reach its sign bit.
        for (int i = 0; i < 16; i++)
            w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
        // Each further word is made from four earlier ones, so the order is fixed. The sums are
        // meant to wrap at 32 bits, which unsigned arithmetic guarantees.
        for (int i = 16; i < 64; i++) {
            uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; i++) {
            uint32_t t1 = hh + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            uint32_t t2 = (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each variable takes its neighbour's old value before that
            // neighbour is overwritten. e must read d before d takes c, and a comes last because b
            // still needs it.
            hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    }
};

}  // namespace

// One byte less than the buffer is offered, so the zero at its end survives even when a long name
// is cut. On failure the result is an empty string.
std::string hostName() {
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    return host;
}

// Pads a copy of the message to whole blocks, hashes them in order and returns 64 lower-case hex
// digits. The copy means memory use is about twice the message for a large demo file.
std::string sha256Hex(const std::string& bytes) {
    Sha256 sha;
    std::string data = bytes;
    // Taken from the original bytes before padding, since the length stored at the end must not
    // count the padding.
    uint64_t bits = uint64_t(bytes.size()) * 8;
    // One marker byte, then zeros up to 56 past a multiple of 64, leaves just the eight bytes the
    // length needs. A 3-byte message grows to 4, 56 and then 64 bytes, one block; a 60-byte one
    // has no room left and grows to 61, 120 and then 128, two blocks.
    data += char(0x80);
    while (data.size() % 64 != 56) data += char(0);
    // Highest byte first, the same order in which block reads its words. After this the size is a
    // multiple of 64, which the next loop relies on.
    for (int i = 7; i >= 0; i--) data += char(uint8_t(bits >> (8 * i)));
    for (size_t i = 0; i < data.size(); i += 64) sha.block(reinterpret_cast<const uint8_t*>(data.data()) + i);
    std::string hex;
    // Eight digits and the terminator; the zero padding in the format keeps a small word from
    // shortening the hash.
    char digits[9];
    for (uint32_t word : sha.h) {
        snprintf(digits, sizeof digits, "%08x", word);
        hex += digits;
    }
    return hex;
}

// True when the variable starts with one of the prefixes or equals one of the names, case
// included. MESA_DEBUG matches by prefix, while DRI_PRIME matches only as a whole.
// describeEnvironment records just the variables accepted here, so one that is left out of both
// lists goes missing from the results file.
bool changesTheDriver(const std::string& name) {
    // Read by Mesa and its drivers, the GL and EGL vendor-neutral dispatch (libglvnd), the Vulkan
    // loader (for zink), and SDL's choice of video driver.
    static const char* const prefixes[] = {"MESA_", "LIBGL_", "GALLIUM_", "LP_",     "SOFTPIPE_", "ZINK_",    "VK_",
                                           "RADV_", "ANV_",   "AMD_",     "RADEON_", "R600_",     "INTEL_",   "IRIS_",
                                           "NIR_",  "GBM_",   "__GLX_",   "__EGL_",  "EGL_",      "NOUVEAU_", "V3D_"};
    static const char* const names[] = {"LD_LIBRARY_PATH",
                                        "LD_PRELOAD",
                                        "LD_BIND_NOW",
                                        "mesa_glthread",
                                        "vblank_mode",
                                        "allow_glsl_extension_directive_midshader",
                                        "force_glsl_version",
                                        "SDL_VIDEODRIVER",
                                        "SDL_VIDEO_X11_VISUALID",
                                        "DRI_PRIME",
                                        "__NV_PRIME_RENDER_OFFLOAD",
                                        "__GL_SYNC_TO_VBLANK",
                                        "__GL_THREADED_OPTIMIZATIONS"};
    // compare cuts the range to the name's length, so a name shorter than the prefix simply
    // differs and does not throw.
    for (const char* p : prefixes)
        if (name.compare(0, strlen(p), p) == 0) return true;
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Collects the details on a best-effort basis: whatever cannot be read leaves its field at the
// default, and no failure is reported to the caller.
BenchmarkEnvironment describeEnvironment(const std::string& demoFile, const std::vector<std::string>& commandLine) {
    BenchmarkEnvironment e;
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char date[64];
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S%z", &local);
    e.date = date;
    // Only a date with a four-digit zone offset is 24 characters long, 19 for date and time and 5
    // for the zone. Without a zone, inserting at 22 would be past the end and throw.
    if (e.date.size() == 24) e.date.insert(22, ":");  // +0100 as +01:00
    e.commandLine = commandLine;
    e.host = hostName();
    e.demoFile = absolutePath(demoFile);
    std::string bytes;
    // A Failure tests true when something went wrong, so the negation means the file was read.
    // Size and hash come from the same bytes and so belong together.
    if (!readWholeFile(demoFile.c_str(), bytes, LARGEST_DEMO_FILE)) {
        e.demoSize = bytes.size();
        e.demoSha256 = sha256Hex(bytes);
    }
    std::string cpuinfo;
    if (!readWholeFile("/proc/cpuinfo", cpuinfo, UINT64_C(16) << 20)) {
        size_t at = cpuinfo.find("model name");
        // Takes the first processor listed. If the key is missing, colon becomes npos too and the
        // field stays unset. The + 2 steps over the colon and the space after it, and the count
        // stops before the newline.
        size_t colon = at == std::string::npos ? at : cpuinfo.find(':', at);
        if (colon != std::string::npos) e.processor = cpuinfo.substr(colon + 2, cpuinfo.find('\n', colon) - colon - 2);
    }
    cpu_set_t set;
    // Counts the cores this process may run on, not those of the machine: pinned to 4 cores of 16,
    // it records 4.
    if (sched_getaffinity(0, sizeof set, &set) == 0) e.cores = CPU_COUNT(&set);
    double load[1];
    if (getloadavg(load, 1) == 1) e.loadAverage = load[0];
    // environ can be null, for example after clearenv, hence the test on v itself before the
    // list's closing null is looked for.
    for (char** v = environ; v && *v; v++) {
        std::string entry = *v;
        // Splits at the first equals sign, so a value may contain more of them: LP_X=a=b gives the
        // name LP_X and the value a=b.
        std::string name = entry.substr(0, entry.find('='));
        if (changesTheDriver(name)) e.variables.push_back({name, entry.substr(entry.find('=') + 1)});
    }
    // Sorted so that two runs with the same variables list them alike, whatever order the
    // environment had.
    std::sort(e.variables.begin(), e.variables.end());
    return e;
}

namespace {

// A JSON file whole, indented by two.
Failure writeJson(const std::string& path, const nlohmann::ordered_json& out) {
    return writeWholeFile(path, out.dump(2) + "\n");
}

// Writes the figures of one run or of all frames together, so both places in the results file use
// the same keys. The ordered JSON type keeps the keys in the order they are set here.
void putFigures(nlohmann::ordered_json& out, const TimedDemoResults& r) {
    out["frames"] = r.frameTimes.size();
    out["total_seconds"] = r.totalSeconds;
    out["median_ms"] = r.medianSeconds * 1000;
    out["p95_ms"] = r.p95Seconds * 1000;
    out["max_ms"] = r.slowestSeconds * 1000;
    out["fps"] = r.framesPerSecond;
    out["mt_per_s"] = r.megaIndicesPerSecond;
    // summarizeTimedDemo does not set cpuSeconds; unless it has been given a positive value
    // elsewhere, the key is left out rather than written as zero.
    if (r.cpuSeconds > 0 && !r.frameTimes.empty())
        out["cpu_ms_per_frame"] = r.cpuSeconds * 1000 / double(r.frameTimes.size());
    if (!r.gpuTimes.empty()) {
        out["gpu_median_ms"] = r.gpuMedianSeconds * 1000;
        std::vector<double> ms;
        for (float t : r.gpuTimes) ms.push_back(double(t) * 1000);
        out["gpu_times_ms"] = ms;
    }
}

}  // namespace

// Looks for signs that the frame times cannot be trusted and returns a sentence for each; an empty
// list means none was found. The three checks are independent, so one run can earn several
// warnings.
std::vector<std::string> frameTimeWarnings(const std::vector<float>& frameTimes, double wallSeconds) {
    std::vector<std::string> warnings;
    if (frameTimes.empty()) return warnings;
    double sum = 0;
    for (float t : frameTimes) sum += t;
    char text[256];
    // The margin is a share of the wall time and applies both ways, to a sum too long or too
    // short. A wall time of zero or less skips the check.
    if (wallSeconds > 0 && std::fabs(sum - wallSeconds) > FRAME_SUM_MARGIN * wallSeconds) {
        snprintf(text, sizeof text,
                 "the frame times add up to %.3f s, the run took %.3f s: the clock the frames are timed with is not "
                 "steady here",
                 sum, wallSeconds);
        warnings.push_back(text);
    }
    std::vector<double> sorted(frameTimes.begin(), frameTimes.end());
    // Largest first: the sum over the slowest frames and the reads of sorted[0] below both depend
    // on it.
    std::sort(sorted.begin(), sorted.end(), std::greater<double>());
    // One hundredth of the frames, rounded down but at least one: 250 frames give 2.
    const size_t slowest = std::max<size_t>(1, sorted.size() / 100);
    double held = 0;
    for (size_t i = 0; i < slowest; i++) held += sorted[i];
    // Below 100 frames a single frame would be more than one percent, so the check is skipped.
    // With 200 frames, two of 1.5 s and the rest of 10 ms, the two hold 3 s of 4.98 s, or 60
    // percent, and the warning is given.
    if (sorted.size() >= 100 && held > 0.5 * sum) {
        snprintf(text, sizeof text,
                 "the slowest %zu of %zu frames hold %.0f %% of the time: frames queue and then stall, and the "
                 "median says little",
                 slowest, sorted.size(), 100 * held / sum);
        warnings.push_back(text);
    }
    const double middle = median(sorted);
    // Both limits must be passed. With a median of 16 ms, a frame of 1.2 s is 75 times as long and
    // is reported, one of 0.9 s is not; with a median of 60 ms, 1.1 s is only about 18 times and
    // passes.
    if (sorted[0] > 1.0 && sorted[0] > 20 * middle) {
        snprintf(text, sizeof text,
                 "one frame took %.0f ms, %.0f times the median: the program was stopped or starved meanwhile",
                 sorted[0] * 1000, middle > 0 ? sorted[0] / middle : 0.0);
        // Reached at most once, for the slowest frame only; further long frames are not listed.
        warnings.push_back(text);
    }
    return warnings;
}

// Writes everything about a timed demo into one JSON object, in the order the keys are set. A null
// repeated means a single run, and the runs_ keys are then absent. The warnings decide
// frame_times_sound, so they must be worked out before this call.
Failure writeResultsFile(const std::string& path, const TimedDemoResults& r, const BenchmarkSetup& s,
                         const BenchmarkEnvironment& environment, const RepeatedResults* repeated, int32_t warmup,
                         const std::vector<std::string>& warnings) {
    nlohmann::ordered_json out;
    out["schema"] = 2;
    out["date"] = environment.date;
    out["command_line"] = environment.commandLine;
    out["demo_file"] = environment.demoFile;
    out["demo_size"] = environment.demoSize;
    out["demo_sha256"] = environment.demoSha256;
    out["demo_first"] = environment.demoFirst;
    out["demo_records"] = environment.demoRecords;
    out["host"] = environment.host;
    out["processor"] = environment.processor;
    out["cores"] = environment.cores;
    out["load_average"] = environment.loadAverage;
    // Made an object explicitly, because a default value would be written as null when there are
    // no variables to record.
    nlohmann::ordered_json variables = nlohmann::ordered_json::object();
    for (const auto& v : environment.variables) variables[v.first] = v.second;
    out["environment"] = variables;
    out["program"] = s.program;
    out["program_version"] = s.programVersion;
    out["framework_version"] = QUARN_VERSION;
    out["commit"] = QUARN_COMMIT;
    out["renderer"] = s.renderer;
    out["vendor"] = s.vendor;
    out["version"] = s.version;
    out["width"] = s.width;
    out["height"] = s.height;
    out["fullscreen"] = s.fullscreen;
    out["headless"] = s.headless;
    out["fsaa"] = s.fsaa;
    out["fsaa_requested"] = s.fsaaRequested;
    out["vsync"] = s.vsync;
    out["vsync_requested"] = s.vsyncRequested;
    out["anisotropic"] = s.anisotropic;
    out["frame_end"] = s.frameEnd;
    out["culling"] = s.culling;
    if (!s.submission.empty()) out["submission"] = s.submission;
    out["ran_hidden"] = s.ranHidden;
    out["window_changes"] = s.windowChanges;
    out["short_flight"] = s.shortFlight;
    // The two index counts are written only with culling on, so a reader must expect the keys to
    // be absent.
    if (s.culling) {
        out["indices_submitted"] = s.indicesSubmitted;
        out["indices_in_range"] = s.indicesInRange;
    }
    out["warmup_frames"] = warmup;
    // A script tests frame_times_sound; the warnings say why not.
    out["frame_times_sound"] = warnings.empty();
    out["frame_time_warnings"] = warnings;
    putFigures(out, r);
    // Tells a reader of the file which percentile is meant, as other definitions give other
    // values: for 200 frames it is the value at index 190.
    out["p95_rule"] = "nearest rank: the sorted frame times' value at index floor(0.95 n), counting from 0";
    auto milliseconds = [](const std::vector<float>& times) {
        std::vector<double> ms;
        for (float t : times) ms.push_back(double(t) * 1000);
        return ms;
    };
    out["frame_times_ms"] = milliseconds(r.frameTimes);
    if (repeated) {
        // Every run's figures; the figures above are of all their frames together.
        out["runs_median_fps"] = repeated->medianFps;
        // Two numbers in braces become a JSON array, the low end first.
        out["runs_fps_ci95"] = {repeated->lowFps, repeated->highFps};
        out["runs_spread_percent"] = repeated->spreadPercent;
        // An explicit array, so that a result without runs is written as an empty list and not as
        // null.
        nlohmann::ordered_json runs = nlohmann::ordered_json::array();
        for (const TimedDemoResults& run : repeated->runs) {
            nlohmann::ordered_json one;
            putFigures(one, run);
            one["frame_times_ms"] = milliseconds(run.frameTimes);
            runs.push_back(one);
        }
        out["runs"] = runs;
    }
    return writeJson(path, out);
}

// Writes the outcome of comparing pictures, one entry per view with its own verdict, and a verdict
// for the whole. The passed flags are taken as given; the tolerances are only recorded here, not
// applied.
Failure writeValidationResults(const std::string& path, const BenchmarkSetup& s, double meanTolerance,
                               double detailTolerance, const std::vector<ValidationResult>& views) {
    nlohmann::ordered_json out;
    out["schema"] = 1;
    out["host"] = hostName();
    out["program"] = s.program;
    out["program_version"] = s.programVersion;
    out["commit"] = QUARN_COMMIT;
    out["renderer"] = s.renderer;
    out["vendor"] = s.vendor;
    out["version"] = s.version;
    out["setup"] = setupLine(s);
    out["width"] = s.width;
    out["height"] = s.height;
    out["headless"] = s.headless;
    out["fsaa"] = s.fsaa;
    out["anisotropic"] = s.anisotropic;
    out["mean_tolerance_percent"] = meanTolerance;
    out["detail_tolerance_percent"] = detailTolerance;
    // Starts false for an empty list, so a validation that compared nothing does not count as
    // passed. After that one failed view is enough to turn it false for good.
    bool all = !views.empty();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ValidationResult& v : views) {
        // Braced pairs that each begin with a string become a JSON object, in this order of keys.
        list.push_back({{"view", v.view},
                        {"mean_difference_percent", v.meanDifference},
                        {"detail_difference_percent", v.detailDifference},
                        {"detail_coverage_percent", v.detailCoverage},
                        {"passed", v.passed},
                        {"answer", v.answer}});
        all = all && v.passed;
    }
    out["views"] = list;
    out["passed"] = all;
    return writeJson(path, out);
}

// Reports the same views as writeValidationResults, as test cases a build server can read. The
// measured values go into the output of every case, and for a failed one into its message as well.
Failure writeValidationJunit(const std::string& path, const BenchmarkSetup& s, double meanTolerance,
                             double detailTolerance, const std::vector<ValidationResult>& views) {
    std::vector<JunitCase> cases;
    char text[256];
    for (const ValidationResult& v : views) {
        JunitCase c;
        c.name = "view " + std::to_string(v.view);
        c.className = "validate";
        snprintf(text, sizeof text, "mean %.2f %% (tolerance %.1f %%), detail %.2f %% (tolerance %.1f %%)",
                 v.meanDifference, meanTolerance, v.detailDifference, detailTolerance);
        c.output = std::string(text) + "\n" + v.answer;
        // A view that passed keeps the default outcome of JunitCase, with no failure type or
        // message.
        if (!v.passed) {
            c.outcome = JunitCase::Failed;
            c.failureType = "wrong picture";
            c.message = text;
        }
        cases.push_back(c);
    }
    return writeJunitReport(
        path, "validate", cases,
        {{"setup", setupLine(s)}, {"renderer", s.renderer}, {"version", s.version}, {"commit", QUARN_COMMIT}});
}

// Draws the frame times as an SVG line chart, with the GPU times over them when there are any and
// dashed lines for the median and 95th percentile. An empty run still gives a complete document
// with axes.
Failure writeFrameTimeChart(const std::string& path, const TimedDemoResults& r, const std::string& setup) {
    const double width = 900, height = 376, left = 60, right = 20, top = 46, bottom = 45;
    // The margins leave a plot of 820 by 285 units.
    const double plotW = width - left - right, plotH = height - top - bottom;
    const size_t n = r.frameTimes.size();
    // The scale: what the usual frames fill (the 99th percentile and a quarter, at least twice the
    // median), rounded up to a whole ms; slower frames are cut at the top and counted.
    double p99 = n ? percentile(widened(r.frameTimes), 0.99) : 0;
    // With a 99th percentile of 30 ms and a median of 16 ms the candidates are 37.5 and 32, so the
    // scale ends at 38 ms.
    double maxMs = std::ceil(std::max(p99 * 1.25, 2 * r.medianSeconds) * 1000);
    // Keeps the division in y() away from zero, as for an empty run, where both candidates are 0.
    if (maxMs < 1) maxMs = 1;
    // Strictly above the scale, so a frame exactly at the top is drawn there but not counted as
    // cut.
    size_t above =
        size_t(std::count_if(r.frameTimes.begin(), r.frameTimes.end(), [&](float t) { return t * 1000 > maxMs; }));
    // Spreads the frames from edge to edge; with a single frame n - 1 would be zero, so it sits at
    // the left edge.
    auto x = [&](size_t i) { return left + (n > 1 ? plotW * double(i) / double(n - 1) : 0); };
    // SVG counts y downwards, so 0 ms lies at 331 and the top of the scale at 46. On a 38 ms
    // scale, 19 ms falls at 188.5; slower frames are held at 46.
    auto y = [&](double ms) { return top + plotH * (1 - std::min(ms, maxMs) / maxMs); };

    std::ostringstream svg;
    char line[512];
    snprintf(line, sizeof line,
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" font-family=\"sans-serif\" "
             "font-size=\"12\">\n",
             width, height);
    svg << line << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    snprintf(
        line, sizeof line,
        "<text x=\"%.0f\" y=\"18\">%zu frames, median %.2f ms, 95th percentile %.2f ms, slowest %.2f ms%s</text>\n",
        left, n, r.medianSeconds * 1000, r.p95Seconds * 1000, r.slowestSeconds * 1000,
        above ? (", " + std::to_string(above) + " above the scale, cut at its top").c_str() : "");
    svg << line;
    std::string escaped;
    // The setup holds driver strings, and a bare & or < would make the SVG invalid. Going
    // character by character keeps an ampersand just written from being escaped again.
    for (char c : setup) escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    // Streamed directly, because the setup can be longer than the line buffer.
    svg << "<text x=\"" << left << "\" y=\"34\" fill=\"#555\" font-size=\"11\">" << escaped << "</text>\n";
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
        // Multiplied before dividing, so the marks spread evenly: 101 frames give 0, 25, 50, 75
        // and 100. With one frame or none all five fall on 0.
        size_t frame = n > 1 ? (n - 1) * size_t(k) / 4 : 0;
        snprintf(line, sizeof line, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%zu</text>\n", x(frame),
                 top + plotH + 16, frame);
        svg << line;
    }
    snprintf(
        line, sizeof line,
        "<text x=\"14\" y=\"%.1f\" transform=\"rotate(-90 14 %.1f)\" text-anchor=\"middle\">frame time (ms)</text>\n"
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">frame</text>\n",
        top + plotH / 2, top + plotH / 2, left + plotW / 2, height - 8);
    svg << line;
    svg << "<polyline fill=\"none\" stroke=\"#1565c0\" stroke-width=\"1\" points=\"";
    for (size_t i = 0; i < n; i++) {
        snprintf(line, sizeof line, "%.1f,%.1f ", x(i), y(double(r.frameTimes[i]) * 1000));
        svg << line;
    }
    svg << "\"/>\n";
    // Two empty lists have equal sizes too, hence the test on n. The GPU line uses the same scale
    // and is cut at the same top, but its cut values are not in the count of the heading.
    if (r.gpuTimes.size() == n && n > 0) {
        // Each frame's GPU time beside it, lighter.
        svg << "<polyline fill=\"none\" stroke=\"#ef6c00\" stroke-width=\"1\" stroke-opacity=\"0.8\" points=\"";
        for (size_t i = 0; i < n; i++) {
            snprintf(line, sizeof line, "%.1f,%.1f ", x(i), y(double(r.gpuTimes[i]) * 1000));
            svg << line;
        }
        // The text opens by closing the points attribute and the polyline begun above, so it must
        // directly follow the loop.
        snprintf(line, sizeof line,
                 "\"/>\n<text x=\"%.1f\" y=\"%.1f\" fill=\"#ef6c00\">GPU time, median %.2f ms</text>\n", left + 4,
                 top + 12, r.gpuMedianSeconds * 1000);
        svg << line;
    }
    const struct {
        double ms;
        const char* label;
        const char* colour;
    } marks[] = {{r.medianSeconds * 1000, "median", "#2e7d32"}, {r.p95Seconds * 1000, "95th percentile", "#c62828"}};
    // Drawn last so that the lines and labels lie over the curves. The scale is at least twice the
    // median, so that line never rises above the middle of the plot.
    for (const auto& m : marks) {
        // The pale box keeps the label readable over the curve. Its width is an estimate of 7
        // units a character, with 9 more characters for a value such as " 16.67 ms": "median"
        // gives 7 * 15 + 4 = 109 units, ending at the plot's right edge.
        snprintf(line, sizeof line,
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-dasharray=\"6 3\"/>"
                 "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"15\" fill=\"white\" fill-opacity=\"0.85\"/>"
                 "<text x=\"%.1f\" y=\"%.1f\" fill=\"%s\" text-anchor=\"end\">%s %.2f ms</text>\n",
                 left, y(m.ms), left + plotW, y(m.ms), m.colour, left + plotW - 7.0 * (strlen(m.label) + 9) - 4,
                 y(m.ms) - 16, 7.0 * (strlen(m.label) + 9) + 4, left + plotW - 2, y(m.ms) - 4, m.colour, m.label, m.ms);
        svg << line;
    }
    svg << "</svg>\n";
    return writeWholeFile(path, svg.str());
}
