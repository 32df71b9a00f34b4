#include "console/Console.h"

#include "base/Tokenizer.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

const char* const helpText =
    "clear           - clear the output screen\r\n"
    "help            - display this text\r\n"
    "list/ls         - list all variables\r\n"
    "set a b         - set the variable a to the integer value b\r\n"
    "set a \"b\"       - set the variable a to the string value b\r\n"
    "pos             - shows position\r\n"
    "setpos a,b,c    - set position to (a,b,c)\r\n"
    "angles          - shows viewing angles\r\n"
    "setangles a,b,c - set viewing angles to (a,b,c)\r\n"
    "rm/del a        - delete variable a\r\n"
    "exit            - close the console\r\n"
    "quit            - close the application\r\n"
    "cpu             - show cpu info\r\n"
    "vendor          - show graphic card vendor\r\n"
    "renderer        - show renderer\r\n"
    "version         - show driver version\r\n"
    "\r\n"
    "OpenGL only:\r\n"
    "extensions      - list supported OpenGL extensions\r\n"
    "\r\n"
    "Demos, benchmarks and scripts:\r\n"
    "demorec file    - record a flight\r\n"
    "demoplay file   - play a flight, looping; frame times go to demo.log\r\n"
    "demostop        - stop recording or playing\r\n"
    "timedemo file   - play a demo once and sum up its frame times\r\n"
    "timedemo file n - the same, n records (file n i: from record i)\r\n"
    "screenshot      - take a screenshot\r\n"
    "wait n          - let n frames pass before the next command (scripts)\r\n"
    "restart         - restart the graphics\r\n"
    "validate n      - compare fixed view n with its reference picture\r\n";

bool isCommand(const char* word, const char* name) { return strcasecmp(word, name) == 0; }

void readNumbers(Tokenizer& tokens, char* buffer, float* a, float* b, float* c) {
    float* fields[3] = {a, b, c};
    for (int i = 0; i < 3; i++) {
        if (tokens.next(buffer) && i > 0 && buffer[0] == ',' && buffer[1] == '\0') tokens.next(buffer);
        if (buffer[0] == '-') {
            tokens.next(buffer);
            *fields[i] = -float(atof(buffer));
        } else {
            *fields[i] = float(atof(buffer));
        }
    }
}

bool CommandCall::restOfLine() {
    if (!tokens.next(nullptr) || !tokens.getRestOfString(buffer)) return false;
    size_t n = strlen(buffer);
    if (n >= 2 && buffer[0] == '"' && buffer[n - 1] == '"') {
        memmove(buffer, buffer + 1, n - 2);
        buffer[n - 2] = '\0';
    }
    return buffer[0] != '\0';
}

bool CommandTable::run(const char* word, CommandCall& call) const {
    for (size_t i = 0; i < count; i++)
        if (isCommand(word, rows[i].word)) {
            rows[i].run(call);
            return true;
        }
    return false;
}

CommandLine::CommandLine(const char* text) : buffer(strlen(text) + 2) {
    tokens.setString(text);
    any = tokens.next(buffer.data());
    if (any) word = buffer.data();
}
