// ConsoleHost: what the console's commands may do to the window that owns the console (clear
// its transcript, show or hide it, close the window, restart the graphics). The main window is
// one; a test gives a stand-in.
#pragma once

class ConsoleHost {
public:
    virtual ~ConsoleHost() = default;
    virtual void clearTranscript() {}
    virtual void toggleConsole() {}
    virtual void postClose() = 0;
    virtual void restartGraphics() {}
};
