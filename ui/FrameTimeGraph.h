// The debug overlay's frame-time graph: the last frames' times against a scale that the usual
// frames fill, so that one slow frame does not flatten the rest into a line.
#pragma once

struct FrameTimeSummary {
    float median = 0;  // of the frames given, in their unit
    float top = 1;     // the scale's top: the 99th percentile with a quarter above it, at least 1
    int clipped = 0;   // frames above the top, drawn cut off and marked
};

// Over `count` frame times; zeros (frames not drawn yet) are left out.
FrameTimeSummary summarizeFrameTimes(const float* times, int count);

// Draws the graph at the top-right corner of the client area (x, y, w, h in pixels), inside it
// at every size; `newest` is the index of the frame drawn last in the ring of `count`.
void drawFrameTimeGraph(const float* times, int count, int newest, float x, float y, float w, float h);
