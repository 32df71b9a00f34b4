#include "ui/ConsoleWindow.h"

#include "app/BaseApp.h"
#include "console/Console.h"
#include "platform/System.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

void ConsoleWindow::toggle(bool fullscreen) {
    if (fullscreen) return;
    visible = !visible;
}

void ConsoleWindow::enter(BaseApp& app, ConsoleHost& host, const std::string& line) {
    if (line.empty()) return;
    std::string answer;
    // The line runs before its echo is appended, so whatever the command does to the transcript
    // comes ahead of its own entry.
    bool answered = app.consoleSession.enter(host, line.c_str(), LineSource::Console, answer);
    append("\r\n> ");
    append(line.c_str());
    if (answered) {  // otherwise the answer comes when the command is done
        append("\r\n");
        append(answer.c_str());
    }
    changed();
}

void ConsoleWindow::addLateAnswers(BaseApp& app) {
    for (const std::string& answer : app.consoleSession.takeConsoleAnswers()) {
        append("\r\n");
        append(answer.c_str());
        changed();
    }
}

void ConsoleWindow::clear() {
    transcript = "";
    shown.clear();
    // The index always holds at least one entry, the start of a possibly empty first line; the
    // clamp in draw relies on that.
    lineStarts.assign(1, 0);
    selectFrom = selectTo = -1;
}

std::string ConsoleWindow::copyText() const {
    if (selectFrom < 0) return line.text;
    // A drag upwards leaves selectTo below selectFrom, so the two are put in order first.
    size_t first = size_t(std::min(selectFrom, selectTo)), last = size_t(std::max(selectFrom, selectTo));
    if (first >= lineStarts.size()) return line.text;
    size_t begin = lineStarts[first];
    size_t end = last + 1 < lineStarts.size() ? lineStarts[last + 1] - 1 : shown.size();
    return shown.substr(begin, end - begin);
}

// The transcript keeps its "\r\n" line ends; the screen shows plain lines, kept ready here as
// they arrive so that a frame draws only the lines in view, however long the transcript grows.
void ConsoleWindow::append(const char* text) {
    transcript += text;
    for (const char* c = text; *c; c++) {
        if (*c == '\r') continue;
        shown += *c;
        // Recorded after the newline is added, so the entry is the offset of the next line's first
        // character. Text without a newline continues the current line, as calls may deliver a
        // line in pieces.
        if (*c == '\n') lineStarts.push_back(uint32_t(shown.size()));
    }
}

void ConsoleWindow::changed() {
    scrollToEnd = true;
    // A test hook: the whole transcript, written where QUARN_TRANSCRIPT says.
    if (const char* hook = testHooks().transcript) {
        if (FILE* f = fopen(hook, "wb")) {
            fwrite(transcript.str, 1, transcript.length, f);
            fclose(f);
        }
    }
}

void ConsoleWindow::draw(BaseApp& app, ConsoleHost& host, float x, float y, float width, float height, bool hasKeys) {
    (void)host;
    addLateAnswers(app);
    if (!visible) return;
    const float total = float(INPUT_HEIGHT + TRANSCRIPT_HEIGHT);
    ImGui::SetNextWindowPos(ImVec2(x, y + height - total));
    ImGui::SetNextWindowSize(ImVec2(width, total));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::Begin("Console", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // The transcript, its lines a little in from the frame so that none is cut by it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 3));
    // A line wider than the console scrolls sideways rather than being cut at its edge.
    ImGui::BeginChild("Transcript", ImVec2(width, float(TRANSCRIPT_HEIGHT)), true,
                      ImGuiWindowFlags_HorizontalScrollbar);
    const float lineHeight = ImGui::GetTextLineHeight();
    const float top = ImGui::GetCursorScreenPos().y;
    // Dragging over lines selects them.
    if (ImGui::IsWindowHovered() && (ImGui::IsMouseClicked(0) || (ImGui::IsMouseDown(0) && selectFrom >= 0))) {
        int32_t at = int32_t((ImGui::GetMousePos().y - top) / lineHeight);
        at = std::max(0, std::min(at, int32_t(lineStarts.size()) - 1));
        if (ImGui::IsMouseClicked(0)) selectFrom = at;
        selectTo = at;
    }
    ImGuiListClipper clipper;
    clipper.Begin(int(lineStarts.size()), lineHeight);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
            const char* begin = shown.data() + lineStarts[size_t(i)];
            const char* end = size_t(i) + 1 < lineStarts.size() ? shown.data() + lineStarts[size_t(i) + 1] - 1
                                                                : shown.data() + shown.size();
            if (selectFrom >= 0 && i >= std::min(selectFrom, selectTo) && i <= std::max(selectFrom, selectTo)) {
                ImVec2 at = ImGui::GetCursorScreenPos();
                ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + width, at.y + lineHeight),
                                                          ImGui::GetColorU32(ImGuiCol_TextSelectedBg));
            }
            ImGui::TextUnformatted(begin, end);
        }
    ImGui::Dummy(ImVec2(0, 3));  // the last line clear of the frame below it
    if (scrollToEnd) {
        ImGui::SetScrollHereY(1.0f);  // the last lines, fifteen of them at this height
        scrollToEnd = false;
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();

    // The input line: its text, scrolled so that the caret stays in view.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 corner = ImGui::GetCursorScreenPos();
    ImVec2 end(corner.x + width, corner.y + float(INPUT_HEIGHT));
    draw->AddRectFilled(corner, end, ImGui::GetColorU32(ImGuiCol_FrameBg));
    const float pad = 4;
    const float caretX = ImGui::CalcTextSize(line.text.c_str(), line.text.c_str() + line.caret).x;
    const float shift = std::max(0.0f, caretX - (width - 2 * pad - 8));
    const float textY = corner.y + (float(INPUT_HEIGHT) - lineHeight) / 2;
    draw->PushClipRect(corner, end, true);
    draw->AddText(ImVec2(corner.x + pad - shift, textY), ImGui::GetColorU32(ImGuiCol_Text), line.text.c_str(),
                  line.text.c_str() + line.text.size());
    if (hasKeys) {
        float cx = corner.x + pad - shift + caretX;
        draw->AddLine(ImVec2(cx, textY), ImVec2(cx, textY + lineHeight), ImGui::GetColorU32(ImGuiCol_Text));
    }
    draw->PopClipRect();
    ImGui::Dummy(ImVec2(width, float(INPUT_HEIGHT)));
    ImGui::End();
    ImGui::PopStyleVar(3);
}
