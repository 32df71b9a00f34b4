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
    hasFocus = visible;
}

void ConsoleWindow::enter(BaseApp& app, ConsoleHost& host, const std::string& line) {
    if (line.empty()) return;
    String response;
    app.deferred = false;
    executeCommand(app, host, line.c_str(), response);
    if (app.deferred) {
        // The answer comes when the command is done.
        transcript += "\r\n> ";
        transcript += line.c_str();
        waitingForAnswer = true;
        changed();
        return;
    }
    if (!response.length) response = "Command OK";
    response.trimRight(" \r\n\t");
    transcript += "\r\n> ";
    transcript += line.c_str();
    transcript += "\r\n";
    transcript += response;
    changed();
}

void ConsoleWindow::completeDeferred(BaseApp& app) {
    if (!waitingForAnswer || !app.deferredReady) return;
    app.deferredReady = false;
    waitingForAnswer = false;
    transcript += "\r\n";
    transcript += app.deferredResponse.c_str();
    changed();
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
    completeDeferred(app);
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
    ImGui::BeginChild("Transcript", ImVec2(width, float(TRANSCRIPT_HEIGHT)), true);
    // The transcript keeps its "\r\n" line ends; the screen shows plain lines.
    std::string shown = transcript.str;
    for (size_t at; (at = shown.find('\r')) != std::string::npos;) shown.erase(at, 1);
    ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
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
    // The line keeps the keyboard while the console has the focus, also right after an Enter.
    if (hasFocus && !ImGui::IsItemActive()) focusInput = true;
    ImGui::PopItemWidth();
    ImGui::End();
    ImGui::PopStyleVar(3);
}
