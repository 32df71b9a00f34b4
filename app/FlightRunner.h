// FlightRunner: a timed flight ("timedemo"), owned by the application and driven by its frame
// loop. The loop plays a flight's next record after controls() (BaseApp::playDemoFrame), and
// the runner times every frame that draws a record, the first record's first; at the last
// record it sums the runs up, says the warnings, writes the chart and the results and answers
// the line that asked. A demo that overrides controls() is timed the same as one that does not.
//
// What a scene and the graphics layer add to the figures comes through SceneStatistics
// (app/SceneStatistics.h); a demo that implements none of it is timed all the same.
#pragma once

#include "app/TimedDemo.h"

#include <cstddef>
#include <cstdint>
#include <string>

class BaseApp;

class FlightRunner {
public:
    explicit FlightRunner(BaseApp& owner) : app(owner) {}

    // The flight just loaded from `file` is timed: records `first` on, `records` of them (0:
    // the whole file). Says the setup line for the command line and what the driver gave
    // unlike the request; the line that asked is answered when the flight is over.
    void start(const std::string& file, uint32_t first, uint32_t records);
    bool running() const { return timed.running(); }
    // Whether the frame being drawn is one of the flight's measured frames (the GPU times it).
    bool timingFrames() const { return timed.runStarted(); }
    // The frames of this run so far, in flight order.
    const TimedDemo& figures() const { return timed; }

    // Before the playing flight's next record is shown: the frame just drawn is timed. False
    // when that was the last frame of the flight, which has ended (nothing is shown).
    bool beforeRecord();
    // The playback ended before the flight's last record: its line is answered and fails.
    void cutShort();
    // demo.log could not be written during the flight: its line fails.
    void logFailed();
    // The window went and came back during the flight, hid, or took its GPU queries with it.
    void windowChanged();
    void ranHidden() { timed.ranHidden(); }
    void contextLost() { timed.lostGpuTimes(); }

private:
    void finish();
    // The progress line while stderr is a terminal (total 0: take it away).
    void showProgress(size_t done, size_t total);

    BaseApp& app;
    TimedDemo timed;
    uint32_t first = 0, records = 0;  // the part of its file the flight flies
};
