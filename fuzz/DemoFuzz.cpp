// A demo file of arbitrary bytes: loaded, played for a few frames, recorded again.
#include "app/BaseApp.h"
#include "base/File.h"
#include "platform/Settings.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/StubApp.h"
#include "fuzz/Scratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A recording or demo.log stays in the scratch folder.
    static const std::string file = enterScratchFolder("demo-fuzz") + "/flight.dem";
    FILE* out = fopen(file.c_str(), "wb");
    if (!out) abort();
    fwrite(data, 1, size, out);
    fclose(out);
    FakePlatform platform;
    MemorySettings settings;
    StubApp app(platform, settings, nullptr);
    if (app.loadDemo(file.c_str())) {
        if (app.demoSize != size / 20) abort();
        app.demoPlaying = app.demoSize > 0;
        for (int frame = 0; frame < 5 && app.demoPlaying; frame++) app.playDemoFrame();
    }
    app.demoPlaying = false;
    app.exitInstance();
    return 0;
}
