// The platform layer on SDL2 and GLX.
//
// On X11 the visual of an OpenGL window is fixed when the window is made, so the native window
// is created together with its context (`createContext`), with the frame-buffer attributes in
// place; until then a window is only its title and rectangle, and `show` takes effect once the
// native window exists.
#include "platform/Platform.h"

#include "platform/Keys.h"
#include "platform/System.h"
#include "base/Report.h"
#include "image/Image.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <GL/glx.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// SIGTERM, SIGHUP and SIGINT ask the window to close as its close box does, so that the run ends
// as a normal exit would (the settings stored, a recording kept), however many of them arrive:
// a service manager or a closing terminal may send several. Only a second Ctrl-C, a person
// insisting, ends the process at once. The first signal gives the exit status.
std::atomic<int> signalsReceived{0};
// Zero until a signal arrives, then that signal's number, which `terminationSignal` hands out.
std::atomic<int> firstSignal{0};

void onTerminationSignal(int sig) {
    int expected = 0;
    bool first = firstSignal.compare_exchange_strong(expected, sig);
    signalsReceived.fetch_add(1);
    if (!first && sig == SIGINT && expected == SIGINT) _exit(128 + sig);
}

void installSignalHandlers() {
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    // A closed standard output (`terrain ... | head -1`) makes writes fail, which the program
    // goes on past; it must not end the run in the middle of a recording.
    signal(SIGPIPE, SIG_IGN);
}

// Another program may destroy the window (xdotool windowclose, a tool that cleans up windows):
// every request on it then fails, and Xlib's handler (or SDL's, which tries to restore the
// display mode from inside it and can hang there) would end the process with nothing stored
// and, in full screen, the desktop's mode not given back. An error about the window the frames
// go to is noted instead, and the run ends as at its close box, with status 1 and a message;
// from then on errors are ignored, since the last frames and the clean-up meet the same gone
// window. Errors about anything else go to the handler that was there before.
std::atomic<unsigned long> framesWindow{0};  // the X window the frames go to
Display* framesDisplay = nullptr;
std::atomic<bool> windowGone{false};
XErrorHandler previousErrorHandler = nullptr;

int onXError(Display* display, XErrorEvent* error) {
    if (windowGone.load()) return 0;
    if (error->resourceid != 0 && error->resourceid == framesWindow.load()) {
        windowGone = true;
        return 0;
    }
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

// Under the leak checker the OpenGL driver stays loaded to the end: a driver unloaded at exit
// leaves its own allocations without a name to tell them apart from ours.
void keepDriverLoaded() {
#if defined(__SANITIZE_ADDRESS__)
#if defined(__x86_64__)
// A string literal, so that it joins the driver path below at compile time.
#define MULTIARCH "x86_64-linux-gnu"
#else
#define MULTIARCH "aarch64-linux-gnu"
#endif
    // RTLD_NODELETE keeps a library mapped even after its last handle is closed. The results are
    // ignored: a library that isn't installed is simply passed over.
    for (const char* library : {"libGLX_mesa.so.0", "libEGL_mesa.so.0", "libgbm.so.1", "libglapi.so.0",
                                "/usr/lib/" MULTIARCH "/dri/swrast_dri.so"})
        dlopen(library, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
#endif
}

// SDL before 2.28 on Wayland keeps a hidden window's libdecor frame, and never lets it go when the
// window is destroyed: its toplevel stays with the compositor (a desktop shell keeps a full-screen
// one's black backdrop over everything, so back from full screen the screen stays dark), and the
// frame's next event calls into the freed window (a crash as the next window maps). So the window
// is hidden first, which takes it out of full screen, then its frame is let go here, and only then
// is the window destroyed. A hidden libdecor window is the only kind SDL still gives a toplevel
// for, and libdecor keeps the frame as the toplevel's listener data. Where the frame cannot be let
// go (libdecor not loaded), the window waits, hidden, until its frame has heard the last of the
// compositor, as it always did.
struct HiddenWindow {
    SDL_Window* window;
    int pumpsLeft;
};
std::vector<HiddenWindow> hiddenWindows;
constexpr int PUMPS_BEFORE_DESTROYING = 30;

// True when the hidden window holds no decoration frame any more.
bool releaseDecorationFrame(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND || !info.info.wl.xdg_toplevel)
        return true;
    void* libdecor = dlopen("libdecor-0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!libdecor) return false;
    using Unref = void (*)(void*);
    using Toplevel = void* (*)(void*);
    auto unref = reinterpret_cast<Unref>(dlsym(libdecor, "libdecor_frame_unref"));
    auto toplevelOf = reinterpret_cast<Toplevel>(dlsym(libdecor, "libdecor_frame_get_xdg_toplevel"));
    void* frame = wl_proxy_get_user_data(reinterpret_cast<wl_proxy*>(info.info.wl.xdg_toplevel));
    const bool released = unref && toplevelOf && frame && toplevelOf(frame) == info.info.wl.xdg_toplevel;
    if (released) {
        unref(frame);
        wl_display_flush(info.info.wl.display);
    }
    dlclose(libdecor);
    return released;
}

// The errors the requests made so far bring, handled while the handler above is still there:
// SDL puts the one it found back when it quits.
void takeX11Errors() {
    if (framesDisplay) XSync(framesDisplay, False);
}

void destroyNativeWindow(SDL_Window* window) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "wayland") != 0) {
        SDL_DestroyWindow(window);
        takeX11Errors();
        return;
    }
    SDL_HideWindow(window);
    if (releaseDecorationFrame(window))
        SDL_DestroyWindow(window);
    else
        hiddenWindows.push_back({window, PUMPS_BEFORE_DESTROYING});
}

