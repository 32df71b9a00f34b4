// SceneStatistics: what a scene and the graphics layer may add to a timed flight's figures and
// results. OpenGLApp implements the driver's half; a scene overrides what it knows. Every
// operation has a default, so a demo that implements nothing is timed all the same (its index
// rate is 0).
#pragma once

#include "benchmark/Benchmark.h"

#include <cstdint>
#include <vector>

class SceneStatistics {
public:
    // Indices the scene submitted in its last frame (the index rate), and those it would have
    // submitted without culling.
    virtual int64_t lastIndexCount() const { return 0; }
    virtual int64_t lastIndicesInRange() const { return 0; }
    // What the scene does that changes what is measured (how it submits a frame).
    virtual void describeScene(BenchmarkSetup& setup) const { (void)setup; }
    // Before each run of a --repeat after the first: the scene gives up what the last run left
    // it (a cache of what it built), so that every run starts as the first did.
    virtual void startRunAgain() {}
    // What the graphics driver gave: its strings, the context's samples, the swap interval.
    virtual void describeDriver(BenchmarkSetup& setup) { (void)setup; }
    // The GPU time of each frame of the running flight, where the driver can time it; empty
    // where it cannot.
    virtual std::vector<float> takeGpuTimes() { return {}; }

protected:
    ~SceneStatistics() = default;
};
