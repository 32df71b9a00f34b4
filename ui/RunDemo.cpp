#include "ui/RunDemo.h"

#include "benchmark/Compare.h"
#include "console/Console.h"
#include "config/RunOptions.h"
#include "app/Version.h"
#include "base/File.h"
#include "base/Report.h"
#include "platform/Platform.h"
#include "platform/Settings.h"
#include "platform/System.h"
#include "ui/MainFrame.h"

#include <cerrno>
#include <cstdio>
#include <cctype>
#include <new>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The caller picks the stream: standard output when help was asked for, standard error after a bad
// option.
void printUsage(FILE* out, const char* program) {
    fprintf(out, "usage: %s [options] [+command [args...]]...\n", program);
}

// A platform nothing is asked of: the demo is made with it for --help and the manual page only,
// whose console commands it declares in its constructor.
class UnusedPlatform : public Platform {
public:
    bool eventWaiting() override { return false; }
    bool takeEvent(Event&) override { return false; }
    void postEvent(EventType) override {}
    PlatformWindow* createWindow(const char*, const WindowRect&, bool) override { return nullptr; }
    void primaryScreenSize(int32_t& width, int32_t& height) override { width = height = 0; }
    bool displayMode(int32_t, PlatformDisplayMode&) override { return false; }
    bool setDisplayMode(const PlatformDisplayMode&) override { return false; }
    bool restoreDisplayMode() override { return false; }
    void showMessageBox(const char*, const char*, bool) override {}
    void showCursor(bool) override {}
    void warpMouse(int32_t, int32_t) override {}
    void setRelativeMouseMode(bool) override {}
    int64_t readCycles() override { return 0; }
    int64_t readTimer() override { return 0; }
    int64_t timerFrequency() override { return 1; }
};

// The console's commands as "help" lists them (the demo's own under its name), with the
// program's own line ends and only what applies to the demo.
std::string consoleHelp(const DemoInfo& info, const DemoFactory& make) {
    UnusedPlatform platform;
    MemorySettings settings;
    std::unique_ptr<OpenGLApp> app = make(platform, settings, createMainFrame);
    app->info = info;
    return consoleHelpFor(fullHelpText(*app), info.offers);
}

void printHelp(const DemoInfo& info, const DemoFactory& make) {
    printUsage(stdout, info.program);
    printf("\n%s\n\n%s\n%s\n", info.description, commandLineHelp(info.program, info.offers, info.example).c_str(),
           programFilesHelp(settingsFolder(info), info.flight).c_str());
    fputs("Console commands:\n", stdout);
    fputs(consoleHelp(info, make).c_str(), stdout);
}

int runGuarded(int argc, char** argv, const DemoInfo& given, const DemoFactory& make);

// 0 when what was printed reached standard output, else 1, said: a manual page cut short by a
// full disk, which the build redirects into a file, is no manual page.
int printed(const char* what) {
    if (fflush(stdout) == 0 && !ferror(stdout)) return 0;
    report("cannot write the %s to standard output: %s", what, strerror(errno));
    return 1;
}

}  // namespace

int runDemo(int argc, char** argv, const DemoInfo& given, const DemoFactory& make) {
    // Memory that runs out anywhere (a file read whole, a parser, a scene) ends the run with one
    // line naming what was being read, never with an abort.
    try {
        return runGuarded(argc, argv, given, make);
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
        return 1;
    }
}

