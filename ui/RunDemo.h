// runDemo: the whole program around a demo on the framework, so that a demo's main is one call.
//
// It reads the command line (config/RunOptions.h: --help, --version, --headless and the other
// options for this run only, the "+" console lines), opens the platform (a display, or none with
// --headless), makes the demo with the settings file and the main window (menus, console,
// Controls dialog, display modes), runs it and returns the exit status: 0; 1 when a "+" line's
// command failed or no display or OpenGL context could be had; 2 for a bad option.
//
//     int main(int argc, char** argv) { return runDemo<MyDemo>(argc, argv, {"mydemo", "Turns a cube."}); }
#pragma once

#include "app/DemoInfo.h"
#include "app/OpenGLApp.h"

#include <functional>
#include <memory>

using DemoFactory = std::function<std::unique_ptr<OpenGLApp>(Platform&, SettingsStore&, MainWindowFactory)>;

int runDemo(int argc, char** argv, const DemoInfo& info, const DemoFactory& make);

template <class Demo>
int runDemo(int argc, char** argv, const DemoInfo& info) {
    return runDemo(argc, argv, info, [](Platform& platform, SettingsStore& settings, MainWindowFactory window) {
        return std::unique_ptr<OpenGLApp>(new Demo(platform, settings, window));
    });
}
