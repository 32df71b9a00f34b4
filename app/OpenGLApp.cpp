#include "app/OpenGLApp.h"

#include "app/FrameworkFont.h"

#include "app/Commands.h"
#include "base/File.h"
#include "base/Report.h"
#include "base/Tokenizer.h"
#include "image/Image.h"
#include "platform/System.h"
#include "render/Extensions.h"
#include "render/OpenGLRenderer.h"
#include "render/Screenshot.h"
#include "benchmark/Validation.h"
#include "render/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Empties GL's error state into one comma-separated string, such as
// "GL_INVALID_ENUM,GL_INVALID_OPERATION". The result is empty when there is no error or no
// context. Reading clears the errors, so a second call reports only what has happened since.
String OpenGLApp::getErrorString() {
    String errors;
    if (!window) return errors;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        if (errors.length) errors += ",";
        switch (error) {
            case 0x0500: errors += "GL_INVALID_ENUM"; break;
            case 0x0501: errors += "GL_INVALID_VALUE"; break;
            case 0x0502: errors += "GL_INVALID_OPERATION"; break;
            case 0x0503: errors += "GL_STACK_OVERFLOW"; break;
            case 0x0504: errors += "GL_STACK_UNDERFLOW"; break;
            case 0x0505: errors += "GL_OUT_OF_MEMORY"; break;
            default: appendFormat(errors, "Unknown error: 0x%X", unsigned(error)); break;
        }
    }
    return errors;
}

void OpenGLApp::resize(int width, int height) {
    // A window with no width would divide by zero here, so the old projection stays. The ratio is
    // height over width: 800 x 600 gives 0.75. The projection is updated even without a context;
    // only the viewport needs one.
    if (fieldOfView > 0 && width > 0 && height > 0)
        projection.setPerspective(fieldOfView, float(height) / float(width), nearPlane, farPlane);
    if (window && renderer) renderer->setViewport(width, height);
}

// Adapts the window's member function to the plain function pointer of ExtensionSource; `window`
// is the pointer that initAPI stores in source.user.
static void* lookupEntryPoint(const char* name, void* window) {
    return static_cast<PlatformWindow*>(window)->getProcAddress(name);
}

static bool setWindowSwapInterval(int32_t interval, void* window) {
    return static_cast<PlatformWindow*>(window)->setSwapInterval(interval);
}

bool OpenGLApp::initAPI(PlatformWindow* target, int fsaaLevel, bool, int) {
    FrameBufferFormat format = selectPixelFormat();
    if (!target->createContext(format, fsaaLevel > 0 ? fsaaLevel : 0)) {
        report("cannot create an OpenGL context for the window");
        failRun();
        return false;
    }
    window = target;

    ExtensionSource source;
    source.windowSystemExtensions = target->windowSystemExtensions();
    source.windowSystemVersion = target->windowSystemVersion();
    source.lookup = lookupEntryPoint;
    source.user = target;
    loadExtensions(source);

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glFrontFace(GL_CW);
    const GLfloat planeR[4] = {0, 0, 1, 0}, planeQ[4] = {0, 0, 0, 1};
    glTexGenfv(GL_R, GL_OBJECT_PLANE, planeR);
    glTexGenfv(GL_R, GL_EYE_PLANE, planeR);
    glTexGenfv(GL_Q, GL_OBJECT_PLANE, planeQ);
    glTexGenfv(GL_Q, GL_EYE_PLANE, planeQ);
    if (gl::WGL_ARB_multisample && fsaaLevel > 0) glEnable(GL_MULTISAMPLE_ARB);

    renderer = new OpenGLRenderer(target, setWindowSwapInterval);
    primeGpuTimer();
    return true;
}

// llvmpipe times the first elapsed-time query over a context's first drawing from the clock's
// start (a "frame" of 25 minutes, for a demo that draws nothing at load): one query over a
// clear, taken and read here, leaves every later query its own frame's time.
void OpenGLApp::primeGpuTimer() {
    if (!(gl::GL_VERSION_1_5 && gl::GL_ARB_timer_query && gl::glGetQueryObjectui64v)) return;
    GLuint query = 0;
    gl::glGenQueries(1, &query);
    gl::glBeginQuery(GL_TIME_ELAPSED, query);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl::glEndQuery(GL_TIME_ELAPSED);
    GLuint64 nanoseconds = 0;
    gl::glGetQueryObjectui64v(query, GL_QUERY_RESULT, &nanoseconds);
    gl::glDeleteQueries(1, &query);
}

