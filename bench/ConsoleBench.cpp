// One frame of the console window (the interface's part of it, without drawing) with transcripts
// of 1 KB and of 1 MB: the cost of a frame must not grow with the transcript.
#include "tests/support/FakePlatform.h"
#include "tests/support/StubApp.h"
#include "platform/Settings.h"
#include "ui/ConsoleWindow.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

namespace {

struct Host : ConsoleHost {
    void postClose() override {}
};

void consoleFrame(benchmark::State& state) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    FakePlatform platform;
    MemorySettings settings;
    StubApp app(platform, settings, nullptr);
    Host host;
    ConsoleWindow console;
    console.toggle(false);
    const size_t bytes = size_t(state.range(0));
    while (console.transcript.length < bytes) console.enter(app, host, "help");
    for (auto _ : state) {
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        console.draw(app, host, 0, 19, 800, 581, true);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    state.counters["transcript_kB"] = double(console.transcript.length) / 1024;
    ImGui::DestroyContext();
}
BENCHMARK(consoleFrame)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
