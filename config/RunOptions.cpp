/*
 * Turns the program's arguments into one request, and that request into settings for this run. A
 * single table of options drives the parser, the --help text and the manual page: a row has a
 * name, its help and a function that checks a value and stores it, and a row tied to a feature
 * counts only for programs that offer it. The parser walks the arguments once, collecting console
 * lines and files to compare beside the options, and judges what depends on several options after
 * the last one. The preferences are touched afterwards, in a step of their own.
 */
#include "config/RunOptions.h"

#include "app/Version.h"
#include "base/File.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

const char* frameEndName(FrameEnd end) {
    switch (end) {
        case FrameEnd::Swap: return "swap";
        case FrameEnd::Finish: return "finish";
        case FrameEnd::None: return "none";
    }
    // Reached only by a value outside the three above. With no default case in the switch, a
    // compiler can still warn when a new enumerator is not handled there.
    return "swap";
}

namespace {

// A whole decimal number from 1 to `largest`.
bool readCount(const char* text, int32_t largest, int32_t& out) {
    if (!*text) return false;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // strtol stops at the first character it cannot read, so anything left at `end` ("12a") is
    // refused. A number too big for a long comes back as LONG_MAX, which is past every limit used
    // here. `out` keeps its value on each refusal.
    if (*end || v < 1 || v > largest || text[0] == '+' || text[0] == '-') return false;
    out = int32_t(v);
    return true;
}

// "WxH", both sides from 1 to 16384.
bool readSize(const std::string& text, int32_t& w, int32_t& h) {
    // The first x splits the text: "800x600" gives 800 and 600, while "800x600x2" leaves "600x2"
    // for the height, which readCount refuses. `w` may already be set when the height fails; the
    // callers then refuse the whole command line.
    size_t x = text.find('x');
    return x != std::string::npos && readCount(text.substr(0, x).c_str(), 16384, w) &&
        readCount(text.substr(x + 1).c_str(), 16384, h);
}

// Only the exact words count, so "ON" and "1" are refused. Off is stored as 0 and not as a
// negative number, because applyRunOptions takes a negative field for an option that was not
// given.
bool readSwitch(const char* text, int32_t& out) {
    if (strcmp(text, "on") == 0)
        out = 1;
    else if (strcmp(text, "off") == 0)
        out = 0;
    else
        return false;
    return true;
}

// An argument that holds blanks (or nothing) was one word on the command line: it stays one by
// being quoted, as the console reads strings. One already in double quotes is passed as it is.
std::string word(const char* arg) {
    std::string w = arg;
    // At least two characters, or a lone double quote would pass as both the opening and the
    // closing one.
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"') return w;
    if (w.empty() || w.find_first_of(" \t") != std::string::npos) return "\"" + w + "\"";
    return w;
}

}  // namespace

