// The platform layer: what the framework needs of the window system, the OpenGL binding and
// the clock, as small interfaces. `createSdlPlatform` gives the real one on SDL2 and GLX; tests
// give their own scripted implementation. Nothing outside this folder includes SDL, X11 or GLX.
//
// Events follow the Windows model the framework was designed around: key codes are Windows
// virtual-key codes, a key pressed while Alt is held is a system key, a close request is a
// message posted to the window, and destroying the main window posts a quit message.
#pragma once

#include <cstdint>
#include <string>

// The frame buffer a scene asks for; every field starts at 0.
struct FrameBufferFormat {
    int32_t redBits = 0;
    int32_t greenBits = 0;
    int32_t blueBits = 0;
    int32_t alphaBits = 0;
    int32_t depthBits = 0;
    int32_t stencilBits = 0;
};

struct WindowRect {
    int32_t left, top, right, bottom;
};

// One full-screen mode as the display reports it.
struct PlatformDisplayMode {
    int32_t width, height, bitsPerPixel, refreshRate;
    uint32_t nativeFormat;  // the platform's own pixel format code
};

enum class EventType {
    Other,            // nothing the framework acts on (the user interface may)
    KeyDown,          // key: virtual-key code; repeat: auto-repeated
    KeyUp,            // key
    SystemKeyDown,    // a key pressed while Alt is held; repeat tells an auto-repeat
    MouseButtonDown,  // button: 1 left, 2 middle, 3 right
    MouseMove,        // x, y: position in the client area; dx, dy: relative motion
    Resized,          // x, y: new client width and height
    Moved,            // x, y: new position
    CloseRequest,     // the close box, a posted close, or a termination signal
    Quit,             // ends the message loop (the loop also ends when the main window is gone)
    TextInput,        // text: what a key typed, UTF-8 (with the key's own KeyDown before it)
    FocusLost,        // the window lost the keyboard focus
    Hidden,           // the window was minimised or hidden: it lost the focus too, and shows nothing
    Shown,            // the window shows again
};

struct Event {
    EventType type = EventType::Other;
    uint32_t key = 0;
    bool repeat = false;
    int32_t button = 0;
    int32_t x = 0, y = 0;
    int32_t dx = 0, dy = 0;
    bool ctrl = false;   // KeyDown: Ctrl was held
    char text[32] = {};  // TextInput
    // The platform's own event record, for the user interface: a copy, so that an event may
    // wait in a queue for a later frame.
    bool hasNative = false;
    alignas(8) unsigned char native[64] = {};
};

// A top-level window with an OpenGL context. The window appears when `show` is called.
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    virtual void show() = 0;
    virtual void raise() = 0;  // to the foreground, with the keyboard focus
    // Where the window's frame is and how large its drawing area is: a window created with this
    // rectangle comes back in the same place.
    virtual WindowRect outerRect() const = 0;
    virtual void clientSize(int32_t& width, int32_t& height) const = 0;
    // Pixels of the drawing area to a unit of the window's own coordinates: 2 on a Wayland output
    // of scale 2, where the window draws at the screen's resolution; 1 elsewhere.
    virtual float pixelScale() const { return 1; }

    // A double-buffered compatibility context with the given bits. With samples > 0 a
    // multisampled format is tried first and, failing that, an ordinary one. False when no
    // context could be made at all.
    virtual bool createContext(const FrameBufferFormat& format, int32_t samples) = 0;
    virtual int32_t contextSamples() const = 0;  // samples of the context made, 0 without
    virtual void destroyContext() = 0;
    virtual void swapBuffers() = 0;
    virtual void* getProcAddress(const char* name) = 0;
    // The window system's OpenGL extension string (GLX), or null when there is none.
    virtual const char* windowSystemExtensions() = 0;
    // The window system's version as major * 10 + minor (GLX 1.4 gives 14); 0 when there is none.
    virtual int32_t windowSystemVersion() = 0;
    virtual bool setSwapInterval(int32_t interval) = 0;
    // The swap interval in effect (0 where the window system has none).
    virtual int32_t swapInterval() { return 0; }

    // Full screen in the display mode that `Platform::setDisplayMode` chose, or windowed again.
    virtual bool setFullscreen(bool fullscreen) = 0;

    // The native window, for the user interface's platform back end.
    virtual void* nativeHandle() = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Message queue.
    virtual bool eventWaiting() = 0;
    virtual bool takeEvent(Event& event) = 0;
    virtual void postEvent(EventType type) = 0;  // CloseRequest or Quit
    // The system clipboard's text ("" when it holds none), and putting text there.
    virtual std::string clipboardText() { return ""; }
    virtual void setClipboardText(const std::string& text) { (void)text; }
    // Waits until an event comes, or at most `milliseconds` (a termination signal is seen at the
    // latest then), without taking it.
    virtual void waitForEvent(int32_t milliseconds) { (void)milliseconds; }
    // The termination signal (SIGHUP, SIGINT, SIGTERM) that first asked the program to end, or 0.
    virtual int terminationSignal() const { return 0; }
    // How many termination signals have come so far.
    virtual int terminationSignalCount() const { return 0; }
    // Whether another program destroyed the window under the run (which then ends with status 1).
    virtual bool windowDestroyedElsewhere() const { return false; }

    virtual PlatformWindow* createWindow(const char* title, const WindowRect& rect, bool fullscreen) = 0;
    virtual void primaryScreenSize(int32_t& width, int32_t& height) = 0;

    // Display modes of the primary display, numbered from 0; false past the last.
    virtual bool displayMode(int32_t index, PlatformDisplayMode& mode) = 0;
    // Chooses the mode that full-screen windows use from now on; false when it cannot be set.
    virtual bool setDisplayMode(const PlatformDisplayMode& mode) = 0;
    // Back to the display's own mode.
    virtual bool restoreDisplayMode() = 0;
    // Whether full-screen windows switch the display to the chosen mode for real, instead of
    // keeping the desktop's and scaling the picture to it. A program killed in a switched mode
    // leaves the display in it: that is the user's explicit choice, never the default.
    virtual void setModeSwitching(bool realSwitch) { (void)realSwitch; }

    virtual void showMessageBox(const char* title, const char* text, bool error) = 0;
    virtual void showCursor(bool show) = 0;
    virtual void warpMouse(int32_t x, int32_t y) = 0;  // screen coordinates
    virtual void setRelativeMouseMode(bool on) = 0;

    // Clock: the processor's cycle counter and a monotonic timer with its frequency.
    virtual int64_t readCycles() = 0;
    virtual int64_t readTimer() = 0;
    virtual int64_t timerFrequency() = 0;
};

// The real platform on SDL2; null (with the reason in `error`) when no display can be opened.
Platform* createSdlPlatform(const char** error);