bool OpenGLApp::timesGpu() const {
    return window && flight.timingFrames() && gl::GL_VERSION_1_5 && gl::GL_ARB_timer_query && gl::glGetQueryObjectui64v;
}

void OpenGLApp::beginFrame() {
    // During a timed demo each frame's GPU time too, where the driver can time it.
    if (!timesGpu()) return;
    // Each frame gets a query of its own, read only when the run is over, because asking for a
    // result at once would make the CPU wait for the GPU and distort the times.
    GLuint query = 0;
    gl::glGenQueries(1, &query);
    gl::glBeginQuery(GL_TIME_ELAPSED, query);
    gpuQueries.push_back(query);
    gpuQueryOpen = true;
}

// Returns the GPU times in seconds, in frame order, and leaves no query behind: 16,700,000 ns
// becomes 0.0167. Both a finished and an interrupted flight end here, so the next run starts with
// an empty list.
std::vector<float> OpenGLApp::takeGpuTimes() {
    std::vector<float> times;
    if (!window) {  // the context went, and its queries with it
        gpuQueries.clear();
        gpuQueryOpen = false;
        return times;
    }
    // GL gives no result for a query that is still active, so an open one is ended first.
    if (gpuQueryOpen) gl::glEndQuery(GL_TIME_ELAPSED);
    gpuQueryOpen = false;
    for (GLuint query : gpuQueries) {
        GLuint64 nanoseconds = 0;
        gl::glGetQueryObjectui64v(query, GL_QUERY_RESULT, &nanoseconds);  // waits for the frame's end
        times.push_back(float(double(nanoseconds) * 1e-9));
    }
    if (!gpuQueries.empty()) gl::glDeleteQueries(GLsizei(gpuQueries.size()), gpuQueries.data());
    gpuQueries.clear();
    return times;
}

void OpenGLApp::endFrame() {
    if (!window) return;
    // Ended before the swap, so the time covers the frame's drawing and neither the swap nor
    // glFinish. endFrame closes whatever beginFrame opened, even if the timed demo has stopped in
    // between.
    if (gpuQueryOpen) gl::glEndQuery(GL_TIME_ELAPSED);
    gpuQueryOpen = false;
    switch (runOptions.frameEnd) {
        case FrameEnd::Swap: window->swapBuffers(); break;
        case FrameEnd::Finish:  // the frame done before the next begins: its time is all of it
            window->swapBuffers();
            glFinish();
            break;
        case FrameEnd::None: break;
    }
}

// A test hook: with QUARN_RESOURCE_LOG set, every close of a context appends what was still
// alive in it once everything was released (texture and buffer names), and the size of the
// heap once the context is gone, with whatever the driver held for its frames in flight.
static bool logsResources() { return testHooks().resourceLog != nullptr; }

static std::string namesAlive() {
    int textures = 0, buffers = 0;
    for (GLuint name = 1; name < 4096; name++) {
        textures += glIsTexture(name) ? 1 : 0;
        if (gl::GL_ARB_vertex_buffer_object && gl::glIsBufferARB) buffers += gl::glIsBufferARB(name) ? 1 : 0;
    }
    char text[64];
    snprintf(text, sizeof text, "textures=%d buffers=%d", textures, buffers);
    return text;
}

static void logResources(const std::string& names) {
    struct mallinfo2 heap = mallinfo2();
    if (FILE* f = fopen(testHooks().resourceLog, "a")) {
        // Large blocks are mapped on their own and counted apart from the rest.
        fprintf(f, "%s heap=%zu\n", names.c_str(), heap.uordblks + heap.hblkhd);
        fclose(f);
    }
}

bool OpenGLApp::closeAPI(PlatformWindow* target) {
    // Queries of a flight that goes on in the next context are of no use there: that run has no GPU times.
    if (window && !gpuQueries.empty()) {
        takeGpuTimes();
        flight.contextLost();
    }
    if (renderer) {
        renderer->releaseAll();
        delete renderer;
        renderer = nullptr;
    }
    // The framework's font went with its renderer: the next context loads it again. A scene's
    // own font is the scene's to load again in its next load.
    if (frameworkFont) fontTexture = -1;
    frameworkFont = false;
    const std::string names = window && logsResources() ? namesAlive() : "";
    if (target) target->destroyContext();
    if (!names.empty()) logResources(names);
    window = nullptr;
    return true;
}

