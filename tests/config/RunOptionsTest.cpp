/*
 * Checks how command-line arguments become a request, and how the help texts and the manual page
 * follow what a program declares. parse() builds an argument vector around a made-up program name
 * and brings back the outcome, the request and the message together. The first test puts a table
 * of argument lists through it from inside a scratch folder, then returns to the directory it
 * started in. The other two tests vary the example, the flight and the offer bits: what is not
 * offered must be missing from the help, and the parser must refuse such an option.
 */
#include "config/RunOptions.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one parse gave. The request is checked only when ok is true, the error text only when a
// refusal is expected.
struct Parsed {
    bool ok;
    CommandLineRequest request;
    std::string error;
};

// Takes the arguments by value because the parser wants writable char pointers: they point into
// these strings, which have to outlive the call. The default for offers has each bit set, so a
// test that passes none sees the whole set of options.
Parsed parse(std::vector<std::string> args, uint32_t offers = ~0u) {
    // The program name goes in before the pointers are collected. Inserting afterwards could move
    // the strings and leave argv pointing at nothing.
    args.insert(args.begin(), "demo");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    Parsed p;
    p.ok = parseCommandLine(int(argv.size()), argv.data(), p.request, p.error, offers);
    return p;
}

}  // namespace

TEST(RunOptions, EachOptionAndItsMistakes) {
    // A row with an error expects a refusal and gives nullptr for holds; a row without one expects
    // success, and its holds looks at the request. The default of nullptr for error lets the
    // accepted rows leave it out.
    struct Case {
        std::vector<std::string> args;
        std::function<bool(const CommandLineRequest&)> holds;  // for the ones taken
        const char* error = nullptr;                           // for the ones refused
    };
    // The error texts are beginnings, not whole messages, so "--size takes WxH" also covers the
    // longer message with the range in it. Limits are tried from both sides: --fsaa 16 is taken
    // and 17 refused, --warmup 0 is taken and --repeat 0 refused.
    const Case cases[] = {
        {{"--headless"}, [](const auto& r) { return r.options.headless && r.options.frameEnd == FrameEnd::Finish; }},
        {{"--headless", "--frame-end", "none"}, [](const auto& r) { return r.options.frameEnd == FrameEnd::None; }},
        {{"--frame-end=swap"}, [](const auto& r) { return r.options.frameEnd == FrameEnd::Swap; }},
        {{"--frame-end", "later"}, nullptr, "--frame-end takes swap, finish or none"},
        {{"--size", "640x480"}, [](const auto& r) { return r.options.width == 640 && r.options.height == 480; }},
        {{"--size=16385x10"}, nullptr, "--size takes WxH, each side from 1 to 16384 (for example 800x600)"},
        {{"--size"}, nullptr, "--size takes WxH"},
        {{"--fullscreen"}, [](const auto& r) { return r.options.fullscreen && r.options.modeWidth == 0; }},
        {{"--fullscreen=1024x768@60"},
         [](const auto& r) { return r.options.modeWidth == 1024 && r.options.modeRefreshRate == 60; }},
        {{"--fullscreen=big"}, nullptr, "--fullscreen takes =WxH or =WxH@HZ (for example --fullscreen=1024x768@60)"},
        {{"--fsaa", "0"}, [](const auto& r) { return r.options.fsaa == 0; }},
        {{"--fsaa", "16"}, [](const auto& r) { return r.options.fsaa == 16; }},
        {{"--fsaa", "17"}, nullptr, "--fsaa takes a multisampling level from 0 to 16"},
        {{"--vsync", "on", "--aniso=off", "--cull", "on"},
         [](const auto& r) { return r.options.vsync == 1 && r.options.aniso == 0 && r.options.cull == 1; }},
        {{"--vsync", "yes"}, nullptr, "--vsync takes on or off"},
        {{"--repeat", "0"}, nullptr, "--repeat takes a count of runs from 1 to 100000"},
        {{"--warmup", "0", "--repeat", "5"},
         [](const auto& r) { return r.options.warmup == 0 && r.options.repeat == 5; }},
        {{"--warmup", "-1"}, nullptr, "--warmup takes a count of frames from 0 to 100000"},
        {{"--build-threads", "0"}, [](const auto& r) { return r.options.buildThreads == 0; }},
        {{"--hide-counter", "--defaults"}, [](const auto& r) { return r.options.hideCounter && r.options.defaults; }},
        {{"--validate"}, [](const auto& r) { return r.options.validate && r.options.width == 800; }},
        {{"--validate", "--size", "320x240"},
         nullptr,
         "--validate draws at 800x600, the size of its reference pictures: no other --size"},
        {{"--make-references", "/no/such/folder"}, nullptr, "--make-references takes a folder that exists"},
        {{"--results", "/no/such/folder/r.json"}, nullptr, "--results: no folder /no/such/folder"},
        {{"--headless=yes"}, nullptr, "--headless takes no value"},
        {{"-h"}, [](const auto& r) { return r.help; }},
        {{"--frobnicate"}, nullptr, "unknown option --frobnicate"},
        {{"stray"}, nullptr, "unknown option stray"},
        // The "+" lines: each starts a line, the arguments after it join it, one with blanks quoted.
        {{"--headless", "+set", "Name", "a b", "+quit"},
         [](const auto& r) {
             // "+set" opens a line and loses its plus sign, "a b" is quoted again because the
             // shell has already removed its quotes, and "+quit" opens the second line.
             // --headless, standing before them, stays out of the lines.
             return r.lines == std::vector<std::string>{"set Name \"a b\"", "quit"};
         }},
        {{"+set", "S", "\"a b\""}, [](const auto& r) { return r.lines == std::vector<std::string>{"set S \"a b\""}; }},
        // --compare: options anywhere, files a side, "--" between the sides.
        {{"--compare", "--compare-any-setup", "a.json", "b.json"},
         [](const auto& r) {
             // The option between --compare and the first file is not mistaken for a file. With
             // two files and no "--", the first is side A and the second side B.
             return r.compare.anySetup && r.compare.a == std::vector<std::string>{"a.json"} &&
                 r.compare.b == std::vector<std::string>{"b.json"};
         }},
        {{"--threshold", "2.5", "--compare", "a1", "a2", "--", "b1", "--compare-drivers"},
         [](const auto& r) {
             // The "--" puts a1 and a2 on side A and b1 on side B. --compare-drivers is still read
             // as an option after it, so "--" does not end the options here as it does in many
             // programs.
             return r.compare.thresholdPercent == 2.5 && r.compare.a.size() == 2 && r.compare.b.size() == 1 &&
                 r.compare.drivers;
         }},
        {{"--compare", "a", "b", "c"},
         nullptr,
         "--compare takes A.json B.json, or several files a side: A1.json A2.json -- B1.json B2.json"},
        {{"--compare", "a"}, nullptr, "--compare takes A.json B.json"},
        {{"--threshold", "-1"}, nullptr, "--threshold takes a percentage from 0 to 100"},
        {{"--compare", "a", "b", "--gate", "p95,median", "--compare-allow", "vsync,warmup_frames", "--paired"},
         [](const auto& r) {
             // The lists are split at their commas and keep their order. Gate names are turned
             // into the names of result rows, p95 into p95_ms, while the names given to
             // --compare-allow stay as typed.
             return r.compare.gate == std::vector<std::string>{"p95_ms", "median_ms"} &&
                 r.compare.allowed == std::vector<std::string>{"vsync", "warmup_frames"} && r.compare.paired;
         }},
        {{"--compare", "a", "b", "--gate", "stutter"}, nullptr, "--gate takes rows among median, p95, fps and mt"},
        // What measures nothing with --compare is refused, not ignored.
        {{"--compare", "a", "b", "--warmup", "5"}, nullptr, "--warmup means nothing with --compare"},
        {{"--compare", "a", "b", "+timedemo", "f.dem"}, nullptr, "+timedemo means nothing with --compare"},
        {{"--headless", "--defaults", "--compare", "a", "b"}, [](const auto& r) { return r.compare.b.size() == 1; }},
        // --ab: the protocol's own options stay with it; every run gets the others, in their order.
        {{"--ab", "--budget", "120", "--b-env", "LP_NUM_THREADS=2", "--headless", "--size=320x240", "--results",
          "c.json", "--pairs", "7", "--segment", "50", "+timedemo", "flight.dem", "+quit"},
         [](const auto& r) {
             // --budget, --b-env, --results, --pairs and --segment, with their values, are missing
             // from childArguments; the rest is passed on as it was spelt, "--size=320x240" still
             // one argument. No --threshold was given, so the threshold is the one --ab brings.
             return r.ab.given && r.ab.budgetSeconds == 120 && r.compare.thresholdPercent == AB_THRESHOLD_PERCENT &&
                 r.ab.bEnv == std::vector<std::string>{"LP_NUM_THREADS=2"} && r.ab.pairs == 7 &&
                 r.ab.segmentRecords == 50 &&
                 r.ab.childArguments ==
                 std::vector<std::string>{"--headless", "--size=320x240", "+timedemo", "flight.dem", "+quit"};
         }},
        {{"--ab", "--headless"}, nullptr, "--ab needs a timed demo to run: +timedemo FLIGHT +quit"},
        {{"--ab", "--repeat", "2", "+timedemo", "f.dem"}, nullptr, "--repeat means nothing with --ab"},
        {{"--ab", "--budget", "0", "+timedemo", "f.dem"}, nullptr, "--budget takes seconds from 1 to 604800"},
        {{"--ab", "--a-env", "2X=1", "+timedemo", "f.dem"}, nullptr, "--a-env takes VAR=VALUE"},
        {{"--ab", "--compare", "a", "b"}, nullptr, "--compare and --ab go alone"},
        {{"--junit", "j.xml", "+timedemo", "f.dem"}, nullptr, "--junit goes with --compare, --ab or --validate"},
    };
    // The files the options name (--results, --junit) are checked where a user starts the
    // program: in a folder of the test's own.
    const ScratchFolder folder("run-options");
    // The working directory belongs to the whole process, so it is noted here and restored after
    // the loop; the tests that run later in this process would otherwise start in the scratch
    // folder.
    char started[4096];
    ASSERT_TRUE(getcwd(started, sizeof started));
    ASSERT_EQ(chdir(folder.path.c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Parsed p = parse(c.args);
        // Either mismatch fails here, a mistake that was accepted or a good line that was refused,
        // and the parser's message is printed with it.
        EXPECT_EQ(p.ok, c.error == nullptr) << p.error;
        if (c.error) {
            // Compares only as many characters as the row gives. An empty or shorter message does
            // not pass, since compare() then returns something other than 0.
            EXPECT_EQ(p.error.compare(0, strlen(c.error), c.error), 0) << p.error;
        } else if (p.ok) {
            // Reached only for a row that expects success and got it. The rows with an error hold
            // an empty std::function, and calling one throws.
            EXPECT_TRUE(c.holds(p.request));
        }
    }
    ASSERT_EQ(chdir(started), 0);
}

// --help and the manual page say what the demo declared: its example, its flight, its views.
TEST(RunOptions, TheHelpSaysOnlyWhatTheDemoDeclared) {
    // One column each for what the program declares, then a text the help must have and one it
    // must not. The first row declares nothing and must get the general example; the last offers
    // views but no flight, so the standard flight may not be mentioned.
    const struct {
        const char* example;
        const char* flight;
        uint32_t offers;
        const char* has;
        const char* hasNot;
    } cases[] = {
        {nullptr, nullptr, 0, "example: pool +\"setpos 0,0,-5\" +screenshot +quit\n", "flight.dem"},
        {"+\"wave 2\" +quit", nullptr, 0, "example: pool +\"wave 2\" +quit\n", "standard flight"},
        {nullptr, "lap.dem", 0, "(the standard flight, lap.dem)", "validate n"},
        {nullptr, nullptr, OFFERS_VIEWS, "validate n      - compare", "standard flight"},
    };
    // Stands in for the console's own help, with its \r\n line ends. consoleHelpFor() has to drop
    // the "validate n" row when views are not offered, and to leave no carriage return behind.
    const std::string console = "wait n          - let n frames pass\r\nvalidate n      - compare fixed view n\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.has);
        const std::string help = commandLineHelp("pool", c.offers, c.example) + programFilesHelp("pool", c.flight) +
            consoleHelpFor(console, c.offers);
        std::string flowing = help;  // the text as one line, wherever it was broken
        std::replace(flowing.begin(), flowing.end(), '\n', ' ');
        // Two searches are needed. A text ending in a line break can be found only in the help as
        // it is, while a phrase such as "(the standard flight, lap.dem)" may have been broken over
        // two lines and then shows up only in the flowing copy.
        EXPECT_TRUE(help.find(c.has) != std::string::npos || flowing.find(c.has) != std::string::npos) << help;
        EXPECT_EQ(help.find(c.hasNot), std::string::npos) << help;
        EXPECT_EQ(help.find('\r'), std::string::npos);
        // Lines a terminal shows whole, whatever the names put in.
        std::istringstream lines(commandLineHelp("pool", c.offers, c.example) +
                                 programFilesHelp("a-program-with-a-long-name", c.flight));
        // The long program name goes into the part about files, so a line that fits with "pool"
        // but not with a longer name is caught.
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 96u) << line;
        ManualPage page;
        page.program = "pool";
        page.offers = c.offers;
        page.consoleHelp = consoleHelpFor(console, c.offers);
        page.example = c.example;
        page.flight = c.flight;
        // The manual page follows the same rule in both directions: of the four rows only the last
        // may show "validate n", and only the one with lap.dem the standard flight.
        EXPECT_EQ(manualPage(page).find("validate n") != std::string::npos, (c.offers & OFFERS_VIEWS) != 0);
        EXPECT_EQ(manualPage(page).find("standard flight") != std::string::npos, c.flight != nullptr);
    }
}

