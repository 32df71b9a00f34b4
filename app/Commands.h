// The application's console commands: one command line at a time, in three levels tried in
// order, each looking only at the first word (without regard to case):
//
//   1. the console's own commands (clear, help, list, ls, set, rm, del, exit, quit, cpu, restart);
//   2. OpenGLApp::processCommand: the graphics driver's strings;
//   3. BaseApp::processCommand: camera, demos, and the scripting commands;
// then the demo's own commands (BaseApp::addCommand).
//
// A line no level knows is answered "Invalid command. Type help for a list of valid commands.".
// The line is split once (console/Console.h) and runs through the levels in
// BaseApp::executeCommand. Console variables are the values of the settings store. Each level is
// a table of { word, handler } rows, tried in that order; the help text lists every word of the
// three, and lives beside the first.
#pragma once

#include "console/Console.h"
#include "console/ConsoleHost.h"

#include <cstddef>
#include <functional>
#include <string>

class BaseApp;

// What a command's handler works with: its line's arguments (console/Console.h), the
// application it acts on, and for the console's own commands the window that owns the console.
struct CommandCall : CommandArguments {
    BaseApp& app;
    ConsoleHost* host;  // the console's own commands only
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
extern const CommandTable consoleCommands;    // level 1, in ConsoleCommands.cpp
extern const CommandTable graphicsCommands;   // level 2, OpenGLApp's, in OpenGLApp.cpp
extern const CommandTable frameworkCommands;  // level 3, BaseApp's, in Commands.cpp

// The help text: the console's commands, then the graphics ones, then the scripting ones.
extern const char* const helpText;
// What "help" shows: that, then the demo's own commands under its name.
std::string fullHelpText(const BaseApp& app);
