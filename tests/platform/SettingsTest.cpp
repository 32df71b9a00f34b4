/*
 * Tests the settings store from the file's bytes up: how a registry-style text file is parsed,
 * looked up, changed and written back. Most tests use a fixture with its own scratch folder, let
 * SettingsFile run a callback on a SettingsKey inside write(), then compare the raw bytes on disk
 * and read them again. A smaller group drives SettingsKey in memory through parse() and
 * serialize(), where a second round trip must change nothing. The rest is about the surroundings
 * of the file: links, FIFOs, leftover temporary files, file permissions, competing processes and a
 * lock held elsewhere.
 */
#include "platform/Settings.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
    // Must stay declared before path, whose initializer uses it; members are initialized in
    // declaration order.
    const ScratchFolder folder{"settings-test"};
    const std::string path = folder / "sub/dir/settings.reg";
    // Gives the owner full access to the folder again after each test, whatever mode the test left
    // it with.
    void TearDown() override { chmod((folder / "sub/dir").c_str(), 0755); }
    // Reads in binary so that CR, NUL and byte-order marks arrive unchanged. A file that cannot be
    // opened gives an empty string, so a missing file and an empty one look alike here.
    std::string contents() {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces the file with exactly these bytes, bypassing the store. The empty write has to come
    // first because an ofstream does not make folders; opening the stream then truncates whatever
    // that write left behind.
    void put(const std::string& bytes) {
        SettingsFile(path).write([](SettingsKey&) {});  // creates the folders
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

TEST_F(SettingsFileTest, MissingFileIsAMissingKeyAndTheFirstWriteCreatesIt) {
    SettingsFile store(path);
    SettingsKey key;
    // A missing file makes read() return false, while a file that exists but is empty reads as
    // true with no values, as the damaged-file test below shows.
    EXPECT_FALSE(store.read(key));
    ASSERT_TRUE(store.write([](SettingsKey& k) {
        k.writeDword("LeftKey", 37);
        k.writeDword("Negative", -5);
        k.writeString("Greeting", "hello \"world\" \\ done");
    }));
    // Values stand in the order they were written. Numbers are eight hex digits of the 32-bit
    // pattern: 37 is 0x25, and -5 in two's complement is 0xfffffffb. Quotes and backslashes inside
    // a text each get a backslash in front.
    EXPECT_EQ(contents(),
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n\"LeftKey\"=dword:00000025\n"
              "\"Negative\"=dword:fffffffb\n\"Greeting\"=\"hello \\\"world\\\" \\\\ done\"\n");
    ASSERT_TRUE(store.read(key));
    int32_t v = 0;
    EXPECT_TRUE(key.readDword("leftkey", v));  // names ignore case
    EXPECT_EQ(v, 37);
    EXPECT_TRUE(key.readDword("Negative", v));
    EXPECT_EQ(v, -5);
    std::string text;
    EXPECT_TRUE(key.readString("Greeting", text));
    EXPECT_EQ(text, "hello \"world\" \\ done");
    // The folders it made are the user's alone, whatever the umask lets others have.
    for (const char* made : {"sub", "sub/dir"}) {
        struct stat st;
        ASSERT_EQ(stat((folder / made).c_str(), &st), 0);
        // The mask drops the file type bits from st_mode, leaving only the permissions to compare.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
}

// The sample mixes a foreign section that also has a LeftKey, a hex value continued over two
// lines, a comment and a malformed line. The store has to carry through what it does not
// understand instead of rebuilding the file from the values it knows.
TEST_F(SettingsFileTest, UnknownLinesOtherTypesAndSectionsSurviveRewrites) {
    const std::string original =
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Other]\r\n\"LeftKey\"=dword:00000001\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\r\n\"Blob\"=hex:01,02,\\\r\n  03,04\r\n"
        "; a comment\r\n\"Broken\"=dwo\r\n\"Text\"=\"kept\"\r\n\"MouseSpeed\"=\"fast\"\r\n";
    put(original);
    SettingsFile store(path);
    SettingsKey key;
    ASSERT_TRUE(store.read(key));
    int32_t v = 99;
    EXPECT_FALSE(key.readDword("LeftKey", v)) << "other sections are not ours";
    EXPECT_FALSE(key.readDword("MouseSpeed", v)) << "a string under a number's name reads as missing";
    EXPECT_FALSE(key.readDword("Blob", v));
    // A failed read leaves the caller's variable untouched, so callers can preload a default and
    // ignore the result.
    EXPECT_EQ(v, 99);

    ASSERT_TRUE(store.write([](SettingsKey& k) { k.writeDword("FullScreen", 0); }));
    EXPECT_EQ(contents(), original + "\"FullScreen\"=dword:00000000\r\n");  // the file's own line ends
    ASSERT_TRUE(store.read(key));
    auto values = key.values();
    // The four are Blob, Text, MouseSpeed and the new FullScreen. Blob's two lines count as one
    // value, while the comment, the malformed "Broken" line and the other section's LeftKey are
    // kept in the file but not listed.
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].name, "Blob");
    EXPECT_EQ(values[0].type, SETTING_OTHER);
    EXPECT_EQ(values[1].type, SETTING_STRING);
    EXPECT_EQ(values[3].type, SETTING_DWORD);
}

