/*
 * Runs console lines through the interpreter and sends each answer, at once or later, to where its
 * line came from. Command-line lines queue up and runCommandLine takes at most one per call,
 * printing to stdout; late console answers collect until takeConsoleAnswers. While a command runs,
 * `running` tells fail and answerLater whose line it is. A late command must keep the source
 * answerLater returned, because `running` has been restored by the time it finishes.
 */
#include "console/ConsoleSession.h"

#include "base/String.h"

#include <algorithm>
#include <cstdio>

std::string ConsoleSession::answerFor(const char* response) {
    String answer;
    answer = response;
    // Tested before trimming, so a response of blanks alone becomes an empty answer, not "Command
    // OK".
    if (!answer.length) answer = "Command OK";
    answer.trimRight(" \r\n\t");
    return answer.str;
}

bool ConsoleSession::enter(ConsoleHost& host, const char* line, LineSource source, std::string& answer) {
    String response;
    // Saved and put back, so a line entered from within a command leaves the outer one its own
    // source.
    LineSource outer = running;
    running = source;
    answersLater = false;
    interpreter.executeCommand(host, line, response);
    running = outer;
    if (answersLater) {
        answersLater = false;
        if (source == LineSource::CommandLine) commandLineWaiting = true;
        return false;
    }
    answer = answerFor(response.str);
    return true;
}

LineSource ConsoleSession::answerLater() {
    answersLater = true;
    return running;
}

void ConsoleSession::giveLateAnswer(LineSource to, const std::string& answer) {
    if (to == LineSource::CommandLine) {
        // One late answer per waiting line: enter sets the flag after the command returns, and a
        // further answer is dropped.
        if (!commandLineWaiting) return;
        commandLineWaiting = false;
        String text;
        text = answer.c_str();
        text.replace("\r\n", "\n");
        printf("%s\n", text.str);
        fflush(stdout);
    } else {
        consoleAnswers.push_back(answer);
    }
}

void ConsoleSession::fail() {
    // Lines typed into the console never touch the exit status.
    if (running == LineSource::CommandLine) failed = true;
}

void ConsoleSession::failAsMisuse() {
    fail();
    if (running == LineSource::CommandLine) misused = true;
}

void ConsoleSession::failLater(LineSource to) {
    if (to == LineSource::CommandLine) failed = true;
}

// After "wait 3" the next three runCommandLine calls count down to 0 and return; the fourth runs a
// line. Negative counts become 0.
void ConsoleSession::waitFrames(int32_t frames) { framesToWait = std::max(0, frames); }

void ConsoleSession::expectScreenshot() {
    // Answered when it is taken, at the end of the next frame: a failure (every name taken, no
    // folder) is the line's answer and its failure, not a "Command OK" before anything was tried.
    screenshotAnswer = answerLater();
    screenshotExpected = true;
}

void ConsoleSession::screenshotTaken(bool written, const std::string& outcome) {
    const std::string answer = written ? "Screenshot written to " + outcome : "Error taking screenshot: " + outcome;
    if (!screenshotExpected) {
        // The screenshot key: said where a user at the window looks, the console.
        consoleAnswers.push_back(answer);
        return;
    }
    // Cleared first, so a later screenshot without a command goes to the console.
    screenshotExpected = false;
    if (!written) failLater(screenshotAnswer);
    giveLateAnswer(screenshotAnswer, answer);
}

void ConsoleSession::addCommandLine(const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

void ConsoleSession::runCommandLine(ConsoleHost* host) {
    // Tested before the countdown, so frames do not count while a late answer is due.
    if (commandLineWaiting) return;
    if (framesToWait > 0) {
        framesToWait--;
        return;
    }
    if (lines.empty() || !host) return;
    // Copied and removed before it runs, since the command may add lines and move the vector's
    // storage.
    std::string line = lines.front();
    lines.erase(lines.begin());
    printf("> %s\n", line.c_str());
    std::string answer;
    if (enter(*host, line.c_str(), LineSource::CommandLine, answer)) {
        String text;
        text = answer.c_str();
        text.replace("\r\n", "\n");
        printf("%s\n", text.str);
    }
    fflush(stdout);
}

std::vector<std::string> ConsoleSession::takeConsoleAnswers() {
    std::vector<std::string> taken;
    // The swap empties the list, so each answer is handed out once.
    taken.swap(consoleAnswers);
    return taken;
}
