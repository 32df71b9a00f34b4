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
// Runs measured differently (picture size, renderer, multisampling, frame end, headless,
// culling, cores, how frames were submitted, flight) are refused, naming what differs: `drivers` lets the renderer differ,
// `anySetup` anything.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct CompareRequest {
    std::vector<std::string> a, b;  // results files: the runs of A and of B
    bool anySetup = false;          // whatever differs in how they were measured
    bool drivers = false;           // the renderer may differ, nothing else
    double thresholdPercent = 0;    // B counts as slower only by more than this on the median frame time
    bool given() const { return !a.empty(); }
};

// Prints the comparison to `out` and, when `resultsFile` is not empty, writes it there as JSON.
// The exit status: 0 when B is not significantly slower; 1 when its median frame time is
// (beyond the threshold); 2 when they could not be compared (a file that cannot be read or is
// no results file, setups that differ, a results file that cannot be written).
int compareResults(const CompareRequest& request, const std::string& resultsFile, FILE* out);
