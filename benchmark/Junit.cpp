/*
 * Builds a JUnit XML report as one string in memory, then hands it to the file writer. The text
 * grows in document order and the opening tags carry the totals, so the cases are counted in a
 * first pass and written in a second. Names, messages, outputs, properties and the host name are
 * escaped as they are appended; counts, the time stamp and fixed markup go in as they are.
 */
#include "benchmark/Junit.h"

#include "benchmark/Benchmark.h"

#include "base/File.h"

#include <ctime>

namespace {

// Text for an attribute or an element: the five characters XML reserves, and control characters
// XML 1.0 cannot hold at all, which become spaces.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
        // control characters below; unsigned it is 195 and is copied unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '\'')
            out += "&apos;";
        else if (u < 0x20 && c != '\n' && c != '\t')
            out += ' ';
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string junitReport(const std::string& suite, const std::vector<JunitCase>& cases,
                        const std::vector<std::pair<std::string, std::string>>& properties) {
    size_t failures = 0, skipped = 0;
    for (const JunitCase& c : cases) {
        failures += c.outcome == JunitCase::Failed;
        skipped += c.outcome == JunitCase::Skipped;
    }
    const time_t now = time(nullptr);
    struct tm utc;
    // UTC, written without a zone suffix.
    gmtime_r(&now, &utc);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // With a single suite, both elements share these totals: five cases, one failed and one
    // skipped, give tests 5, failures 1, skipped 1.
    const std::string counts = " tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
        std::to_string(failures) + "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\"";
    out += "<testsuites name=\"" + escaped(suite) + "\"" + counts + " time=\"0\">\n";
    out += "  <testsuite name=\"" + escaped(suite) + "\"" + counts + " time=\"0\" timestamp=\"" + stamp +
        "\" hostname=\"" + escaped(hostName()) + "\">\n";
    if (!properties.empty()) {
        out += "    <properties>\n";
        for (const auto& [name, value] : properties)
            out += "      <property name=\"" + escaped(name) + "\" value=\"" + escaped(value) + "\"/>\n";
        out += "    </properties>\n";
    }
    for (const JunitCase& c : cases) {
        out += "    <testcase name=\"" + escaped(c.name) + "\" classname=\"" + escaped(c.className) + "\" time=\"0\"";
        // A failed or skipped case needs its child element even without output, as that element
        // alone marks the outcome.
        if (c.outcome == JunitCase::Passed && c.output.empty()) {
            out += "/>\n";
            continue;
        }
        out += ">\n";
        // The message appears twice because XML parsers turn line breaks in an attribute into
        // spaces, while the element's text keeps them.
        if (c.outcome == JunitCase::Failed)
            out += "      <failure message=\"" + escaped(c.message) + "\" type=\"" + escaped(c.failureType) + "\">" +
                escaped(c.message) + "</failure>\n";
        else if (c.outcome == JunitCase::Skipped)
            out += "      <skipped message=\"" + escaped(c.message) + "\"/>\n";
        if (!c.output.empty()) out += "      <system-out>" + escaped(c.output) + "</system-out>\n";
        out += "    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

Failure writeJunitReport(const std::string& path, const std::string& suite, const std::vector<JunitCase>& cases,
                         const std::vector<std::pair<std::string, std::string>>& properties) {
    return writeWholeFile(path, junitReport(suite, cases, properties));
}
