// Operating-system services that need no window: the program's folder, processor
// identification and counters, and the folders where the program keeps its files.
#pragma once

#include <cstdint>
#include <string>

// The hooks through which the end-to-end tests watch the real program, each the path of a file
// it writes, from the environment; null where not set (which is every user's run):
//   QUARN_FRAMES        after each frame: frames drawn, what is open and who has the keys
//   QUARN_TRANSCRIPT    the console's whole transcript whenever it changes
//   QUARN_RESOURCE_LOG  at each context's end: textures and buffers still alive, the heap's size
struct TestHooks {
    const char* frames;
    const char* transcript;
    const char* resourceLog;
};
const TestHooks& testHooks();

// Makes the folder of the running program the working directory; false when it cannot.
bool enterProgramFolder();
// The running program's file, as the system has it; "" when it cannot say.
std::string programPath();
// The running program's folder, where its own data is (the standard flight; ../Textures).
std::string programFolder();

// Where the files of a program on the framework are, in one rule:
//   - a name the user gives (a demo file, a recording) is taken from the folder the program was
//     started in; one to read that is not there is looked for in the program's folder, so that
//     "+timedemo flight.dem" plays the standard flight from anywhere;
//   - what it writes for its user (the benchmark log demo.log, the chart demo.svg) goes to the
//     folder it was started in, or, when that cannot be written (a system folder, "/"), to
//     $XDG_STATE_HOME/<folder> (~/.local/state/<folder>); root, who can write anywhere, writes
//     there too when started in a folder of another user's or of the system's (isSystemFolder);
//   - its own data is found beside the program, wherever it was installed.
// Started from its own folder, every file is in that folder, as it always was.
void rememberStartFolder();  // the program's entry (runDemo), before anything changes the working folder
std::string startFolder();   // "" until then: paths stay as they are given
std::string userPath(const std::string& name);
std::string userPathToRead(const std::string& name);
// The folder for what the program writes for its user (made when it is the state folder, but
// never a home); "" when there is none (no home, and the start folder does not take them).
std::string userOutputFolder(const std::string& folder);
// A folder of the system's, where root does not put its user's files: "/", and what is under
// /usr, /etc, /var and the other folders of the system, but for their temporary folders.
bool isSystemFolder(const std::string& path);
// Why there is no usable home folder ("HOME is not set"), or "" when $HOME is a folder that is there.
std::string missingHome();

// The processor identification instruction for `leaf`: EAX, EBX, ECX, EDX. Zeros where there
// is no such instruction.
void cpuid(uint32_t leaf, uint32_t regs[4]);

// The time-stamp counter; where there is none, monotonic nanoseconds.
int64_t readCycleCounter();
// Monotonic timer in nanoseconds, and its frequency.
int64_t readMonotonicTimer();
inline int64_t monotonicTimerFrequency() { return 1000000000; }

// The user's desktop folder (XDG_DESKTOP_DIR, user-dirs.dirs, ~/Desktop) when it exists, else
// the home folder; empty when neither can be determined.
std::string desktopFolder();

// Where a program's settings file lives: $QUARN_SETTINGS, else
// $XDG_CONFIG_HOME/<folder>/settings.reg, else ~/.config/<folder>/settings.reg; "" when none of
// these is there (no usable home: missingHome says why), and then no settings are stored.
std::string settingsFilePath(const std::string& folder);