namespace {

int runGuarded(int argc, char** argv, const DemoInfo& given, const DemoFactory& make) {
    const DemoInfo info = given.complete();
    setReportName(info.program);
    rememberStartFolder();
    CommandLineRequest request;
    std::string error;
    if (!parseCommandLine(argc, argv, request, error, info.offers)) {
        report("%s", error.c_str());
        printUsage(stderr, info.program);
        return 2;
    }
    if (request.help) {
        printHelp(info, make);
        return printed("help");
    }
    if (request.manualPage) {
        const ManualPage page = {info.program,         info.version, info.description,
                                 settingsFolder(info), info.offers,  consoleHelp(info, make),
                                 info.example,         info.flight};
        fputs(manualPage(page).c_str(), stdout);
        return printed("manual page");
    }
    request.compare.junitFile = absolutePath(request.options.junitFile);
    if (!request.compare.junitFile.empty() && !request.options.resultsFile.empty() &&
        followLinks(request.compare.junitFile) == followLinks(absolutePath(request.options.resultsFile))) {
        report("--junit and --results name the same file, %s", request.compare.junitFile.c_str());
        printUsage(stderr, info.program);
        return 2;
    }
    if (request.compare.given())
        return compareResults(request.compare, absolutePath(request.options.resultsFile), stdout);
    if (request.ab.given) {
        const std::string self = programPath();
        const std::string program = self.empty() ? absolutePath(argv[0]) : self;
        return runAbProtocol(request.ab, request.compare, absolutePath(request.options.resultsFile), program, stdout);
    }
    if (request.version) {
        printf("%s %s\n", info.program, info.version);
        return printed("version");
    }
    RunOptions& options = request.options;
    options.resultsFile = absolutePath(options.resultsFile);
    options.validateOutput = absolutePath(options.validateOutput);
    options.junitFile = absolutePath(options.junitFile);
    options.referencesFolder = absolutePath(options.referencesFolder);
    const std::string settingsPath = absolutePath(settingsFilePath(settingsFolder(info)));
    if (!options.resultsFile.empty() && !settingsPath.empty() &&
        followLinks(options.resultsFile) == followLinks(settingsPath)) {
        report("--results %s is the settings file", options.resultsFile.c_str());
        printUsage(stderr, info.program);
        return 2;
    }
    // With no home the run keeps its settings in memory: none is read, none stored, no home made.
    SettingsFile settingsFile(settingsPath, info.settingsName);
    MemorySettings noFile;
    if (settingsPath.empty()) report("%s: settings are not stored this run", missingHome().c_str());
    SettingsStore& settings = settingsPath.empty() ? static_cast<SettingsStore&>(noFile) : settingsFile;

    if (options.headless) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const char* reason = "";
    std::unique_ptr<Platform> platform(createSdlPlatform(&reason));
    if (!platform) {
        if (!reason || !*reason) reason = "no video device";
        if (options.headless)
            report("cannot run headless: %s (it needs EGL: Debian's libegl1 and libegl-mesa0)", reason);
        else
            report("cannot open a display: %s; --headless runs without one", reason);
        return 1;
    }
    // A wait for another program's settings lock ends with a termination signal, as the run does.
    settingsFile.terminationSignalCount = [&platform] { return platform->terminationSignalCount(); };
    settingsFile.terminationSignal = [&platform] { return platform->terminationSignal(); };
    int code = 1;
    {
        std::unique_ptr<OpenGLApp> app = make(*platform, settings, createMainFrame);
        app->runOptions = options;
        app->info = info;
        if (options.validate) {
            // Each view, then whatever else was asked, then the end; no counter in the pictures.
            std::vector<std::string> lines;
            size_t views = app->validationViews().size();
            if (views == 0) {
                // A check that cannot fail is no check.
                report("%s has no validation views: --validate cannot check its pictures", info.name);
                return 2;
            }
            for (size_t v = 0; v < views; v++) lines.push_back("validate " + std::to_string(v));
            lines.insert(lines.end(), request.lines.begin(), request.lines.end());
            lines.push_back("quit");
            request.lines = lines;
        }
        app->consoleSession.addCommandLine(request.lines);
        try {
            if (app->initInstance()) code = app->run();
        } catch (const std::bad_alloc&) {
            // Somewhere in a frame or a window's making: the application is in no state to be
            // taken down, so the process ends here, as a kill would end it (a recording keeps
            // its ".part" file).
            reportOutOfMemory();
            fflush(stdout);
            _exit(1);
        }
    }
    return code;
}

}  // namespace
