// Messages for the user on stderr, each one line that starts with the program's name
// ("cube: cannot read the demo file /home/me/a.dem: No such file or directory"), from one place
// so that every part of a program on the framework names it the same way.
#pragma once

// The name messages start with; until it is set, the name the program was started by.
void setReportName(const char* name);
// A progress line is on stderr (a terminal) now: a message first takes it away.
void setProgressShown(bool shown);
// One line on stderr: the program's name, ": ", then the text as printf makes it.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
