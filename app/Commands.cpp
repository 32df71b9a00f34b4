// The framework's console commands: camera, demos, and the scripting commands.
#include "app/BaseApp.h"
#include "base/Report.h"
#include "app/Commands.h"
#include "base/Tokenizer.h"
#include "platform/System.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace {

// Whether two paths name one file that exists.
bool sameFile(const std::string& a, const char* b) {
    struct stat x, y;
    // Device and inode are compared rather than the text, so "a.json" and "./a.json" match, and so
    // do links to one file. A path that stat cannot read makes the answer false.
    return stat(a.c_str(), &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The command's answer is `answer`, and its line fails.
void failWith(CommandCall& c, const char* answer) {
    c.response += answer;
    c.app.consoleSession.fail();
}

void pos(CommandCall& c) {
    const Vec3& p = c.app.position;
    appendFormat(c.response, "(%f, %f, %f)", double(p.x), double(p.y), double(p.z));
}

void setpos(CommandCall& c) {
    BaseApp& app = c.app;
    // Starts from the current position, so a coordinate that readNumbers leaves untouched keeps
    // its value. The angles go back in unchanged because placeCamera takes both together.
    Vec3 p = app.position;
    readNumbers(c.tokens, c.buffer, &p.x, &p.y, &p.z);
    app.placeCamera(p, app.angleX, app.angleY, app.angleZ);
}

void angles(CommandCall& c) {
    appendFormat(c.response, "(%f, %f, %f)", double(c.app.angleX), double(c.app.angleY), double(c.app.angleZ));
}

void setangles(CommandCall& c) {
    BaseApp& app = c.app;
    float x = app.angleX, y = app.angleY, z = app.angleZ;
    readNumbers(c.tokens, c.buffer, &x, &y, &z);
    app.placeCamera(app.position, x, y, z);
}

void demorec(CommandCall& c) {
    BaseApp& app = c.app;
    if (app.demoRecording) {
        failWith(c, "Demo already being recorded");
    } else if (!c.restOfLine()) {
        failWith(c, "No filename specified");
    } else {
        // A running playback needs no check here: startRecording closes its log before the
        // recording takes over the writer.
        if (app.startRecording(userPath(c.buffer).c_str()))
            c.response += "Demo recording initialized";
        else
            failWith(c, "Error recording demo");
    }
}

void demostop(CommandCall& c) {
    BaseApp& app = c.app;
    // A write that failed during the flight leaves demoRecording true, so the failure is still
    // answered here. The error is read after stopDemo, since the final flush and commit can fail
    // too.
    if (app.demoRecording) {
        app.stopDemo();
        if (!app.recordingError().empty())
            failWith(c, "Error recording demo");
        else
            c.response += "Demo recording stopped";
    } else if (app.demoPlaying) {
        app.closeDemoLog();
        c.response += "Demo play stopped";
    } else {
        // Nothing to stop is no failure: the line only says so.
        c.response += "No demo active";
    }
}

void play(CommandCall& c, bool timed) {
    BaseApp& app = c.app;
    if (app.demoRecording) {
        failWith(c, "Stop demo recording first");
    } else if (!c.restOfLine()) {
        failWith(c, "No filename specified");
    } else {
        // The old playback ends before the new name is even looked up, so a mistyped name stops it
        // too. A timed flight still running is cut short and its log abandoned.
        app.closeDemoLog();
        // timedemo FILE [COUNT [FIRST]]: COUNT records from record FIRST (counting from 0); a
        // name that exists as it stands is a file's whole name, numbers or not.
        uint32_t count = 0, first = 0;
        std::string name = c.buffer;
        struct stat st;
        // Only timedemo takes numbers off the line; for demoplay "fly 5" is a file name as it
        // stands.
        if (timed && stat(userPathToRead(name).c_str(), &st) != 0) {
            std::vector<uint32_t> numbers;
            // Numbers come off the end, last one first, and go in at the front, so they end up in
            // typed order. "fly.dem 100 20" gives 20, then 100, hence {100, 20}: count 100 from
            // record 20. After two the loop stops, and a third number stays in the name.
            while (numbers.size() < 2) {
                const size_t blank = name.find_last_of(' ');
                if (blank == std::string::npos) break;
                const std::string tail = name.substr(blank + 1);
                // Nine digits make at most 999999999, which fits uint32_t, so stoul cannot throw
                // and the cast loses nothing. Any other last word belongs to the name and ends the
                // loop.
                if (tail.empty() || tail.size() > 9 || tail.find_first_not_of("0123456789") != std::string::npos) break;
                numbers.insert(numbers.begin(), uint32_t(std::stoul(tail)));
                name.erase(blank);
                while (!name.empty() && name.back() == ' ') name.pop_back();
            }
            if (!numbers.empty()) count = numbers[0];
            if (numbers.size() > 1) first = numbers[1];
        }
        // Looked up again because the name may have lost its numbers since the first stat.
        const std::string file = userPathToRead(name);
        const std::string beside = programFolder() + "/" + name;
        // Only a missing file is answered here; any other stat error, such as a denied permission,
        // is left for loadDemo to report. errno is tested straight after the stat that set it.
        if (name[0] != '/' && !startFolder().empty() && stat(file.c_str(), &st) != 0 && errno == ENOENT &&
            absolutePath(beside) != absolutePath(file)) {
            // Neither where the user is nor beside the program: both places are named.
            report("cannot read the demo file %s: No such file or directory, nor beside the program as %s",
                   absolutePath(file).c_str(), absolutePath(beside).c_str());
            failWith(c, "Error playing demo");
            return;
        }
        // The file's name is known only once a record count is taken off the line.
        if (timed && !app.runOptions.resultsFile.empty() && sameFile(app.runOptions.resultsFile, file.c_str())) {
            // Writing the results at the end would replace the recording being measured.
            report("--results %s is the demo being played", app.runOptions.resultsFile.c_str());
            failWith(c, "Error playing demo");
            return;
        }
        // The untouched line goes along for messages. A count and first of 0 play the whole file;
        // otherwise the range is clipped, so 500 from record 2800 of 3000 plays 200.
        switch (app.playFlight(c.buffer, file, count, first, timed)) {
            case BaseApp::PlayOutcome::Playing:
                // A timed flight says nothing yet, because its line is answered when the flight
                // ends.
                if (!timed) c.response += "Demo play initialized";
                break;
            case BaseApp::PlayOutcome::Failed: failWith(c, "Error playing demo"); break;
            // A range outside the file, or a warm-up that covers the whole flight, is a mistake in
            // the request, so the session is told of misuse instead of a plain failure.
            case BaseApp::PlayOutcome::Misused:
                c.response += "Error playing demo";
                app.consoleSession.failAsMisuse();
                break;
        }
    }
}

void screenshot(CommandCall& c) {
    c.app.takeScreenshot();
    c.app.consoleSession.expectScreenshot();
}

void wait(CommandCall& c) {
    int32_t frames = 0;
    if (!c.number(frames)) return;
    if (frames < 0) {
        appendFormat(c.response, "wait takes a count of frames, not %d", frames);
        c.fail();
        return;
    }
    c.app.consoleSession.waitFrames(frames);
}

// The camera at one of the demo's fixed views; two frames later the picture is compared.
void validate(CommandCall& c) {
    BaseApp& app = c.app;
    std::vector<DemoRecord> views = app.views().validationViews();
    // Without an argument n stays -1, fails the range check and gets the list of valid views: with
    // 8 views, "No view -1: the views are 0 to 7".
    int32_t n = -1;
    if (c.wordsLeft() && !c.number(n)) return;  // a word that is no number, said
    if (n < 0 || size_t(n) >= views.size()) {
        appendFormat(c.response, "No view %d: the views are 0 to %d", n, int(views.size()) - 1);
        app.consoleSession.fail();
        return;
    }
    const DemoRecord& v = views[size_t(n)];
    // A DemoRecord holds only two angles, so the third is set to 0 rather than left from the last
    // flight.
    app.placeCamera({v.x, v.y, v.z}, v.angleX, v.angleY, 0);
    // What is measured, before the first view the command line checks; kept for --results, which
    // is written when the context is gone.
    app.validator.aim(n, app.consoleSession.answerLater(), app.benchmarkSetup());
    // Reads what aim has just stored, so it must follow it. The flush puts the setup line out at
    // once, even when stdout is a pipe.
    if (app.validator.answer() == LineSource::CommandLine && app.validator.results().empty()) {
        printf("%s\n", setupLine(app.validator.setup()).c_str());
        fflush(stdout);
    }
}

const Command frameworkRows[] = {
    {"pos", pos},
    {"setpos", setpos},
    {"angles", angles},
    {"setangles", setangles},
    {"demorec", demorec},
    {"demostop", demostop},
    {"demoplay", [](CommandCall& c) { play(c, false); }},
    {"timedemo", [](CommandCall& c) { play(c, true); }},
    {"screenshot", screenshot},
    {"wait", wait},
    {"validate", validate},
};

}  // namespace

// The count comes from the array, so a new row needs no number changed; its help line is added to
// helpText by hand.
const CommandTable frameworkCommands = {frameworkRows, sizeof frameworkRows / sizeof frameworkRows[0]};

void BaseApp::executeCommand(ConsoleHost& host, const char* text, String& response) {
    CommandLine line(text);
    // Both pointers are saved and put back at the end, so after a nested line the outer command
    // finds its own split line again.
    const char* outerText = runningText;  // a command may run a line of its own
    CommandLine* outerLine = runningLine;
    runningText = text;
    runningLine = &line;
    CommandCall call = callFor(line, &host, response);
    // The levels run in order and stop at the first that knows the word. A known command that
    // fails still counts as found, so it is not also answered as invalid. An empty line skips
    // every level and gets the same answer as an unknown word.
    if (!line.hasWord() ||
        (!consoleCommands.run(line.word.c_str(), call) && !processCommand(text, response) &&
         !runDemoCommand(line.word.c_str(), call))) {
        response += "Invalid command. Type help for a list of valid commands.";
        consoleSession.fail();
    }
    // Must happen before returning: runningLine points at a local that dies with this call.
    runningText = outerText;
    runningLine = outerLine;
}

CommandLine& BaseApp::splitLine(const char* text, std::unique_ptr<CommandLine>& own) {
    // Compares addresses, not text: the same words in another buffer are split afresh. A new line
    // belongs to `own`, which must outlive the returned reference.
    if (text == runningText && runningLine) return *runningLine;
    own = std::make_unique<CommandLine>(text);
    return *own;
}

bool BaseApp::processCommand(const char* commandLine, String& response) {
    std::unique_ptr<CommandLine> own;
    CommandLine& line = splitLine(commandLine, own);
    if (!line.hasWord()) return false;
    // The host is null at this level, so no handler in frameworkRows may use it.
    CommandCall call = callFor(line, nullptr, response);
    return frameworkCommands.run(line.word.c_str(), call);
}