TEST_F(SettingsFileTest, DamagedFilesReadAsFarAsTheyGoAndKeepEverythingOnWrite) {
    const char nulBytes[] = "\"A\"=dword:00000001\n\0\0\xff\xfe garbage\n";
    // The length is passed explicitly because the bytes contain NULs, at which a plain C string
    // would end; the minus one drops just the terminator the compiler adds.
    std::string nul(nulBytes, sizeof nulBytes - 1);
    // One line of 10 MiB with no line end, to show that length alone neither fails the read nor
    // costs any bytes on the write.
    std::string huge = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n" + std::string(10 << 20, 'x');
    // None of these holds a readable LeftKey, which the loop relies on. The last one starts with a
    // NUL, so its length of 10 is spelled out; without it the string would be empty and repeat the
    // first case.
    const std::string cases[] = {
        "",
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n\"LeftKey\"=dwor",  // cut mid-line
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n" + nul,
        huge,
        std::string("\x00\x01\x02[\n\"\\\n=\"", 10),
    };
    for (const std::string& bytes : cases) {
        put(bytes);
        SettingsFile store(path);
        SettingsKey key;
        ASSERT_TRUE(store.read(key));
        int32_t v = 7;
        EXPECT_FALSE(key.readDword("LeftKey", v));
        EXPECT_EQ(v, 7);
        // In the case cut off at "dwor" the damaged line must stay and a complete LeftKey line
        // must be added, since the fragment is not a value that could be overwritten.
        ASSERT_TRUE(store.write([](SettingsKey& k) { k.writeDword("LeftKey", 65); }));
        std::string after = contents();
        // Every line that was there is still there, in order.
        size_t at = 0;
        std::istringstream lines(bytes);
        for (std::string line; std::getline(lines, line);) {
            // Each search starts where the previous match ended, which is what checks the order
            // and makes a repeated line turn up as often as it did before.
            at = after.find(line, at);
            ASSERT_NE(at, std::string::npos) << "lost a line";
            at += line.size();
        }
        ASSERT_TRUE(store.read(key));
        EXPECT_TRUE(key.readDword("LeftKey", v));
        EXPECT_EQ(v, 65);
    }
}