// Whether an event is of a window that is only waiting to be destroyed (its own "hidden", say),
// which must not reach the window that took its place.
bool ofHiddenWindow(uint32_t windowID) {
    for (const HiddenWindow& h : hiddenWindows)
        if (SDL_GetWindowID(h.window) == windowID) return true;
    return false;
}

void destroyHiddenWindows(bool all) {
    for (size_t i = 0; i < hiddenWindows.size();) {
        if (all || --hiddenWindows[i].pumpsLeft <= 0) {
            SDL_DestroyWindow(hiddenWindows[i].window);
            hiddenWindows.erase(hiddenWindows.begin() + long(i));
        } else {
            i++;
        }
    }
}

// What SDL knows of an X11 window; false for a window of another video driver (or none).
bool x11Info(SDL_Window* window, SDL_SysWMinfo& info) {
    SDL_VERSION(&info.version);
    return window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}

// SDL opens the OpenGL libraries itself at run time (EGL headless and on Wayland, GLX on X11),
// and says only that it could not: name the one that cannot be loaded.
void sayMissingGLLibrary() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* library = driver && strcmp(driver, "x11") == 0 ? "libGL.so.1" : "libEGL.so.1";
    if (void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL)) {
        dlclose(handle);
        return;
    }
    const char* why = dlerror();
    report("cannot load %s, which OpenGL needs here (%s)", library, why ? why : "not found");
}

// The program's icon, drawn by the program when it was built and kept beside its textures, on its
// window (_NET_WM_ICON), so that docks and task switchers show it. A program without one keeps
// the window system's.
void setProgramIcon(SDL_Window* window) {
    const std::string path = programFolder() + "/../Textures/icon.tga";
    Image icon;
    if (access(path.c_str(), R_OK) != 0 || !icon.loadImage(path.c_str(), true, MIPMAP_NONE) ||
        icon.format != FORMAT_RGB8)
        return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels, icon.width, icon.height, 24, icon.width * 3,
                                                              SDL_PIXELFORMAT_RGB24);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

class SdlWindow;
// The window that is full-screen, which restoring the display mode takes out of full-screen.
SdlWindow* fullscreenWindow = nullptr;

// Full screen never switches the display's mode: a program that dies in full screen (SIGKILL, a
// crash, xdotool windowkill) would leave the desktop in its mode, as nothing on Linux gives it
// back. The window covers the desktop in the desktop's own mode; the frame is drawn at the chosen
// mode's size in the lower left of the back buffer, which is all the scene and its screenshots
// see, and at the swap that corner is scaled up to the screen, keeping its shape (bars beside or
// above), as a monitor or a compositor would scale a mode of its own. The scaling draws a
// textured rectangle with OpenGL 1.1 (a copy of the corner as the texture), so multisampled
// frame buffers scale too, with every piece of state it touches put back.
struct Scaler {
    bool probed = false;
    bool glsl = false, framebufferObjects = false, cubeMaps = false, rectangles = false, vertexPrograms = false,
         fragmentPrograms = false, anySize = false, clampToEdge = false;
    int units = 1;
    void(APIENTRY* activeTexture)(GLenum) = nullptr;
    void(APIENTRY* useProgram)(GLuint) = nullptr;
    void(APIENTRY* bindFramebuffer)(GLenum, GLuint) = nullptr;

