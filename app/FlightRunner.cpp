#include "app/FlightRunner.h"

#include "app/BaseApp.h"
#include "base/Report.h"

#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

void FlightRunner::start(const std::string& file, uint32_t firstRecord, uint32_t recordCount) {
    timed.start(file, app.consoleSession.answerLater());  // the summary, when it is over
    first = firstRecord;
    records = recordCount;
    // What is measured, before the flight, and what the driver gave unlike the request.
    BenchmarkSetup setup = app.benchmarkSetup();
    timed.measuredIn(setup);
    if (timed.answer() == LineSource::CommandLine) {
        printf("%s\n", setupLine(setup).c_str());
        fflush(stdout);
    }
    std::string differences = setupDifferences(setup);
    for (size_t at = 0, end; (end = differences.find('\n', at)) != std::string::npos; at = end + 1)
        report("%s", differences.substr(at, end - at).c_str());
}

bool FlightRunner::beforeRecord() {
    // frameTime is the frame just drawn, which showed the record before this one (none before
    // the first record).
    if (timed.runStarted()) {
        const SceneStatistics& scene = app.sceneStatistics();
        timed.frameDrawn(app.frameTime, scene.lastIndexCount(), scene.lastIndicesInRange());
        showProgress(timed.frames().size(), app.demoSize);
        if (app.demoFrameCounter == 0) {
            finish();
            return false;
        }
    } else if (timed.running()) {
        timed.startRun(app.platform.readTimer());
    }
    return true;
}

void FlightRunner::cutShort() {
    if (!timed.running()) return;
    showProgress(0, 0);
    char text[64];
    snprintf(text, sizeof text, "timedemo: stopped after %zu frames", timed.frames().size());
    // A flight cut short measured nothing whole: no results are written, and its line fails
    // (cut by a signal, the signal's status says so).
    app.sceneStatistics().takeGpuTimes();
    if (!app.platform.terminationSignal()) app.consoleSession.failLater(timed.answer());
    timed.stop();
    app.consoleSession.giveLateAnswer(timed.answer(), text);
}

void FlightRunner::logFailed() {
    if (timed.running()) app.consoleSession.failLater(timed.answer());
}

void FlightRunner::windowChanged() {
    if (timed.running()) timed.newWindow(app.benchmarkSetup());
}

void FlightRunner::finish() {
    const double wallSeconds =
        double(app.platform.readTimer() - timed.runStartTimer()) / double(app.platform.timerFrequency());
    const RunOptions& options = app.runOptions;
    SceneStatistics& scene = app.sceneStatistics();
    std::vector<std::string> warnings;
    bool again = timed.endRun(wallSeconds, options.warmup, scene.takeGpuTimes(), options.repeat, warnings);
    for (const std::string& warning : warnings) report("%s", warning.c_str());
    if (again) {
        scene.startRunAgain();  // the flight again, from its first record, from where the first began
        return;
    }
    app.commitDemoLog();
    const TimedDemo::Summary summary = timed.summarize();
    BenchmarkSetup what = app.benchmarkSetup();
    what.indicesInRange = summary.indicesInRange;
    what.ranHidden = summary.ranHidden;
    what.indicesSubmitted = summary.indicesSubmitted;
    what.windowChanges = summary.windowChanges;
    for (const std::string& change : summary.windowChanges)
        report("the window changed during the timed flight: %s; its figures mix two setups and are not to be compared",
               change.c_str());
    // Few frames or a short time: one slow frame moves every figure.
    const size_t frames = summary.results.frameTimes.size();
    what.shortFlight = frames < SHORT_FLIGHT_FRAMES || summary.results.totalSeconds < SHORT_FLIGHT_SECONDS;
    if (what.shortFlight)
        report(
            "the timed flight is short (%zu frames in %.3f s): figures of under %zu frames or under %.0f s mean "
            "little%s",
            frames, summary.results.totalSeconds, SHORT_FLIGHT_FRAMES, SHORT_FLIGHT_SECONDS,
            app.demoSize == 1 ? "; the flight is one record: a recording holds a record only when the camera moved, "
                                "--record-every-frame records a scene that moves by itself"
                              : "");
    if (summary.repeated.spreadPercent > RUN_SPREAD_WARNING_PERCENT)
        report("the runs spread %.1f %% (more than %.0f %%): the machine was not quiet, or the driver varies",
               summary.repeated.spreadPercent, RUN_SPREAD_WARNING_PERCENT);
    const std::string setup = setupLine(what);
    showProgress(0, 0);  // the progress line gives way to the answer
    // Beside demo.log, in the working directory.
    if (Failure failure = writeFrameTimeChart(absolutePath(app.outputPath("demo.svg")), summary.results, setup)) {
        app.reportOutput("demo.svg", failure);
        app.consoleSession.failLater(timed.answer());
    }
    if (!options.resultsFile.empty()) {
        BenchmarkEnvironment environment = describeEnvironment(timed.file(), options.commandLine);
        environment.demoFirst = first;
        environment.demoRecords = records ? records : app.demoSize;
        if (Failure failure = writeResultsFile(options.resultsFile, summary.results, what, environment,
                                               summary.repeated.runs.empty() ? nullptr : &summary.repeated,
                                               options.warmup, summary.warnings)) {
            report("%s", failure.text().c_str());
            app.consoleSession.failLater(timed.answer());
        }
    }
    timed.stop();
    app.closeDemoLog();
    app.consoleSession.giveLateAnswer(timed.answer(), summary.answer + setup);
}

// While stderr is a terminal: one line, rewritten in place at most four times a second.
void FlightRunner::showProgress(size_t done, size_t total) {
    static const bool terminal = isatty(2) != 0;
    static int64_t last = 0;
    static bool shown = false;
    if (!terminal) return;
    if (total == 0) {
        if (shown) fputs("\r\033[K", stderr);
        shown = false;
        setProgressShown(false);
        return;
    }
    int64_t now = app.platform.readTimer();
    if (shown && now - last < app.platform.timerFrequency() / 4) return;
    last = now;
    // The rate over the last second of frames, not the last frame's.
    double seconds = 0;
    size_t frames = 0;
    const std::vector<float>& drawn = timed.frames();
    for (size_t i = drawn.size(); i > 0 && seconds < 1.0; i--, frames++) seconds += drawn[i - 1];
    char text[128];
    snprintf(text, sizeof text, "timedemo: %zu of %zu frames, %.1f fps", done, total,
             seconds > 0 ? double(frames) / seconds : 0.0);
    // One line however narrow the terminal: cut to its width, so that nothing wraps.
    struct winsize size;
    if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && strlen(text) >= size.ws_col)
        text[size.ws_col - 1] = '\0';
    fprintf(stderr, "\r%s\033[K", text);
    shown = true;
    setProgressShown(true);
}