TEST_F(SettingsFileTest, AwkwardNamesAndTextsRoundTrip) {
    const std::string texts[] = {"a\"b", "back\\slash", "line\nbreak\r\ttab", "\x01\x7f\xc3\xa9", "=\"[]"};
    SettingsFile store(path);
    // Each text is stored in a write of its own, so the earlier awkward entries are parsed and
    // written again by the later writes. The text is part of the name too, which puts names
    // through the same escaping.
    for (const std::string& text : texts)
        ASSERT_TRUE(store.write([&](SettingsKey& k) { k.writeString(("n " + text).c_str(), text); }));
    SettingsKey key;
    ASSERT_TRUE(store.read(key));
    for (const std::string& text : texts) {
        std::string back;
        EXPECT_TRUE(key.readString(("n " + text).c_str(), back)) << text;
        EXPECT_EQ(back, text);
    }
    // A line break that leaked into the file unescaped would split an entry, so the count is
    // checked as well as the texts.
    EXPECT_EQ(key.values().size(), 5u);
}

// UTF-16LE text, as the Windows registry editor writes its exports (ASCII and Latin-1 only here).
std::string utf16(const std::string& latin1) {
    std::string out;
    // Latin-1 codes equal the first 256 Unicode code points, so the low byte is the character
    // itself and the high byte is zero; little-endian order puts the low byte first.
    for (char c : latin1) {
        out += c;
        out += '\0';
    }
    return out;
}

// Files in the forms other programs write them: read, and written back in their own form.
TEST_F(SettingsFileTest, EncodingsAndLineEndsOfOtherProgramsAreKept) {
    // The registry editor's export: byte-order mark, its header, CR LF, UTF-16LE.
    const std::string exported =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\r\n"
        "\"LeftKey\"=dword:00000041\r\n\"Greeting\"=\"Gr\xfc\xdf"
        "e\"\r\n";
    // The byte-order mark is added outside utf16() because it is already two finished bytes;
    // passing it through would widen it to four.
    put("\xFF\xFE" + utf16(exported));
    SettingsFile store(path);
    SettingsKey key;
    ASSERT_TRUE(store.read(key));
    int32_t left = 0;
    std::string greeting;
    EXPECT_TRUE(key.readDword("LeftKey", left));
    EXPECT_EQ(left, 65);
    EXPECT_TRUE(key.readString("Greeting", greeting));
    // The bytes fc and df of the export become c3 bc and c3 9f. The literal is split before the
    // "e" because a hex escape would otherwise take that letter as another digit.
    EXPECT_EQ(greeting,
              "Gr\xc3\xbc\xc3\x9f"
              "e")
        << "as UTF-8";
    ASSERT_TRUE(store.write([](SettingsKey& k) {
        k.writeDword("RightKey", 68);
        k.writeString("Tabbed", "a\tb");
    }));
    // The old lines come back unchanged and the new ones take on the file's encoding and CR LF. A
    // text with a control character is stored as hex(1) bytes, here in UTF-16LE: 61,00 09,00 62,00
    // and a two-byte terminator. In the 8-bit files below the same text is 61,09,62,00.
    EXPECT_EQ(contents(),
              "\xFF\xFE" +
                  utf16(exported +
                        "\"RightKey\"=dword:00000044\r\n"
                        "\"Tabbed\"=hex(1):61,00,09,00,62,00,00,00\r\n"));
    SettingsKey back;
    ASSERT_TRUE(store.read(back));
    std::string tabbed;
    EXPECT_TRUE(back.readString("Tabbed", tabbed));
    EXPECT_EQ(tabbed, "a\tb");

    // Others: a UTF-8 byte-order mark right before the section; CR LF with no end on the last
    // line; a control character in an 8-bit file.
    const struct {
        std::string before, after;
    } cases[] = {
        {"\xEF\xBB\xBF[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n\"A\"=dword:00000001\n",
         "\xEF\xBB\xBF[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n\"A\"=dword:00000001\n\"T\"=hex(1):61,09,62,00\n"},
        {"REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\r\n\"A\"=dword:00000001",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\r\n\"A\"=dword:00000001\r\n\"T\"=hex(1):61,09,62,"
         "00\r\n"},
    };
    // The same store serves each case although put() swaps the file behind its back, so a write
    // has to start from what is on disk now. In the second case the last line must first be given
    // its missing CR LF, or the new value would run on from it.
    for (const auto& c : cases) {
        put(c.before);
        ASSERT_TRUE(store.write([](SettingsKey& k) { k.writeString("T", "a\tb"); }));
        EXPECT_EQ(contents(), c.after);
        SettingsKey again;
        ASSERT_TRUE(store.read(again));
        int32_t a = 0;
        std::string t;
        EXPECT_TRUE(again.readDword("A", a) && a == 1);
        EXPECT_TRUE(again.readString("T", t) && t == "a\tb");
    }
}