    void probe() {
        probed = true;
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        int major = 1, minor = 0;
        if (version) sscanf(version, "%d.%d", &major, &minor);
        auto has = [&](const char* name) {
            if (!extensions) return false;
            size_t n = strlen(name);
            for (const char* p = strstr(extensions, name); p; p = strstr(p + 1, name))
                if ((p == extensions || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
            return false;
        };
        const bool gl13 = major > 1 || minor >= 3;
        activeTexture =
            gl13 ? reinterpret_cast<decltype(activeTexture)>(SDL_GL_GetProcAddress("glActiveTexture")) : nullptr;
        if (activeTexture) glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        useProgram =
            major >= 2 ? reinterpret_cast<decltype(useProgram)>(SDL_GL_GetProcAddress("glUseProgram")) : nullptr;
        glsl = useProgram != nullptr;
        anySize = major >= 2 || has("GL_ARB_texture_non_power_of_two");
        clampToEdge = major > 1 || minor >= 2;
        bindFramebuffer = has("GL_EXT_framebuffer_object")
            ? reinterpret_cast<decltype(bindFramebuffer)>(SDL_GL_GetProcAddress("glBindFramebufferEXT"))
            : nullptr;
        framebufferObjects = bindFramebuffer != nullptr;
        cubeMaps = gl13 || has("GL_ARB_texture_cube_map");
        rectangles = has("GL_ARB_texture_rectangle") || has("GL_NV_texture_rectangle");
        vertexPrograms = has("GL_ARB_vertex_program");
        fragmentPrograms = has("GL_ARB_fragment_program");
    }

    // Scales the corner of w x h to the drawable of W x H.
    void present(int w, int h, int W, int H) {
        if (!probed) probe();
        GLint program = 0, framebuffer = 0, active = GL_TEXTURE0, maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        int tw = w, th = h;
        if (!anySize)
            for (tw = 1, th = 1; tw < w || th < h;) {
                if (tw < w) tw *= 2;
                if (th < h) th *= 2;
            }
        if (tw > maxSize || th > maxSize) return;
        if (glsl) glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        if (framebufferObjects) glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
        if (activeTexture) glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        if (glsl && program) useProgram(0);
        if (framebufferObjects && framebuffer) bindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
        for (int unit = units - 1; unit >= 0; unit--) {
            if (activeTexture) activeTexture(GLenum(GL_TEXTURE0 + unit));
            glDisable(GL_TEXTURE_1D);
            glDisable(GL_TEXTURE_2D);
            if (activeTexture) glDisable(GL_TEXTURE_3D);
            if (cubeMaps) glDisable(GL_TEXTURE_CUBE_MAP);
            if (rectangles) glDisable(GL_TEXTURE_RECTANGLE_ARB);
            for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q}) glDisable(g);
        }
        for (GLenum cap : {GL_ALPHA_TEST, GL_BLEND, GL_COLOR_LOGIC_OP, GL_CULL_FACE, GL_DEPTH_TEST, GL_DITHER, GL_FOG,
                           GL_LIGHTING, GL_POLYGON_STIPPLE, GL_SCISSOR_TEST, GL_STENCIL_TEST})
            glDisable(cap);
        GLint clipPlanes = 0;
        glGetIntegerv(GL_MAX_CLIP_PLANES, &clipPlanes);
        for (GLint i = 0; i < clipPlanes; i++) glDisable(GLenum(GL_CLIP_PLANE0 + i));
        if (vertexPrograms) glDisable(GL_VERTEX_PROGRAM_ARB);
        if (fragmentPrograms) glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glReadBuffer(GL_BACK);
        glDrawBuffer(GL_BACK);

        GLuint texture = 0;
        glGenTextures(1, &texture);  // one a frame: no name outlives the frame
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, clampToEdge ? GL_CLAMP_TO_EDGE : GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, clampToEdge ? GL_CLAMP_TO_EDGE : GL_CLAMP);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, tw, th, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (GLenum matrix : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
            glMatrixMode(matrix);
            glPushMatrix();
            glLoadIdentity();
        }
        int x0, y0, x1, y1;
        placement(w, h, W, H, x0, y0, x1, y1);
        glOrtho(0, W, 0, H, -1, 1);
        const float s = float(w) / float(tw), t = float(h) / float(th);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2i(x0, y0);
        glTexCoord2f(s, 0);
        glVertex2i(x1, y0);
        glTexCoord2f(s, t);
        glVertex2i(x1, y1);
        glTexCoord2f(0, t);
        glVertex2i(x0, y1);
        glEnd();
        for (GLenum matrix : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
            glMatrixMode(matrix);
            glPopMatrix();
        }
        glDeleteTextures(1, &texture);
        glPopAttrib();
        if (activeTexture) activeTexture(GLenum(active));
        if (framebufferObjects && framebuffer) bindFramebuffer(GL_FRAMEBUFFER_EXT, GLuint(framebuffer));
        if (glsl && program) useProgram(GLuint(program));
    }

    // Where the picture of w x h goes on a screen of W x H, bottom-up: as large as fits, centred.
    static void placement(int w, int h, int W, int H, int& x0, int& y0, int& x1, int& y1) {
        int64_t sw = W, sh = int64_t(h) * W / w;
        if (sh > H) {
            sh = H;
            sw = int64_t(w) * H / h;
        }
        x0 = int((W - sw) / 2);
        y0 = int((H - sh) / 2);
        x1 = x0 + int(sw);
        y1 = y0 + int(sh);
    }
};

