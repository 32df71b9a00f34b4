#include "benchmark/Protocol.h"

#include "base/Report.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A new folder for the runs' files: the one asked for (made if missing), else
// NAME-ab-YYYYMMDD-HHMMSS in the working folder, with a number added while one exists.
bool makeRunsFolder(const std::string& asked, const std::string& self, std::string& folder) {
    if (!asked.empty()) {
        folder = asked;
        struct stat st;
        if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
        if (mkdir(folder.c_str(), 0777) == 0) return true;
        report("--ab: cannot make the runs' folder %s: %s", folder.c_str(), strerror(errno));
        return false;
    }
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = self.substr(self.find_last_of('/') + 1);
    char cwd[4096];
    const std::string base = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + name + "-ab-" + stamp;
    for (int k = 1; k < 100; k++) {
        folder = k == 1 ? base : base + "-" + std::to_string(k);
        if (mkdir(folder.c_str(), 0777) == 0) return true;
        if (errno != EEXIST) break;
    }
    report("--ab: cannot make the runs' folder %s: %s", folder.c_str(), strerror(errno));
    return false;
}

// One run: the program with the common arguments and its own results file, its output into
// LOG. The exit status, or -1 when it could not be started, 128 + N when signal N ended it
// (SIGKILL when it outlasted `limitSeconds`).
int runOne(const std::string& program, const std::vector<std::string>& env, const std::vector<std::string>& args,
           const std::string& results, const std::string& log, double limitSeconds) {
    // Its own results first: whatever follows a "+" line belongs to that line.
    std::vector<std::string> argv = {program, "--results", results};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        for (const std::string& e : env) {
            const size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        execv(program.c_str(), pointers.data());
        dprintf(2, "cannot run %s: %s\n", program.c_str(), strerror(errno));
        _exit(127);
    }
    // A run that hangs must not hang a nightly check: one that outlasts the whole budget (two
    // minutes at least) is ended.
    const Clock::time_point start = Clock::now();
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return -1;
        if (secondsSince(start) > limitSeconds) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return 128 + SIGKILL;
        }
        usleep(20000);
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Where the timed demo's file name stands in the runs' arguments, and how many records it has,
// when it is flown whole (no count given): the segments are then cut from it. 0 records: not.
struct Flight {
    size_t at = 0;  // the file name's index
    uint32_t records = 0;
};
Flight findFlight(const std::vector<std::string>& args, const std::string& self) {
    Flight f;
    for (size_t i = 0; i + 1 < args.size(); i++) {
        if (args[i] != "+timedemo") continue;
        if (i + 2 < args.size() && args[i + 2][0] != '+') return f;  // a count of its own
        std::string path = args[i + 1];
        struct stat st;
        // As the program looks for it: where it was started, else beside the program.
        if (path[0] != '/' && stat(path.c_str(), &st) != 0) path = self.substr(0, self.find_last_of('/') + 1) + path;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            f.at = i + 1;
            f.records = uint32_t(std::min<off_t>(st.st_size / 20, 0x7fffffff));
        }
        return f;
    }
    return f;
}

std::string joined(const std::vector<std::string>& words) { return joinedWords(words, " "); }

}  // namespace

int runAbProtocol(const AbRequest& ab, CompareRequest compare, const std::string& resultsFile, const std::string& self,
                  FILE* out) {
    const Clock::time_point start = Clock::now();
    std::string folder;
    if (!makeRunsFolder(ab.runsFolder, self, folder)) return 2;
    const std::string programs[2] = {ab.aProgram.empty() ? self : ab.aProgram,
                                     ab.bProgram.empty() ? self : ab.bProgram};
    const std::vector<std::string>* envs[2] = {&ab.aEnv, &ab.bEnv};
    const std::string budget =
        ab.pairs > 0 ? std::to_string(ab.pairs) + " pairs" : "budget " + std::to_string(int(ab.budgetSeconds)) + " s";
    fprintf(out, "ab: A %s%s%s, B %s%s%s; %s; runs alternated A B B A ..., their files in %s\n", programs[0].c_str(),
            ab.aEnv.empty() ? "" : " with ", joined(ab.aEnv).c_str(), programs[1].c_str(),
            ab.bEnv.empty() ? "" : " with ", joined(ab.bEnv).c_str(), budget.c_str(), folder.c_str());
    fprintf(out, "ab: each run: %s\n", joined(ab.childArguments).c_str());
    fflush(out);
    const Flight flight = findFlight(ab.childArguments, self);
    const uint32_t segment = ab.segmentRecords;
    const uint32_t segments = segment > 0 && flight.records >= 2 * segment ? flight.records / segment : 0;
    if (segments > 0)
        fprintf(out, "ab: the flight's %u records are flown %u a pair, its %u segments in turn\n", flight.records,
                segment, segments);
    // What the comparison needs after the last run: a second is plenty.
    const double reserve = 1;
    double slowestPair = 0;
    for (size_t pair = 0;; pair++) {
        const Clock::time_point pairStart = Clock::now();
        // A B, then B A: a drift within a pair falls on both sides alike over two pairs.
        for (int k = 0; k < 2; k++) {
            const int side = pair % 2 == 0 ? k : 1 - k;
            const char* name = side == 0 ? "a" : "b";
            char stem[64];
            snprintf(stem, sizeof stem, "%s/%s-%03zu", folder.c_str(), name, pair + 1);
            const std::string results = std::string(stem) + ".json", log = std::string(stem) + ".log";
            std::vector<std::string> args = ab.childArguments;
            if (segments > 0)
                args.insert(args.begin() + long(flight.at) + 1,
                            {std::to_string(segment), std::to_string((pair % segments) * segment)});
            const int status = runOne(programs[side], *envs[side], args, results, log,
                                      ab.pairs > 0 ? 1e9 : std::max(ab.budgetSeconds, 120.0));
            if (status != 0) {
                report("--ab: %s's run %zu failed (%s %d%s); its output is in %s", side == 0 ? "A" : "B", pair + 1,
                       status < 0 ? "could not start:" : "exit status", status,
                       status == 128 + SIGKILL ? ": ended, it outlasted the budget" : "", log.c_str());
                return 2;
            }
            (side == 0 ? compare.a : compare.b).push_back(results);
        }
        slowestPair = std::max(slowestPair, secondsSince(pairStart));
        fprintf(out, "ab: pair %zu done, %.0f s of %g\n", pair + 1, secondsSince(start), ab.budgetSeconds);
        fflush(out);
        if (ab.pairs > 0 ? pair + 1 >= ab.pairs : secondsSince(start) + slowestPair + reserve > ab.budgetSeconds) break;
    }
    compare.paired = true;
    compare.protocol = {{"order", "A B B A ..., pairs of neighbouring runs"},
                        {"budget_seconds", shortNumber(ab.budgetSeconds)},
                        {"runs_folder", folder},
                        {"a_program", programs[0]},
                        {"b_program", programs[1]},
                        {"a_env", joined(ab.aEnv)},
                        {"b_env", joined(ab.bEnv)},
                        {"each_run", joined(ab.childArguments)},
                        {"segment_records", std::to_string(segments > 0 ? segment : 0)}};
    return compareResults(compare, resultsFile, out);
}
