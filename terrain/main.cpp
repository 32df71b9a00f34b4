// terrain: fly over an endless landscape.
//
//   terrain [--help] [--version] [+command [args...]]...
//
// Each "+" begins a console line made of the arguments up to the next "+"; the lines run one a
// frame from the first frame on, and each is printed with its answer as the console shows it.
#include "app/Console.h"
#include "app/Version.h"
#include "terrain/TerrainApp.h"
#include "platform/Platform.h"
#include "platform/Settings.h"
#include "platform/System.h"
#include "ui/MainFrame.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const usage = "usage: terrain [--help] [--version] [+command [args...]]...\n";

void printHelp() {
    printf("%s\n", usage);
    printf("Flies over an endless landscape. Each +command is a console line, run one a frame from\n"
           "the first frame on; for example: terrain +timedemo flight.dem +quit\n"
           "An argument with blanks is passed to the line in double quotes; one that already starts\n"
           "and ends with a double quote is passed as it is.\n\n"
           "Exit status: 0; 1 when a +command failed (a demo that cannot be played or recorded, a\n"
           "screenshot that cannot be written) or no OpenGL context could be made; 2 for a bad option.\n\n"
           "Console commands:\n");
    String help;
    help = helpText;
    help.replace("\r\n", "\n");
    fputs(help.str, stdout);
}

// An argument that holds blanks (or nothing) was one word on the command line: it stays one by
// being quoted, as the console reads strings. One already in double quotes is passed as it is.
std::string word(const char* arg) {
    std::string w = arg;
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"') return w;
    if (w.empty() || w.find_first_of(" \t") != std::string::npos) return "\"" + w + "\"";
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> lines;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (arg[0] == '+') {
            lines.push_back(arg + 1);
        } else if (!lines.empty()) {
            lines.back() += lines.back().empty() ? word(arg) : " " + word(arg);
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            printHelp();
            return 0;
        } else if (strcmp(arg, "--version") == 0) {
            printf("terrain %s\n", QUARN_VERSION);
            return 0;
        } else {
            fprintf(stderr, "terrain: unknown option %s\n%s", arg, usage);
            return 2;
        }
    }

    // The settings path is resolved before start-up moves into the program's folder.
    std::string path = settingsFilePath();
    if (!path.empty() && path[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    SettingsFile settings(path);

    const char* error = "";
    Platform* platform = createSdlPlatform(&error);
    if (!platform) {
        fprintf(stderr, "terrain: cannot open a display: %s\n", error && *error ? error : "no video device");
        return 1;
    }
    int code = 1;
    {
        TerrainApp app(*platform, settings, createMainFrame);
        app.consoleSession.addCommandLine(lines);
        if (app.initInstance()) code = app.run();
    }
    delete platform;
    return code;
}