class SdlWindow : public PlatformWindow {
public:
    SdlWindow(const char* title, const WindowRect& rect, bool fullscreen, const SDL_DisplayMode* mode,
              bool switchesMode)
        : title(title), rect(rect), fullscreen(fullscreen), mode(mode), switchesMode(switchesMode && mode) {}
    ~SdlWindow() override {
        if (fullscreenWindow == this) fullscreenWindow = nullptr;
        destroyContext();
        if (window) destroyNativeWindow(window);
    }

    void show() override {
        wantShown = true;
        if (!window) return;
        SDL_ShowWindow(window);
        // Repeated here because a switch asked for while the window was hidden may not have taken
        // effect.
        if (fullscreen) setFullscreen(true);
    }

    void raise() override {
        if (window) SDL_RaiseWindow(window);
    }

    // The rectangle the window is created with and gives back: where its frame's corner is (a
    // window manager places the frame, not the drawing area, at the position asked for) and the
    // drawing area's size. What is stored at a close then puts the window back where it was.
    WindowRect outerRect() const override {
        if (!window) return rect;
        int x, y, w, h, top = 0, left = 0;
        SDL_GetWindowPosition(window, &x, &y);
        SDL_GetWindowSize(window, &w, &h);
        // A Wayland client is never told where its window is (SDL says 0,0): the place it was
        // given stays, so that a Wayland run does not move the next X11 run's window to the corner.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && strcmp(driver, "wayland") == 0) return {rect.left, rect.top, rect.left + w, rect.top + h};
        if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) &&
            SDL_GetWindowBordersSize(window, &top, &left, nullptr, nullptr) != 0)
            top = left = 0;  // no window manager: no frame
        return {x - left, y - top, x - left + w, y - top + h};
    }

    void clientSize(int32_t& width, int32_t& height) const override {
        if (scales()) {
            width = mode->w;
            height = mode->h;
            return;
        }
        if (!window) {
            width = rect.right - rect.left;
            height = rect.bottom - rect.top;
            return;
        }
        int w, h;
        SDL_GL_GetDrawableSize(window, &w, &h);
        width = w;
        height = h;
    }

    // A failed multisample attempt has already destroyed its window, so the plain attempt starts
    // afresh with a new one. `samples` is set to the wanted count after success alone, and to 0
    // before the fallback.
    bool createContext(const FrameBufferFormat& format, int32_t wantedSamples) override {
        destroyContext();
        if (wantedSamples > 0 && makeContext(format, wantedSamples)) {
            samples = wantedSamples;
            return true;
        }
        samples = 0;
        return makeContext(format, 0);
    }

    int32_t contextSamples() const override { return samples; }

    // The context is released before it is deleted, and the native window stays. Once `context` is
    // null, a further call does nothing.
    void destroyContext() override {
        if (!context) return;
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(context);
        context = nullptr;
    }

    void swapBuffers() override {
        if (!window) return;
        if (scales()) {
            int w, h;
            SDL_GL_GetDrawableSize(window, &w, &h);
            scaler.present(mode->w, mode->h, w, h);
        }
        SDL_GL_SwapWindow(window);
    }

    float pixelScale() const override {
        if (!window || scales()) return 1;
        int ww, wh, dw, dh;
        SDL_GetWindowSize(window, &ww, &wh);
        SDL_GL_GetDrawableSize(window, &dw, &dh);
        return ww > 0 && dw > ww ? float(dw) / float(ww) : 1;
    }

    // Whether the frames are drawn at the chosen mode's size and scaled to the screen. The
    // screen's own mode is drawn at its pixels: on a scaled screen its size is in the window's
    // units (1024 x 768 on an output of 2048 x 1536 at scale 2), and scaling would magnify it.
    bool scales() const {
        if (!window || !fullscreen || !mode || switchesMode || !(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN))
            return false;
        int w, h, ww, wh;
        SDL_GL_GetDrawableSize(window, &w, &h);
        SDL_GetWindowSize(window, &ww, &wh);
        return (w != mode->w || h != mode->h) && (ww != mode->w || wh != mode->h);
    }

    // A point in the window's coordinates as a point of the picture drawn (which is scaled).
    void toPicture(int32_t& x, int32_t& y) const {
        if (!scales()) return;
        int ww, wh, W, H, x0, y0, x1, y1;
        SDL_GetWindowSize(window, &ww, &wh);
        SDL_GL_GetDrawableSize(window, &W, &H);
        if (ww <= 0 || wh <= 0) return;
        Scaler::placement(mode->w, mode->h, W, H, x0, y0, x1, y1);
        const int64_t px = int64_t(x) * W / ww - x0, py = int64_t(y) * H / wh - (H - y1);
        x = int32_t(px * mode->w / std::max(1, x1 - x0));
        y = int32_t(py * mode->h / std::max(1, y1 - y0));
    }
    // A motion in the window's coordinates as one in the picture's.
    void toPictureMotion(int32_t& dx, int32_t& dy) const {
        if (!scales()) return;
        int W, H, x0, y0, x1, y1;
        SDL_GL_GetDrawableSize(window, &W, &H);
        Scaler::placement(mode->w, mode->h, W, H, x0, y0, x1, y1);
        dx = int32_t(int64_t(dx) * mode->w / std::max(1, x1 - x0));
        dy = int32_t(int64_t(dy) * mode->h / std::max(1, y1 - y0));
    }

    void* getProcAddress(const char* name) override { return SDL_GL_GetProcAddress(name); }

    // The query goes to GLX and needs an X11 display, so a window on Wayland, or one not yet
    // created, gives null.
    const char* windowSystemExtensions() override {
        Display* display = x11Display();
        return display ? glXQueryExtensionsString(display, DefaultScreen(display)) : nullptr;
    }

    int32_t windowSystemVersion() override {
        Display* display = x11Display();
        int major = 0, minor = 0;
        if (!display || !glXQueryVersion(display, &major, &minor)) return 0;
        return major * 10 + minor;
    }

    // SDL applies the interval to the current context, so this belongs after `createContext`.
    bool setSwapInterval(int32_t interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }
    int32_t swapInterval() override { return context ? SDL_GL_GetSwapInterval() : 0; }

    bool setFullscreen(bool on) override {
        fullscreen = on;
        fullscreenWindow = on ? this : fullscreenWindow == this ? nullptr : fullscreenWindow;
        if (!window) return true;
        if (switchesMode) {
            if (on) SDL_SetWindowDisplayMode(window, mode);
            return SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN : 0) == 0;
        }
        return SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
    }

    // The pointer changes whenever `createContext` remakes the window, so it must be fetched again
    // afterwards.
    void* nativeHandle() override { return window; }
    void* nativeContext() { return context; }

