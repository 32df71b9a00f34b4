// A real OpenGL context for tests: an SDL window on the test's X display (Xvfb with Mesa's
// software rasteriser in the test command), with the extensions loaded. Tests skip themselves
// when there is no display.
#pragma once

#include "platform/Platform.h"
#include "render/Extensions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

struct GLContext {
    Platform* platform = nullptr;
    PlatformWindow* window = nullptr;

    bool open(int width = 256, int height = 256, int samples = 0) {
        if (!getenv("DISPLAY")) return false;
        const char* error = nullptr;
        platform = createSdlPlatform(&error);
        if (!platform) return false;
        window = platform->createWindow("GL test", {0, 0, width, height}, false);
        FrameBufferFormat format;
        format.redBits = format.greenBits = format.blueBits = 8;
        format.alphaBits = 8;
        format.depthBits = 24;
        if (!window->createContext(format, samples)) return false;
        load();
        return true;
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

#define REQUIRE_GL(context, ...)                                                  \
    do {                                                                          \
        if (!(context).open(__VA_ARGS__)) GTEST_SKIP() << "no OpenGL display"; \
    } while (0)
