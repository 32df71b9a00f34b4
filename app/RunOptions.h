// The command line of a program on the framework: options for this run only, which are never
// written to the settings file, and the console lines that start with "+".
//
//   --help, --version
//   --compare A.json B.json [--compare-any-setup]
//                              two timed demos' results side by side (app/Compare.h)
//   --headless                 no display: SDL's offscreen driver over EGL, no menu bar
//   --frame-end swap|finish|none
//                              how a frame ends: presented, presented and finished (glFinish, the
//                              default headless, so that frame times are those of finished
//                              frames), or neither (throughput only: frames may overlap)
//   --size WxH                 the picture (the viewport and screenshots) is W x H
//   --fullscreen[=WxH[@HZ]]    full-screen, in the stored mode or the one given
//   --fsaa N (0 to MAX_FSAA_LEVEL), --vsync on|off, --aniso on|off, --cull on|off
//   --defaults                 every preference and binding at its default; nothing of the
//                              program's own is written to the settings file during the run
//   --results FILE.json        the last timed demo's results, as JSON
//   --repeat N, --warmup N     fly each timed demo N times; leave its first N frames out
//   --build-threads N          threads that build the scene's resources beside the render thread
//   --validate                 draws the demo's fixed views at 800 x 600 and compares each with
//                              its reference picture; --make-references FOLDER writes them
//   +command [args...]         a console line; an argument with blanks is quoted, one already in
//                              double quotes is passed as it is
#pragma once

#include "app/Preferences.h"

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
    int32_t fsaa = -1;                                          // -1: stored
    int32_t vsync = -1, aniso = -1, cull = -1;                  // -1: stored, else 0 or 1
    bool defaults = false;
    std::string resultsFile;
    int32_t repeat = 1;  // --repeat N: each timed demo flies N times
    int32_t buildThreads = -1;  // --build-threads N: threads a scene builds with; -1: its own choice
    int32_t warmup = 0;  // --warmup N: its first N frames are left out of the figures
    bool validate = false;           // --validate: the demo's views against their references
    std::string referencesFolder;    // --make-references FOLDER: write them instead
    std::vector<std::string> commandLine;  // every argument as given, for the results
};

struct CommandLineRequest {
    bool help = false;
    bool version = false;
    std::string compareA, compareB;  // --compare A.json B.json: compare two results, nothing else
    bool compareAnySetup = false;
    RunOptions options;
    std::vector<std::string> lines;  // the "+" lines, their arguments joined
};

// Reads argv[1...]. False with the reason in `error` for an option that is unknown or has a bad
// value (the program then ends with status 2).
bool parseCommandLine(int argc, char** argv, CommandLineRequest& request, std::string& error);

// The help text for the options above.
extern const std::string optionsHelp;

// The one place where the command line meets the stored preferences: --defaults, and the
// preferences it sets or holds for this run, none of which is stored unless the user chooses it.
void applyRunOptions(const RunOptions& options, Preferences& preferences);
