/*
 * Turns the program's arguments into a CommandLineRequest and lays the resulting options over the
 * preferences. `parseCommandLine` walks the arguments once, checking each value as it meets it,
 * and settles what depends on several options after the loop, so their order does not matter
 * there. Arguments from the first one starting with "+" onwards become console lines instead of
 * options. `applyRunOptions` then passes on only what was given, as values for this run or as
 * holds, so that the run does not store them as the user's choices.
 */
#include "app/RunOptions.h"

#include "base/File.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// The multisampling limit is taken from the constant the parser also checks against; the other
// limits are typed into the text and must be changed together with the parser.
const std::string optionsHelp =
    "Options, for this run only (never stored):\n"
    "  --headless               run without a display (SDL's offscreen driver over EGL)\n"
    "  --frame-end swap|finish|none\n"
    "                           how each frame ends: presented; presented and finished (glFinish,\n"
    "                           the default with --headless); neither (throughput only)\n"
    "  --size WxH               the picture is W x H (a window grows by its menu bar)\n"
    "  --fullscreen[=WxH[@HZ]]  full-screen, in the stored mode or the one given\n"
    "  --fsaa N                 multisampling level, 0 to " + std::to_string(MAX_FSAA_LEVEL) +
    " (the menu offers 0, 2, 4, 6)\n"
    "  --vsync on|off           vertical sync\n"
    "  --aniso on|off           anisotropic filtering\n"
    "  --cull on|off            frustum culling: what is out of view is neither drawn nor built\n"
    "                           (off by default: Mt/s then counts everything in range)\n"
    "  --defaults               every preference and binding at its default; the program writes\n"
    "                           nothing of its own to the settings file (set and del still do)\n"
    "  --results FILE.json      the timed demo's results as JSON (of the last, when there are\n"
    "                           several); checked before the flight, written whole or not at all\n"
    "  --build-threads N        threads the scene builds with beside the render thread\n"
    "                           (0: the render thread alone; default: the cores this process may\n"
    "                           use less one, at most 3)\n"
    "  --repeat N               fly each timed demo N times: each run, and the median of the runs'\n"
    "                           frame rates with its 95 % confidence interval\n"
    "  --warmup N               leave each run's first N frames out of its figures (default 0:\n"
    "                           every frame, the first with its building, as the benchmark has\n"
    "                           always measured)\n"
    "  --validate               draw the demo's fixed views at 800 x 600 and compare each with\n"
    "                           its reference picture (one line each, exit status 1 on a fail)\n"
    "  --make-references DIR    draw them and write the reference pictures into DIR\n"
    "  --compare A.json B.json  compare two timed demos' results: the ratio B/A of the median and\n"
    "                           95th-percentile frame times, the frame and index rates, with 95 %\n"
    "                           confidence intervals; no display needed (--compare-any-setup: also\n"
    "                           when the two were measured differently)\n"
    "  --help, --version\n";

// The words are the ones --frame-end accepts. The return after the switch covers a value outside
// the enumeration.
const char* frameEndName(FrameEnd end) {
    switch (end) {
        case FrameEnd::Swap: return "swap";
        case FrameEnd::Finish: return "finish";
        case FrameEnd::None: return "none";
    }
    return "swap";
}

namespace {

// A whole decimal number from 1 to `largest`.
bool readCount(const char* text, int32_t largest, int32_t& out) {
    if (!*text) return false;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // `strtol` stops at the first character that is no digit, so "60Hz" leaves a remainder and is
    // refused. It would accept a sign, hence the tests on the first character, and an overflowing
    // number comes back as the largest long and fails the range. Zero fails too, which is why
    // callers that allow it compare with "0" first. `out` is written only on success.
    if (*end || v < 1 || v > largest || text[0] == '+' || text[0] == '-') return false;
    out = int32_t(v);
    return true;
}

// "WxH", both sides from 1 to 16384.
bool readSize(const std::string& text, int32_t& w, int32_t& h) {
    // The split is at the first "x": "800x600" gives 800 and 600, while "800x600x2" fails because
    // "600x2" is not a whole number. `w` may already be written when the height is refused.
    size_t x = text.find('x');
    return x != std::string::npos && readCount(text.substr(0, x).c_str(), 16384, w) &&
           readCount(text.substr(x + 1).c_str(), 16384, h);
}

// Only these exact lower-case words count; anything else leaves `out` alone.
bool readSwitch(const char* text, int32_t& out) {
    if (strcmp(text, "on") == 0) out = 1;
    else if (strcmp(text, "off") == 0) out = 0;
    else return false;
    return true;
}

// An argument that holds blanks (or nothing) was one word on the command line: it stays one by
// being quoted, as the console reads strings. One already in double quotes is passed as it is.
std::string word(const char* arg) {
    std::string w = arg;
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"') return w;
    if (w.empty() || w.find_first_of(" \t") != std::string::npos) return "\"" + w + "\"";
    return w;
}

}  // namespace

