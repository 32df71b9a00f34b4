// The console's own commands, the interpreter's first level: the console window (clear, exit),
// the settings store's variables (set, list, rm), the program (quit, restart) and the processor
// (cpu), with "help", which lists every level's commands and the demo's own.
#include "app/BaseApp.h"
#include "base/Tokenizer.h"
#include "app/Commands.h"
#include "platform/Settings.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// Matches a typed word against a table of handlers and runs the first that fits, which appends its
// answer to the call's response and marks a failed line on the console session. The matching
// routine serves the tables of the other levels as well. Handlers for variables go through the
// application's settings store, reading its error text after a failed access, while those for the
// window and the program act through the call's host. The help text is kept by hand beside them,
// so a new command at any level needs its line added here.
const char* const helpText =
    "clear           - clear the output screen\r\n"
    "help            - display this text\r\n"
    "list/ls         - list all variables\r\n"
    "set a b         - set the variable a to the integer value b\r\n"
    "set a \"b\"       - set the variable a to the string value b\r\n"
    "pos             - shows position\r\n"
    "setpos a,b,c    - set position to (a,b,c)\r\n"
    "angles          - shows viewing angles\r\n"
    "setangles a,b,c - set viewing angles to (a,b,c)\r\n"
    "rm/del a        - delete variable a\r\n"
    "exit            - close the console\r\n"
    "quit            - close the application\r\n"
    "cpu             - show cpu info\r\n"
    "vendor          - show graphic card vendor\r\n"
    "renderer        - show renderer\r\n"
    "version         - show driver version\r\n"
    "\r\n"
    "OpenGL only:\r\n"
    "extensions      - list supported OpenGL extensions\r\n"
    "\r\n"
    "Demos, benchmarks and scripts:\r\n"
    "demorec file    - record a flight\r\n"
    "demoplay file   - play a flight, looping; frame times go to demo.log\r\n"
    "demostop        - stop recording or playing\r\n"
    "timedemo file   - play a demo once and sum up its frame times\r\n"
    "timedemo file n - the same, n records (file n i: from record i)\r\n"
    "screenshot      - take a screenshot\r\n"
    "wait n          - let n frames pass before the next command (scripts)\r\n"
    "restart         - restart the graphics\r\n"
    "validate n      - compare fixed view n with its reference picture\r\n";

// True means the word was known, not that the command succeeded; handlers report failure through
// the console session. The search stops at the first match, so a second row with the same word
// would never run.
bool CommandTable::run(const char* word, CommandCall& call) const {
    for (size_t i = 0; i < count; i++)
        if (isCommand(word, rows[i].word)) {
            rows[i].run(call);
            return true;
        }
    return false;
}

std::string fullHelpText(const BaseApp& app) {
    std::string text = helpText;
    // A demo without commands of its own gets no empty heading.
    if (app.demoCommandList().empty()) return text;
    text += std::string("\r\n") + app.info.name + ":\r\n";
    for (const DemoCommand& row : app.demoCommandList()) text += row.help + "\r\n";
    return text;
}