// Only notes the request; no pixels are read here.
void OpenGLApp::takeScreenshot() { screenshotPending = true; }

void OpenGLApp::loadOverlayFont() {
    if (fontTexture == -1 && renderer && info.fontFile) {
        fontTexture = renderer->addTexture(info.fontFile, 0);
        frameworkFont = fontTexture >= 0;
        if (fontTexture < 0) report("cannot load the font %s; no overlay text", info.fontFile);
    } else if (fontTexture == -1 && renderer) {
        size_t size = 0;
        const uint8_t* bytes = ::frameworkFont(size);
        Image* image = new Image;
        if (image->loadImageFromMemory(bytes, size, ".dds", renderer->redFirst, MIPMAP_CREATE)) {
            fontTexture = renderer->addTexture(image, 0);
        } else {
            delete image;
        }
        frameworkFont = fontTexture >= 0;
        if (fontTexture < 0) report("cannot load the framework's font; no overlay text");
    }
    warmUpOverlay();
}

// The driver makes the programs for a state on its first draw (llvmpipe: tens of milliseconds
// each). A glyph of no size drawn with the overlay's state puts that before the first frame,
// which a timed demo measures.
void OpenGLApp::warmUpOverlay() {
    if (fontTexture < 0 || !renderer) return;
    renderer->resetStateCache();
    selectOverlayState();
    drawText("0", 0, 0, 0, 0);
    glFinish();
}

void OpenGLApp::screenshotSize(int32_t& width, int32_t& height) {
    window->clientSize(width, height);
    height -= clientTop();
}

bool OpenGLApp::writeScreenshot() {
    // What happened is the console's answer (the file written, or why none was) and, for a
    // failure, a line on stderr.
    auto fail = [this](const std::string& why) {
        screenshotOutcome = why;
        report("cannot take a screenshot: %s", why.c_str());
        return false;
    };
    if (!window) return fail("there is no window");
    std::string folder = desktopFolder();
    if (folder.empty()) return fail("there is no desktop folder and no home folder");
    // The first free name, taken by creating it: a name that appears meanwhile is never overwritten.
    std::string name;
    if (Failure failure = createFreeFile(folder, "ScreenShot%02d.tga", 100, name)) {
        if (failure.code == EEXIST) return fail("ScreenShot00.tga to ScreenShot99.tga are all taken in " + folder);
        return fail(failure.text());
    }
    int32_t width, height;
    screenshotSize(width, height);
    Failure failure;
    if (saveFrameBuffer(name.c_str(), width, height, failure)) {
        screenshotOutcome = name;
        return true;
    }
    unlink(name.c_str());  // a full disk leaves no damaged file, and the name stays free
    return fail(failure.text());
}

void OpenGLApp::drawText(const char* text, float x, float y, float charWidth, float charHeight) {
    drawTextQuads(text, x, y, charWidth, charHeight);
}

namespace {

// The graphics driver's strings; the extension list one a line.
void driverString(CommandCall& c, GLenum name) {
    // The cast holds because processCommand passes its own object as the app. Without a context,
    // or when GL returns null, the response gets nothing and the session shows "Command OK".
    const bool current = static_cast<OpenGLApp&>(c.app).window != nullptr;
    const char* text = current ? reinterpret_cast<const char*>(glGetString(name)) : nullptr;
    if (text) c.response += text;
    if (name == GL_EXTENSIONS) c.response.replace(" ", "\r\n");
}

const Command graphicsRows[] = {
    {"extensions", [](CommandCall& c) { driverString(c, GL_EXTENSIONS); }},
    {"vendor", [](CommandCall& c) { driverString(c, GL_VENDOR); }},
    {"renderer", [](CommandCall& c) { driverString(c, GL_RENDERER); }},
    {"version", [](CommandCall& c) { driverString(c, GL_VERSION); }},
};

}  // namespace

// The count follows from the array, so a new command needs only a new row.
const CommandTable graphicsCommands = {graphicsRows, sizeof graphicsRows / sizeof graphicsRows[0]};