private:
    std::string title;
    WindowRect rect;
    bool fullscreen;
    const SDL_DisplayMode* mode;  // the platform's chosen full-screen mode
    bool switchesMode;            // full screen switches the display to `mode` (else scales)
    bool wantShown = false;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    int32_t samples = 0;
    Scaler scaler;  // of the context

    Display* x11Display() const {
        SDL_SysWMinfo info;
        return x11Info(window, info) ? info.info.x11.display : nullptr;
    }

    bool makeContext(const FrameBufferFormat& format, int32_t wantedSamples) {
        if (window) {
            destroyNativeWindow(window);
            window = nullptr;
        }
        scaler = Scaler();
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, format.redBits);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, format.greenBits);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, format.blueBits);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format.alphaBits);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.depthBits);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, format.stencilBits);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, wantedSamples > 0 ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, wantedSamples > 0 ? wantedSamples : 0);

        // At the screen's own scale (a Wayland output of scale 2 would otherwise magnify a picture
        // of half the resolution).
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        // A full-screen window covers the screen, also where no window manager resizes it.
        WindowRect r = rect;
        SDL_DisplayMode desktop;
        if (fullscreen && switchesMode)
            r = {0, 0, mode->w, mode->h};
        else if (fullscreen && SDL_GetDesktopDisplayMode(0, &desktop) == 0)
            r = {0, 0, desktop.w, desktop.h};
        window = SDL_CreateWindow(title.c_str(), r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
        if (!window) {
            sayMissingGLLibrary();
            return false;
        }
        setProgramIcon(window);
        context = SDL_GL_CreateContext(window);
        if (!context || SDL_GL_MakeCurrent(window, context) != 0) {
            sayMissingGLLibrary();
            if (context) SDL_GL_DeleteContext(context);
            context = nullptr;
            destroyNativeWindow(window);
            window = nullptr;
            return false;
        }
        SDL_SysWMinfo info;
        if (x11Info(window, info)) {
            framesWindow = info.info.x11.window;
            framesDisplay = info.info.x11.display;
        }
        // Full-screen once the window is on the screen: an unmapped window does not switch.
        if (wantShown) SDL_ShowWindow(window);
        if (fullscreen) setFullscreen(true);
        return true;
    }
};

