#include "ui/ConsoleWindow.h"

#include "app/BaseApp.h"
#include "app/Console.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>

void ConsoleWindow::toggle(bool fullscreen) {
    if (fullscreen) return;
    visible = !visible;
    focusInput = visible;
    takeFocus = visible;
    hasFocus = visible;
}

void ConsoleWindow::enter(BaseApp& app, ConsoleHost& host, const std::string& line) {
    if (line.empty()) return;
    std::string answer;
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
    lineStarts.assign(1, 0);
}

// The transcript keeps its "\r\n" line ends; the screen shows plain lines, kept ready here as
// they arrive so that a frame draws only the lines in view, however long the transcript grows.
void ConsoleWindow::append(const char* text) {
    transcript += text;
    for (const char* c = text; *c; c++) {
        if (*c == '\r') continue;
        shown += *c;
        if (*c == '\n') lineStarts.push_back(uint32_t(shown.size()));
    }
}

void ConsoleWindow::changed() {
    scrollToEnd = true;
    // A test hook: the whole transcript, written where QUARN_TRANSCRIPT says.
    const char* hook = getenv("QUARN_TRANSCRIPT");
    if (hook && *hook) {
        if (FILE* f = fopen(hook, "wb")) {
            fwrite(transcript.str, 1, transcript.length, f);
            fclose(f);
        }
    }
}

void ConsoleWindow::draw(BaseApp& app, ConsoleHost& host, float x, float y, float width, float height) {
    addLateAnswers(app);
    if (!visible) return;
    const float total = float(INPUT_HEIGHT + TRANSCRIPT_HEIGHT);
    ImGui::SetNextWindowPos(ImVec2(x, y + height - total));
    ImGui::SetNextWindowSize(ImVec2(width, total));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    if (takeFocus) ImGui::SetNextWindowFocus();  // shown: it has the keys from this frame on
    takeFocus = false;
    ImGui::Begin("Console", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::BeginChild("Transcript", ImVec2(width, float(TRANSCRIPT_HEIGHT)), true);
    ImGuiListClipper clipper;
    clipper.Begin(int(lineStarts.size()));
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
            const char* begin = shown.data() + lineStarts[size_t(i)];
            const char* end = size_t(i) + 1 < lineStarts.size() ? shown.data() + lineStarts[size_t(i) + 1] - 1
                                                                : shown.data() + shown.size();
            ImGui::TextUnformatted(begin, end);
        }
    ImGui::Dummy(ImVec2(0, 3));  // the last line clear of the frame below it
    if (scrollToEnd) {
        ImGui::SetScrollHereY(1.0f);  // the last lines, fifteen of them at this height
        scrollToEnd = false;
    }
    ImGui::EndChild();
    ImGui::PushItemWidth(width);
    if (focusInput) {
        ImGui::SetKeyboardFocusHere();
        focusInput = false;
    }
    if (ImGui::InputText("##input", input, sizeof input, ImGuiInputTextFlags_EnterReturnsTrue)) {
        std::string line = input;
        input[0] = '\0';
        enter(app, host, line);
        focusInput = true;  // typing goes on in the line
    }
    // The console has the keys while its window has ImGui's focus: a click on the menu, a dialog
    // or the scene takes them, a click on the console gives them back. While it has them, the
    // line keeps the keyboard, also right after an Enter.
    hasFocus = ImGui::IsItemActive() || ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    if (hasFocus && !ImGui::IsItemActive()) focusInput = true;
    ImGui::PopItemWidth();
    ImGui::End();
    ImGui::PopStyleVar(3);
}