namespace {

// A reference of 40 x 30 RGB blocks from ../Validation; false with the reason in `text`.
bool readReference(int32_t view, const std::string& name, int32_t bw, int32_t bh, std::vector<uint8_t>& out, char* text,
                   size_t size) {
    std::string path = "../Validation/" + name;
    Image reference;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        snprintf(text, size, "validate: view %d: no reference picture %s", view, absolutePath(path).c_str());
        return false;
    }
    Failure read;
    if (!reference.loadImage(path.c_str(), true, MIPMAP_NONE, read) || reference.format != FORMAT_RGB8 ||
        reference.width != bw || reference.height != bh) {
        snprintf(text, size, "validate: view %d: the reference picture %s is damaged (%s)", view,
                 absolutePath(path).c_str(), reference.pixels ? "not a 40 x 30 RGB picture" : read.why.c_str());
        return false;
    }
    out.assign(reference.pixels, reference.pixels + size_t(reference.width) * reference.height * 3);
    return true;
}

}  // namespace

// The reference pictures live in ../Validation beside the textures, as 40 x 30 TGA files of the
// views' block means (viewN.tga) and detail (viewN-detail.tga).
std::string OpenGLApp::checkView(int32_t view, bool& passed) {
    passed = false;
    char text[2048];
    int32_t width, height;
    screenshotSize(width, height);
    std::vector<uint8_t> rgb;
    if (width != VALIDATION_WIDTH || height != VALIDATION_HEIGHT || !readFrameBuffer(width, height, rgb)) {
        snprintf(text, sizeof text, "validate: view %d: the picture is %dx%d, not %dx%d", view, width, height,
                 VALIDATION_WIDTH, VALIDATION_HEIGHT);
        return text;
    }
    std::vector<uint8_t> means = blockMeans(rgb.data(), width, height, VALIDATION_BLOCK);
    std::vector<uint8_t> detail = blockDetail(rgb.data(), width, height, VALIDATION_BLOCK);
    const int32_t bw = width / VALIDATION_BLOCK, bh = height / VALIDATION_BLOCK;
    const std::string meansName = "view" + std::to_string(view) + ".tga";
    const std::string detailName = "view" + std::to_string(view) + "-detail.tga";
    if (!runOptions.referencesFolder.empty()) {
        std::string meansPath = runOptions.referencesFolder + "/" + meansName;
        std::string detailPath = runOptions.referencesFolder + "/" + detailName;
        Image image;
        image.setData(means.data(), bw, bh, FORMAT_RGB8, false, false);
        Failure failure;
        bool meansWritten = image.saveImage(meansPath.c_str(), true, 75, failure);
        image.setData(detail.data(), bw, bh, FORMAT_RGB8, false, false);
        passed = meansWritten && image.saveImage(detailPath.c_str(), true, 75, failure);
        if (passed)
            snprintf(text, sizeof text, "validate: view %d: written to %s and %s", view, meansPath.c_str(),
                     detailPath.c_str());
        else
            snprintf(text, sizeof text, "validate: view %d: %s", view, failure.text().c_str());
        return text;
    }
    std::vector<uint8_t> expected, expectedDetail;
    if (!readReference(view, meansName, bw, bh, expected, text, sizeof text) ||
        !readReference(view, detailName, bw, bh, expectedDetail, text, sizeof text))
        return text;
    size_t at = 0, detailAt = 0;
    double coverage = 0;
    const double difference = largestBlockDifference(means, expected, &at);
    const double detailDifference = largestDetailDifference(detail, expectedDetail, bw, &detailAt, &coverage);
    ValidationResult result;
    result.view = view;
    result.meanDifference = difference;
    result.detailDifference = detailDifference;
    result.detailCoverage = coverage;
    const bool meansPass = difference <= VALIDATION_TOLERANCE,
               detailPass = detailDifference <= VALIDATION_DETAIL_TOLERANCE;
    passed = meansPass && detailPass;
    result.passed = passed;
    validator.compared(result);
    // The pictures of a failed view, where the run writes for its user; a view that passes now
    // takes away the ones an earlier run left of it.
    const std::string output = runOptions.validateOutput.empty() ? outputPath("x") : runOptions.validateOutput + "/x";
    const std::string folder = output.empty() ? "" : folderOf(output);  // "": nowhere to put them
    std::string rendered = absolutePath(folder + "/validate-view" + std::to_string(view) + ".tga");
    std::string differences = absolutePath(folder + "/validate-view" + std::to_string(view) + "-difference.tga");
    if (passed && !folder.empty()) {
        unlink(rendered.c_str());
        unlink(differences.c_str());
    }
    int n = snprintf(text, sizeof text,
                     "validate: view %d: largest block difference %.1f %% (at most %.1f %%), detail %.2f %% (at most "
                     "%.2f %%) over %.0f %% of the picture, %s",
                     view, difference, VALIDATION_TOLERANCE, detailDifference, VALIDATION_DETAIL_TOLERANCE, coverage,
                     passed ? "pass" : "FAIL");
    if (coverage < VALIDATION_LOW_COVERAGE)
        n += snprintf(text + n, sizeof text - size_t(n),
                      "\r\n  warning: the detail was compared over %.0f %% of the picture only (where the reference "
                      "is smooth); a texture drawn blurred or too sharp elsewhere is caught by the means alone",
                      coverage);
    n = std::min(n, int(sizeof text) - 1);
    if (!passed) {
        // For whoever makes the driver: where, what was expected and what came, how to see it again,
        // and the pictures beside the working folder's demo.log. The means first, where they fail.
        const std::vector<uint8_t>& wanted = meansPass ? expectedDetail : expected;
        const std::vector<uint8_t>& got = meansPass ? detail : means;
        const size_t worst = meansPass ? detailAt : at;
        const int32_t block = int32_t(worst / 3), bx = block % bw, by = block / bw;
        const char* channels[3] = {"red", "green", "blue"};
        char values[96];
        if (meansPass)
            snprintf(values, sizeof values, "the %s pixels' standard deviation expected %.2f, obtained %.2f",
                     channels[worst % 3], wanted[worst] / 4.0, got[worst] / 4.0);
        else
            snprintf(values, sizeof values, "%s expected %d, obtained %d", channels[worst % 3], wanted[worst],
                     got[worst]);
        const DemoRecord v = validationViews()[size_t(view)];
        Image picture, differencePicture;
        picture.setData(rgb.data(), width, height, FORMAT_RGB8, false, false);
        std::vector<uint8_t> diff(got.size());
        for (size_t i = 0; i < got.size(); i++)
            diff[i] = uint8_t(std::min(255, 4 * std::abs(int(got[i]) - int(wanted[i]))));
        differencePicture.setData(diff.data(), bw, bh, FORMAT_RGB8, false, false);
        bool written = !folder.empty() && picture.saveImage(rendered.c_str(), true, 75) &&
            differencePicture.saveImage(differences.c_str(), true, 75);
        snprintf(text + n, sizeof text - size_t(n),
                 "\r\n  worst at the block of pixels %d-%d across, %d-%d down: %s"
                 "\r\n  the view: setpos %g,%g,%g then setangles %g,%g,0"
                 "\r\n  %s %s and %s (block %s differences x 4)",
                 bx * VALIDATION_BLOCK, bx * VALIDATION_BLOCK + VALIDATION_BLOCK - 1, by * VALIDATION_BLOCK,
                 by * VALIDATION_BLOCK + VALIDATION_BLOCK - 1, values, double(v.x), double(v.y), double(v.z),
                 double(v.angleX), double(v.angleY), written ? "the picture:" : "could not write", rendered.c_str(),
                 differences.c_str(), meansPass ? "detail" : "mean");
    }
    return text;
}

// Without a context the three strings are empty, and fsaa and vsync keep the values they came
// with.
void OpenGLApp::describeDriver(BenchmarkSetup& setup) {
    auto text = [this](GLenum name) {
        const char* s = window ? reinterpret_cast<const char*>(glGetString(name)) : nullptr;
        return std::string(s ? s : "");
    };
    setup.renderer = text(GL_RENDERER);
    setup.vendor = text(GL_VENDOR);
    setup.version = text(GL_VERSION);
    if (!window) return;
    // Stays 0 when the driver has no multisampling, where GL_SAMPLES_ARB would be an invalid name.
    GLint samples = 0;
    if (gl::GL_ARB_multisample) glGetIntegerv(GL_SAMPLES_ARB, &samples);
    setup.fsaa = samples;
    setup.vsync = window->swapInterval() != 0;
}

bool OpenGLApp::processCommand(const char* commandLine, String& response) {
    std::unique_ptr<CommandLine> own;
    CommandLine& line = splitLine(commandLine, own);
    CommandCall call = callFor(line, nullptr, response);
    if (line.hasWord() && graphicsCommands.run(line.word.c_str(), call)) return true;
    return BaseApp::processCommand(commandLine, response);
}