// Whether SDL is to open a Wayland display rather than X11's.
bool choosesWayland() {
    const char* wayland = getenv("WAYLAND_DISPLAY");
    const char* display = getenv("DISPLAY");
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (!wayland || !*wayland) return false;
    if (driver && *driver) return strncmp(driver, "wayland", 7) == 0;
    return !display || !*display;
}

// Whether the Wayland compositor offers an input seat: SDL 2.26 crashes in its start-up on one
// that offers none (a headless compositor). True when it does, or when the display cannot be
// opened here (SDL then says why itself).
bool waylandHasSeat() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return true;
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            if (strcmp(interface, "wl_seat") == 0) *static_cast<bool*>(data) = true;
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, &seat);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return seat;
}

class SdlPlatform : public Platform {
public:
    bool init(const char** error) {
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // ours, below
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // Only a real display will do: without one SDL would fall back to a console or
        // off-screen driver and run invisibly.
        const char* wayland = getenv("WAYLAND_DISPLAY");
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, wayland && *wayland ? "x11,wayland" : "x11", SDL_HINT_DEFAULT);
        installSignalHandlers();  // before anything slow: a signal from now on ends the run normally
        if (choosesWayland() && !waylandHasSeat()) {
            *error = "the Wayland compositor offers no input seat (a headless one?), which SDL cannot run on";
            return false;
        }
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            static std::string reason;
            reason = SDL_GetError();
            *error = reason.c_str();
            return false;
        }
        userEvents = SDL_RegisterEvents(2);
        keepDriverLoaded();
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && strcmp(driver, "x11") == 0) previousErrorHandler = XSetErrorHandler(onXError);
        return true;
    }
    ~SdlPlatform() override {
        destroyHiddenWindows(true);
        takeX11Errors();
        SDL_Quit();
        framesDisplay = nullptr;
    }
    int terminationSignal() const override { return firstSignal.load(); }
    int terminationSignalCount() const override { return signalsReceived.load(); }
    std::string clipboardText() override {
        char* text = SDL_GetClipboardText();
        std::string out = text ? text : "";
        SDL_free(text);
        return out;
    }
    void setClipboardText(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }

    void waitForEvent(int32_t milliseconds) override {
        if (signalsReceived.load() > signalsDelivered) return;
        SDL_WaitEventTimeout(nullptr, milliseconds);
    }

    bool eventWaiting() override {
        if (signalsReceived.load() > signalsDelivered || (windowGone.load() && !goneDelivered)) return true;
        SDL_PumpEvents();
        destroyHiddenWindows(false);
        return SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
    }

    bool windowDestroyedElsewhere() const override { return windowGone.load(); }

    bool takeEvent(Event& event) override {
        if (windowGone.load() && !goneDelivered) {
            goneDelivered = true;
            report("the window was destroyed by another program: the run ends");
            event = Event();
            event.type = EventType::CloseRequest;
            return true;
        }
        if (signalsReceived.load() > signalsDelivered && signalsDelivered == 0) {
            signalsDelivered = 1;
            event = Event();
            event.type = EventType::CloseRequest;
            return true;
        }
        if (!SDL_PollEvent(&current)) return false;
        toPicture(current);
        event = Event();
        static_assert(sizeof current <= sizeof event.native, "an SDL event fits the copy");
        memcpy(event.native, &current, sizeof current);
        event.hasNative = true;
        translate(current, event);
        return true;
    }

    void postEvent(EventType type) override {
        SDL_Event e;
        SDL_zero(e);
        // Anything other than Quit is posted as a close request.
        e.type = type == EventType::Quit ? userEvents + 1 : userEvents;
        SDL_PushEvent(&e);
    }

    PlatformWindow* createWindow(const char* title, const WindowRect& rect, bool fullscreen) override {
        return new SdlWindow(title, rect, fullscreen, haveMode ? &chosenMode : nullptr, realModeSwitch);
    }

    void primaryScreenSize(int32_t& width, int32_t& height) override {
        SDL_DisplayMode mode;
        // The desktop's own mode, which a full-screen mode in use doesn't alter; 800 by 600 stands
        // in when SDL can't tell.
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            width = mode.w;
            height = mode.h;
        } else {
            width = 800;
            height = 600;
        }
    }

    bool displayMode(int32_t index, PlatformDisplayMode& out) override {
        SDL_DisplayMode mode;
        if (index < 0 || index >= SDL_GetNumDisplayModes(0) || SDL_GetDisplayMode(0, index, &mode) != 0) return false;
        out.width = mode.w;
        out.height = mode.h;
        out.bitsPerPixel = SDL_BYTESPERPIXEL(mode.format) * 8;
        out.refreshRate = mode.refresh_rate;
        out.nativeFormat = mode.format;
        return true;
    }

    // Settles for the closest mode SDL finds. The display doesn't change here but when a window
    // next goes full-screen, and a failure keeps the earlier choice.
    bool setDisplayMode(const PlatformDisplayMode& wanted) override {
        SDL_DisplayMode mode;
        SDL_zero(mode);
        mode.w = wanted.width;
        mode.h = wanted.height;
        mode.refresh_rate = wanted.refreshRate;
        mode.format = wanted.nativeFormat;
        SDL_DisplayMode closest;
        if (!SDL_GetClosestDisplayMode(0, &mode, &closest)) return false;
        chosenMode = closest;
        haveMode = true;
        return true;
    }

    bool restoreDisplayMode() override {
        haveMode = false;
        if (fullscreenWindow) fullscreenWindow->setFullscreen(false);
        return true;
    }

    void setModeSwitching(bool realSwitch) override { realModeSwitch = realSwitch; }

    void showMessageBox(const char* title, const char* text, bool error) override {
        // Written to stderr first, so the message is not lost when the dialog is suppressed.
        fprintf(stderr, "%s: %s\n", title, text);
        const char* quiet = getenv("QUARN_NO_DIALOGS");
        // A value such as 1 suppresses the dialog; an empty one, or one starting with 0, does not.
        if (quiet && *quiet && *quiet != '0') return;
        SDL_ShowSimpleMessageBox(error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION, title, text, nullptr);
    }

    void showCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
    void warpMouse(int32_t x, int32_t y) override { SDL_WarpMouseGlobal(x, y); }
    void setRelativeMouseMode(bool on) override { SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE); }

    int64_t readCycles() override { return readCycleCounter(); }
    int64_t readTimer() override { return readMonotonicTimer(); }
    int64_t timerFrequency() override { return monotonicTimerFrequency(); }

