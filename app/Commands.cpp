// The framework's console commands: camera, demos, and the scripting commands.
#include "app/BaseApp.h"
#include "app/Console.h"
#include "base/Tokenizer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The file name of a demo command: the rest of the line, without the double quotes that may
// enclose it (the command line quotes an argument that holds blanks).
bool readFileName(Tokenizer& tokens, char* buffer) {
    if (!tokens.next(nullptr) || !tokens.getRestOfString(buffer)) return false;
    size_t n = strlen(buffer);
    if (n >= 2 && buffer[0] == '"' && buffer[n - 1] == '"') {
        memmove(buffer, buffer + 1, n - 2);
        buffer[n - 2] = '\0';
    }
    return buffer[0] != '\0';
}

}  // namespace

bool BaseApp::processCommand(const char* commandLine, String& response) {
    Tokenizer tokens;
    tokens.setString(commandLine);
    std::vector<char> buffer(strlen(commandLine) + 2);
    char* word = buffer.data();
    if (!tokens.next(word)) return false;

    if (isCommand(word, "pos")) {
        appendFormat(response, "(%f, %f, %f)", double(position.x), double(position.y), double(position.z));
    } else if (isCommand(word, "setpos")) {
        readNumbers(tokens, word, &position.x, &position.y, &position.z);
    } else if (isCommand(word, "angles")) {
        appendFormat(response, "(%f, %f, %f)", double(angleX), double(angleY), double(angleZ));
    } else if (isCommand(word, "setangles")) {
        readNumbers(tokens, word, &angleX, &angleY, &angleZ);
    } else if (isCommand(word, "demorec")) {
        if (demoRecording) {
            response += "Demo already being recorded";
        } else if (!readFileName(tokens, word)) {
            response += "No filename specified";
        } else {
            closeDemoLog();  // the log of a running playback, before the file takes its place
            demoRecording = beginDemoRecording(word);
            response += demoRecording ? "Demo recording initialized" : "Error recording demo";
        }
    } else if (isCommand(word, "demostop")) {
        if (demoRecording) {
            stopDemo();
            response += "Demo recording stopped";
        } else if (demoPlaying) {
            closeDemoLog();
            response += "Demo play stopped";
        } else {
            response += "No demo active";
        }
    } else if (isCommand(word, "demoplay") || isCommand(word, "timedemo")) {
        bool timed = isCommand(word, "timedemo");
        if (demoRecording) {
            response += "Stop demo recording first";
        } else if (!readFileName(tokens, word)) {
            response += "No filename specified";
        } else {
            closeDemoLog();
            // A file without one whole record has nothing to play.
            demoPlaying = loadDemo(word) && demoSize > 0;
            if (demoPlaying) {
                demoFrameCounter = 0;
                demoFile = fopen("demo.log", "wb");  // without a log the flight still plays
                timedDemo = timed;
                timedFrames.clear();
                timedIndices = 0;
                if (timed) deferred = true;  // the summary follows when the flight is over
                else response += "Demo play initialized";
            } else {
                response += "Error playing demo";
            }
        }
    } else if (isCommand(word, "screenshot")) {
        takeScreenshot();
    } else if (isCommand(word, "wait")) {
        if (tokens.next(word)) scriptWait = std::max(0, atoi(word));
    } else {
        return false;
    }
    return true;
}

void BaseApp::runScriptLine() {
    if (scriptWaitingForDeferred) {
        if (!deferredReady) return;
        deferredReady = false;
        scriptWaitingForDeferred = false;  // the summary has been printed already
    }
    if (scriptWait > 0) {
        scriptWait--;
        return;
    }
    if (scriptLines.empty() || !mainWindow) return;
    std::string line = scriptLines.front();
    scriptLines.erase(scriptLines.begin());
    printf("> %s\n", line.c_str());
    String response;
    deferred = false;
    mainWindow->executeCommand(line.c_str(), response);
    if (deferred) {
        scriptWaitingForDeferred = true;
        fflush(stdout);
        return;
    }
    if (!response.length) response = "Command OK";
    response.trimRight(" \r\n\t");
    response.replace("\r\n", "\n");
    printf("%s\n", response.str);
    fflush(stdout);
}
