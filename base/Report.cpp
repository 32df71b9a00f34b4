#include "base/Report.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <exception>
#include <utility>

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
    // Text past 2047 characters is cut off; vsnprintf still terminates it.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (progressShown) fputs("\r\033[K", stderr);  // the progress comes back with its next update
    fprintf(stderr, "%s: %s\n", name().c_str(), text);
}

namespace {
thread_local const Reading* innermostReading = nullptr;
// What was being read when an exception unwound it, kept for the handler that catches it: a
// fixed block, since nothing may be allocated then.
thread_local char unwoundReading[512];
}  // namespace

Reading::Reading(std::string what)
    : what(std::move(what)), outer(innermostReading), exceptions(std::uncaught_exceptions()) {
    innermostReading = this;
    if (!outer) unwoundReading[0] = '\0';
}

Reading::~Reading() {
    innermostReading = outer;
    if (std::uncaught_exceptions() > exceptions && !unwoundReading[0])
        snprintf(unwoundReading, sizeof unwoundReading, "%s", what.c_str());
}

void reportOutOfMemory() {
    if (innermostReading)
        report("out of memory while reading %s", innermostReading->what.c_str());
    else if (unwoundReading[0])
        report("out of memory while reading %s", unwoundReading);
    else
        report("out of memory");
    unwoundReading[0] = '\0';
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "a signal";
    }
}
