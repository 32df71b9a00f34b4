// The settings store: named 32-bit integer and text values under one key, kept between runs.
//
// On disk the key is a text file in the Windows registry export format, so every value keeps
// its type:
//
//     REGEDIT4
//
//     [HKEY_LOCAL_MACHINE\SOFTWARE\Quarn]
//     "LeftKey"=dword:00000025
//     "Greeting"="hello \"world\""
//
// "The key exists" means the file exists. A group of reads parses the file once; a group of
// writes is one read-modify-write under an exclusive lock on the folder, written to a temporary
// file, synced and renamed over the old one, so a crash or a second instance never leaves a torn
// or half-merged file. Lines that do not parse, values of other types and other sections are
// kept byte for byte through every rewrite, and new lines take the file's own line ends (LF or
// CR LF) and its encoding: a UTF-16LE file with a byte-order mark, as the Windows registry
// editor exports it, is read and written back as UTF-16LE; a UTF-8 byte-order mark is kept. A
// text that holds control characters is written in the registry's own hex(1): form, which
// keeps it on one line. A path that is a symbolic link is written through: its target is
// replaced and the link stays. Value names compare without regard to ASCII case, as the registry's do. Failures leave
// the callers with their defaults; a file that exists but cannot be read is never taken for an
// empty one: reads say so on stderr and use the defaults, writes say so and write nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum SettingType {
    SETTING_OTHER = 0,   // any type the program does not read (hex, multi-strings, ...)
    SETTING_STRING = 1,  // REG_SZ
    SETTING_DWORD = 4,   // REG_DWORD
};

struct SettingValue {
    std::string name;
    SettingType type = SETTING_OTHER;
    int32_t number = 0;  // SETTING_DWORD
    std::string text;    // SETTING_STRING
};

// The parsed contents of the key: its values plus everything else the file held.
class SettingsKey {
public:
    // The section the values live in: [HKEY_LOCAL_MACHINE\SOFTWARE\<name>].
    explicit SettingsKey(const std::string& name = "Quarn") : section("HKEY_LOCAL_MACHINE\\SOFTWARE\\" + name) {}

    void parse(const std::string& fileBytes);
    std::string serialize() const;

    // False, leaving `value` as it is, when the name is missing or holds another type.
    bool readDword(const char* name, int32_t& value) const;
    bool readString(const char* name, std::string& value) const;

    void writeDword(const char* name, int32_t value);
    void writeString(const char* name, const std::string& value);
    bool remove(const char* name);

    // The values in file order, each with its type.
    std::vector<SettingValue> values() const;

private:
    struct Line {
        bool isValue = false;
        bool changed = false;
        bool crlf = false;  // ends in CR LF rather than LF
        SettingValue value;
        std::string raw;  // the original text without its line end, written back while unchanged
    };
    std::vector<Line> lines;
    std::string section;
    bool crlf = false;  // the file's line ends, which new lines take
    // The file's encoding, which a rewrite keeps: UTF-16LE with its byte-order mark (the Windows
    // registry editor's export), or 8-bit text, with or without a UTF-8 byte-order mark.
    enum class Encoding { Bytes, Utf8Bom, Utf16 } encoding = Encoding::Bytes;
    bool unicode = false;  // a "Windows Registry Editor Version 5.00" file: hex(1) holds UTF-16LE

    int find(const char* name) const;
    Line& valueLine(const char* name);
};

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // A group of reads: false when the key does not exist, and `key` is then left empty; also
    // when it cannot be read, with the reason in `error`.
    virtual bool read(SettingsKey& key) = 0;
    // A group of writes, applied at once to the stored key, which is created when missing.
    // False when they could not be stored, with the reason in `error`.
    virtual bool write(const std::function<void(SettingsKey&)>& changes) = 0;

    // Where the values are kept, for messages: "the settings file /home/me/.config/quarn/settings.reg".
    virtual std::string location() const { return "the settings"; }

    std::string error;  // why the last read or write failed: "... is read-only", a system error text
    // The last write failed because the user keeps the file from being written (it is read-only,
    // or a FIFO or device such as /dev/null): their choice, not a failure of the run.
    bool leftAlone = false;
    // The last write gave up its wait for another program's lock on a termination signal: the
    // signal's doing, not a failure of the run.
    bool interrupted = false;
};

// The settings file at `path`, with its values in the section of `name`.
class SettingsFile : public SettingsStore {
public:
    explicit SettingsFile(std::string file, std::string section = "Quarn")
        : path(std::move(file)), name(std::move(section)) {}
    bool read(SettingsKey& key) override;
    bool write(const std::function<void(SettingsKey&)>& changes) override;
    std::string location() const override { return "the settings file " + path; }

    // How many termination signals have come, and the first one (SIGTERM...): a write waiting
    // for another program's lock gives up when one comes during the wait (nothing is written).
    // One that came before still lets the run's last writes wait their turn.
    std::function<int()> terminationSignalCount, terminationSignal;

private:
    std::string path, name;
    bool gaveUpWaiting = false;  // a termination signal ended a wait for the lock
    std::string saidUnreadable;  // why the file could not be read, said once
};

// A key held in memory, for tests.
class MemorySettings : public SettingsStore {
public:
    bool exists = false;
    SettingsKey key;
    bool read(SettingsKey& out) override {
        if (exists) out = key;
        return exists;
    }
    bool write(const std::function<void(SettingsKey&)>& changes) override {
        exists = true;
        changes(key);
        return true;
    }
};
