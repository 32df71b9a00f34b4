// One console line of arbitrary bytes through the whole interpreter, on a fake platform with
// the settings in memory. Files the line names are made in a scratch folder, and nowhere else:
// a line's absolute path or "../../x" is refused, so the fuzzer never writes outside it.
#include "app/BaseApp.h"
#include "console/Console.h"
#include "base/File.h"
#include "platform/Settings.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/StubApp.h"
#include "fuzz/Scratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct Host : ConsoleHost {
    void clearTranscript() override {}
    void toggleConsole() override {}
    void postClose() override {}
    void restartGraphics() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enterScratchFolder("console-fuzz");
    std::string line(reinterpret_cast<const char*>(data), size);
    for (char& c : line)
        if (c == '\0') c = ' ';
    if (line.compare(0, 3, "cpu") == 0) return 0;  // a million-pass timing loop says nothing new
    FakePlatform platform;
    MemorySettings settings;
    StubApp app(platform, settings, nullptr);
    Host host;
    String response;
    app.executeCommand(host, line.c_str(), response);
    for (int frame = 0; frame < 3; frame++) {
        app.frameTime = 0.016f;
        app.move();
        if (app.demoRecording) app.recordDemoFrame();
    }
    app.exitInstance();
    return 0;
}
