// Messages for the user on stderr, each one line that starts with the program's name
// ("cube: cannot read the demo file /home/me/a.dem: No such file or directory"), from one place
// so that every part of a program on the framework names it the same way.
#pragma once

#include <string>

// The name messages start with; until it is set, the name the program was started by.
void setReportName(const char* name);
// A progress line is on stderr (a terminal) now: a message first takes it away.
void setProgressShown(bool shown);
// One line on stderr: the program's name, ": ", then the text as printf makes it.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "SIGTERM" for SIGTERM, for messages.
const char* signalName(int signal);

// What the program is reading now, for the one line said when memory runs out part-way through
// ("out of memory while reading the results file /home/me/r.json"): in effect while a Reading
// lives; they nest, the innermost named.
class Reading {
public:
    explicit Reading(std::string what);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

private:
    std::string what;
    const Reading* outer;
    int exceptions;  // those in flight when it began: more at its end means it is being unwound
    friend void reportOutOfMemory();
};

// Says that memory ran out, naming what was being read, if anything: for the one place at the
// top of a program that catches std::bad_alloc.
void reportOutOfMemory();
