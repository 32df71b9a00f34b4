// The console interpreter and the demos, on a fake platform with the settings in memory.
#include "app/BaseApp.h"
#include "console/Console.h"
#include "base/File.h"
#include "platform/Settings.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/StubApp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using ConsoleApp = StubApp;

// Counts the requests instead of acting on them, so a test can tell that a command reached its
// host and how often.
struct Host : ConsoleHost {
    int cleared = 0, toggled = 0, closed = 0, restarted = 0;
    void clearTranscript() override { cleared++; }
    void toggleConsole() override { toggled++; }
    void postClose() override { closed++; }
    void restartGraphics() override { restarted++; }
};

class Console : public ::testing::Test {
protected:
    FakePlatform platform;
    MemorySettings settings;
    ConsoleApp app{platform, settings, nullptr};
    Host host;
    const ScratchFolder dir{"console"};
    char cwd[4096];

    void SetUp() override {
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        ASSERT_EQ(chdir(dir.path.c_str()), 0);  // demo files and demo.log go to the working directory
        confineWritesTo(dir.path);
    }
    void TearDown() override {
        confineWritesTo("");
        ASSERT_EQ(chdir(cwd), 0);
    }
    std::string run(const std::string& line) {
        String response;
        app.executeCommand(host, line.c_str(), response);
        return response.str;
    }
    std::string file(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

const char* const invalid = "Invalid command. Type help for a list of valid commands.";

TEST_F(Console, CommandWordsIgnoreCaseAndUnknownLinesAreRefused) {
    EXPECT_EQ(run("Help"), helpText);
    EXPECT_EQ(run("QuIt"), "");
    EXPECT_EQ(host.closed, 1);
    EXPECT_EQ(run("CLEAR"), "");
    EXPECT_EQ(host.cleared, 1);
    EXPECT_EQ(run("exit"), "");
    EXPECT_EQ(host.toggled, 1);
    EXPECT_EQ(run("restart"), "");
    EXPECT_EQ(host.restarted, 1);
    // A line of blanks is refused like an unknown word. The lines below do the same with great
    // length, control and non-ASCII bytes, an open quote and bare punctuation.
    EXPECT_EQ(run("   "), invalid);
    EXPECT_EQ(run("frobnicate now"), invalid);
    EXPECT_EQ(run(std::string(65536, 'x')), invalid);
    EXPECT_EQ(run("\x01\x02\x7f\xc3\xa9 \"unbalanced"), invalid);
    EXPECT_EQ(run(",;:!?"), invalid);
    EXPECT_EQ(run("set"), "") << "answered Command OK by the console";
    EXPECT_EQ(run("set name"), "");
    // set without a name, or without a value, is accepted but must not create the settings key.
    EXPECT_FALSE(settings.exists);
    EXPECT_EQ(run("list"), "") << "no key: no lines";
}

TEST_F(Console, HelpTextLinesLineUp) {
    std::string help = helpText;
    std::istringstream lines(help);
    int described = 0;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        EXPECT_EQ(dash + 1, 16u) << line;  // every "- " in column 17
        described++;
    }
    EXPECT_EQ(described, 17 + 9);  // the extensions line, then the demo and scripting commands (timedemo twice)
    EXPECT_EQ(help.substr(0, 43), "clear           - clear the output screen\r\n");
    EXPECT_NE(help.find("\r\n\r\nOpenGL only:\r\nextensions      - list supported OpenGL extensions\r\n"),
              std::string::npos);
}

TEST_F(Console, SetStoresNumbersAndStrings) {
    struct Case {
        const char* line;
        const char* name;
        int type;
        int32_t number;
        const char* text;
    };
    // A quote makes the value a string; anything else is read as a number as far as it goes, so
    // 12abc is 12 and abc is 0. An unclosed quote runs to the end of the line, and a backslash is
    // an ordinary character.
    const Case cases[] = {
        {"set speed 12abc", "speed", SETTING_DWORD, 12, ""},
        {"set speed abc", "speed", SETTING_DWORD, 0, ""},
        {"set speed -5", "speed", SETTING_DWORD, -5, ""},
        {"set greeting \"hello world\"", "greeting", SETTING_STRING, 0, "hello world"},
        {"set open \"open", "open", SETTING_STRING, 0, "open"},
        {"set 7 \"a\\b\"", "7", SETTING_STRING, 0, "a\\b"},
        {"set LeftKey 65", "LeftKey", SETTING_DWORD, 65, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), "") << c.line;
        // No case expects 12345, so a number that was not read back shows up.
        int32_t number = 12345;
        std::string text;
        if (c.type == SETTING_DWORD) {
            EXPECT_TRUE(settings.key.readDword(c.name, number)) << c.line;
            EXPECT_EQ(number, c.number) << c.line;
        } else {
            EXPECT_TRUE(settings.key.readString(c.name, text)) << c.line;
            EXPECT_EQ(text, c.text) << c.line;
        }
    }
    EXPECT_EQ(run("rm speed"), "");
    EXPECT_EQ(run("DEL open"), "");
    int32_t v;
    EXPECT_FALSE(settings.key.readDword("speed", v));
    // The cases set five different names, speed three times over; without speed and open, three
    // are left.
    EXPECT_EQ(settings.key.values().size(), 3u);
}