private:
    Uint32 userEvents = 0;
    int signalsDelivered = 0;
    bool goneDelivered = false;
    SDL_Event current;
    SDL_DisplayMode chosenMode;
    bool haveMode = false;
    bool realModeSwitch = false;

    // The pointer's place in a scaled full-screen window, in the picture's coordinates for the
    // scene and the interface alike.
    static void toPicture(SDL_Event& e) {
        if (!fullscreenWindow) return;
        if (e.type == SDL_MOUSEMOTION) {
            fullscreenWindow->toPicture(e.motion.x, e.motion.y);
            fullscreenWindow->toPictureMotion(e.motion.xrel, e.motion.yrel);
        } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
            fullscreenWindow->toPicture(e.button.x, e.button.y);
        }
    }

    void translate(const SDL_Event& e, Event& out) {
        if (e.type == userEvents) {
            out.type = EventType::CloseRequest;
            return;
        }
        if (e.type == userEvents + 1) {
            out.type = EventType::Quit;
            return;
        }
        switch (e.type) {
            case SDL_KEYDOWN:
                out.key = virtualKeyFromSdl(e.key.keysym.sym);
                out.repeat = e.key.repeat != 0;
                out.type =
                    (e.key.keysym.mod & KMOD_ALT) || out.key == 18 ? EventType::SystemKeyDown : EventType::KeyDown;
                out.ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
                if (out.key == 0) out.type = EventType::Other;
                break;
            case SDL_KEYUP:
                out.key = virtualKeyFromSdl(e.key.keysym.sym);
                out.type = out.key ? EventType::KeyUp : EventType::Other;
                break;
            case SDL_MOUSEBUTTONDOWN:
                out.type = EventType::MouseButtonDown;
                out.button = e.button.button;
                out.x = e.button.x;
                out.y = e.button.y;
                break;
            case SDL_MOUSEMOTION:
                out.type = EventType::MouseMove;
                out.x = e.motion.x;
                out.y = e.motion.y;
                out.dx = e.motion.xrel;
                out.dy = e.motion.yrel;
                break;
            case SDL_TEXTINPUT:
                out.type = EventType::TextInput;
                static_assert(sizeof out.text >= sizeof e.text.text, "SDL's text fits");
                memcpy(out.text, e.text.text, sizeof e.text.text);
                out.text[sizeof out.text - 1] = '\0';
                break;
            case SDL_QUIT:  // a termination signal: close as the close box does
                out.type = EventType::CloseRequest;
                break;
            case SDL_WINDOWEVENT:
                if (ofHiddenWindow(e.window.windowID)) break;
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: out.type = EventType::CloseRequest; break;
                    case SDL_WINDOWEVENT_FOCUS_LOST: out.type = EventType::FocusLost; break;
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_HIDDEN: out.type = EventType::Hidden; break;
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_EXPOSED: out.type = EventType::Shown; break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        out.type = EventType::Resized;
                        out.x = e.window.data1;
                        out.y = e.window.data2;
                        if (fullscreenWindow && fullscreenWindow->scales()) {
                            fullscreenWindow->clientSize(out.x, out.y);
                        } else if (SDL_Window* w = SDL_GetWindowFromID(e.window.windowID)) {
                            int dw, dh;  // in the drawing area's pixels, as the client size is
                            SDL_GL_GetDrawableSize(w, &dw, &dh);
                            if (dw > 0 && dh > 0) out.x = dw, out.y = dh;
                        }
                        break;
                    case SDL_WINDOWEVENT_MOVED:
                        out.type = EventType::Moved;
                        out.x = e.window.data1;
                        out.y = e.window.data2;
                        break;
                    default: break;
                }
                break;
            default: break;
        }
    }
};

}  // namespace

// The caller owns the result and deletes it. `error` is written on failure alone, and its text
// stays valid until another attempt fails.
Platform* createSdlPlatform(const char** error) {
    SdlPlatform* platform = new SdlPlatform;
    if (!platform->init(error)) {
        delete platform;
        return nullptr;
    }
    return platform;
}
