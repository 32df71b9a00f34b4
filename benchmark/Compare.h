// Comparing timed demos' results files (terrain --compare A.json B.json), without a display or
// OpenGL. The unit of comparison is the run, not the frame: frame times within a run follow one
// another (the same place, the same state of the machine), and the spread that decides whether
// two builds differ is the one from run to run, which one run cannot show. Each run of a
// --repeat counts, and each results file without repeats is one run.
//
// For the median and 95th-percentile frame times, the frame rate and the index rate, each
// run's figure is taken, and A's runs are compared with B's by the Mann-Whitney U test on their
// logarithms (benchmark/Statistics.h): the ratio B/A is the Hodges-Lehmann shift between them,
// with the interval the same test gives. A verdict of faster or slower needs the test at the
// 5 % level and the interval clear of 1; with one run a side the spread is unknown and there is
// no verdict, and groups too small to reach the level (fewer than 4 runs a side) say so. The
// test takes a side's runs as alike: two files of one side that differ among themselves (the
// machine's speed changed between them) are warned of, as a verdict may be that change.
//
// With `paired`, A's runs and B's are taken in pairs, the i-th of each, made one after the other
// (terrain --ab): the Wilcoxon signed-rank test of the pairs' log ratios, in which a drift of the
// machine's speed from minute to minute falls on both runs of a pair and cancels.
//
// The threshold floors the measured change, as pyperf's --min-speed does: a row says B slower (or
// faster) only when the test is significant and its ratio lies beyond 1 + threshold (below
// 1 / (1 + threshold) for a rate). The gated rows (the median frame time unless chosen) decide:
// 1 when one says B slower, else 2 ("inconclusive") when one can give no verdict, else 0.
//
// Runs measured differently (picture size, renderer, multisampling, frame end, headless,
// culling, cores, how frames were submitted, flight, vsync, full-screen, anisotropic filtering,
// warm-up frames) or whose frame times are not sound are refused, naming what differs: `allowed`
// waives fields by name, `drivers` lets the renderer differ, `anySetup` anything. Driver
// variables of the environment that differ are named, not refused: they are what a driver
// comparison changes.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct CompareRequest {
    std::vector<std::string> a, b;     // results files: the runs of A and of B
    bool anySetup = false;             // whatever differs in how they were measured
    bool drivers = false;              // the renderer may differ, nothing else
    double thresholdPercent = 0;       // a row's ratio must lie beyond this for a verdict
    bool paired = false;               // the i-th runs of A and B were made one after the other
    std::vector<std::string> gate;     // the rows that decide, by key (median_ms, p95_ms, fps, mt_per_s); empty: median
    std::vector<std::string> allowed;  // setup fields that may differ
    std::string junitFile;             // the comparison as JUnit XML, one test case a row
    std::vector<std::pair<std::string, std::string>> protocol;  // how the runs were made, for the results
    bool given() const { return !a.empty(); }
};

// Prints the comparison to `out` and, when `resultsFile` is not empty, writes it there as JSON.
// The exit status: 0 when B is not significantly slower; 1 when a gated row says it is (beyond
// the threshold); 2 when no verdict could be reached (too few runs) or they could not be
// compared (a file that cannot be read or is no results file, setups that differ, an output
// file that is one of the inputs or cannot be written).
// A number as %g writes it: "300", "2.5".
std::string shortNumber(double value);

// The words with `separator` between them.
std::string joinedWords(const std::vector<std::string>& words, const char* separator);

// The rows' keys that --gate takes, and their short names: "median", "p95", "fps", "mt".
bool statisticKey(const std::string& name, std::string& key);

int compareResults(const CompareRequest& request, const std::string& resultsFile, FILE* out);
