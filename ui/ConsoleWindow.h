// The console window: an input line along the bottom of the client area and the transcript
// above it. Enter hands the line to the interpreter; the entry "\r\n> line\r\nresponse" goes
// into the transcript, "Command OK" when the interpreter says nothing. The line edits itself
// key by key as the keys come (ui/ConsoleLine.h); transcript lines are selected by dragging
// over them and copied with Ctrl+C. The logic works without a display; `draw` shows it with
// Dear ImGui.
#pragma once

#include "base/String.h"
#include "ui/ConsoleLine.h"

#include <cstdint>
#include <string>
#include <vector>

class BaseApp;
class ConsoleHost;

class ConsoleWindow {
public:
    static constexpr int INPUT_HEIGHT = 24;
    static constexpr int TRANSCRIPT_HEIGHT = 202;

    // Shows or hides the console; a full-screen window has none.
    void toggle(bool fullscreen);
    // Runs a typed line through the interpreter and records the entry.
    void enter(BaseApp& app, ConsoleHost& host, const std::string& line);
    // Adds the late answers of commands that finished later (timedemo).
    void addLateAnswers(BaseApp& app);
    void clear();

    // Draws the console along the bottom of the client area (x, y, width, height in pixels),
    // with the caret in its line while it has the keys.
    void draw(BaseApp& app, ConsoleHost& host, float x, float y, float width, float height, bool hasKeys);
    // What Ctrl+C copies: the selected transcript lines, else the input line.
    std::string copyText() const;

    bool visible = false;
    String transcript;
    ConsoleLine line;

private:
    bool scrollToEnd = false;
    int32_t selectFrom = -1, selectTo = -1;  // the selected transcript lines, -1 for none
    std::string shown;                       // the transcript without its CRs
    std::vector<uint32_t> lineStarts{0};     // where each line of `shown` starts
    void append(const char* text);
    void changed();
};
