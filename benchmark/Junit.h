// A JUnit XML report, as CI systems (Jenkins, GitLab) read test results: one <testsuite> in a
// <testsuites>, a <testcase> for each figure or view checked, with a <failure> or <skipped>.
#pragma once

#include "base/File.h"

#include <string>
#include <utility>
#include <vector>

struct JunitCase {
    enum Outcome { Passed, Failed, Skipped };
    std::string name, className;
    Outcome outcome = Passed;
    std::string failureType = "failed";  // the <failure>'s type
    std::string message;                 // why it failed or was skipped, one line
    std::string output;                  // what it measured, shown beside it
};

// The report as text; `properties` go to the suite's <properties>.
std::string junitReport(const std::string& suite, const std::vector<JunitCase>& cases,
                        const std::vector<std::pair<std::string, std::string>>& properties);
// Written whole through the file writer: none, or why it could not be.
Failure writeJunitReport(const std::string& path, const std::string& suite, const std::vector<JunitCase>& cases,
                         const std::vector<std::pair<std::string, std::string>>& properties);
