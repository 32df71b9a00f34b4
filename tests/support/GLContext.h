// A real OpenGL context for tests: an SDL window on the test's X display (Xvfb with Mesa's
// software rasteriser in the test command), with the extensions loaded. Tests skip themselves
// when there is no display.
#pragma once

#include "platform/Platform.h"
#include "render/Extensions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

struct GLContext {
    Platform* platform = nullptr;
    PlatformWindow* window = nullptr;

    std::string failure;  // why open failed

    bool open(int width = 256, int height = 256, int samples = 0) {
        const char* error = nullptr;
        platform = createSdlPlatform(&error);
        if (!platform) {
            failure = std::string("no display: ") + (error ? error : "");
            return false;
        }
        window = platform->createWindow("GL test", {0, 0, width, height}, false);
        FrameBufferFormat format;
        format.redBits = format.greenBits = format.blueBits = 8;
        format.alphaBits = 8;
        format.depthBits = 24;
        if (!window->createContext(format, samples)) {
            failure = "no OpenGL context";
            return false;
        }
        load();
        return true;
    }

    // Without DISPLAY there is nothing to test on; with one, a context that cannot be made is a
    // failure (tried twice, for a server that is busy with the other tests' clients).
    bool openOrReport(bool& skip, int width = 256, int height = 256, int samples = 0) {
        skip = !getenv("DISPLAY");
        if (skip) return false;
        for (int attempt = 0; attempt < 2; attempt++) {
            if (open(width, height, samples)) return true;
            delete window;
            delete platform;
            window = nullptr;
            platform = nullptr;
            usleep(300000);
        }
        return false;
    }

    void load() {
        ExtensionSource source;
        source.windowSystemExtensions = window->windowSystemExtensions();
        source.windowSystemVersion = window->windowSystemVersion();
        source.lookup = [](const char* name, void* w) { return static_cast<PlatformWindow*>(w)->getProcAddress(name); };
        source.user = window;
        loadExtensions(source);
    }

    ~GLContext() {
        delete window;
        delete platform;
    }
};

#define REQUIRE_GL(context, ...)                                   \
    do {                                                           \
        bool skip_ = false;                                        \
        if (!(context).openOrReport(skip_, ##__VA_ARGS__)) {       \
            if (skip_) GTEST_SKIP() << "no DISPLAY";               \
            FAIL() << "cannot open OpenGL: " << (context).failure; \
        }                                                          \
    } while (0)