namespace {

// A console variable that could not be stored: the answer says why, and the line fails.
void reportUnstored(CommandCall& call, const std::string& name) {
    call.response += ("Could not store " + name + ": " + call.app.settings.error).c_str();
    call.app.consoleSession.fail();
}

void set(CommandCall& call) {
    // A missing name or value ends the command with no answer and no failure.
    if (!call.tokens.next(call.buffer)) return;
    // Copied out so that the name no longer depends on the shared buffer.
    std::string name = call.buffer;
    if (!call.tokens.next(nullptr)) return;
    // Sized from the text still to be read, so a long value is not bound by the size of
    // call.buffer.
    std::vector<char> value(strlen(call.tokens.str) + 2);
    if (!call.tokens.getRestOfString(value.data())) return;
    // A preference's value beyond its range would be refused only at the next start: refused now.
    const Preferences::Id row = call.app.preferences.find(name.c_str());
    // A negative row is a name that is no preference; such variables, and string preferences, are
    // stored without a range check.
    if (row >= 0 && call.app.preferences.row(row).type != PreferenceType::String) {
        const char* text = value.data() + (value[0] == '"' ? 1 : 0);
        char* end = nullptr;
        // Checks the number that would take effect: unquoted 1.5 becomes 1, just as it is stored
        // below, while quoted "1.5" is tested as 1.5.
        const double number = value[0] == '"' ? strtod(text, &end) : double(atoi(text));
        std::string range;
        // Quoted text that does not start with a number leaves end at text and passes unchecked.
        if ((value[0] != '"' || end != text) && !call.app.preferences.takes(row, number, range)) {
            appendFormat(call.response, "%s takes %s: not stored", name.c_str(), range.c_str());
            call.app.consoleSession.fail();
            return;
        }
    }
    bool stored = call.app.settings.write([&](SettingsKey& key) {
        if (value[0] == '"') {
            std::string text = value.data() + 1;
            // The string ends at the next quote and anything after it is dropped; without a
            // closing quote the whole rest is taken.
            size_t quote = text.find('"');
            key.writeString(name.c_str(), quote == std::string::npos ? text : text.substr(0, quote));
        } else {
            // atoi reads leading digits only: 12abc stores 12, and a bare word stores 0.
            key.writeDword(name.c_str(), int32_t(atoi(value.data())));
        }
    });
    if (!stored) reportUnstored(call, name);
}

void remove(CommandCall& call) {
    if (!call.tokens.next(call.buffer)) return;
    SettingsKey key;
    std::string name = call.buffer;
    // A failed read with an empty error means there is no store yet. Returning here matters
    // because write could otherwise create one just to delete from it.
    if (!call.app.settings.read(key)) {  // no key: nothing to delete, and none is made
        if (!call.app.settings.error.empty()) reportUnstored(call, name);
        return;
    }
    if (!call.app.settings.write([&](SettingsKey& k) { k.remove(name.c_str()); })) reportUnstored(call, name);
}

void list(CommandCall& call) {
    SettingsKey key;
    if (!call.app.settings.read(key)) return;
    std::vector<SettingValue> values = key.values();
    // Repeated adjacent exchanges until a pass exchanges nothing, by name without regard to case.
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        // Written as i + 1 < size because size() - 1 would wrap round on an empty list. Only a
        // strictly greater name is exchanged, so equal names cannot keep the passes going for
        // ever.
        for (size_t i = 0; i + 1 < values.size(); i++)
            if (strcasecmp(values[i].name.c_str(), values[i + 1].name.c_str()) > 0) {
                std::swap(values[i], values[i + 1]);
                exchanged = true;
            }
    }
    size_t width = 0;
    for (const SettingValue& v : values) width = v.name.size() > width ? v.name.size() : width;
    // One more than the longest name, so at least one space precedes each value: with names of 3
    // and 10 letters the width is 11, and they get 8 and 1 spaces.
    width += 1;
    String& response = call.response;
    for (const SettingValue& v : values) {
        response += v.name.c_str();
        for (size_t n = v.name.size(); n < width; n++) response += " ";
        // Strings are quoted and numbers bare, the same forms that set tells apart. A value of
        // another type shows its name alone.
        if (v.type == SETTING_STRING) {
            response += "\"";
            response += v.text.c_str();
            response += "\"";
        } else if (v.type == SETTING_DWORD) {
            appendFormat(response, "%d", v.number);
        }
        response += "\r\n";
    }
}

void cpu(CommandCall& call) {
    call.response += cpuInfo.vendor;
    if (cpuInfo.brand[0]) {
        call.response += ", ";
        call.response += cpuInfo.brand;
    }
    // 64 bits because a rate above about 4.29 GHz does not fit in 32. Adding half a million rounds
    // to the nearest MHz: 2399600000 gives 2400, where plain division would give 2399.
    uint64_t rate = uint64_t(getCpuSpeed(call.app.platform));
    appendFormat(call.response, ", %dMHz", int((rate + 500000) / 1000000));
}

// Several rows use the host without a null test, so this table must be run with one, as
// executeCommand does.
const Command consoleRows[] = {
    {"clear", [](CommandCall& c) { c.host->clearTranscript(); }},
    {"help", [](CommandCall& c) { c.response += fullHelpText(c.app).c_str(); }},
    {"set", set},
    {"rm", remove},
    {"del", remove},
    {"exit", [](CommandCall& c) { c.host->toggleConsole(); }},
    {"quit", [](CommandCall& c) { c.host->postClose(); }},
    {"cpu", cpu},
    {"list", list},
    {"ls", list},
    {"restart", [](CommandCall& c) { c.host->restartGraphics(); }},
};

}  // namespace

// A const at namespace scope is private to its source file by default; the extern declaration in
// Commands.h is what lets executeCommand reach this table.
const CommandTable consoleCommands = {consoleRows, sizeof consoleRows / sizeof consoleRows[0]};
