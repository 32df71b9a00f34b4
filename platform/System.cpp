#include "platform/System.h"

#include "base/File.h"
#include "base/Report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define HAVE_X86 1
#endif

namespace {
std::string startedIn;  // the working folder before enterProgramFolder
}

static bool isFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// $HOME when it names a folder that is there; else "" (and nothing is made in its place).
static std::string homeFolder() {
    const char* home = getenv("HOME");
    return home && home[0] == '/' && isFolder(home) ? home : "";
}

std::string missingHome() {
    const char* home = getenv("HOME");
    if (!home || !*home) return "HOME is not set";
    if (home[0] != '/') return std::string("HOME (") + home + ") is not an absolute path";
    if (!isFolder(home)) return std::string("the home folder ") + home + " does not exist";
    return "";
}

bool isSystemFolder(const std::string& path) {
    if (path.empty() || path == "/") return true;
    auto under = [&](const char* folder) {
        size_t n = strlen(folder);
        return path.compare(0, n, folder) == 0 && (path.size() == n || path[n] == '/');
    };
    for (const char* temporary : {"/tmp", "/var/tmp", "/usr/tmp", "/dev/shm"})
        if (under(temporary)) return false;
    for (const char* system : {"/usr", "/etc", "/var", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/boot",
                               "/opt", "/srv", "/dev", "/proc", "/sys", "/run"})
        if (under(system)) return true;
    return false;
}

std::string programPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

std::string programFolder() {
    const std::string path = programPath();
    return path.empty() ? "." : folderOf(path);
}

std::string startFolder() { return startedIn; }

std::string userPath(const std::string& name) {
    if (name.empty() || name[0] == '/' || startedIn.empty()) return name;
    return startedIn + (startedIn == "/" ? "" : "/") + name;
}

std::string userPathToRead(const std::string& name) {
    std::string mine = userPath(name);
    struct stat st;
    if (name.empty() || name[0] == '/' || stat(mine.c_str(), &st) == 0) return mine;
    const std::string data = programFolder() + "/" + name;
    return stat(data.c_str(), &st) == 0 ? data : mine;
}

// Whether what the program writes for its user may go to `folder`: one they can write; for root,
// who can write anywhere, one of root's own that is not the system's and that its mode lets its
// owner write (a folder root made read-only is read-only to root's output too).
static bool takesUserFiles(const std::string& folder) {
    if (access(folder.c_str(), W_OK) != 0) return false;
    if (geteuid() != 0) return true;
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && st.st_uid == 0 && (st.st_mode & S_IWUSR) && !isSystemFolder(folder);
}

std::string userOutputFolder(const std::string& folder) {
    std::string start = startedIn.empty() ? "." : startedIn;
    if (takesUserFiles(start)) return start;
    const char* state = getenv("XDG_STATE_HOME");
    std::string path;
    size_t made = 1;  // the folders from this place on are made when missing, as mkdir -p does
    if (state && state[0] == '/') {
        path = std::string(state) + "/" + folder;
    } else {
        std::string home = homeFolder();
        if (home.empty()) return "";  // no home is ever made
        path = home + "/.local/state/" + folder;
        made = home.size();
    }
    // What cannot be made is said by the writer that finds the folder missing.
    makeFolders(path, made);
    return path;
}

void rememberStartFolder() {
    char here[4096];
    if (getcwd(here, sizeof here)) {
        startedIn = here;
        return;
    }
    // Started in a folder that is gone: the names the user gives are taken from the home folder,
    // as said, never from the program's own folder, which becomes the working folder.
    const int code = errno;
    const std::string home = homeFolder();
    startedIn = home.empty() ? "/" : home;
    report("the folder it was started in cannot be found (%s): the names you give are taken from %s", strerror(code),
           startedIn.c_str());
}

bool enterProgramFolder() {
    return programPath().find('/') != std::string::npos && chdir(programFolder().c_str()) == 0;
}

// On other processors all four registers stay zero.
void cpuid(uint32_t leaf, uint32_t regs[4]) {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
#ifdef HAVE_X86
    // __get_cpuid refuses leaves above the highest one of their range; callers ask for those
    // only after checking the range, so the raw instruction is what they want.
    __cpuid(leaf, regs[0], regs[1], regs[2], regs[3]);
#else
    (void)leaf;
#endif
}

// Nanoseconds from an arbitrary start, so only differences mean anything: 2 s and 5 ns give
// 2000000005.
int64_t readMonotonicTimer() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The unit depends on the build: processor ticks on x86, nanoseconds elsewhere.
int64_t readCycleCounter() {
#ifdef HAVE_X86
    return static_cast<int64_t>(__rdtsc());
#else
    return readMonotonicTimer();
#endif
}

// $XDG_CONFIG_HOME when it is an absolute path, else "": a relative one is no place, and
// would put the settings wherever the program was started.
static std::string configHome() {
    const char* config = getenv("XDG_CONFIG_HOME");
    return config && config[0] == '/' ? config : "";
}

// XDG_DESKTOP_DIR from user-dirs.dirs: a line XDG_DESKTOP_DIR="$HOME/Desktop".
static std::string desktopFromUserDirs() {
    const std::string config = configHome();
    std::string home = homeFolder();
    if (config.empty() && home.empty()) return "";
    std::string file = config.empty() ? home + "/.config" : config;
    // A few lines; a larger file (or a FIFO) is no list of folders and is not read.
    std::string text;
    if (readWholeFile((file + "/user-dirs.dirs").c_str(), text, UINT64_C(1) << 20)) return "";
    std::istringstream in(text);
    std::string line;
    const std::string key = "XDG_DESKTOP_DIR=";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) value = home.empty() ? "" : home + value.substr(5);
        return value;
    }
    return "";
}

std::string desktopFolder() {
    const char* env = getenv("XDG_DESKTOP_DIR");
    std::string folder = env && *env ? env : desktopFromUserDirs();
    if (folder[0] != '/') folder.clear();  // a relative one would be taken from the program's folder
    std::string home = homeFolder();
    if (folder.empty() && !home.empty()) folder = home + "/Desktop";
    return isFolder(folder) ? folder : home;
}

const TestHooks& testHooks() {
    auto read = [](const char* name) {
        const char* value = getenv(name);
        return value && *value ? value : nullptr;
    };
    // Initialised on the first call only, so variables set later have no effect.
    static const TestHooks hooks = {read("QUARN_FRAMES"), read("QUARN_TRANSCRIPT"), read("QUARN_RESOURCE_LOG")};
    return hooks;
}

std::string settingsFilePath(const std::string& folder) {
    const char* explicitPath = getenv("QUARN_SETTINGS");
    if (explicitPath && *explicitPath) return explicitPath;
    const std::string config = configHome();
    if (!config.empty()) return config + "/" + folder + "/settings.reg";
    std::string home = homeFolder();
    return home.empty() ? "" : home + "/.config/" + folder + "/settings.reg";
}
