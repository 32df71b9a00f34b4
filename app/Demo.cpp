// Demo recording and playback: a flight is a headerless file of 20-byte camera records;
// playback applies one a frame, looping, and logs every frame time to "demo.log". A timed demo
// plays the records once and sums the frame times up.
#include "app/BaseApp.h"

#include "benchmark/Benchmark.h"
#include "base/Bytes.h"
#include "base/File.h"
#include "base/Report.h"
#include "platform/System.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

// The last record written by any recording of this run; a new recording does not reset it.
static DemoRecord lastWrittenRecord;

// Where a recording's records go until demostop gives it its name.
static const char RECORDING_SUFFIX[] = ".part";

std::string BaseApp::outputPath(const char* name) const {
    if (startFolder().empty()) return name;  // not started through runDemo: the working folder
    std::string folder = userOutputFolder(settingsFolder(info));
    return folder.empty() ? "" : folder + "/" + name;
}

void BaseApp::reportOutput(const char* name, const Failure& failure) const {
    const std::string path = outputPath(name);
    if (path.empty())
        report("cannot write %s: there is no folder for it (%s, and the start folder %s takes no files of the user's)",
               name, missingHome().c_str(), startFolder().c_str());
    else if (Failure folder = failure.code == ENOENT ? makeFolders(folderOf(path)) : Failure{})
        // No folder: why it could not be made is what is true, not that the file is missing.
        report("%s: %s: %s", failure.what.c_str(), folder.what.c_str(), folder.why.c_str());
    else
        report("%s", failure.text().c_str());
}

bool BaseApp::beginDemoRecording(const char* fileName) {
    Failure failure = demoWriter.openKeepingPieces(fileName, RECORDING_SUFFIX);
    demoError = failure.why;
    if (failure) report("cannot record to %s: %s", absolutePath(fileName).c_str(), demoError.c_str());
    demoFile = demoWriter.file();
    return !failure;
}

void BaseApp::recordDemoFrame() {
    DemoRecord& last = lastWrittenRecord;
    Vec3 lastPosition = {last.x, last.y, last.z};
    const bool everyFrame = info.recordsEveryFrame || runOptions.recordEveryFrame;
    if (!everyFrame && !(position != lastPosition) && angleX == last.angleX && angleY == last.angleY) return;
    last = {position.x, position.y, position.z, angleX, angleY};
    if (demoFile) {
        uint8_t bytes[20];
        const float fields[5] = {last.x, last.y, last.z, last.angleX, last.angleY};
        for (int i = 0; i < 5; i++) {  // little-endian whatever the machine
            uint32_t v;
            memcpy(&v, &fields[i], 4);
            for (int b = 0; b < 4; b++) bytes[i * 4 + b] = uint8_t(v >> (8 * b));
        }
        // Flushed at once: a recording that is killed leaves every record so far in its
        // ".part" file. A failed write ends the recording there, keeping those records.
        if (!demoWriter.write(bytes, sizeof bytes) || !demoWriter.flush()) keepPartialRecording(demoWriter.error());
    }
}

void BaseApp::keepPartialRecording(const Failure& failure) {
    const std::string target = absolutePath(demoWriter.target());
    demoError = failure ? failure.why : failureOf(EIO, "").why;
    std::string kept;
    uint64_t records = demoWriter.keepPieces(sizeof(DemoRecord), kept);
    demoFile = nullptr;
    if (records)
        report("cannot record to %s: %s; the %llu records made so far are kept in %s", target.c_str(),
               demoError.c_str(), (unsigned long long)records, absolutePath(kept).c_str());
    else
        report("cannot record to %s: %s; nothing was recorded", target.c_str(), demoError.c_str());
    runFailed = true;  // the recording stays failed: demostop answers so, and the run ends with 1
}

void BaseApp::stopDemo() {
    if (demoRecording && demoWriter.isOpen()) {
        // Every record on the disk before the file takes its name; if not, they stay in the ".part".
        Failure failure = !demoWriter.flush()       ? demoWriter.error()
            : fsync(fileno(demoWriter.file())) != 0 ? failureOf(errno, "cannot record to " + demoWriter.target())
                                                    : Failure{};
        if (failure) keepPartialRecording(failure);
    }
    if (demoRecording && demoWriter.isOpen()) {
        std::string target = demoWriter.target();
        Failure failure = demoWriter.commit();
        demoError = failure.why;
        if (failure) report("cannot record to %s: %s", absolutePath(target).c_str(), demoError.c_str());
    }
    demoFile = nullptr;
    demoRecording = false;
}