// Stops at the first fault with the reason in `error`; `request` may then be partly filled and
// should not be acted on.
bool parseCommandLine(int argc, char** argv, CommandLineRequest& request, std::string& error) {
    RunOptions& o = request.options;
    // Copied whole before parsing, program name and console words included.
    o.commandLine.assign(argv, argv + argc);
    bool frameEndGiven = false, validateGiven = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // The value of an option: after "=", else the next argument.
        auto value = [&](std::string& out) {
            // Accepts both --size=800x600 and --size 800x600. The second form advances the loop's
            // own index, captured by reference, so the value is not parsed again as an option.
            size_t eq = arg.find('=');
            if (eq != std::string::npos) out = arg.substr(eq + 1);
            else if (i + 1 < argc) out = argv[++i];
            else return false;
            return true;
        };
        // Options with a value are matched by this part before "=", plain switches by the whole
        // argument, so --headless=1 is an unknown option.
        const std::string name = arg.substr(0, arg.find('='));
        std::string v;
        if (!arg.empty() && arg[0] == '+') {
            // Each argument starting with "+" opens a new line, without the sign.
            request.lines.push_back(arg.substr(1));
        } else if (!request.lines.empty()) {
            // Once a line is open, even --headless is just another word of it, so options have to
            // come before the first "+". For example, +set VSync 1 becomes the single line "set
            // VSync 1". After a bare "+" the line is empty and its first word gets no blank before
            // it.
            request.lines.back() += request.lines.back().empty() ? word(argv[i]) : " " + word(argv[i]);
        } else if (arg == "--help" || arg == "-h") {
            request.help = true;
        } else if (arg == "--version") {
            request.version = true;
        } else if (arg == "--compare") {
            // Both file names must follow as separate arguments: with the option at index 1,
            // `argc` has to be at least 4.
            if (i + 2 >= argc) {
                error = "--compare takes two results files";
                return false;
            }
            request.compareA = argv[++i];
            request.compareB = argv[++i];
        } else if (arg == "--compare-any-setup") {
            request.compareAnySetup = true;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--defaults") {
            o.defaults = true;
        } else if (name == "--frame-end") {
            if (!value(v) || (v != "swap" && v != "finish" && v != "none")) {
                error = "--frame-end takes swap, finish or none";
                return false;
            }
            o.frameEnd = v == "swap" ? FrameEnd::Swap : v == "finish" ? FrameEnd::Finish : FrameEnd::None;
            // Remembered so that the default for --headless, set after the loop, does not replace
            // an explicit choice.
            frameEndGiven = true;
        } else if (name == "--size") {
            if (!value(v) || !readSize(v, o.width, o.height)) {
                error = "--size takes WxH, each side from 1 to 16384 (for example 800x600)";
                return false;
            }
        } else if (name == "--fullscreen") {
            o.fullscreenGiven = o.fullscreen = true;
            // The mode is optional, so it is read only after "=" and the next argument is never
            // taken for it.
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                std::string mode = arg.substr(eq + 1), rate;
                // "1024x768@60" splits into the mode "1024x768" and the rate "60"; without "@" the
                // rate stays empty and the option's refresh rate is not touched.
                size_t at = mode.find('@');
                if (at != std::string::npos) {
                    rate = mode.substr(at + 1);
                    mode = mode.substr(0, at);
                }
                if (!readSize(mode, o.modeWidth, o.modeHeight) ||
                    (!rate.empty() && !readCount(rate.c_str(), 1000, o.modeRefreshRate))) {
                    error = "--fullscreen takes =WxH or =WxH@HZ (for example --fullscreen=1024x768@60)";
                    return false;
                }
            }
        } else if (name == "--fsaa") {
            int32_t level = 0;
            if (!value(v) || (v != "0" && !readCount(v.c_str(), MAX_FSAA_LEVEL, level))) {
                error = "--fsaa takes a multisampling level from 0 to " + std::to_string(MAX_FSAA_LEVEL);
                return false;
            }
            o.fsaa = level;
        } else if (name == "--vsync" || name == "--aniso" || name == "--cull") {
            // The nested conditional picks the field itself, not a copy, so `readSwitch` writes
            // straight into the options.
            if (!value(v) || !readSwitch(v.c_str(), name == "--vsync" ? o.vsync : name == "--aniso" ? o.aniso : o.cull)) {
                error = name + " takes on or off";
                return false;
            }
        } else if (name == "--build-threads") {
            int32_t n = 0;
            if (!value(v) || (v != "0" && !readCount(v.c_str(), 64, n))) {
                error = "--build-threads takes a count of threads from 0 to 64";
                return false;
            }
            o.buildThreads = n;
        } else if (name == "--repeat" || name == "--warmup") {
            int32_t n = 0;
            // Zero passes the shared check for both names, and the last condition then refuses it
            // for --repeat: a demo can skip no frames but cannot be flown zero times.
            if (!value(v) || (v != "0" && !readCount(v.c_str(), 100000, n)) || (name == "--repeat" && n < 1)) {
                error = name + (name == "--repeat" ? " takes a count of runs from 1 to 100000"
                                                   : " takes a count of frames from 0 to 100000");
                return false;
            }
            (name == "--repeat" ? o.repeat : o.warmup) = n;
        } else if (arg == "--validate") {
            // The conflict is tested in both branches, so it is found whichever option comes
            // first.
            if (!o.referencesFolder.empty()) {
                error = "--validate and --make-references go alone: one compares, the other writes";
                return false;
            }
            // `validate` is also set by --make-references, so a separate flag records that
            // --validate itself was given.
            o.validate = validateGiven = true;
        } else if (name == "--make-references") {
            struct stat st;
            if (!value(v) || stat(v.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                error = "--make-references takes a folder that exists";
                return false;
            }
            if (validateGiven) {
                error = "--validate and --make-references go alone: one compares, the other writes";
                return false;
            }
            // Writing references is a validation run with a folder set, and so gets the same
            // 800x600 picture size below.
            o.validate = true;
            o.referencesFolder = v;
        } else if (name == "--results") {
            if (!value(v) || v.empty()) {
                error = "--results takes a file name";
                return false;
            }
            // A benchmark that cannot keep its results should not run: checked before the flight.
            struct stat st;
            std::string folder = folderOf(v);
            // The folder is tested first so that a missing one gets its own message rather than a
            // general write error.
            if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                error = "--results: no folder " + folder;
                return false;
            }
            // A non-zero result is the error code that `fileErrorText` puts into words.
            if (int code = checkWritable(v)) {
                error = "--results: cannot write " + v + ": " + fileErrorText(code);
                return false;
            }
            o.resultsFile = v;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    // With --headless --frame-end swap, in either order, swap stays.
    if (o.headless && !frameEndGiven) o.frameEnd = FrameEnd::Finish;
    // A width of 0 means no --size was given, since `readSize` accepts no side below 1. An
    // explicit 800x600 passes.
    if (o.validate && o.width != 0 && (o.width != 800 || o.height != 600)) {
        error = "--validate draws at 800x600, the size of its reference pictures: no other --size";
        return false;
    }
    if (o.validate && o.width == 0) {
        o.width = 800;  // the size the reference pictures have
        o.height = 600;
    }
    return true;
}

