// The console interpreter: one command line at a time, in three levels tried in order, each
// looking only at the first word (without regard to case):
//
//   1. the console's own commands (clear, help, set, rm, del, exit, quit, cpu, list, ls);
//   2. OpenGLApp::processCommand: the graphics driver's strings;
//   3. BaseApp::processCommand: camera, demos, and the scripting commands.
//
// A line no level knows is answered "Invalid command. Type help for a list of valid commands.".
// Console variables are the values of the settings store.
#pragma once

#include "base/String.h"

class BaseApp;

// What the interpreter may do to the window that owns the console.
class ConsoleHost {
public:
    virtual ~ConsoleHost() = default;
    virtual void clearTranscript() = 0;
    virtual void toggleConsole() = 0;
    virtual void postClose() = 0;
    virtual void restartGraphics() = 0;
};

void executeCommand(BaseApp& app, ConsoleHost& host, const char* line, String& response);

// The help text: the console's commands, then the graphics ones, then the scripting ones.
extern const char* const helpText;

// Reads the three numbers of "setpos" and "setangles" from the tokenizer that has just read the
// command word; commas or blanks separate them, and a line that runs out repeats its last token.
class Tokenizer;
void readNumbers(Tokenizer& tokens, char* buffer, float* a, float* b, float* c);

// True when the first word of `line` is `word`, ignoring case.
bool isCommand(const char* word, const char* name);
