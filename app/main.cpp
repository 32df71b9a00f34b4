// terrain: fly over an endless landscape.
#include "app/TerrainApp.h"
#include "platform/Platform.h"
#include "platform/Settings.h"
#include "platform/System.h"
#include "ui/MainFrame.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    // The settings path is resolved before start-up moves into the program's folder.
    std::string path = settingsFilePath();
    // A relative path is tied to the starting folder: a.json in /home/me becomes /home/me/a.json.
    // If getcwd fails, it stays relative.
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
        // The inner scope destroys app before the platform it was given is deleted; code stays 1
        // when initInstance fails.
        TerrainApp app(*platform, settings, createMainFrame);
        if (app.initInstance()) code = app.run();
    }
    delete platform;
    return code;
}