TEST_F(SettingsFileTest, ReadOnlyFileIsLeftAlone) {
    put("REGEDIT4\n");
    chmod(path.c_str(), 0444);
    EXPECT_FALSE(SettingsFile(path).write([](SettingsKey& k) { k.writeDword("A", 1); }));
    EXPECT_EQ(contents(), "REGEDIT4\n");
}

// Four processes each update their own value in the shared file 50 times. A write is a read, a
// change and a write back, so the whole sequence has to be exclusive: a process saving a stale
// copy would bring back another's old number or drop its entry.
TEST_F(SettingsFileTest, ConcurrentWritersNeverLoseOrTearValues) {
    // Creates the folders and the file before any child starts, and leaves a value that none of
    // the writers touches.
    SettingsFile(path).write([](SettingsKey& k) { k.writeDword("Start", 1); });
    const int writers = 4, rounds = 50;
    for (int w = 0; w < writers; w++) {
        if (fork() == 0) {
            SettingsFile store(path);
            std::string name = "Writer" + std::to_string(w);
            for (int i = 1; i <= rounds; i++) store.write([&](SettingsKey& k) { k.writeDword(name.c_str(), i); });
            // _exit skips destructors and exit handlers, so a child neither carries on with the
            // test run nor tears down the fixture it shares with the parent.
            _exit(0);
        }
    }
    for (int w = 0; w < writers; w++) {
        int status;
        wait(&status);
    }
    SettingsKey key;
    ASSERT_TRUE(SettingsFile(path).read(key));
    for (int w = 0; w < writers; w++) {
        int32_t v = 0;
        EXPECT_TRUE(key.readDword(("Writer" + std::to_string(w)).c_str(), v));
        EXPECT_EQ(v, rounds);
    }
    // Four writers plus Start make 5 entries; a larger count would mean an entry was duplicated or
    // a damaged line was read as a value.
    EXPECT_EQ(key.values().size(), size_t(writers + 1));
}

TEST(SettingsKey, ADanglingContinuationDoesNotSwallowNewValues) {
    // Found by fuzzing: a hex value whose last line ends in a backslash, at the end of the file.
    SettingsKey key;
    key.parse("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n\"S\"=hex(1):41,\\");
    // Placed straight after the trailing backslash, the LeftKey line would be read as more of S's
    // hex bytes. serialize() has to end the open value first, so that both S and LeftKey are found
    // afterwards.
    key.writeDword("LeftKey", 65);
    SettingsKey again;
    again.parse(key.serialize());
    int32_t v = 0;
    EXPECT_TRUE(again.readDword("LeftKey", v));
    EXPECT_EQ(v, 65);
    EXPECT_EQ(again.values().size(), 2u);
    EXPECT_EQ(again.serialize(), key.serialize()) << "stable from then on";
}

// The opposite of the previous test: in a comment a final backslash is ordinary text, so it must
// not be treated as an open continuation and given extra lines.
TEST(SettingsKey, AKeptLineEndingInABackslashIsWrittenBackAsItWasRead) {
    const std::string file =
        "REGEDIT4\n; C:\\Games\\\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n; last: D:\\\n"
        "\"A\"=dword:00000001\n";
    SettingsKey key;
    key.parse(file);
    // Five rounds make any growth per write add up. The numbers 0 to 4 each take eight hex digits,
    // so rewriting A cannot change the size itself.
    for (int round = 0; round < 5; round++) {
        key.writeDword("A", round);
        SettingsKey again;
        again.parse(key.serialize());
        key = again;
    }
    std::string written = key.serialize();
    EXPECT_EQ(written.size(), file.size()) << written;
}

