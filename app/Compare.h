// Comparing two timed demos' results files (terrain --compare A.json B.json), without a display
// or OpenGL: for the median and 95th-percentile frame times, the frame rate and the index rate,
// the ratio B/A with a 95 % confidence interval from a bootstrap of the frame times (the frames
// of each run drawn again with replacement, 2000 times, from a fixed seed), and whether B is
// faster, slower, or not significantly different. Two runs whose setups differ (picture size,
// renderer, multisampling, frame end, culling, flight) are refused, naming what differs, unless `anySetup`.
#pragma once

#include <cstdio>
#include <string>

// The exit status: 0 when the two could be compared, 1 when not (a file that cannot be read or
// is no results file, setups that differ).
int compareResults(const std::string& a, const std::string& b, bool anySetup, FILE* out);
