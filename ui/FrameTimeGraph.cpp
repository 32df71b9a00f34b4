/*
 * Derives a vertical scale from a ring of frame times and plots the ring against it in a small
 * overlay window. The summary is recomputed from the whole ring at each draw, and its top serves
 * both as the plot's upper limit and as the threshold for the red marks.
 */
#include "ui/FrameTimeGraph.h"

#include "benchmark/Statistics.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <vector>

FrameTimeSummary summarizeFrameTimes(const float* times, int count) {
    std::vector<double> drawn;
    for (int i = 0; i < count; i++)
        if (times[i] > 0) drawn.push_back(times[i]);
    FrameTimeSummary summary;
    // With no frame drawn yet the defaults stand (median 0, top 1), and the statistics never see
    // an empty list.
    if (drawn.empty()) return summary;
    summary.median = float(median(drawn));
    // A 99th percentile of 20 ms gives a top of 25, so a 40 ms frame is clipped; the floor of 1
    // keeps very short frames from shrinking the scale further.
    summary.top = std::max(1.0f, float(percentile(drawn, 0.99)) * 1.25f);
    for (double t : drawn) summary.clipped += float(t) > summary.top;
    return summary;
}

void drawFrameTimeGraph(const float* times, int count, int newest, float x, float y, float w, float h) {
    const float margin = 8;
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    const float width = std::min(300.0f, w - 2 * margin - 2 * padding.x);
    // The window holds two lines of text above the plot: all of it stays within h.
    const float around =
        2 * margin + 2 * padding.y + 2 * ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    const float height = std::min({80.0f, h * 0.25f, h - around});
    if (width < 80 || height < 20) return;  // no room for a readable graph
    FrameTimeSummary s = summarizeFrameTimes(times, count);

    // The pivot (1, 0) pins the window's top-right corner to this point, so it grows left and down
    // as its text changes.
    ImGui::SetNextWindowPos(ImVec2(x + w - margin, y + margin), ImGuiCond_Always, ImVec2(1, 0));
    ImGui::SetNextWindowBgAlpha(0.5f);
    ImGui::Begin("Frame times", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ImGui::Text("frame %.1f ms, median %.1f ms", double(times[newest]), double(s.median));
    if (s.clipped)
        ImGui::Text("scale 0 to %.1f ms, %d above (red)", double(s.top), s.clipped);
    else
        ImGui::Text("scale 0 to %.1f ms", double(s.top));
    // The oldest frame first: the one after the newest in the ring.
    ImGui::PlotLines("##frames", times, count, (newest + 1) % count, nullptr, 0, s.top, ImVec2(width, height));
    ImVec2 low = ImGui::GetItemRectMin(), high = ImGui::GetItemRectMax();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (int j = 0; j < count; j++) {  // a mark over each frame cut off at the top
        // Walks the ring from the oldest frame, as the plot does, so j = 0 falls on the left edge
        // and j = count - 1 on the right.
        if (!(times[(newest + 1 + j) % count] > s.top)) continue;
        float mx = low.x + (high.x - low.x) * float(j) / float(count - 1);
        draw->AddTriangleFilled(ImVec2(mx - 3, low.y), ImVec2(mx + 3, low.y), ImVec2(mx, low.y + 5),
                                IM_COL32(255, 64, 64, 255));
    }
    ImGui::End();
}
