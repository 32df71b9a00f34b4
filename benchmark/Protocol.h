// terrain --ab: the benchmark protocol in one command. Both sides are run as child processes with
// the same options (the command line less the protocol's own), alternated A B B A A B ... so
// that a drift of the machine's speed falls on both alike, as many runs as the time budget
// allows; then the runs are compared in pairs of neighbours (benchmark/Compare.h). A side
// A flight longer than a segment (300 records unless chosen) is flown a segment a pair, the
// pairs taking its segments in turn: short runs, many pairs in the budget, each pair's two runs
// over the same ground, and the whole flight measured over the pairs. A side
// differs from the other by its environment (a driver built elsewhere: LD_LIBRARY_PATH,
// LIBGL_DRIVERS_PATH, VK_ICD_FILENAMES, LP_NUM_THREADS, ...) or by its program.
#pragma once

#include "benchmark/Compare.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The protocol's threshold unless --threshold says otherwise: on a busy machine the same build
// against itself reads a significant 1-1.5 % now and then, which a nightly check must not take
// for a slowdown; a 5 % one stays well beyond it.
constexpr double AB_THRESHOLD_PERCENT = 2;

struct AbRequest {
    bool given = false;
    double budgetSeconds = 300;               // for the runs and the comparison together
    std::vector<std::string> aEnv, bEnv;      // VAR=VALUE each
    std::string aProgram, bProgram;           // empty: this program
    std::string runsFolder;                   // empty: a new folder in the folder started in
    std::vector<std::string> childArguments;  // the options and "+" lines every run gets
    uint32_t pairs = 0;                       // exactly so many pairs, whatever the time; 0: the budget decides
    uint32_t segmentRecords = 300;            // a longer flight is flown this many records a pair; 0: whole
};
constexpr double AB_DEFAULT_BUDGET = 300;

// Runs the protocol and the comparison; prints both to `out`. The exit status is the
// comparison's (0, 1, 2), or 2 when a run failed or the runs' folder could not be made.
// `self` is the program to run where no side names one.
int runAbProtocol(const AbRequest& ab, CompareRequest compare, const std::string& resultsFile, const std::string& self,
                  FILE* out);
