/*
 * Derives a program's missing names and its settings folder from the fields that are given.
 */
#include "app/DemoInfo.h"

#include "app/Version.h"

#include <cctype>

DemoInfo DemoInfo::complete() const {
    DemoInfo d = *this;
    if (!d.program) d.program = "";
    if (!d.description) d.description = "";
    if (!d.name) d.name = d.program;
    if (!d.version) d.version = QUARN_VERSION;
    if (!d.settingsName) d.settingsName = d.program;
    // Must follow the default for name, or a null name would leave title null.
    if (!d.title) d.title = d.name;
    return d;
}

std::string settingsFolder(const DemoInfo& info) {
    std::string folder = info.settingsName ? info.settingsName : info.program ? info.program : "";
    // Passing tolower a negative char other than EOF is undefined, hence the cast.
    for (char& c : folder) c = char(tolower(static_cast<unsigned char>(c)));
    return folder;
}
