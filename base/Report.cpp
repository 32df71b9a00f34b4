#include "base/Report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::string& name() {
    static std::string n = program_invocation_short_name;
    return n;
}

bool progressShown = false;

}  // namespace

void setReportName(const char* n) { name() = n ? n : ""; }

void setProgressShown(bool shown) { progressShown = shown; }

void report(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (progressShown) fputs("\r\033[K", stderr);  // the progress comes back with its next update
    fprintf(stderr, "%s: %s\n", name().c_str(), text);
}
