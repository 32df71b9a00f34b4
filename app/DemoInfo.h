// DemoInfo: the one description of a program on the framework, handed to runDemo once and used
// by every part that names it: messages, --help and --version, the window's title, the About
// box, a timed demo's results, and where its settings live. Only the first two are needed:
//
//     runDemo<CubeApp>(argc, argv, {"cube", "Turns a lit, textured cube."});
//
// gives messages "cube: ...", the title "cube", the settings file ~/.config/cube/settings.reg
// with the section [HKEY_LOCAL_MACHINE\SOFTWARE\cube], and the framework's version.
#pragma once

#include <cstdint>
#include <string>

struct DemoInfo {
    const char* program = "";            // its name in messages, as typed
    const char* description = "";        // one line for --help and the About box
    const char* name = nullptr;          // its full name (About, results); the program's when null
    const char* version = nullptr;       // its version; the framework's when null
    const char* settingsName = nullptr;  // its settings' folder (in lower case) and section; the program's when null
    const char* title = nullptr;         // the window's title; the full name when null
    const char* author = nullptr;        // for the About box: who made it, and how to reach them
    const char* contact = nullptr;
    const char* fontFile = nullptr;  // the overlay's font when the scene loads none; the framework's own when null
    // What it offers beyond every demo's options (DemoOffer bits, config/RunOptions.h): only
    // these options are taken and listed, and only these menu entries shown.
    uint32_t offers = 0;
    // For --help and the manual page: a command line to start from, after the program's name
    // ("+timedemo flight.dem +quit"; null: one every demo takes), and the standard flight the
    // program has beside it ("flight.dem"; null: none). Its views are OFFERS_VIEWS in `offers`.
    const char* example = nullptr;
    const char* flight = nullptr;
    // A recording holds a record for every frame drawn, not only for those in which the camera
    // moved (--record-every-frame for any demo): for a scene that moves by itself, watched from
    // one place, whose flight would otherwise be one record long.
    bool recordsEveryFrame = false;

    // The same with every null filled in.
    DemoInfo complete() const;
};

// The folder of its settings and output under ~/.config and ~/.local/state: the settings name
// in lower case ("quarn").
std::string settingsFolder(const DemoInfo& info);
