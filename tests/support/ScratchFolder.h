// A folder of one test's own under $TMPDIR (else /tmp), removed with all it holds when the test
// ends: what a test writes stays in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class ScratchFolder {
public:
    const std::string path;

    explicit ScratchFolder(const std::string& prefix) : path(make(prefix)) {}
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (error) ADD_FAILURE() << "cannot remove " << path << ": " << error.message();
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }

private:
    static std::string make(const std::string& prefix) {
        const char* tmp = getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
        if (!mkdtemp(name.data())) {
            perror(name.c_str());
            abort();
        }
        return name;
    }
};
