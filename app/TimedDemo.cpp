/*
 * Collects the frame times and index counts of one run at a time and folds the finished runs into
 * one answer. frameDrawn fills two vectors that stay parallel, endRun condenses them into a kept
 * result and empties them for the next run, and summarize only reads what was kept. start comes
 * first because it wipes everything, and measuredIn goes before newWindow, which needs a setup to
 * compare with.
 */
#include "app/TimedDemo.h"

#include <algorithm>
#include <cstdio>

void TimedDemo::start(const std::string& file, LineSource answer) {
    *this = TimedDemo();
    running_ = true;
    file_ = file;
    answer_ = answer;
}

void TimedDemo::startRun(int64_t timer) {
    runStarted_ = true;
    runStartTimer_ = timer;
}

void TimedDemo::frameDrawn(float seconds, int64_t indices, int64_t indicesInRange) {
    frames_.push_back(seconds);
    frameIndices_.push_back(indices);
    indicesInRange_ += indicesInRange;
}

bool TimedDemo::endRun(double wallSeconds, int32_t warmup, std::vector<float> gpuTimes, int32_t repeat,
                       std::vector<std::string>& warnings) {
    warnings = frameTimeWarnings(frames_, wallSeconds);
    warnings_.insert(warnings_.end(), warnings.begin(), warnings.end());
    // Clamped at both ends: with 100 frames, a warmup of 10 skips 10, one of 200 skips all 100 and
    // a negative one skips none.
    const size_t skip = std::min(frames_.size(), size_t(std::max(0, warmup)));
    std::vector<float> measured(frames_.begin() + long(skip), frames_.end());
    int64_t indices = 0;
    for (size_t i = skip; i < frameIndices_.size(); i++) indices += frameIndices_[i];
    // GPU times pair with frames by index, so a differing count makes the whole set unusable.
    if (gpuTimesLost_ || gpuTimes.size() != frames_.size())
        gpuTimes.clear();
    else
        gpuTimes.erase(gpuTimes.begin(), gpuTimes.begin() + long(skip));
    gpuTimesLost_ = false;
    runs_.push_back(summarizeTimedDemo(measured, indices, gpuTimes));
    frames_.clear();
    frameIndices_.clear();
    runStarted_ = false;  // another run begins at the flight's first record
    // With repeat 3 this is true after the first and second runs and false after the third.
    return int32_t(runs_.size()) < repeat;
}

void TimedDemo::newWindow(const BenchmarkSetup& setup) {
    windowChanges_.push_back(setupChange(setup_, setup));
    // Moving setup_ on makes a second change compare with the window just before it, not with the
    // first.
    setup_ = setup;
}

TimedDemo::Summary TimedDemo::summarize() const {
    Summary s;
    s.warnings = warnings_;
    s.windowChanges = windowChanges_;
    for (const std::string& change : windowChanges_)
        s.warnings.push_back("the window changed during the flight (" + change +
                             "): its frames were measured in more than one setup");
    s.indicesInRange = indicesInRange_;
    s.ranHidden = ranHidden_;
    for (const TimedDemoResults& run : runs_) s.indicesSubmitted += run.indices;
    if (runs_.empty()) return s;
    if (runs_.size() == 1) {
        s.results = runs_.front();
        s.answer = summaryLine(s.results) + "\r\n";
        return s;
    }
    // All the runs' frames together, and each run with its own line.
    std::vector<float> all, allGpu;
    int64_t allIndices = 0;
    for (size_t k = 0; k < runs_.size(); k++) {
        const TimedDemoResults& run = runs_[k];
        all.insert(all.end(), run.frameTimes.begin(), run.frameTimes.end());
        allGpu.insert(allGpu.end(), run.gpuTimes.begin(), run.gpuTimes.end());
        allIndices += run.indices;
        s.answer += "run " + std::to_string(k + 1) + ": " + summaryLine(run) + "\r\n";
    }
    // Worked out from the pooled frames rather than from the runs' own figures.
    s.results = summarizeTimedDemo(all, allIndices, allGpu);
    s.repeated = summarizeRuns(runs_);
    char text[256];
    snprintf(text, sizeof text, "timedemo: %zu runs: median %.1f fps (95 %% CI %.1f-%.1f), runs spread %.1f %%",
             runs_.size(), s.repeated.medianFps, s.repeated.lowFps, s.repeated.highFps, s.repeated.spreadPercent);
    s.answer += std::string(text) + "\r\n";
    return s;
}