// A preference's row refuses a value beyond its range at once, where reading it at the next start
// would have dropped it; a value in range, a row's text and a name of no row are stored.
TEST_F(Console, SetRefusesAValueBeyondAPreferencesRange) {
    const struct {
        const char* line;
        const char* answer;
        bool stored;
    } cases[] = {
        {"set MouseSpeed 11", "MouseSpeed takes 1 to 10: not stored", false},
        {"set mousespeed 0", "mousespeed takes 1 to 10: not stored", false},
        {"set LeftKey 300", "LeftKey takes 1 to 254: not stored", false},
        {"set Depth \"2.5\"", "Depth takes 0.5 to 2: not stored", false},
        {"set Depth 3", "Depth takes 0.5 to 2: not stored", false},
        {"set MouseSpeed 10", "Command OK", true},
        {"set Depth \"0.75\"", "Command OK", true},
        {"set Depth \"deep\"", "Command OK", true},  // no number: read as the default, as ever
        {"set Unknown 1000", "Command OK", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        MemorySettings store;
        ConsoleApp demo{platform, store, nullptr};
        demo.preferences.add({"Depth", PreferenceType::Float, PreferenceLife::Program, 1.0, "", false, 0.5, 2});
        std::string answer;
        demo.consoleSession.enter(host, c.line, LineSource::CommandLine, answer);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(store.key.values().size(), c.stored ? 1u : 0u);
        EXPECT_EQ(demo.consoleSession.exitStatus(), c.stored ? 0 : 1);
    }
}

TEST_F(Console, ListSortsByNameAndLinesUpTheValues) {
    settings.exists = true;
    settings.key.writeDword("Zeta", 1);
    settings.key.writeString("alpha", "two words");
    settings.key.writeDword("Beta", -3);
    SettingsKey other;
    // Parsed from registry text because the value must be neither a number nor a string, which
    // writeDword and writeString cannot produce.
    other.parse("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n\"Blob\"=hex:01,02\n");
    settings.key.writeDword("x", 0);
    for (const SettingValue& v : other.values()) (void)v;
    // The order ignores case: by character code Beta and Zeta would come before alpha. Values
    // start one blank after the longest name, and only strings are quoted.
    EXPECT_EQ(run("list"), "alpha \"two words\"\r\nBeta  -3\r\nx     0\r\nZeta  1\r\n");
    settings.key = other;
    EXPECT_EQ(run("ls"), "Blob \r\n") << "a value of another type: its name and nothing after the spaces";
}

TEST_F(Console, PositionsAndAngles) {
    struct Case {
        const char* line;
        float x, y, z;
    };
    const Case cases[] = {
        {"setpos 1.5,-2,3", 1.5f, -2, 3},        {"setpos 1 2 3", 1, 2, 3}, {"setpos 5", 5, 5, 5}, {"setpos", 0, 0, 0},
        {"SETPOS 1.2.3, word, -7", 1.2f, 0, -7},
    };
    for (const Case& c : cases) {
        app.position = {9, 9, 9};
        EXPECT_EQ(run(c.line), "");
        EXPECT_FLOAT_EQ(app.position.x, c.x) << c.line;
        EXPECT_FLOAT_EQ(app.position.y, c.y) << c.line;
        EXPECT_FLOAT_EQ(app.position.z, c.z) << c.line;
    }
    EXPECT_EQ(run("pos"), "(1.200000, 0.000000, -7.000000)");
    EXPECT_EQ(run("setangles -0.5, 0, 0"), "");
    EXPECT_EQ(run("angles"), "(-0.500000, 0.000000, 0.000000)");
}

TEST_F(Console, CpuAndScriptingCommands) {
    // Reports a vendor but no brand leaves, so the answer rests on the vendor and the measured
    // rate.
    detectCPU([](uint32_t leaf, uint32_t r[4]) {
        r[0] = r[1] = r[2] = r[3] = 0;
        if (leaf == 0) {
            r[0] = 1;
            memcpy(&r[1], "Genu", 4);
            memcpy(&r[3], "ineI", 4);
            memcpy(&r[2], "ntel", 4);
        }
    });
    // 2400000 cycles pass in 1000 ticks of the timer, that is in a millisecond, which makes 2400
    // MHz.
    platform.cycleStep = 2400000;  // 2.4 GHz against the fake's 1 MHz timer
    EXPECT_EQ(run("cpu"), "GenuineIntel, 2400MHz");
    EXPECT_EQ(run("screenshot"), "");
    EXPECT_EQ(app.screenshots, 1);
}

TEST_F(Console, RecordingFollowsTheCamera) {
    EXPECT_EQ(run("demorec"), "No filename specified");
    EXPECT_EQ(run("demorec no/such/folder/x.dem"), "Error recording demo");
    EXPECT_FALSE(app.demoRecording);

    // The first record of the run is written only once the camera leaves the origin.
    EXPECT_EQ(run("demorec still.dem"), "Demo recording initialized");
    // Both refusals leave the running recording alone: demostop below still finds it.
    EXPECT_EQ(run("demorec other.dem"), "Demo already being recorded");
    EXPECT_EQ(run("demoplay x.dem"), "Stop demo recording first");
    // The camera stands at the origin, so three frames write nothing and the file stays empty.
    for (int i = 0; i < 3; i++) app.recordDemoFrame();
    EXPECT_EQ(run("demostop"), "Demo recording stopped");
    EXPECT_EQ(file("still.dem").size(), 0u);

    EXPECT_EQ(run("demorec my flight.dem"), "Demo recording initialized");  // names may hold blanks
    app.position = {1, 2, 3};
    app.recordDemoFrame();
    app.recordDemoFrame();  // standing still adds nothing
    // Turning without moving is enough for a new record.
    app.angleY = 0.5f;
    app.recordDemoFrame();
    app.stopDemo();
    std::string bytes = file("my flight.dem");
    // A record is five floats, x, y, z and two angles, or 20 bytes, and two were written.
    // fields[4] and fields[9] are angleY in the first and the second.
    ASSERT_EQ(bytes.size(), 40u);
    float fields[10];
    memcpy(fields, bytes.data(), 40);
    EXPECT_EQ(fields[0], 1.0f);
    EXPECT_EQ(fields[2], 3.0f);
    EXPECT_EQ(fields[4], 0.0f);
    EXPECT_EQ(fields[9], 0.5f);

    // A second recording from where the first stopped starts only when the camera moves.
    EXPECT_EQ(run("demorec again.dem"), "Demo recording initialized");
    // The last written camera is remembered across recordings, so this unchanged one adds nothing
    // to the new file.
    app.recordDemoFrame();
    app.stopDemo();
    EXPECT_EQ(file("again.dem").size(), 0u);
    EXPECT_EQ(run("demostop"), "No demo active");

    // A name in double quotes (as the command line passes one with blanks) loses its quotes.
    EXPECT_EQ(run("demorec \"quoted name.dem\""), "Demo recording initialized");
    app.stopDemo();
    EXPECT_EQ(access("quoted name.dem", F_OK), 0);
    // Empty quotes count as no name at all.
    EXPECT_EQ(run("demorec \"\""), "No filename specified");
}

TEST_F(Console, ARecordingIsPlayableAfterACrashAndWritesStayInTheTestsFolder) {
    EXPECT_EQ(run("demorec live.dem"), "Demo recording initialized");
    app.position = {1, 2, 3};
    app.recordDemoFrame();
    // Killed now, the records so far are in a file of a name the user is told of.
    EXPECT_EQ(file("live.dem.part").size(), 20u);
    EXPECT_NE(access("live.dem", F_OK), 0);
    app.stopDemo();
    EXPECT_EQ(file("live.dem").size(), 20u);
    EXPECT_NE(access("live.dem.part", F_OK), 0);

    // A leftover .part of a run that is gone is taken over.
    std::ofstream("again.dem.part") << "left by a crash";
    EXPECT_EQ(run("demorec again.dem"), "Demo recording initialized");
    app.stopDemo();
    EXPECT_EQ(file("again.dem").size(), 0u);

    // This test may write only in its own folder: a path outside is refused, and not touched.
    std::string outside = "/tmp/console-outside-" + std::to_string(getpid());
    std::ofstream(outside) << "keep";
    EXPECT_EQ(run("demorec " + outside), "Error recording demo");
    EXPECT_EQ(run("demorec ../console-outside-" + std::to_string(getpid())), "Error recording demo");
    EXPECT_EQ(file(outside), "keep");
    unlink(outside.c_str());
}

TEST_F(Console, PlaybackLoopsAndLogsEveryFrame) {
    std::ofstream out("three.dem", std::ios::binary);
    for (int i = 0; i < 3; i++) {
        float record[5] = {float(i), 10, 20, 0.25f, float(i) / 2};
        out.write(reinterpret_cast<const char*>(record), 20);
    }
    out.put('x');  // a partial record at the end is ignored
    out.close();
    std::ofstream("demo.log") << "another run's log";
    EXPECT_EQ(run("demoplay three.dem"), "Demo play initialized");
    EXPECT_EQ(app.demoSize, 3u);
    const float times[7] = {0.5f, 0.25f, 0.125f, 1.0f, 2.0f, 0.0625f, 3.0f};
    for (float t : times) {
        app.frameTime = t;
        app.keys[38] = true;  // held keys do nothing during playback
        app.move();
    }
    EXPECT_EQ(file("demo.log"), "another run's log") << "the log takes its place whole, when the playback ends";
    EXPECT_EQ(app.position.x, 0.0f) << "the seventh frame plays the first record again";
    EXPECT_EQ(run("demostop"), "Demo play stopped");
    EXPECT_EQ(app.position.x, 0.0f);
    EXPECT_EQ(file("demo.log"),
              "[Beginning of demo]\r\n0.500000\r\n0.250000\r\n0.125000\r\n[Beginning of demo]\r\n1.000000\r\n"
              "2.000000\r\n0.062500\r\n[Beginning of demo]\r\n3.000000\r\n");

    std::ofstream(std::string("41.dem"), std::ios::binary) << std::string(41, '\0');
    EXPECT_EQ(run("demoplay 41.dem"), "Demo play initialized");
    EXPECT_EQ(app.demoSize, 2u);
    // "demoplay" during a playback closes the running log first.
    for (const char* bad : {"missing.dem", "empty.dem", "19.dem", ".", "no/such/dir/x.dem"}) {
        std::ofstream("empty.dem").close();
        std::ofstream("19.dem") << std::string(19, 'a');
        EXPECT_EQ(run(std::string("demoplay ") + bad), "Error playing demo") << bad;
        EXPECT_FALSE(app.demoPlaying);
        EXPECT_EQ(app.demoFile, nullptr);
    }
    EXPECT_EQ(run("demoplay"), "No filename specified");

    // Without a log file the flight still plays.
    ASSERT_EQ(mkdir("demo.log.d", 0755), 0);
    unlink("demo.log");
    ASSERT_EQ(symlink("demo.log.d", "demo.log"), 0);
    EXPECT_EQ(run("demoplay three.dem"), "Demo play initialized");
    app.move();
    EXPECT_EQ(app.position.x, 0.0f);
    app.move();
    EXPECT_EQ(app.position.x, 1.0f);
    EXPECT_EQ(run("demorec during.dem"), "Demo recording initialized");
    EXPECT_FALSE(app.demoPlaying) << "recording ends the playback";
    app.stopDemo();
}

TEST_F(Console, TimedDemoSumsUpOnePass) {
    std::ofstream out("two.dem", std::ios::binary);
    float records[10] = {1, 2, 3, 0, 0, 4, 5, 6, 0, 0};
    out.write(reinterpret_cast<const char*>(records), 40);
    out.close();
    std::string answer;
    EXPECT_FALSE(app.consoleSession.enter(host, "timedemo two.dem", LineSource::Console, answer));
    app.indices = 1000000;
    app.frameTime = 0.5f;  // before the flight: not one of its frames
    app.move();
    app.frameTime = 0.25f;  // the frame that drew the first record
    app.move();
    EXPECT_TRUE(app.consoleSession.takeConsoleAnswers().empty());
    app.frameTime = 0.125f;
    app.move();  // after the last record: the summary
    EXPECT_FALSE(app.demoPlaying);
    std::vector<std::string> answers = app.consoleSession.takeConsoleAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].substr(0, answers[0].find('\r')),
              "timedemo: 2 frames in 0.375 s, median 187.50 ms, 95th percentile 250.00 ms, slowest 250.00 ms, 5.3 fps, "
              "5.3 Mt/s");
    EXPECT_EQ(answers[0].substr(answers[0].find('\r'), 9), "\r\nsetup: ") << "what was measured follows";
    EXPECT_EQ(file("demo.svg").substr(0, 4), "<svg");
    EXPECT_EQ(file("demo.log"), "[Beginning of demo]\r\n0.500000\r\n0.250000\r\n");
}

}  // namespace

