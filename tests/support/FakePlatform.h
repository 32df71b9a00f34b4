// A scripted platform for tests: events come from a queue the test fills, the clock advances by
// a fixed step per read, windows record what was asked of them, and nothing touches a display.
#pragma once

#include "platform/Platform.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Stands in for the display system so a test can drive the program's code and see what it asked
// for. A test sets the platform's fields and queue first, then runs the code under test, which
// takes events and creates windows through the platform. Each window gets a pointer to the
// platform's log, so entries from both land in one list in call order, and the platform must
// outlive any window that still logs.
class FakeWindow : public PlatformWindow {
public:
    WindowRect rect;
    bool fullscreen;
    bool shown = false;
    bool hasContext = false;
    // Makes createContext return false before it stores the format or adds a log entry.
    bool failContext = false;
    int32_t samples = 0;
    int swaps = 0;
    FrameBufferFormat format;
    // Not owned, and may be null, in which case nothing is logged.
    std::vector<std::string>* log;

    FakeWindow(const WindowRect& r, bool fs, std::vector<std::string>* log) : rect(r), fullscreen(fs), log(log) {}
    void show() override { shown = true; }
    void raise() override {}
    WindowRect outerRect() const override { return rect; }
    // The window has no borders: a rect from 10,20 to 650,500 gives 640 by 480, the same extent as
    // outerRect.
    void clientSize(int32_t& w, int32_t& h) const override {
        w = rect.right - rect.left;
        h = rect.bottom - rect.top;
    }
    bool createContext(const FrameBufferFormat& f, int32_t s) override {
        if (failContext) return false;
        format = f;
        samples = s;
        hasContext = true;
        if (log) log->push_back("createContext");
        return true;
    }
    int32_t contextSamples() const override { return samples; }
    void destroyContext() override {
        hasContext = false;
        if (log) log->push_back("destroyContext");
    }
    void swapBuffers() override { swaps++; }
    void* getProcAddress(const char*) override { return nullptr; }
    const char* windowSystemExtensions() override { return nullptr; }
    int32_t windowSystemVersion() override { return 0; }
    bool setSwapInterval(int32_t) override { return true; }
    bool setFullscreen(bool on) override {
        fullscreen = on;
        return true;
    }
    void* nativeHandle() override { return nullptr; }
};

class FakePlatform : public Platform {
public:
    std::deque<Event> queue;
    std::vector<std::string> log;
    std::vector<PlatformDisplayMode> modes;
    int32_t screenWidth = 1280, screenHeight = 1024;
    int64_t cycles = 0;
    int64_t cycleStep = 1000;  // cycles added by each read of the counter
    int64_t timer = 0;
    bool failContexts = false;
    FakeWindow* lastWindow = nullptr;
    int cursorShown = 0;  // ShowCursor's counter: shows minus hides

    std::function<void()> onWait;  // what comes while the program waits for events
    int waits = 0;
    // Returns at once whatever timeout is asked; onWait is the place to push the event that ends
    // the wait.
    void waitForEvent(int32_t) override {
        waits++;
        if (onWait) onWait();
    }
    bool eventWaiting() override { return !queue.empty(); }
    // On an empty queue e is left as it was.
    bool takeEvent(Event& e) override {
        if (queue.empty()) return false;
        e = queue.front();
        queue.pop_front();
        return true;
    }
    void postEvent(EventType type) override {
        Event e;
        e.type = type;
        queue.push_back(e);
    }
    void push(EventType type, uint32_t key = 0) {
        Event e;
        e.type = type;
        e.key = key;
        queue.push_back(e);
    }
    // The platform never deletes the window, so lastWindow dangles once its owner has.
    // failContexts is copied here: a later change reaches only windows made afterwards.
    PlatformWindow* createWindow(const char*, const WindowRect& rect, bool fs) override {
        lastWindow = new FakeWindow(rect, fs, &log);
        lastWindow->failContext = failContexts;
        log.push_back("createWindow");
        return lastWindow;
    }
    void primaryScreenSize(int32_t& w, int32_t& h) override {
        w = screenWidth;
        h = screenHeight;
    }
    bool displayMode(int32_t i, PlatformDisplayMode& m) override {
        if (i < 0 || size_t(i) >= modes.size()) return false;
        m = modes[size_t(i)];
        return true;
    }
    bool setDisplayMode(const PlatformDisplayMode&) override {
        log.push_back("setDisplayMode");
        return true;
    }
    bool restoreDisplayMode() override {
        log.push_back("restoreDisplayMode");
        return true;
    }
    void showMessageBox(const char* title, const char* text, bool) override {
        log.push_back(std::string("messageBox ") + title + ": " + text);
    }
    void showCursor(bool show) override { cursorShown += show ? 1 : -1; }
    void warpMouse(int32_t, int32_t) override {}
    void setRelativeMouseMode(bool) override {}
    // Steps before returning, so with the defaults the first read gives 1000 and the second 2000.
    int64_t readCycles() override { return cycles += cycleStep; }
    // 1000 ticks at 1000000 a second make each read one millisecond later, whatever cycleStep is.
    int64_t readTimer() override { return timer += 1000; }
    int64_t timerFrequency() override { return 1000000; }
};