// Found by fuzzing: in a file of LF lines, a last line without its end whose text ends in CRs
// read as no value, and was written back so that it read as one.
TEST(SettingsKey, ALastLineEndingInACarriageReturnReadsTheSameAfterAWrite) {
    for (const char* last : {"\"T\"=\"x\"\r\r", "\"T\"=\"x\"\r"}) {
        SettingsKey key;
        key.parse(std::string("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n") + last);
        // The count comes from the first parse, not from a fixed number, because the rule tested
        // is that a write does not change how the last line is read, whichever way that is.
        const size_t before = key.values().size();
        key.writeDword("LeftKey", 65);
        SettingsKey again;
        again.parse(key.serialize());
        EXPECT_EQ(again.values().size(), before + 1) << "after " << last;
        EXPECT_EQ(again.serialize(), key.serialize()) << "stable from then on";
    }
}

// Names match without regard to case, so the second write updates the existing entry: one value
// remains, spelled MouseSpeed and holding 9. remove() matches the same way and reports whether
// there was anything to remove.
TEST(SettingsKey, RemoveAndOverwriteKeepTheFirstSpelling) {
    SettingsKey key;
    key.writeDword("MouseSpeed", 5);
    key.writeDword("mousespeed", 9);
    auto values = key.values();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "MouseSpeed");
    EXPECT_EQ(values[0].number, 9);
    EXPECT_TRUE(key.remove("MOUSESPEED"));
    EXPECT_FALSE(key.remove("MouseSpeed"));
    EXPECT_TRUE(key.values().empty());
}

}  // namespace

