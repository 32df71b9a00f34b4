// One console line of arbitrary bytes through the whole interpreter, on a fake platform with
// the settings in memory. Files the line names are made in a scratch folder.
#include "app/BaseApp.h"
#include "app/Console.h"
#include "platform/Settings.h"
#include "tests/support/FakePlatform.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class App : public BaseApp {
public:
    using BaseApp::BaseApp;
    FrameBufferFormat selectPixelFormat() override { return {}; }
    void resetCamera() override {}
    String getErrorString() override { return String(); }
    void resize(int, int) override {}
    bool initAPI(PlatformWindow*, int, bool, int) override { return true; }
    bool initDefaults() override { return true; }
    bool load() override { return true; }
    bool unload() override { return true; }
    void beginFrame() override {}
    bool drawFrame() override { return true; }
    void endFrame() override {}
    bool closeAPI(PlatformWindow*) override { return true; }
    void takeScreenshot() override {}
    void drawText(const char*, float, float, float, float) override {}
};

struct Host : ConsoleHost {
    void clearTranscript() override {}
    void toggleConsole() override {}
    void postClose() override {}
    void restartGraphics() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool inScratch = false;
    if (!inScratch) {
        char folder[] = "/tmp/console-fuzz-XXXXXX";
        if (!mkdtemp(folder) || chdir(folder) != 0) abort();
        inScratch = true;
    }
    std::string line(reinterpret_cast<const char*>(data), size);
    for (char& c : line)
        if (c == '\0') c = ' ';
    if (line.compare(0, 3, "cpu") == 0) return 0;  // a million-pass timing loop says nothing new
    FakePlatform platform;
    MemorySettings settings;
    App app(platform, settings, nullptr);
    Host host;
    String response;
    executeCommand(app, host, line.c_str(), response);
    for (int frame = 0; frame < 3; frame++) {
        app.frameTime = 0.016f;
        app.controls();
        if (app.demoRecording) app.recordDemoFrame();
    }
    app.exitInstance();
    return 0;
}
