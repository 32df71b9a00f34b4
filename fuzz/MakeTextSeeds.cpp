// Seeds for the settings, console and demo targets, made by the program's own writers:
//   make_text_seeds FOLDER   (creates FOLDER/settings, FOLDER/console, FOLDER/demo)
#include "console/Console.h"
#include "platform/Settings.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <sys/stat.h>

// A seed that cannot be written fails the run: the replay tests would pass on no seeds.
static bool failed = false;

// Writes the bytes unchanged; an empty string counts as written (0 of 0 bytes). A failure is
// reported and remembered but does not stop the run, so one run names every seed that could not be
// written.
static void write(const std::string& name, const std::string& bytes) {
    FILE* f = fopen(name.c_str(), "wb");
    bool written = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fwrite may only have filled the stdio buffer, so a full disk can first show when fclose
    // flushes it.
    if (f && fclose(f) != 0) written = false;
    if (!written) {
        perror(name.c_str());
        failed = true;
    }
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string root = argv[1];
    // mkdir makes one level at a time, so a parent has to come before its children. Results are
    // ignored to let a run over existing folders go on; a folder that is really absent makes write
    // fail.
    for (const char* folder : {"", "/settings", "/console", "/demo"}) mkdir((root + folder).c_str(), 0755);

    SettingsKey key;
    key.writeDword("LeftKey", 37);
    key.writeDword("Negative", -5);
    key.writeString("Greeting", "hello \"world\" \\ \n end");
    write(root + "/settings/written.reg", key.serialize());
    // Spelled out by hand to cover what the key above does not hold: two sections, hex data
    // continued over a line end, and hex data with a type number.
    write(root + "/settings/foreign.reg",
          "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Other]\r\n\"A\"=dword:1\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\r\n"
          "\"Blob\"=hex:01,02,\\\r\n  03\r\n\"S\"=hex(1):41,00\r\n\"T\"=\"x\"\r\n");

    const char* lines[] = {"help",
                           "set a 12",
                           "set b \"text\"",
                           "list",
                           "rm a",
                           "setpos 1.5,-2,3",
                           "setangles -0.5, 0, 0",
                           "pos",
                           "angles",
                           "demorec x.dem",
                           "demostop",
                           "demoplay x.dem",
                           "timedemo x.dem",
                           "wait 3",
                           "screenshot",
                           "restart",
                           "clear",
                           "exit",
                           "quit"};
    // One command a file, numbered in array order and without a line end: line0 holds help, line18
    // quit.
    int n = 0;
    for (const char* line : lines) write(root + "/console/line" + std::to_string(n++), line);

    std::string records;
    // Each record is five floats in the machine's byte order, 20 bytes; i = 2 gives 2, 100, -2,
    // 0.2, 1.
    for (int i = 0; i < 3; i++) {
        float r[5] = {float(i), 100, float(-i), 0.1f * float(i), 1};
        records.append(reinterpret_cast<const char*>(r), 20);
    }
    write(root + "/demo/three.dem", records);
    // 63 bytes: three whole records and a tail too short for a fourth.
    write(root + "/demo/partial.dem", records + "xyz");
    return failed ? 1 : 0;
}
