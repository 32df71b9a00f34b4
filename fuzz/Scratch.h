// The folder a fuzz target that writes files works in: made under $TMPDIR (or /tmp), made the
// current folder, the only place writes may go, and removed with what it holds when the target
// exits, so that a fuzzing run leaves nothing behind.
#pragma once

#include "base/File.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline std::string enterScratchFolder(const char* name) {
    static std::string folder;
    if (!folder.empty()) return folder;
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) abort();
    folder = pattern;
    confineWritesTo(folder.c_str());
    atexit([] {
        std::error_code ignored;
        if (chdir("/") == 0) std::filesystem::remove_all(folder, ignored);
    });
    return folder;
}