namespace {

std::vector<std::string> helpWords() {
    std::vector<std::string> words;
    std::stringstream lines(helpText);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.back() == ':') continue;  // a heading
        std::string first = line.substr(0, line.find(' '));
        for (size_t at = 0; at <= first.size();) {
            size_t slash = first.find('/', at);
            if (slash == std::string::npos) slash = first.size();
            words.push_back(first.substr(at, slash - at));
            at = slash + 1;
        }
    }
    return words;
}

// Writes a flight of `records` records.
void writeFlight(const char* name, int records) {
    std::ofstream out(name, std::ios::binary);
    for (int i = 0; i < records; i++) {
        // x is the number of the record, so the camera's position tells which record was played.
        float r[5] = {float(i), 2, 3, 0, 0};
        out.write(reinterpret_cast<const char*>(r), sizeof r);
    }
}

}  // namespace

// The help text is the interpreter's, line for line in its own order, which mixes the levels:
// every command of every level has its line, and every line is of a command.
TEST_F(Console, TheHelpTextAndTheCommandsAgree) {
    std::vector<std::string> help = helpWords(), commands;
    for (const CommandTable* table : {&consoleCommands, &graphicsCommands, &frameworkCommands})
        for (size_t i = 0; i < table->count; i++) commands.push_back(table->rows[i].word);
    for (const std::string& word : commands)
        EXPECT_NE(std::find(help.begin(), help.end(), word), help.end()) << word << " has no line in the help";
    for (const std::string& word : help)
        EXPECT_NE(std::find(commands.begin(), commands.end(), word), commands.end()) << word << " is no command";
}