namespace {

using Request = CommandLineRequest;

// The result is false on every call, so that a check can set the reason and refuse in one return
// statement.
bool fail(std::string& error, const std::string& reason) {
    error = reason;
    return false;
}

// The right side of || runs only when the word was no switch, so `error` is left alone on success.
bool onOff(int32_t& field, const char* name, const std::string& v, std::string& error) {
    return readSwitch(v.c_str(), field) || fail(error, std::string(name) + " takes on or off");
}

bool frameEnd(Request& r, const std::string& v, std::string& error) {
    if (v != "swap" && v != "finish" && v != "none") return fail(error, "--frame-end takes swap, finish or none");
    r.options.frameEnd = v == "swap" ? FrameEnd::Swap : v == "finish" ? FrameEnd::Finish : FrameEnd::None;
    // parseCommandLine makes Finish the default under --headless only while this mark is unset.
    // That is why --headless and --frame-end none give the same result in either order.
    r.frameEndGiven = true;
    return true;
}

bool fullscreen(Request& r, const std::string& v, std::string& error) {
    RunOptions& o = r.options;
    // Given alone, the option leaves the mode's fields as they were, and applyRunOptions then sets
    // no size or rate over the stored ones.
    o.fullscreenGiven = o.fullscreen = true;
    if (v.empty()) return true;
    std::string mode = v, rate;
    // For "1024x768@60" the @ is at index 8: the rate becomes "60" and the mode "1024x768". The
    // rate is cut out first, because the next step shortens the text it is taken from.
    size_t at = mode.find('@');
    if (at != std::string::npos) {
        rate = mode.substr(at + 1);
        mode = mode.substr(0, at);
    }
    if (!readSize(mode, o.modeWidth, o.modeHeight) ||
        (!rate.empty() && !readCount(rate.c_str(), 1000, o.modeRefreshRate)))
        return fail(error, "--fullscreen takes =WxH or =WxH@HZ (for example --fullscreen=1024x768@60)");
    return true;
}

bool fsaa(Request& r, const std::string& v, std::string& error) {
    int32_t level = 0;
    // readCount starts at 1, so "0" is let through by name and `level` keeps its 0. That 0 is a
    // real request for no multisampling: applyRunOptions passes on any level from 0 up.
    if (v != "0" && !readCount(v.c_str(), MAX_FSAA_LEVEL, level))
        return fail(error, "--fsaa takes a multisampling level from 0 to " + std::to_string(MAX_FSAA_LEVEL));
    r.options.fsaa = level;
    return true;
}

// Takes a number from `lowest` to `largest`, with "0" handled apart because readCount refuses it.
// "0" leaves n at 0, which then passes for --warmup (lowest 0) and fails for --repeat (lowest 1).
// The field is written only once the number has passed.
bool count(int32_t& field, const std::string& v, int32_t lowest, int32_t largest, const std::string& reason,
           std::string& error) {
    int32_t n = 0;
    if ((v != "0" && !readCount(v.c_str(), largest, n)) || n < lowest) return fail(error, reason);
    field = n;
    return true;
}

// options.validate is set by --make-references too, so it cannot tell the two options apart: this
// one is known by validateGiven, the other by its folder. Each looks for the other's mark, which
// catches the pair in either order.
bool validate(Request& r, const std::string&, std::string& error) {
    if (!r.options.referencesFolder.empty())
        return fail(error, "--validate and --make-references go alone: one compares, the other writes");
    r.options.validate = r.validateGiven = true;
    return true;
}

bool makeReferences(Request& r, const std::string& v, std::string& error) {
    struct stat st;
    // stat follows links, so a link to a folder will do. An empty name fails here as well, so
    // referencesFolder is never empty once the option was accepted; the tests for an empty folder
    // elsewhere rely on that.
    if (stat(v.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(error, "--make-references takes a folder that exists");
    if (r.validateGiven)
        return fail(error, "--validate and --make-references go alone: one compares, the other writes");
    r.options.validate = true;
    r.options.referencesFolder = v;
    return true;
}

bool results(Request& r, const std::string& v, std::string& error) {
    if (v.empty()) return fail(error, "--results takes a file name");
    // A benchmark that cannot keep its results should not run: checked before the flight.
    struct stat st;
    std::string folder = folderOf(v);
    // The folder is tested before the file, so that a missing folder is named as the reason.
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(error, "--results: no folder " + folder);
    if (Failure failure = checkWritable(v)) return fail(error, "--results: " + failure.text());
    r.options.resultsFile = v;
    return true;
}

// The files that follow, up to the end or the next option, are results to compare.
bool startComparing(Request& r, const std::string&, std::string&) { return r.comparing = true; }

bool threshold(Request& r, const std::string& v, std::string& error) {
    char* end = nullptr;
    double pct = strtod(v.c_str(), &end);
    // The range is tested as a negated condition because strtod also reads "nan", for which every
    // comparison is false: written as pct < 0 || pct > 100, the test would let it in.
    if (v.empty() || *end || !(pct >= 0 && pct <= 100))
        return fail(error, "--threshold takes a percentage from 0 to 100");
    r.compare.thresholdPercent = pct;
    return true;
}

// "a,b,,c" as its words, the empty one too.
std::vector<std::string> commaList(const std::string& v) {
    std::vector<std::string> words;
    // With "a,b,,c" (6 characters) `at` goes 0, 2, 4, 5 and gives "a", "b", "" and "c"; then it is
    // 7 and the loop ends. The <= matters for a comma at the very end, which still has an empty
    // word after it, and for an empty text, which gives one empty word.
    for (size_t at = 0; at <= v.size();) {
        const size_t comma = std::min(v.find(',', at), v.size());
        words.push_back(v.substr(at, comma - at));
        at = comma + 1;
    }
    return words;
}

// --gate median,p95: the rows whose verdict decides the status.
bool gate(Request& r, const std::string& v, std::string& error) {
    // Drops the rows the gate held before, so that the last --gate given stands alone and does not
    // add to an earlier one.
    r.compare.gate.clear();
    for (const std::string& name : commaList(v)) {
        std::string key;
        if (!statisticKey(name, key))
            return fail(error, "--gate takes rows among median, p95, fps and mt, separated by commas");
        r.compare.gate.push_back(key);
    }
    return true;
}

// VAR=VALUE, VAR a name the shell would take.
bool environment(std::vector<std::string>& into, const char* option, const std::string& v, std::string& error) {
    // Only the first = splits, so the value may be empty or hold more of them: in A=b=c the name
    // is A. The text is checked up to that sign and then kept whole.
    const size_t eq = v.find('=');
    bool ok = eq != std::string::npos && eq > 0 && !isdigit(static_cast<unsigned char>(v[0]));
    // The casts matter: the ctype functions are undefined for a negative char, which a byte above
    // 127 is wherever char is signed.
    for (size_t i = 0; ok && i < eq; i++) ok = isalnum(static_cast<unsigned char>(v[i])) || v[i] == '_';
    if (!ok) return fail(error, std::string(option) + " takes VAR=VALUE (for example LP_NUM_THREADS=2)");
    into.push_back(v);
    return true;
}

bool program(std::string& into, const char* option, const std::string& v, std::string& error) {
    struct stat st;
    // A folder that can be entered passes access with X_OK too, hence the test for a regular file.
    // The name is a path and is not searched for in PATH, so a bare name means a file in the
    // current folder.
    if (v.empty() || stat(v.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(v.c_str(), X_OK) != 0)
        return fail(error, std::string(option) + ": " + v + " is no program that can be run");
    into = absolutePath(v);
    return true;
}

// The options that belong to the protocol or the comparison, not to each run of --ab.
const char* const protocolOptions[] = {
    "--ab",        "--budget",        "--a-env",   "--b-env",           "--a-program",
    "--b-program", "--ab-runs",       "--results", "--junit",           "--threshold",
    "--gate",      "--compare-allow", "--paired",  "--compare-drivers", "--compare-any-setup",
    "--segment",   "--pairs"};
// The options --compare takes beside its files: the comparison's own, and two that are
// harmless there (it needs no display and writes no settings).
const char* const compareOptions[] = {
    "--compare",         "--results",           "--junit",    "--threshold", "--gate", "--compare-allow", "--paired",
    "--compare-drivers", "--compare-any-setup", "--headless", "--defaults"};

bool among(const std::string& name, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (name == names[i]) return true;
    return false;
}

}  // namespace

static_assert(MAX_FSAA_LEVEL == 16, "--fsaa's help names the largest level");

// In the order --help lists them.
const std::vector<CommandLineOption> commandLineOptions = {
    {"--headless", nullptr, "run without a display (SDL's offscreen driver over EGL)",
     [](Request& r, const std::string&, std::string&) { return r.options.headless = true; }},
    {"--frame-end", "swap|finish|none",
     "how each frame ends: presented; presented and finished (glFinish,\n"
     "the default with --headless); neither (throughput only)",
     frameEnd},
    {"--size", "WxH", "the picture is W x H (a window grows by its menu bar)",
     [](Request& r, const std::string& v, std::string& error) {
         // No side of 0 passes readSize, which lets the checks at the end of parseCommandLine take
         // a width of 0 for no --size given.
         return readSize(v, r.options.width, r.options.height) ||
             fail(error, "--size takes WxH, each side from 1 to 16384 (for example 800x600)");
     }},
    {"--fullscreen", "[=WxH[@HZ]]", "full-screen, in the stored mode or the one given", fullscreen},
    {"--fsaa", "N", "multisampling level, 0 to 16 (the menu offers 0, 2, 4, 6)", fsaa},  // 16: MAX_FSAA_LEVEL
    {"--vsync", "on|off", "vertical sync",
     [](Request& r, const std::string& v, std::string& error) { return onOff(r.options.vsync, "--vsync", v, error); }},
    {"--aniso", "on|off", "anisotropic filtering",
     [](Request& r, const std::string& v, std::string& error) { return onOff(r.options.aniso, "--aniso", v, error); }},
    {"--cull", "on|off",
     "frustum culling: what is out of view is neither drawn nor built\n"
     "(off by default: Mt/s then counts everything in range)",
     [](Request& r, const std::string& v, std::string& error) { return onOff(r.options.cull, "--cull", v, error); },
     OFFERS_CULLING},
    {"--defaults", nullptr,
     "every preference and binding at its default; the program writes\n"
     "nothing of its own to the settings file (set and del still do)",
     [](Request& r, const std::string&, std::string&) { return r.options.defaults = true; }},
    {"--hide-counter", nullptr, "start with the frame-rate counter hidden, as Space would",
     [](Request& r, const std::string&, std::string&) { return r.options.hideCounter = true; }},
    {"--record-every-frame", nullptr,
     "a recording holds a record for every frame drawn, also while the\n"
     "camera stands still (for a scene that moves by itself)",
     [](Request& r, const std::string&, std::string&) { return r.options.recordEveryFrame = true; }},
    {"--results", "FILE.json",
     "the timed demo's results as JSON (of the last, when there are\n"
     "several), or with --compare the comparison; checked before the\n"
     "flight, written whole or not at all",
     results},
    {"--build-threads", "N",
     "threads the scene builds with beside the render thread\n"
     "(0: the render thread alone; default: the cores this process may\n"
     "use less one, at most 3)",
     [](Request& r, const std::string& v, std::string& error) {
         return count(r.options.buildThreads, v, 0, 64, "--build-threads takes a count of threads from 0 to 64", error);
     },
     OFFERS_BUILD_THREADS},
    {"--submit-every", "N",
     "hand the driver each N patches drawn (glFlush), so that it draws\n"
     "while the rest of the frame is submitted; 0: once a frame, as\n"
     "results before this option were measured (default 16 on llvmpipe,\n"
     "where it helps, and 0 on other drivers)",
     [](Request& r, const std::string& v, std::string& error) {
         return count(r.options.submitEvery, v, 0, 100000, "--submit-every takes a count of patches from 0 to 100000",
                      error);
     },
     OFFERS_SUBMISSION},
    {"--repeat", "N",
     "fly each timed demo N times: each run, and the median of the runs'\n"
     "frame rates with its 95 % confidence interval",
     [](Request& r, const std::string& v, std::string& error) {
         return count(r.options.repeat, v, 1, 100000, "--repeat takes a count of runs from 1 to 100000", error);
     }},
    {"--warmup", "N",
     "leave each run's first N frames out of its figures (default 0:\n"
     "every frame, the first with its building, as the benchmark has\n"
     "always measured)",
     [](Request& r, const std::string& v, std::string& error) {
         return count(r.options.warmup, v, 0, 100000, "--warmup takes a count of frames from 0 to 100000", error);
     }},
    {"--validate", nullptr,
     "draw the demo's fixed views at 800 x 600 and compare each with\n"
     "its reference picture (one line each, exit status 1 on a fail)",
     validate, OFFERS_VIEWS},
    {"--make-references", "DIR", "draw them and write the reference pictures into DIR", makeReferences, OFFERS_VIEWS},
    {"--validate-output", "DIR",
     "with --validate: where a failed view's pictures go (default: where\n"
     "demo.log goes); a view that passes removes the old ones",
     [](Request& r, const std::string& v, std::string& error) {
         struct stat st;
         // The folder has to exist when the arguments are read, as for --make-references; a link
         // to one is accepted.
         if (stat(v.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
             return fail(error, "--validate-output takes a folder that exists");
         r.options.validateOutput = v;
         return true;
     },
     OFFERS_VIEWS},
    {"--compare", "A.json B.json",
     "compare timed demos' results, no display needed: the ratio B/A of\n"
     "the median and 95th-percentile frame times, the frame and index\n"
     "rates, over runs (each run of a --repeat, each file without):\n"
     "--compare A1.json A2.json -- B1.json B2.json for several files a\n"
     "side. A verdict needs runs on both sides; exit status 1 when B is\n"
     "significantly slower, 2 when too few runs give no verdict\n"
     "(inconclusive) or they cannot be compared",
     startComparing},
    {"--threshold", "PCT",
     "with --compare: a row's verdict needs its ratio B/A beyond\n"
     "1 + PCT/100 as well as the test (default 0; 2 with --ab)",
     threshold},
    {"--compare-drivers", nullptr,
     "with --compare: the renderers may differ, and how frames were\n"
     "submitted (which goes with the driver), nothing else",
     [](Request& r, const std::string&, std::string&) { return r.compare.drivers = true; }},
    {"--compare-any-setup", nullptr, "with --compare: also runs measured differently",
     [](Request& r, const std::string&, std::string&) { return r.compare.anySetup = true; }},
    {"--gate", "ROWS",
     "with --compare: the rows whose verdict decides the status, among\n"
     "median, p95, fps and mt, by commas (default median)",
     gate},
    {"--compare-allow", "FIELDS",
     "with --compare: these setup fields may differ (for example\n"
     "vsync,warmup_frames; frame_times_sound lets unsound runs in)",
     [](Request& r, const std::string& v, std::string& error) {
         if (v.empty()) return fail(error, "--compare-allow takes field names, separated by commas");
         const std::vector<std::string> fields = commaList(v);
         // Several --compare-allow add up, where a second --gate replaces the first. The names are
         // kept as typed, with no check here that such a field exists.
         r.compare.allowed.insert(r.compare.allowed.end(), fields.begin(), fields.end());
         return true;
     }},
    {"--paired", nullptr,
     "with --compare: the i-th files of A and B were run one after the\n"
     "other: compare them in pairs (the signed-rank test)",
     [](Request& r, const std::string&, std::string&) { return r.compare.paired = true; }},
    {"--junit", "FILE.xml",
     "the comparison (a test case a row) or the validation (a test\n"
     "case a view) as JUnit XML too, for a CI system",
     [](Request& r, const std::string& v, std::string& error) {
         if (v.empty()) return fail(error, "--junit takes a file name");
         // Tried while the arguments are read, so that a path that cannot be written is refused
         // before any comparison or validation starts.
         if (Failure failure = checkWritable(v)) return fail(error, "--junit: " + failure.text());
         r.options.junitFile = v;
         return true;
     }},
    {"--ab", nullptr,
     "run the benchmark protocol: the timed demo of the other options\n"
     "by both sides, alternated, as many runs as --budget allows, then\n"
     "their comparison in pairs; exit status as --compare's. The runs'\n"
     "files go to a new folder NAME-ab-DATE-TIME here (or --ab-runs)",
     [](Request& r, const std::string&, std::string&) { return r.ab.given = true; }},
    {"--budget", "SECONDS", "with --ab: the time for every run and the comparison (default 300)",
     [](Request& r, const std::string& v, std::string& error) {
         char* end = nullptr;
         const double seconds = strtod(v.c_str(), &end);
         // 7 * 86400 seconds, a week, is the 604800 of the message. As with --threshold the
         // negated form refuses "nan", and "inf" fails the upper limit.
         if (v.empty() || *end || !(seconds >= 1 && seconds <= 7 * 86400))
             return fail(error, "--budget takes seconds from 1 to 604800");
         r.ab.budgetSeconds = seconds;
         return true;
     }},
    {"--a-env", "VAR=VALUE", "with --ab: set VAR for A's runs (more than once for more)",
     [](Request& r, const std::string& v, std::string& error) { return environment(r.ab.aEnv, "--a-env", v, error); }},
    {"--b-env", "VAR=VALUE", "with --ab: set VAR for B's runs",
     [](Request& r, const std::string& v, std::string& error) { return environment(r.ab.bEnv, "--b-env", v, error); }},
    {"--a-program", "PATH", "with --ab: A's program (default: this one)",
     [](Request& r, const std::string& v, std::string& error) {
         return program(r.ab.aProgram, "--a-program", v, error);
     }},
    {"--b-program", "PATH", "with --ab: B's program (default: this one)",
     [](Request& r, const std::string& v, std::string& error) {
         return program(r.ab.bProgram, "--b-program", v, error);
     }},
    {"--pairs", "N", "with --ab: exactly N pairs of runs, whatever the time they take",
     [](Request& r, const std::string& v, std::string& error) {
         int32_t n = 0;
         // `count` fills a signed number and the field is unsigned, so a local one takes it first.
         // Being at least 1, it converts unchanged.
         if (!count(n, v, 1, 100000, "--pairs takes a count of pairs from 1 to 100000", error)) return false;
         r.ab.pairs = uint32_t(n);
         return true;
     }},
    {"--segment", "N",
     "with --ab: a flight longer than 2 N records is flown N records a\n"
     "pair, its segments in turn (default 300; 0: the whole flight\n"
     "each run)",
     [](Request& r, const std::string& v, std::string& error) {
         int32_t n = 0;
         // Zero is let in, unlike for --pairs: it asks for the whole flight in each run.
         if (!count(n, v, 0, 10000000, "--segment takes a count of records from 0 to 10000000", error)) return false;
         r.ab.segmentRecords = uint32_t(n);
         return true;
     }},
    {"--ab-runs", "DIR", "with --ab: the folder for the runs' files (made if missing)",
     [](Request& r, const std::string& v, std::string& error) {
         // There is no test that the folder exists, since a missing one is to be made. Only its
         // name is settled here, as an absolute path that means the same place from any working
         // folder.
         if (v.empty()) return fail(error, "--ab-runs takes a folder");
         r.ab.runsFolder = absolutePath(v);
         return true;
     }},
    {"--help", nullptr, "this text, then the console's commands",
     [](Request& r, const std::string&, std::string&) { return r.help = true; }},
    {"--version", nullptr, "the program's version",
     [](Request& r, const std::string&, std::string&) { return r.version = true; }},
    {"--manual-page", nullptr, "print this program's manual page (roff), as the package installs it",
     [](Request& r, const std::string&, std::string&) { return r.manualPage = true; }},
};

std::string optionsHelp(uint32_t offers) {
    std::string text = "Options, for this run only (never stored):\n";
    // The column, counted from 0, where the help texts start.
    const size_t column = 27;
    for (const CommandLineOption& o : commandLineOptions) {
        // A row without offer bits is listed for every program; any other needs at least one bit
        // in common with `offers`. The parser and the manual page use the same test, so an option
        // that is listed is also accepted. A change to it belongs in all three.
        if (o.offer && !(o.offer & offers)) continue;
        std::string label = std::string("  ") + o.name;
        // An argument text that starts with [ is optional and is read only after an =, so it joins
        // the name without a blank: --fullscreen[=WxH[@HZ]], but --size WxH.
        if (o.argument) label += (o.argument[0] == '[' ? "" : " ") + std::string(o.argument);
        text += label;
        // "  --size WxH" has 12 characters and gets 15 blanks to reach column 27. "  --frame-end
        // swap|finish|none" has 30, so its help starts on the next line. The longest label that
        // stays on the line has 26, which leaves one blank and keeps the subtraction below from
        // wrapping.
        if (label.size() + 1 > column)
            text += "\n" + std::string(column, ' ');
        else
            text += std::string(column - label.size(), ' ');
        // Each line break in a help text is followed by 27 blanks, so that its further lines stay
        // in the same column.
        for (char c : std::string(o.help)) text += c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, c);
        text += "\n";
    }
    return text;
}

std::string consoleLinesHelp(const char* program, const char* example) {
    // manualPage searches this text for a line that starts with "example: " and sets the rest of
    // that line apart. If the wording or the break before it changes, that search has to change
    // with it, or the example stays in the running text.
    return std::string(
               "Each +command is a console line, run one a frame from the first frame on; for\n"
               "example: ") +
        program + " " + (example ? example : "+\"setpos 0,0,-5\" +screenshot +quit") +
        "\n"
        "An argument with blanks is passed to the line in double quotes; one that already starts\n"
        "and ends with a double quote is passed as it is.\n";
}

std::string commandLineHelp(const char* program, uint32_t offers, const char* example) {
    return consoleLinesHelp(program, example) + "\n" + optionsHelp(offers) + "\n" + exitStatusHelp();
}

std::string consoleHelpFor(const std::string& help, uint32_t offers) {
    std::string out;
    for (size_t at = 0; at < help.size();) {
        size_t end = help.find('\n', at);
        // The newline belongs to the line it ends; a last line without one runs to the end of the
        // text.
        end = end == std::string::npos ? help.size() : end + 1;
        std::string line = help.substr(at, end - at);
        at = end;
        // The newline is still the last character here, so the \r of a \r\n ending is the last but
        // one.
        if (line.size() >= 2 && line[line.size() - 2] == '\r') line.erase(line.size() - 2, 1);
        // The blank is one of the nine characters compared, so a command whose name merely begins
        // with "validate" stays in the list.
        if (!(offers & OFFERS_VIEWS) && line.compare(0, 9, "validate ") == 0) continue;
        out += line;
    }
    return out;
}

std::string exitStatusHelp() {
    // 129, 130 and 143 follow the shell's convention of 128 plus the signal's number: 1 for
    // SIGHUP, 2 for SIGINT, 15 for SIGTERM. Both --help and the manual page print this text, so it
    // has to stay plain, without roff markup.
    return "Exit status: 0; 1 when a +command failed (an unknown command, a demo that cannot be\n"
           "played or recorded, a timed demo cut short, a screenshot, log or results that cannot be\n"
           "written) or the run did (no display or OpenGL context, a recording that could not be\n"
           "kept, settings that could not be stored, memory that ran out); 2 for a bad option;\n"
           "129, 130 or 143 when SIGHUP, SIGINT or SIGTERM ended a run that had not failed (which\n"
           "then ends as a normal exit would; a closed standard output only silences the program).\n\n"
           "A timed demo's index rate, \"Mt/s\", is millions of indices handed to the driver a second.\n";
}

namespace {

// Plain text as roff: backslashes doubled, a line that starts with a dot or a quote kept as text.
std::string roff(const std::string& text) {
    // Goes over plain text before the markup is added. Run over finished markup, it would turn \fB
    // and .TP into text to be printed.
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        // roff reads a line that starts with one of these two as a request. \& prints nothing but
        // takes the first place, so the character after it is ordinary text.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        // \e prints a backslash. The \- below prints a minus sign, where a bare - may come out as
        // a typographic hyphen that cannot be pasted back into a shell.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

}  // namespace

std::string manualPage(const ManualPage& page) {
    std::string out;
    std::string upper = page.program;
    for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
    // The release date is joined to the literals around it by the compiler, before any + is
    // applied, so the macro has to be a string literal.
    out += ".TH " + upper + " 1 \"" QUARN_RELEASE_DATE "\" \"" + roff(page.program + " " + page.version) +
        "\" \"User Commands\"\n";
    out += ".SH NAME\n" + roff(page.program) + " \\- " + roff(page.description) + "\n";
    out += ".SH SYNOPSIS\n.B " + roff(page.program) +
        "\n[\\fIoptions\\fR] [\\fB+\\fR\\fIcommand\\fR [\\fIargs\\fR...]]...\n";
    // The example of the console lines' help on a line of its own, set apart from the next sentence.
    std::string lines = roff(consoleLinesHelp(page.program.c_str(), page.example));
    // The search works on text that already went through roff, which changes nothing in the words
    // looked for. What follows them has been escaped too: the -5 of the default example is \-5 by
    // now.
    size_t example = lines.find("\nexample: ");
    if (example != std::string::npos) {
        size_t end = lines.find('\n', example + 1);
        // "\nexample: " is 10 characters long, so the example starts at example + 10 and ends
        // before the next newline. .nf and .fi keep it from being filled into the paragraph, .RS
        // and .RE indent it. The text after it continues on a new line.
        lines = lines.substr(0, example) + "\nexample:\n.RS\n.nf\n" + lines.substr(example + 10, end - example - 10) +
            "\n.fi\n.RE\n" + lines.substr(end + 1);
    }
    out += ".SH DESCRIPTION\n" + roff(page.description) + "\n.PP\n" + lines;
    out += ".SH OPTIONS\nFor this run only; never stored.\n";
    for (const CommandLineOption& o : commandLineOptions) {
        if (o.offer && !(o.offer & page.offers)) continue;
        // .TP makes the next line, the option's name in bold, the tag of a paragraph; the help
        // below becomes its indented body.
        out += ".TP\n.B " + roff(o.name);
        if (o.argument) out += std::string(o.argument[0] == '[' ? "" : " ") + "\\fI" + roff(o.argument) + "\\fR";
        std::string help = o.help;
        // The breaks in the help texts are made for the column of --help. As blanks they let roff
        // fill the lines to the reader's width.
        for (char& c : help)
            if (c == '\n') c = ' ';
        out += "\n" + roff(help) + "\n";
    }
    out += ".SH EXIT STATUS\n" + roff(exitStatusHelp());
    out += ".SH FILES\n" + roff(programFilesHelp(page.folder, page.flight));
    // .fi works only at the start of a line, so the console's help has to end with a newline.
    // Between .nf and .fi its own line breaks are kept.
    out += ".SH CONSOLE COMMANDS\n.nf\n" + roff(page.consoleHelp) + ".fi\n";
    return out;
}

// `text` broken into lines of at most `width` columns between words: the program's name and its
// flight are put in, and lines broken by hand ran over by their length.
static std::string wrapped(const std::string& text, size_t width) {
    std::string out, line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The 1 is the blank before the word: at a width of 90, a line of 84 takes a word of 5 and
        // sends one of 6 to the next line. A word longer than the width gets a line of its own,
        // uncut.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    // The line still being filled is added here, since the loop writes a line only when the next
    // word does not fit.
    return out + line + "\n";
}

std::string programFilesHelp(const std::string& folder, const char* flight) {
    // `folder` is the program's folder name below the XDG folders, not a path. Without a flight
    // (null) the remark in parentheses is left out.
    const std::string files =
        std::string(
            "Files: a name you give (a demo file, --results) is taken from the folder you started in; "
            "a demo file that is not there is looked for beside the program") +
        (flight ? std::string(" (the standard flight, ") + flight + ")" : "") +
        ". demo.log and demo.svg are written to the folder you started in, or, when it cannot be written (or, "
        "for root, is not root's or is the system's), to $XDG_STATE_HOME/" +
        folder + " (~/.local/state/" + folder + "). Settings: $QUARN_SETTINGS, else $XDG_CONFIG_HOME/" + folder +
        "/settings.reg (~/.config/" + folder + "/...).";
    // Wrapped as two texts, because wrapped breaks lines only at blanks and could not start the
    // second part on a line of its own.
    return wrapped(files, 90) +
        wrapped(
               "Screenshots: ScreenShot00.tga to ScreenShot99.tga in the desktop folder ($XDG_DESKTOP_DIR, "
               "~/Desktop), else the home folder.",
               90);
}

// Returns false with the reason in `error` at the first argument it cannot accept; the request may
// be partly filled by then. `offers` decides which rows of the table exist for this program.
bool parseCommandLine(int argc, char** argv, CommandLineRequest& request, std::string& error, uint32_t offers) {
    RunOptions& o = request.options;
    o.commandLine.assign(argv, argv + argc);
    bool sideB = false;
    // Each option given, with its words as they stood: --ab hands the others to its runs.
    std::vector<std::pair<std::string, std::vector<std::string>>> given;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        const int first = i;
        // Tested before anything else, so a + argument opens a console line wherever it stands,
        // except as the value an option has just taken. A bare + opens an empty line, which the
        // next words fill.
        if (!arg.empty() && arg[0] == '+') {
            request.lines.push_back(arg.substr(1));
            given.push_back({"+", {arg}});
            continue;
        }
        // Once a console line is open, it takes every argument that does not start with +, even
        // one that looks like an option: in +timedemo FLIGHT --fsaa 4 the last two words go to the
        // command. Options therefore have to come before the first + argument.
        if (!request.lines.empty()) {
            request.lines.back() += request.lines.back().empty() ? word(argv[i]) : " " + word(argv[i]);
            // Kept as it was typed, without the quotes that `word` may add: a run started by --ab
            // parses its arguments again and adds them itself.
            given.back().second.push_back(arg);
            continue;
        }
        // Only the first -- switches sides. A second one falls through to the option lookup and is
        // refused as unknown.
        if (request.comparing && arg == "--" && !sideB) {
            sideB = true;
            continue;
        }
        // `comparing` stays set after another option, so files that follow that option's value
        // still join the side being filled.
        if (request.comparing && arg.compare(0, 1, "-") != 0) {
            (sideB ? request.compare.b : request.compare.a).push_back(arg);
            continue;
        }
        // Cut at the first =, so --size=800x600 looks up --size. Without one, find gives npos and
        // the whole argument is the name.
        const std::string name = arg == "-h" ? "--help" : arg.substr(0, arg.find('='));
        const CommandLineOption* option = nullptr;
        for (const CommandLineOption& row : commandLineOptions)
            if (name == row.name && (!row.offer || (row.offer & offers))) option = &row;
        if (!option) {
            // A program without views gets a reason of its own for the options about them. An
            // option that depends on some other feature is reported as unknown, like a name that
            // is in no row.
            for (const CommandLineOption& row : commandLineOptions)
                if (name == row.name && row.offer == OFFERS_VIEWS)
                    return fail(error, name + ": the program has no validation views to check");
            return fail(error, "unknown option " + arg);
        }
        // The value: after "=", else the next argument; an optional one only after "=".
        std::string value;
        size_t eq = arg.find('=');
        // The rest after the first = is the value, further = signs included:
        // --a-env=LP_NUM_THREADS=2 gives LP_NUM_THREADS=2.
        if (eq != std::string::npos) {
            if (!option->argument) return fail(error, std::string(option->name) + " takes no value");
            value = arg.substr(eq + 1);
        } else if (option->argument && option->argument[0] != '[' && option->apply != startComparing) {
            // --compare has an argument text for the help only: its files are collected by the
            // loop, one by one. Any other required value is the next argument whatever it looks
            // like, so in --size --headless the second word is taken as the size and refused.
            if (i + 1 >= argc) return fail(error, std::string(option->name) + " takes " + option->argument);
            value = argv[++i];
        }
        if (!option->apply(request, value, error)) return false;
        // `i` may have moved on to the value by now, so the range from `first` holds one word or
        // two. The name comes from the table: -h is recorded as --help, and --size=800x600 as
        // --size with its single word.
        given.push_back({option->name, {argv + first, argv + i + 1}});
    }
    // These checks wait for the whole command line, as a conflicting option may stand before or
    // after --compare or --ab.
    if (request.comparing || request.ab.given) {
        const char* what = request.comparing ? "--compare" : "--ab";
        if (request.comparing && request.ab.given)
            return fail(error, "--compare and --ab go alone: --ab compares its own runs");
        for (const auto& [name, words] : given) {
            // A console line is recorded under the name "+", so the message shows its first word
            // instead, for example +quit.
            if (request.comparing && !among(name, compareOptions, std::size(compareOptions)))
                return fail(error,
                            (name == "+" ? words[0] : name) +
                                " means nothing with --compare, which measures nothing: it compares results files");
            if (request.ab.given &&
                (name == "--repeat" || name == "--validate" || name == "--make-references" || name == "--compare"))
                return fail(error, name + " means nothing with --ab: the protocol decides the runs, one flight each");
        }
        if (request.ab.given) {
            // Whether --threshold was given is looked up among the options, because its value
            // cannot tell: an explicit --threshold 0 has to stay 0 and not become the default of
            // --ab.
            bool thresholdGiven = false;
            for (const auto& option : given) thresholdGiven = thresholdGiven || option.first == "--threshold";
            if (!thresholdGiven) request.compare.thresholdPercent = AB_THRESHOLD_PERCENT;
            bool timed = false;
            // The blank after the word means that a flight has to follow. The lines are joined by
            // now, so +timedemo FLIGHT as two arguments matches as well as one quoted argument
            // does.
            for (const std::string& line : request.lines) timed = timed || line.compare(0, 9, "timedemo ") == 0;
            if (!timed) return fail(error, std::string(what) + " needs a timed demo to run: +timedemo FLIGHT +quit");
            // Whatever is not the protocol's own goes to the runs in the order given: from --ab
            // --pairs 5 --size 800x600 +timedemo FLIGHT +quit they get --size 800x600 +timedemo
            // FLIGHT +quit.
            for (const auto& [name, words] : given)
                if (!among(name, protocolOptions, std::size(protocolOptions)))
                    request.ab.childArguments.insert(request.ab.childArguments.end(), words.begin(), words.end());
        }
    }
    if (request.comparing) {
        CompareRequest& c = request.compare;
        // Without a -- both files were collected for A, so the second moves over to B. Three or
        // more without it leave B empty and are refused below, as it would be unclear where B
        // starts.
        if (!sideB && c.a.size() == 2) {
            c.b.push_back(c.a.back());
            c.a.pop_back();
        }
        if (c.a.empty() || c.b.empty())
            return fail(error,
                        "--compare takes A.json B.json, or several files a side: A1.json A2.json -- B1.json B2.json");
    }
    // --make-references sets `validate` too but compares nothing, so its folder has to be empty
    // for --junit to have verdicts to report.
    if (!o.junitFile.empty() && !request.comparing && !request.ab.given && (!o.validate || !o.referencesFolder.empty()))
        return fail(error, "--junit goes with --compare, --ab or --validate: it reports their verdicts");
    // Decided after the last argument, so that a --frame-end that follows --headless still counts.
    if (o.headless && !request.frameEndGiven) o.frameEnd = FrameEnd::Finish;
    // A width of 0 means that no --size was given. An explicit --size 800x600 is accepted, and the
    // rule holds for --make-references as well, since it sets `validate`.
    if (o.validate && o.width != 0 && (o.width != 800 || o.height != 600))
        return fail(error, "--validate draws at 800x600, the size of its reference pictures: no other --size");
    if (o.validate && o.width == 0) {
        o.width = 800;  // the size the reference pictures have
        o.height = 600;
    }
    return true;
}

// Carries the request over to the preferences. Fields below 0 were not given and leave their rows
// alone, while 0 is a real "off". Values set for the run replace those of the file; the window's
// rectangle is only held, so the stored one is still read but not written back unless the user
// chooses it anew.
void applyRunOptions(const RunOptions& o, Preferences& preferences) {
    // Independent of the lines below: under --defaults the file is not read, and the values given
    // on the command line still apply on top of the defaults.
    if (o.defaults) preferences.useDefaults();
    if (o.fsaa >= 0) preferences.setForRun(PREF_FSAA_LEVEL, o.fsaa);
    if (o.vsync >= 0) preferences.setForRun(PREF_VSYNC, o.vsync);
    if (o.aniso >= 0) preferences.setForRun(PREF_ANISOTROPIC, o.aniso);
    if (o.cull >= 0) preferences.setForRun(PREF_FRUSTUM_CULLING, o.cull);
    // An offscreen window has no display modes to switch to.
    if (o.fullscreenGiven || o.headless) preferences.setForRun(PREF_FULLSCREEN, o.fullscreenGiven && o.fullscreen);
    // readSize fills both sides or the parser refuses the line, so a width above 0 means that the
    // height is valid too.
    if (o.modeWidth > 0) {
        preferences.setForRun(PREF_WIDTH, o.modeWidth);
        preferences.setForRun(PREF_HEIGHT, o.modeHeight);
    }
    // Set apart from the size, because the mode may come without @HZ. The refresh rate's row then
    // keeps the value it has.
    if (o.modeRefreshRate > 0) preferences.setForRun(PREF_REFRESH_RATE, o.modeRefreshRate);
    // A window sized or placed by the command line, or one nobody sees, is not the user's to keep.
    if (o.width > 0 || o.headless || o.fullscreenGiven)
        for (Preferences::Id side : {PREF_WINDOWED_LEFT, PREF_WINDOWED_RIGHT, PREF_WINDOWED_TOP, PREF_WINDOWED_BOTTOM})
            preferences.holdForRun(side);
}
