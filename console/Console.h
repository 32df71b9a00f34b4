// The console interpreter: one command line at a time, in three levels tried in order, each
// looking only at the first word (without regard to case):
//
//   1. the console's own commands (clear, help, list, ls, set, rm, del, exit, quit, cpu, restart);
//   2. OpenGLApp::processCommand: the graphics driver's strings;
//   3. BaseApp::processCommand: camera, demos, and the scripting commands;
// then the demo's own commands (BaseApp::addCommand).
//
// A line no level knows is answered "Invalid command. Type help for a list of valid commands.".
// Here are the interpreter's parts (a line split once, the levels' tables, the help text); the
// application runs a line through the levels (BaseApp::executeCommand), and the console's session
// reaches it only as a CommandInterpreter. Console variables are the values of the settings
// store. Each level is a table of { word, handler } rows, tried in that order; the help text
// lists every word of the three.
#pragma once

#include "console/ConsoleSession.h"
#include "base/String.h"
#include "base/Tokenizer.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class BaseApp;

// What a command's handler works with: the line's tokenizer, which has read the command word,
// a buffer that holds any token of the line, and the response to add to.
//
// For one argument that is the rest of the line (a file name with blanks or dots), call
// restOfLine; tokens.getRestOfString starts at the last token read, so called right after the
// command word it would give the word itself.
struct CommandCall {
    BaseApp& app;
    ConsoleHost* host;  // the console's own commands only
    Tokenizer& tokens;
    char* buffer;
    String& response;

    // The rest of the line after the tokens read so far, double quotes around it taken off, into
    // `buffer`; false when nothing is left.
    bool restOfLine();

    // The next word of the line (up to a blank or a comma; one comma before it is skipped) read
    // whole as a number (parseNumber, base/Tokenizer.h): "-1", "0.25" and "1e-3" are one number
    // each, where tokens.next splits them. False when no word is left; false too when the word is
    // no number (or too large for a float), and then the answer names it ("abc" is not a number)
    // and the line fails. The word is left in `buffer`.
    bool number(double& value);
    bool number(float& value);
    // True while the line has a word after those read so far.
    bool wordsLeft() const;
};

// One row of an interpreter level: a command word and its handler.
struct Command {
    const char* word;
    void (*run)(CommandCall& call);
};

// A command of the demo's own (BaseApp::addCommand), tried after the three levels.
struct DemoCommand {
    std::string word;
    std::function<void(CommandCall&)> run;
    std::string help;  // its line in "help", as "word args       - what it does"
};

// The levels' tables, in the order the interpreter tries them.
struct CommandTable {
    const Command* rows;
    size_t count;
    // Runs the row whose word is `word` (without regard to case); false when there is none.
    bool run(const char* word, CommandCall& call) const;
};
// Every level's commands act on the application, and live with it in app/.
extern const CommandTable consoleCommands;    // level 1, in ConsoleCommands.cpp
extern const CommandTable graphicsCommands;   // level 2, OpenGLApp's, in OpenGLApp.cpp
extern const CommandTable frameworkCommands;  // level 3, BaseApp's, in Commands.cpp

// A line split once: its tokenizer, which has read the command word, and a buffer for the rest.
class CommandLine {
public:
    explicit CommandLine(const char* text);
    bool hasWord() const { return any; }
    std::string word;  // the command word, kept apart from the buffer the handlers read into
    Tokenizer tokens;
    std::vector<char> buffer;

    // The call for a handler of this line.
    CommandCall call(BaseApp& app, ConsoleHost* host, String& response) {
        return {app, host, tokens, buffer.data(), response};
    }

private:
    bool any = false;
};

// The help text: the console's commands, then the graphics ones, then the scripting ones.
extern const char* const helpText;
// What "help" shows: that, then the demo's own commands under its name.
std::string fullHelpText(const BaseApp& app);

// Reads the three numbers of "setpos" and "setangles" from the tokenizer that has just read the
// command word; commas or blanks separate them, and a line that runs out repeats its last token.
void readNumbers(Tokenizer& tokens, char* buffer, float* a, float* b, float* c);

// True when the first word of `line` is `word`, ignoring case.
bool isCommand(const char* word, const char* name);