// A timed flight started from the command line and ended from the console by any command that
// ends a playback: its line is answered then, and fails (nothing whole was measured), and the
// lines after it run.
// Every frame that draws a record is timed once, the first record's first; the gap before the
// flight is not a frame of it.
TEST_F(Console, ATimedFlightTimesEachFrameItDraws) {
    writeFlight("three.dem", 3);
    app.runOptions.resultsFile = dir / "three.json";
    std::string answer;
    app.consoleSession.enter(host, "timedemo three.dem", LineSource::Console, answer);
    std::vector<float> positions;
    for (float frame : {99.0f, 0.001f, 0.002f, 0.003f}) {
        app.frameTime = frame;  // the frame just drawn
        app.move();
        positions.push_back(app.position.x);
    }
    EXPECT_EQ(positions, (std::vector<float>{0, 1, 2, 2}));
    EXPECT_FALSE(app.flight.running());
    std::string json;
    ASSERT_EQ(readWholeFile((dir / "three.json").c_str(), json).code, 0);
    EXPECT_NE(json.find("\"frame_times_ms\": [\n    1.0"), std::string::npos) << json;
    EXPECT_NE(json.find("\"frames\": 3"), std::string::npos) << json;
    EXPECT_EQ(json.find("99000"), std::string::npos) << json;
}

