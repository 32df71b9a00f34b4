// The console's line reading: a command line split once into its command word and the rest,
// and the words of the rest read as file names or numbers. It knows nothing of what the
// commands act on: the application's commands, their tables and the help text are in app/
// (app/Commands.h); console lines reach them through the session (console/ConsoleSession.h).
#pragma once

#include "console/ConsoleSession.h"
#include "base/String.h"
#include "base/Tokenizer.h"

#include <string>
#include <vector>

// What a command's handler reads its line with: the line's tokenizer, which has read the
// command word, a buffer that holds any token of the line, the response to add to, and the
// session, through which it fails.
//
// For one argument that is the rest of the line (a file name with blanks or dots), call
// restOfLine; tokens.getRestOfString starts at the last token read, so called right after the
// command word it would give the word itself.
struct CommandArguments {
    Tokenizer& tokens;
    char* buffer;
    String& response;
    ConsoleSession& session;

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
    // The same for a whole number that an int32_t holds: "1.5" is refused as no whole number.
    bool number(int32_t& value);
    // True while the line has a word after those read so far.
    bool wordsLeft() const;
    // This command failed: a "+" line of it is the exit status.
    void fail() { session.fail(); }
};

// A line split once: its tokenizer, which has read the command word, and a buffer for the rest.
class CommandLine {
public:
    explicit CommandLine(const char* text);
    bool hasWord() const { return any; }
    std::string word;  // the command word, kept apart from the buffer the handlers read into
    Tokenizer tokens;
    std::vector<char> buffer;

    // What a handler of this line reads it with.
    CommandArguments arguments(String& response, ConsoleSession& session) {
        return {tokens, buffer.data(), response, session};
    }

private:
    bool any = false;
};

// Reads the three numbers of "setpos" and "setangles" from the tokenizer that has just read the
// command word; commas or blanks separate them, and a line that runs out repeats its last token.
void readNumbers(Tokenizer& tokens, char* buffer, float* a, float* b, float* c);

// True when the first word of `line` is `word`, ignoring case.
bool isCommand(const char* word, const char* name);