void applyRunOptions(const RunOptions& o, Preferences& preferences) {
    // This stops later reads but does not reset values already read, so the options have to be
    // applied before the first `read`.
    if (o.defaults) preferences.useDefaults();
    // A negative value means the option was not given. Zero is a real choice: --fsaa 0 turns
    // multisampling off for the run even if the file asks for 4.
    if (o.fsaa >= 0) preferences.setForRun(PREF_FSAA_LEVEL, o.fsaa);
    if (o.vsync >= 0) preferences.setForRun(PREF_VSYNC, o.vsync);
    if (o.aniso >= 0) preferences.setForRun(PREF_ANISOTROPIC, o.aniso);
    if (o.cull >= 0) preferences.setForRun(PREF_FRUSTUM_CULLING, o.cull);
    // An offscreen window has no display modes to switch to.
    if (o.fullscreenGiven || o.headless) preferences.setForRun(PREF_FULLSCREEN, o.fullscreenGiven && o.fullscreen);
    // The width stands for both sides, because `readSize` succeeds only when both were read.
    if (o.modeWidth > 0) {
        preferences.setForRun(PREF_WIDTH, o.modeWidth);
        preferences.setForRun(PREF_HEIGHT, o.modeHeight);
    }
    // Separate from the size because the rate may be left out: --fullscreen=1024x768 leaves
    // RefreshRate to the stored value or its default.
    if (o.modeRefreshRate > 0) preferences.setForRun(PREF_REFRESH_RATE, o.modeRefreshRate);
    // A window sized or placed by the command line, or one nobody sees, is not the user's to keep.
    if (o.width > 0 || o.headless || o.fullscreenGiven)
        for (Preferences::Id side : {PREF_WINDOWED_LEFT, PREF_WINDOWED_RIGHT, PREF_WINDOWED_TOP, PREF_WINDOWED_BOTTOM})
            preferences.holdForRun(side);
}