// A demo that moves its camera its own way and never calls the framework's controls().
class OwnControls : public StubApp {
public:
    using StubApp::StubApp;
    void controls() override { angleZ += 0.5f; }
};

// The frame loop plays a flight, whatever a demo's controls() does: every record is shown in
// turn, each frame that drew one is timed, and the line that asked is answered at the end.
TEST_F(Console, AFlightIsPlayedAndTimedWhateverControlsDoes) {
    writeFlight("three.dem", 3);
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "controls() of its own" : "the framework's controls()");
        std::unique_ptr<StubApp> demo = own ? std::make_unique<OwnControls>(platform, settings, nullptr)
                                            : std::make_unique<StubApp>(platform, settings, nullptr);
        for (const char* line : {"demoplay three.dem", "timedemo three.dem"}) {
            std::string answer;
            demo->consoleSession.enter(host, line, LineSource::Console, answer);
            std::vector<float> shown;
            for (long frame = 0; frame < 4; frame++) {
                demo->onIdle(frame);
                shown.push_back(demo->position.x);
            }
            EXPECT_EQ(shown, (std::vector<float>{0, 1, 2, line[0] == 'd' ? 0.0f : 2.0f})) << line;
        }
        EXPECT_FALSE(demo->demoPlaying);
        std::vector<std::string> answers = demo->consoleSession.takeConsoleAnswers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].substr(0, 18), "timedemo: 3 frames");
    }
}

