// The console's input line as an editor of its own: the text typed so far, the caret, and the
// lines entered before (Up and Down bring them back). It takes each key and each typed text as
// the events come, in their order, so that no keystroke waits for a frame or is lost or merged
// at any frame rate; the interface only draws it. A line has no length limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ConsoleLine {
public:
    // What a key asks of the console.
    enum class Action { None, Enter, Paste, Copy };
    // An editing key (Backspace, Delete, the arrows, Home, End, Return, Ctrl+V, Ctrl+C); false
    // for any other key, which the line leaves alone.
    bool key(uint32_t key, bool ctrl, Action& action);
    // Typed or pasted text, inserted at the caret; line ends become blanks.
    void insert(const std::string& utf8);
    // The line as entered: kept for Up, and the line emptied.
    std::string take();

    std::string text;
    size_t caret = 0;  // a byte offset, always at the start of a character

private:
    std::vector<std::string> history;
    size_t historyIndex = 0;  // history.size(): the line being typed
    std::string typing;       // the line being typed while the history is shown
    void showHistory(size_t index);
};
