// The command line of a program on the framework: options for this run only, which are never
// written to the settings file, and the console lines that start with "+". The options are the
// rows of one table (`commandLineOptions`): each row's name, its argument, its help text and
// what it does, so that --help and the manual page are made from the rows and cannot drift from
// what is parsed. A row may belong to something a demo offers (frustum culling, build threads):
// it is taken, and listed, only for a demo that says it offers it (DemoInfo::offers).
#pragma once

#include "benchmark/Compare.h"
#include "config/Preferences.h"

#include <cstdint>
#include <string>
#include <vector>

enum class FrameEnd { Swap, Finish, None };
const char* frameEndName(FrameEnd end);

struct RunOptions {
    bool headless = false;
    FrameEnd frameEnd = FrameEnd::Swap;
    int32_t width = 0, height = 0;  // --size; 0: the window's stored size
    bool fullscreenGiven = false;
    bool fullscreen = false;
    int32_t modeWidth = 0, modeHeight = 0, modeRefreshRate = 0;  // --fullscreen=WxH@HZ; 0: stored
    int32_t fsaa = -1;                                           // -1: stored
    int32_t vsync = -1, aniso = -1, cull = -1;                   // -1: stored, else 0 or 1
    bool defaults = false;
    std::string resultsFile;
    int32_t repeat = 1;                    // --repeat N: each timed demo flies N times
    int32_t buildThreads = -1;             // --build-threads N: threads a scene builds with; -1: its own choice
    int32_t submitEvery = -1;              // --submit-every N: batches a scene submits a frame in; -1: its own, 0: one
    int32_t warmup = 0;                    // --warmup N: its first N frames are left out of the figures
    bool hideCounter = false;              // --hide-counter: the frame-rate counter starts hidden
    bool recordEveryFrame = false;         // --record-every-frame: a recording holds a record a frame
    bool validate = false;                 // --validate: the demo's views against their references
    std::string referencesFolder;          // --make-references FOLDER: write them instead
    std::string validateOutput;            // --validate-output FOLDER: where a failed view's pictures go
    std::vector<std::string> commandLine;  // every argument as given, for the results
};

struct CommandLineRequest {
    bool help = false;
    bool version = false;
    bool manualPage = false;
    CompareRequest compare;
    RunOptions options;
    std::vector<std::string> lines;  // the "+" lines, their arguments joined
    // Where the parse stands: --compare seen (files follow), --frame-end and --validate given.
    bool comparing = false, frameEndGiven = false, validateGiven = false;
};

// What a demo may offer beyond every demo's options, as DemoInfo::offers bits.
enum DemoOffer : uint32_t {
    OFFERS_CULLING = 1,        // it can leave out what is not in view: --cull, the menu's "Frustum culling"
    OFFERS_BUILD_THREADS = 2,  // it builds its resources on threads of its own: --build-threads
    OFFERS_SUBMISSION = 4,     // it submits a frame in batches: --submit-every
    OFFERS_VIEWS = 8,          // it has validation views: --validate, --make-references, --validate-output
};

// One option of the command line.
struct CommandLineOption {
    const char* name;      // "--size"
    const char* argument;  // "WxH", shown after the name; null when it takes none; "[=...]": only after '='
    const char* help;      // what it does, in lines of at most 64 characters
    // Applies it: `value` is its argument; false with the reason in `error`.
    bool (*apply)(CommandLineRequest& request, const std::string& value, std::string& error);
    uint32_t offer = 0;  // 0: every demo's; else the DemoOffer it belongs to
};
extern const std::vector<CommandLineOption> commandLineOptions;

// Reads argv[1...], knowing the options of a demo that offers `offers`. False with the reason in
// `error` for an option that is unknown or has a bad value (the program then ends with status 2).
bool parseCommandLine(int argc, char** argv, CommandLineRequest& request, std::string& error, uint32_t offers = ~0u);

// The help text of the options a demo that offers `offers` takes, as --help prints it.
std::string optionsHelp(uint32_t offers = ~0u);
// What --help and the manual page say of the command line: the "+" lines, the options, the exit
// status. And of the files: where names the user gives are, where its output goes (the
// settings folder `folder`: "quarn").
// `example` is a command line to start from, after the program's name (null: one every demo
// takes); `flight` the standard flight beside the program (null: it has none).
std::string commandLineHelp(const char* program, uint32_t offers, const char* example = nullptr);
std::string consoleLinesHelp(const char* program, const char* example = nullptr);
std::string exitStatusHelp();
std::string programFilesHelp(const std::string& folder, const char* flight = nullptr);
// The console's help text as --help and the manual page list it: with the program's line ends,
// without "validate" for a demo that has no views.
std::string consoleHelpFor(const std::string& help, uint32_t offers);

// The manual page (roff, section 1) made of the same texts and rows as --help.
struct ManualPage {
    std::string program, version, description, folder;
    uint32_t offers = 0;
    std::string consoleHelp;  // the console's commands, as "help" lists them
    const char* example = nullptr;
    const char* flight = nullptr;
};
std::string manualPage(const ManualPage& page);

// The one place where the command line meets the stored preferences: --defaults, and the
// preferences it sets or holds for this run, none of which is stored unless the user chooses it.
void applyRunOptions(const RunOptions& options, Preferences& preferences);
