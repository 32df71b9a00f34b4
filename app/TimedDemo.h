// TimedDemo: what a "timedemo" measures while its flight plays. Every frame that draws a record
// is timed once, the first record's first; a run ends after the last record, and with --repeat
// the flight is flown again from its first record until every run is in. At the end the runs
// are summed up into the answer line and the results.
//
// It holds the figures and works them out; the application plays the flight, times the GPU,
// says the warnings and writes the chart and the results file.
#pragma once

#include "benchmark/Benchmark.h"
#include "console/ConsoleSession.h"

#include <cstdint>
#include <string>
#include <vector>

class TimedDemo {
public:
    // A flight of `file` begins, its answer due to `answer`; what an earlier one measured goes.
    void start(const std::string& file, LineSource answer);
    // No flight is timed any more (it ended, or was cut short).
    void stop() { running_ = false; }

    bool running() const { return running_; }
    // Whether this run has drawn its first record; its frames are timed from then on.
    bool runStarted() const { return running_ && runStarted_; }
    // This run's first record was drawn when the monotonic timer read `timer`.
    void startRun(int64_t timer);
    int64_t runStartTimer() const { return runStartTimer_; }

    // A frame of this run was drawn: its time in seconds, the indices it submitted and those it
    // would have submitted without culling.
    void frameDrawn(float seconds, int64_t indices, int64_t indicesInRange);
    // The frames of the run being flown, in flight order.
    const std::vector<float>& frames() const { return frames_; }

    // The window was minimised or hidden for a frame of the flight.
    void ranHidden() { ranHidden_ = true; }
    // A graphics context went during the flight: this run has no GPU times.
    void lostGpuTimes() { gpuTimesLost_ = true; }
    // The setup the flight began in, and each new window's during it: what a window changed is
    // named at the end, and such a flight's frame times are not sound (measured in two setups).
    void measuredIn(const BenchmarkSetup& setup) { setup_ = setup; }
    void newWindow(const BenchmarkSetup& setup);

    // This run is over, after `wallSeconds` on the timer: its figures without the first
    // `warmup` frames are kept, with the GPU's times if there is one for every frame. The
    // warnings about its frame times are returned to be said; true when `repeat` asks for
    // another run, which begins at the next record drawn.
    bool endRun(double wallSeconds, int32_t warmup, std::vector<float> gpuTimes, int32_t repeat,
                std::vector<std::string>& warnings);

    // The runs summed up, once the last has ended: the answer (one line a run when there are
    // several, then their median; the setup line is the application's), the figures of all
    // frames together for the chart and the results, and what the setup is to say.
    struct Summary {
        std::string answer;
        TimedDemoResults results;
        RepeatedResults repeated;  // no runs with only one
        std::vector<std::string> warnings;
        int64_t indicesSubmitted = 0, indicesInRange = 0;
        bool ranHidden = false;
        std::vector<std::string> windowChanges;
    };
    Summary summarize() const;

    const std::string& file() const { return file_; }
    LineSource answer() const { return answer_; }

private:
    bool running_ = false;
    bool runStarted_ = false;
    int64_t runStartTimer_ = 0;
    bool ranHidden_ = false;
    bool gpuTimesLost_ = false;
    BenchmarkSetup setup_;
    std::vector<std::string> windowChanges_;
    std::vector<float> frames_;          // this run's frame times
    std::vector<int64_t> frameIndices_;  // and the indices each submitted
    int64_t indicesInRange_ = 0;         // over every run
    std::vector<TimedDemoResults> runs_;
    std::vector<std::string> warnings_;  // said so far, for the results
    std::string file_;
    LineSource answer_ = LineSource::Console;
};