TEST_F(Console, ATimedFlightEndedEarlyLetsTheCommandLineGoOn) {
    writeFlight("long.dem", 50);
    writeFlight("other.dem", 5);
    for (const char* ender : {"demostop", "demoplay other.dem", "demorec rec.dem", "timedemo other.dem"}) {
        SCOPED_TRACE(ender);
        ConsoleApp app{platform, settings, nullptr};
        app.consoleSession.addCommandLine({"timedemo long.dem", "pos"});
        testing::internal::CaptureStdout();
        app.consoleSession.runCommandLine(&host);
        app.move();
        app.consoleSession.runCommandLine(&host);  // waits for the answer
        std::string answer;
        app.consoleSession.enter(host, ender, LineSource::Console, answer);
        app.consoleSession.runCommandLine(&host);
        std::string out = testing::internal::GetCapturedStdout();
        size_t setup = out.find("\nsetup: ");  // what is measured, said before the flight
        ASSERT_NE(setup, std::string::npos) << out;
        out.erase(setup, out.find('\n', setup + 1) - setup);
        EXPECT_EQ(out.substr(0, out.find('(')), "> timedemo long.dem\ntimedemo: stopped after 0 frames\n> pos\n");
        EXPECT_TRUE(app.consoleSession.commandLineDone());
        EXPECT_EQ(app.consoleSession.exitStatus(), 1);
        if (app.demoRecording) app.stopDemo();
        app.closeDemoLog();
    }
}