TEST(RunOptions, ADemoTakesAndListsOnlyWhatItOffers) {
    for (const char* option : {"--cull", "--build-threads"}) {
        // Each option gets a value it would accept, so the refusal can come only from the missing
        // offer. The message is the same as for an option that does not exist.
        Parsed p = parse({option, option == std::string("--cull") ? "on" : "2"}, 0);
        EXPECT_FALSE(p.ok) << option;
        EXPECT_EQ(p.error, std::string("unknown option ") + option);
        EXPECT_EQ(optionsHelp(0).find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(parse({"--cull", "on"}, OFFERS_CULLING).ok);
    // Without views the validation options are neither taken nor listed, and the refusal says why.
    for (const char* option : {"--validate", "--make-references", "--validate-output"}) {
        // "." is a folder that exists, so --make-references cannot fail over its value. --validate
        // takes no value, and its refusal has to come before the "." after it is looked at.
        Parsed p = parse({option, "."}, OFFERS_CULLING);
        EXPECT_EQ(p.error, std::string(option) + ": the program has no validation views to check");
        EXPECT_EQ(optionsHelp(OFFERS_CULLING).find(option), std::string::npos) << option;
        EXPECT_NE(optionsHelp(OFFERS_VIEWS).find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(parse({"--validate"}, OFFERS_VIEWS).ok);
    // All four offers together, so that each row of the option table has to be listed.
    const std::string help = optionsHelp(OFFERS_CULLING | OFFERS_BUILD_THREADS | OFFERS_SUBMISSION | OFFERS_VIEWS);
    // Every row is in the help, in the table's order, a long label on a line of its own.
    size_t at = 0;
    for (const CommandLineOption& o : commandLineOptions) {
        // Each search starts where the last name was found, so a name listed only above its
        // predecessor gives npos. The two blanks are the indent of a label.
        size_t found = help.find(std::string("  ") + o.name, at);
        ASSERT_NE(found, std::string::npos) << o.name;
        at = found;
    }
    // Descriptions start after 27 characters. "  --frame-end swap|finish|none" takes 30, so its
    // description moves to the next line, while "  --size WxH" takes 12 and is filled up with 15
    // blanks.
    EXPECT_NE(help.find("  --frame-end swap|finish|none\n                           how each frame ends"),
              std::string::npos);
    EXPECT_NE(help.find("  --size WxH               the picture is W x H"), std::string::npos);
}