// What the user's file is, and what it must still be after the program writes one value.
struct FileCase {
    const char* name;
    // Runs when the folders exist but nothing stands at path, so a case can put a link, a FIFO or
    // a file there.
    std::function<void(const std::string& folder, const std::string& path)> prepare;
    // The last argument is what write() returned; each case decides whether success or refusal is
    // right.
    std::function<void(const std::string& folder, const std::string& path, bool written)> check;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAllTo(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The folder of a file, with its slash.
std::string beside(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// The id of a process that has ended (a child waited for), the same for the whole run.
pid_t deadProcess() {
    // Static, so that the preparing and the checking step build the same file name from it. The
    // child is waited for because an ended process keeps its id in the process table until its
    // parent collects it.
    static pid_t pid = [] {
        pid_t child = fork();
        if (child == 0) _exit(0);
        waitpid(child, nullptr, 0);
        return child;
    }();
    return pid;
}

const std::string HEADER = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\n";

TEST_F(SettingsFileTest, WhatTheUserWroteSurvivesAWrite) {
    const FileCase cases[] = {
        {"a symbolic link is written through and stays a link",
         [](const std::string& folder, const std::string& path) {
             mkdir((folder + "/dotfiles").c_str(), 0755);
             writeAllTo(folder + "/dotfiles/settings.reg", HEADER + "\"Mine\"=dword:00000001\n");
             ASSERT_EQ(symlink("../../dotfiles/settings.reg", path.c_str()), 0);
         },
         [](const std::string& folder, const std::string& path, bool written) {
             EXPECT_TRUE(written);
             struct stat st;
             // lstat looks at the link itself; stat would follow it and report a regular file even
             // if the link were still in place.
             ASSERT_EQ(lstat(path.c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             EXPECT_EQ(readAll(folder + "/dotfiles/settings.reg"),
                       HEADER + "\"Mine\"=dword:00000001\n\"LeftKey\"=dword:00000041\n\"Added\"=\"yes\"\n");
         }},
        {"a link to a file not made yet creates the target",
         [](const std::string& folder, const std::string& path) {
             mkdir((folder + "/dotfiles").c_str(), 0755);
             // The link dangles at this point. Writing must create the file it points to and not
             // put a regular file in the link's place.
             ASSERT_EQ(symlink((folder + "/dotfiles/new.reg").c_str(), path.c_str()), 0);
         },
         [](const std::string& folder, const std::string& path, bool written) {
             EXPECT_TRUE(written);
             struct stat st;
             ASSERT_EQ(lstat(path.c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             EXPECT_EQ(readAll(folder + "/dotfiles/new.reg"),
                       HEADER + "\"LeftKey\"=dword:00000041\n\"Added\"=\"yes\"\n");
         }},
        {"CR LF line ends stay CR LF, new and rewritten lines too",
         [](const std::string&, const std::string& path) {
             writeAllTo(path,
                        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\r\n\"LeftKey\"=dword:00000025\r\n"
                        "; a note\r\n[Other]\r\n\"X\"=hex:01,02\r\n");
         },
         [](const std::string&, const std::string& path, bool written) {
             EXPECT_TRUE(written);
             // LeftKey is changed where it stands, from 0x25 (37) to 0x41 (65). Added goes right
             // after the section's last value, ahead of the note and of [Other]; at the end of the
             // file it would belong to the wrong section.
             EXPECT_EQ(readAll(path),
                       "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\r\n\"LeftKey\"=dword:00000041\r\n"
                       "\"Added\"=\"yes\"\r\n; a note\r\n[Other]\r\n\"X\"=hex:01,02\r\n");
         }},
        {"a CR LF file without our section gets one in CR LF",
         [](const std::string&, const std::string& path) { writeAllTo(path, "REGEDIT4\r\n"); },
         [](const std::string&, const std::string& path, bool written) {
             EXPECT_TRUE(written);
             // The new section is set off from the header by an empty line, and that line ends in
             // CR LF too.
             EXPECT_EQ(readAll(path),
                       "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quarn]\r\n"
                       "\"LeftKey\"=dword:00000041\r\n\"Added\"=\"yes\"\r\n");
         }},
        {"temporary files of a killed writer are removed; a living writer's and the user's files stay",
         [](const std::string&, const std::string& path) {
             writeAllTo(path, HEADER);
             writeAllTo(beside(path) + ".settings.reg.quarn-tmp-" + std::to_string(deadProcess()) + "-7", "killed");
             // Process 1 runs as long as the system does, so a temporary file carrying its id
             // belongs to a living writer.
             writeAllTo(beside(path) + ".settings.reg.quarn-tmp-1-0", "a writer that lives");
             // These names all begin with the settings file's own name, so a cleanup that matched
             // too broadly would delete them.
             for (const char* mine : {".backup", ".README", ".v2save", ".Ab3xZ9", ".bak"})
                 writeAllTo(path + mine, "mine");
         },
         [](const std::string&, const std::string& path, bool written) {
             EXPECT_TRUE(written);
             struct stat st;
             EXPECT_NE(
                 stat((beside(path) + ".settings.reg.quarn-tmp-" + std::to_string(deadProcess()) + "-7").c_str(), &st),
                 0);
             EXPECT_EQ(readAll(beside(path) + ".settings.reg.quarn-tmp-1-0"), "a writer that lives");
             for (const char* mine : {".backup", ".README", ".v2save", ".Ab3xZ9", ".bak"})
                 EXPECT_EQ(readAll(path + mine), "mine") << mine;
         }},
        {"a FIFO is refused at once, not waited on",
         [](const std::string&, const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
         [](const std::string&, const std::string& path, bool written) {
             EXPECT_FALSE(written);
             SettingsKey key;
             EXPECT_FALSE(SettingsFile(path).read(key));
             struct stat st;
             ASSERT_EQ(stat(path.c_str(), &st), 0);
             EXPECT_TRUE(S_ISFIFO(st.st_mode));
         }},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The star stands outside the quotes so that the shell expands it. The hidden temporary
        // files lie under sub/dir and go with that folder.
        std::string command = "rm -rf '" + folder.path + "'/*";
        ASSERT_EQ(system(command.c_str()), 0);
        SettingsFile(path).write([](SettingsKey&) {});  // the folders
        // Clears the path for prepare(), since symlink() and mkfifo() fail if the name already
        // exists.
        unlink(path.c_str());
        c.prepare(folder.path, path);
        bool written = SettingsFile(path).write([](SettingsKey& k) {
            k.writeDword("LeftKey", 65);
            k.writeString("Added", "yes");
        });
        c.check(folder.path, path, written);
    }
}

// A file that can be written but not read must never be taken for an empty one and replaced.
TEST_F(SettingsFileTest, AWaitForAnotherProgramsLockEndsWithATerminationSignal) {
    put("REGEDIT4\n");
    const std::string before = contents();
    // Another program's group of writes holds the folder's lock (a lock of its own open file).
    int other = open((folder / "sub/dir").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    // flock locks belong to the open file description, not to the process, so this one blocks the
    // store even though both are in the same program.
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    SettingsFile store(path);
    // One signal came before the write (the run is ending on it): its last writes still wait;
    // the next one ends the wait.
    int asked = 0;
    // The count is 1 on the first two calls and 2 from the third on. A count already at 1 when the
    // write begins does not stop it; the wait ends when the count rises above that, hence exactly
    // three calls.
    store.terminationSignalCount = [&asked] { return ++asked < 3 ? 1 : 2; };
    store.terminationSignal = [] { return SIGTERM; };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.write([](SettingsKey& key) { key.writeDword("A", 1); }));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(asked, 3) << "waited until the signal came";
    EXPECT_TRUE(store.interrupted);
    EXPECT_EQ(store.error, "SIGTERM ended the wait for another program's lock on the folder " + folder / "sub/dir");
    EXPECT_NE(said.find("waiting for another program's lock on the settings folder " + folder / "sub/dir"),
              std::string::npos)
        << said;
    EXPECT_EQ(contents(), before) << "nothing written";
    // The run is ending: a later write does not wait for a signal of its own.
    EXPECT_FALSE(store.write([](SettingsKey& key) { key.writeDword("A", 1); }));
    // The count now stays at 2, so no new rise can end a wait; the store has to remember the
    // interruption and give up without one.
    EXPECT_TRUE(store.interrupted);
    // Once the other program is done, the write goes through.
    close(other);
    // Closing the only descriptor released the lock. An interrupted store still tries for it, and
    // success clears the interrupted flag.
    EXPECT_TRUE(store.write([](SettingsKey& key) { key.writeDword("A", 1); }));
    EXPECT_FALSE(store.interrupted);
}

TEST_F(SettingsFileTest, AnUnreadableFileIsNeverReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
    put(HEADER + "\"Precious\"=dword:00000007\n");
    const uid_t nobody = 65534;
    ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod((folder / "sub").c_str(), 0755), 0);  // made the user's alone: open to nobody on the way
    // The folder belongs to the unprivileged user as well, so its permissions would allow
    // replacing the file; the refusal has to come from the file being unreadable.
    ASSERT_EQ(chown((folder / "sub/dir").c_str(), nobody, nobody), 0);
    ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
    // Write permission for the owner and nothing else: opening to write would succeed where
    // opening to read fails.
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    // Done in a child because root is not held back by file modes and a dropped user id cannot be
    // regained. The result travels in the exit code, as test failures recorded in the child would
    // not reach the parent.
    pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user id is dropped, the process no longer has the right
        // to change its group.
        if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
        SettingsKey key;
        bool read = SettingsFile(path).read(key);
        bool written = SettingsFile(path).write([](SettingsKey& k) { k.writeDword("Zed", 5); });
        _exit(read ? 1 : written ? 2 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read as empty, 2: written over, 3: could not drop privileges";
    EXPECT_EQ(contents(), HEADER + "\"Precious\"=dword:00000007\n");
}