TEST_F(Console, AFailedCommandLineLineIsTheExitStatus) {
    const struct {
        const char* line;
        LineSource source;
        int status;
    } cases[] = {
        {"timedemo missing.dem", LineSource::CommandLine, 1},
        {"demoplay missing.dem", LineSource::CommandLine, 1},
        {"demorec no/such/folder/x.dem", LineSource::CommandLine, 1},
        {"demoplay missing.dem", LineSource::Console, 0},  // the user saw the answer
        {"pos", LineSource::CommandLine, 0},
        {"nonsense", LineSource::CommandLine, 1},
        {"timedemo", LineSource::CommandLine, 1},  // "No filename specified"
        {"demorec", LineSource::CommandLine, 1},
        {"demoplay \"\"", LineSource::CommandLine, 1},
        {"nonsense", LineSource::Console, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ConsoleApp app{platform, settings, nullptr};
        std::string answer;
        app.consoleSession.enter(host, c.line, c.source, answer);
        EXPECT_EQ(app.consoleSession.exitStatus(), c.status);
        if (app.demoRecording) app.stopDemo();
    }
    // A screenshot is written a frame later: its answer names the file or the reason, and its
    // failure counts when its line came from the command line.
    const std::string why = "cannot write /d/ScreenShot00.tga: No space left on device";
    for (LineSource source : {LineSource::CommandLine, LineSource::Console}) {
        for (bool written : {false, true}) {
            ConsoleApp app{platform, settings, nullptr};
            std::string answer;
            EXPECT_FALSE(app.consoleSession.enter(host, "screenshot", source, answer)) << "answered when taken";
            testing::internal::CaptureStdout();
            app.consoleSession.screenshotTaken(written, written ? "/d/ScreenShot00.tga" : why);
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(app.consoleSession.exitStatus(), source == LineSource::CommandLine && !written ? 1 : 0);
            const std::string expected =
                written ? "Screenshot written to /d/ScreenShot00.tga" : "Error taking screenshot: " + why;
            if (source == LineSource::Console)
                EXPECT_EQ(app.consoleSession.takeConsoleAnswers(), std::vector<std::string>{expected});
            else
                EXPECT_EQ(printed, expected + "\n");
        }
    }
    // The screenshot key's file, or why none was written, goes to the console's transcript.
    for (bool written : {false, true}) {
        ConsoleApp app{platform, settings, nullptr};
        app.consoleSession.screenshotTaken(written, written ? "/d/ScreenShot00.tga" : why);
        EXPECT_EQ(app.consoleSession.takeConsoleAnswers(),
                  std::vector<std::string>{written ? "Screenshot written to /d/ScreenShot00.tga"
                                                   : "Error taking screenshot: " + why});
        EXPECT_EQ(app.consoleSession.exitStatus(), 0);
    }
}

// A demo's command reads its numbers whole, and a word that is no number is refused by name.
TEST_F(Console, ADemosCommandReadsNumbersWhole) {
    const struct {
        const char* line;
        std::vector<double> numbers;
        const char* answer;
        int status;
    } cases[] = {
        {"numbers -1 1e-3 -.5E+2", {-1, 1e-3, -50}, "Command OK", 0},
        {"numbers 1.5,-2, 3", {1.5, -2, 3}, "Command OK", 0},
        {"numbers", {}, "Command OK", 0},
        {"numbers 4 - 1", {4}, "\"-\" is not a number", 1},
        {"numbers 2 12abc 3", {2}, "\"12abc\" is not a number", 1},
        {"numbers 1e39", {}, "\"1e39\" is too large a number", 1},  // no float holds it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ConsoleApp demo{platform, settings, nullptr};
        std::vector<double> read;
        demo.addCommand(
            "numbers",
            [&](CommandCall& call) {
                for (float v = 0; call.number(v);) read.push_back(double(v));
            },
            "numbers a b ... - reads numbers");
        std::string answer;
        demo.consoleSession.enter(host, c.line, LineSource::CommandLine, answer);
        ASSERT_EQ(read.size(), c.numbers.size());
        for (size_t i = 0; i < read.size(); i++) EXPECT_FLOAT_EQ(float(read[i]), float(c.numbers[i]));
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(demo.consoleSession.exitStatus(), c.status);
    }
}

// The framework's own counts are read the same way: "-1" is minus one, not a "-" and a 1.
TEST_F(Console, CountsAreReadWholeAndRefusedByName) {
    const struct {
        const char* line;
        const char* answer;
        int status;
    } cases[] = {
        {"wait 2", "Command OK", 0},
        {"wait -1", "wait takes a count of frames, not -1", 1},
        {"wait 1.5", "\"1.5\" is not a whole number", 1},
        {"wait x", "\"x\" is not a number", 1},
        {"validate -1", "No view -1: the views are 0 to -1", 1},
        {"validate 1e3", "No view 1000: the views are 0 to -1", 1},
        {"validate abc", "\"abc\" is not a number", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ConsoleApp demo{platform, settings, nullptr};
        std::string answer;
        demo.consoleSession.enter(host, c.line, LineSource::CommandLine, answer);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(demo.consoleSession.exitStatus(), c.status);
    }
}

TEST_F(Console, WaitLetsFramesPassBetweenCommandLineLines) {
    app.consoleSession.addCommandLine({"setpos 1 1 1", "wait 2", "setpos 2 2 2"});
    testing::internal::CaptureStdout();
    std::vector<float> seen;
    for (int frame = 0; frame < 6; frame++) {
        app.consoleSession.runCommandLine(&host);
        seen.push_back(app.position.x);
    }
    // Ends the capture and drops the text, which is not what this test checks.
    testing::internal::GetCapturedStdout();
    // The first call runs the first setpos, and the second setpos takes effect only on the fifth.
    // The frames asked for by wait 2 pass in between.
    EXPECT_EQ(seen, (std::vector<float>{1, 1, 1, 1, 2, 2}));
}
