// ConsoleSession: the one door through which console lines reach the interpreter, from the
// console window and from the command line alike.
//
// It turns a command's response into the answer the console shows ("Command OK" when there is
// none, trailing blanks and line ends trimmed), keeps the answer of a command that finishes
// later (timedemo) for the line that asked, and runs the command line's lines: one a frame from
// the first frame on, each printed with its answer, "wait n" letting n frames pass, and a line
// whose answer comes later holding back the next until it has come. Whatever ends a late
// command early (another demo command, from either door) gives its answer then, so nothing
// waits for good. A command-line line whose command fails (a demo that cannot be played or
// recorded, a screenshot that cannot be written) makes the exit status 1.
#pragma once

#include "console/ConsoleHost.h"
#include "base/String.h"

#include <cstdint>
#include <string>
#include <vector>

enum class LineSource { Console, CommandLine };

// What runs a line: the application, which the session knows only as this.
class CommandInterpreter {
public:
    // Runs `line` through the interpreter's levels, adding what it answers to `response`.
    virtual void executeCommand(ConsoleHost& host, const char* line, String& response) = 0;

protected:
    ~CommandInterpreter() = default;
};

class ConsoleSession {
public:
    explicit ConsoleSession(CommandInterpreter& runner) : interpreter(runner) {}

    // Runs one line through the interpreter. True with the answer when it is answered at once;
    // false when the answer comes later (the console's through takeConsoleAnswers).
    bool enter(ConsoleHost& host, const char* line, LineSource source, std::string& answer);

    // For the commands while they run:
    // This command's answer comes later: it keeps what this returns for the answer and its failure.
    LineSource answerLater();
    void giveLateAnswer(LineSource to, const std::string& answer);
    void fail();                      // this command failed
    void failAsMisuse();              // this command failed because the run was asked wrongly: exit status 2
    void failLater(LineSource to);    // the command whose answer comes later failed
    void waitFrames(int32_t frames);  // "wait": frames before the next command-line line
    void expectScreenshot();          // a screenshot was asked for: screenshotTaken follows
    // The screenshot's file written, or why none was: the answer of the screenshot line, or for
    // the screenshot key a line in the console's transcript, so that a user at the window sees it.
    void screenshotTaken(bool written, const std::string& outcome);

    // The command line's lines, and one step of them a frame, before anything else of the frame.
    void addCommandLine(const std::vector<std::string>& lines);
    void runCommandLine(ConsoleHost* host);
    bool commandLineDone() const { return lines.empty() && !commandLineWaiting; }

    // Late answers of lines typed into the console, in order, for its transcript.
    std::vector<std::string> takeConsoleAnswers();

    int exitStatus() const { return misused ? 2 : failed ? 1 : 0; }

    // The answer the console shows for a response.
    static std::string answerFor(const char* response);

private:
    CommandInterpreter& interpreter;
    LineSource running = LineSource::Console;  // where the line being run came from
    bool answersLater = false;
    // The command line waits for the late answer of its line; the console waits for nothing and
    // takes late answers as they come, however many commands are running.
    bool commandLineWaiting = false;
    std::vector<std::string> consoleAnswers;
    std::vector<std::string> lines;
    int32_t framesToWait = 0;
    bool screenshotExpected = false;  // a screenshot command waits for its answer
    LineSource screenshotAnswer = LineSource::Console;
    bool failed = false;
    bool misused = false;
};
