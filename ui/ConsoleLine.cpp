/*
 * Edits a line of UTF-8 text by byte offsets, stepping over continuation bytes so that the caret
 * rests between characters. key() edits the text itself but only reports Enter, Paste and Copy
 * through action, while take() empties the line and files it in the history that showHistory()
 * walks.
 */
#include "ui/ConsoleLine.h"

#include "platform/Keys.h"

namespace {

// True for bytes of the form 10xxxxxx: in C3 A9 (é) only A9 matches, so both bytes move or go
// together.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

bool ConsoleLine::key(uint32_t key, bool ctrl, Action& action) {
    action = Action::None;
    if (ctrl && key == 'V') {
        action = Action::Paste;
        return true;
    }
    if (ctrl && key == 'C') {
        action = Action::Copy;
        return true;
    }
    switch (key) {
        case VK_RETURN: action = Action::Enter; return true;
        case VK_BACK:
            if (caret > 0) {
                size_t from = caret - 1;
                while (from > 0 && continuation(text[from])) from--;
                text.erase(from, caret - from);
                caret = from;
            }
            return true;
        case VK_DELETE:
            if (caret < text.size()) {
                size_t to = caret + 1;
                while (to < text.size() && continuation(text[to])) to++;
                text.erase(caret, to - caret);
            }
            return true;
        case VK_LEFT:
            while (caret > 0 && continuation(text[--caret])) {
            }
            return true;
        case VK_RIGHT:
            if (caret < text.size())
                while (++caret < text.size() && continuation(text[caret])) {
                }
            return true;
        case VK_TAB:  // text, as every key that types is in the console (it types no character of its own)
            insert("\t");
            return true;
        case VK_HOME: caret = 0; return true;
        case VK_END: caret = text.size(); return true;
        case VK_UP:
            if (historyIndex > 0) showHistory(historyIndex - 1);
            return true;
        case VK_DOWN:
            if (historyIndex < history.size()) showHistory(historyIndex + 1);
            return true;
        default: return false;
    }
}

void ConsoleLine::showHistory(size_t index) {
    // Must run before historyIndex changes: the unfinished line is saved only on leaving it, and
    // edits to a recalled line are lost on the next move.
    if (historyIndex == history.size()) typing = text;
    historyIndex = index;
    text = index < history.size() ? history[index] : typing;
    caret = text.size();
}

void ConsoleLine::insert(const std::string& utf8) {
    std::string clean = utf8;
    // One blank for each byte, so a pasted "\r\n" becomes two.
    for (char& c : clean)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    text.insert(caret, clean);
    caret += clean.size();
}

std::string ConsoleLine::take() {
    std::string line = text;
    // An empty line or a repeat of the latest entry is returned but not stored again.
    if (!line.empty() && (history.empty() || history.back() != line)) history.push_back(line);
    historyIndex = history.size();
    typing.clear();
    text.clear();
    caret = 0;
    return line;
}