bool BaseApp::loadDemo(const char* fileName) {
    free(demoArray);
    demoArray = nullptr;
    demoSize = 0;
    // A bigger file is a mistake, and reading it whole would stall the frame it is played in.
    const uint64_t largest = LARGEST_DEMO_FILE;
    std::string bytes;
    if (Failure failure = readWholeFile(fileName, bytes, largest)) {
        if (failure.code == EFBIG)
            report("the demo file %s is too large (%s)", absolutePath(fileName).c_str(), failure.why.c_str());
        else
            report("cannot read the demo file %s: %s", absolutePath(fileName).c_str(), failure.why.c_str());
        return false;
    }
    const ByteReader in = {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    uint32_t count = uint32_t(bytes.size() / sizeof(DemoRecord));
    size_t leftOver = bytes.size() % sizeof(DemoRecord);
    if (count == 0)
        report("the demo file %s holds no whole record (%zu bytes; a record is %zu)", absolutePath(fileName).c_str(),
               bytes.size(), sizeof(DemoRecord));
    else if (leftOver)
        report("the demo file %s ends in %zu bytes that make no whole record; they are left out",
               absolutePath(fileName).c_str(), leftOver);
    demoArray = static_cast<DemoRecord*>(malloc(size_t(count ? count : 1) * sizeof(DemoRecord)));
    if (!demoArray) {
        report("cannot read the demo file %s: %s", absolutePath(fileName).c_str(), failureOf(ENOMEM, "").why.c_str());
        return false;
    }
    for (uint32_t i = 0; i < count; i++) {
        float fields[5];
        for (int f = 0; f < 5; f++) {  // little-endian whatever the machine
            uint32_t v = in.le32(size_t(i) * 20 + size_t(f) * 4);
            memcpy(&fields[f], &v, 4);
        }
        // A camera at no number draws nothing, and a timed flight of it would measure nothing real.
        for (float f : fields)
            if (!std::isfinite(f)) {
                report("the demo file %s is damaged: record %u of %u holds %s", absolutePath(fileName).c_str(), i + 1,
                       count, std::isnan(f) ? "a NaN" : "an infinity");
                free(demoArray);
                demoArray = nullptr;
                return false;
            }
        demoArray[i] = {fields[0], fields[1], fields[2], fields[3], fields[4]};
    }
    demoSize = count;
    return true;
}

void BaseApp::openDemoLog() {
    if (Failure failure = demoWriter.open(absolutePath(outputPath("demo.log")))) reportDemoLog(failure);
    demoFile = demoWriter.file();
}

bool BaseApp::commitDemoLog() {
    if (!demoPlaying || !demoWriter.isOpen()) return true;
    demoFile = nullptr;
    Failure failure = demoWriter.commit();
    if (failure) reportDemoLog(failure);
    return !failure;
}

void BaseApp::reportDemoLog(const Failure& failure) {
    reportOutput("demo.log", failure);
    flight.logFailed();
}

void BaseApp::closeDemoLog() {
    // A timed flight ended before its last record still answers the line that started it, and
    // leaves no log: the last whole flight's demo.log stays beside its demo.svg.
    if (demoPlaying && flight.running()) {
        flight.cutShort();
        demoWriter.abandon();
    }
    commitDemoLog();
    if (demoPlaying) demoFile = nullptr;
    demoPlaying = false;
}

void BaseApp::playDemoFrame() {
    if (demoSize == 0) return;
    if (!flight.beforeRecord()) return;  // the timed flight's last frame was drawn
    char text[64];
    int n = 0;
    if (demoFrameCounter == 0) n = snprintf(text, sizeof text, "[Beginning of demo]\r\n");
    n += snprintf(text + n, sizeof text - size_t(n), "%f\r\n", double(frameTime));
    if (demoFile && !demoWriter.write(text, size_t(n))) {
        // The flight goes on without its log; a timed one fails its line.
        reportDemoLog(demoWriter.error());
        demoWriter.abandon();
        demoFile = nullptr;
    }
    const DemoRecord& r = demoArray[demoFrameCounter];
    position = {r.x, r.y, r.z};
    angleX = r.angleX;
    angleY = r.angleY;
    if (++demoFrameCounter >= demoSize) demoFrameCounter = 0;
}

BenchmarkSetup BaseApp::benchmarkSetup() {
    BenchmarkSetup what;
    if (mainWindow) mainWindow->describeSetup(what);
    what.headless = runOptions.headless;
    what.frameEnd = frameEndName(runOptions.frameEnd);
    what.program = info.name;
    what.programVersion = info.version;
    sceneStatistics().describeDriver(what);
    sceneStatistics().describeScene(what);
    return what;
}

bool BaseApp::startRecording(const char* fileName) {
    closeDemoLog();  // the log of a running playback, before the file takes its place
    demoRecording = beginDemoRecording(fileName);
    return demoRecording;
}

BaseApp::PlayOutcome BaseApp::playFlight(const char* asked, const std::string& file, uint32_t count, uint32_t first,
                                         bool timed) {
    // A file without one whole record has nothing to play.
    demoPlaying = loadDemo(file.c_str()) && demoSize > 0;
    if (!demoPlaying) return PlayOutcome::Failed;
    uint32_t kept = 0;
    if (count > 0 || first > 0) {
        if (first >= demoSize || count == 0) {
            report("timedemo %s: %s has %u records, none from record %u on", asked, absolutePath(file).c_str(),
                   demoSize, first);
            demoPlaying = false;
            return PlayOutcome::Misused;
        }
        kept = std::min(count, demoSize - first);
        memmove(demoArray, demoArray + first, size_t(kept) * sizeof(DemoRecord));
        demoSize = kept;
    }
    if (timed && runOptions.warmup >= int32_t(demoSize)) {
        // Nothing would be left to measure: a mistake in the run's options, found before the flight.
        report("--warmup %d leaves out every frame of %s, which has %u", runOptions.warmup, absolutePath(file).c_str(),
               demoSize);
        demoPlaying = false;
        return PlayOutcome::Misused;
    }
    demoFrameCounter = 0;
    if (timed) flight.start(file, kept ? first : 0, kept);
    openDemoLog();  // without a log the flight still plays
    return PlayOutcome::Playing;
}
