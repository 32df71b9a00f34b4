#include "platform/Settings.h"
#include "base/Report.h"

#include "base/File.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool equalsIgnoreCase(const std::string& a, const char* b) {
    size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

// Whether a raw line is a section header ("[...]"), and whether that section is ours.
bool isHeader(const std::string& raw, const std::string& section, bool& ours) {
    std::string text = raw;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text[0] != '[') return false;
    size_t close = text.find(']');
    ours = close != std::string::npos && equalsIgnoreCase(text.substr(1, close - 1), section.c_str());
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
bool readQuoted(const std::string& s, size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    out.clear();
    for (pos++; pos < s.size(); pos++) {
        char c = s[pos];
        if (c == '"') {
            pos++;
            return true;
        }
        if (c == '\\') {
            if (++pos >= s.size()) return false;
            c = s[pos];
            if (c == 'x' && pos + 2 < s.size() && hexDigit(s[pos + 1]) >= 0 && hexDigit(s[pos + 2]) >= 0) {
                c = char(hexDigit(s[pos + 1]) * 16 + hexDigit(s[pos + 2]));
                pos += 2;
            }
        }
        out += c;
    }
    return false;
}

// Text in UTF-16LE, as a Unicode file and its hex(1) values hold it, from and to the program's
// 8-bit text (UTF-8; a byte that starts no UTF-8 sequence counts as the Latin-1 letter it is).
std::string utf16ToUtf8(const std::string& bytes, size_t from) {
    std::string out;
    auto append = [&](uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    for (size_t i = from; i + 1 < bytes.size(); i += 2) {
        uint32_t c = uint8_t(bytes[i]) | uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            uint32_t low = uint8_t(bytes[i + 2]) | uint32_t(uint8_t(bytes[i + 3])) << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        append(c);
    }
    return out;
}

std::string utf8ToUtf16(const std::string& text) {
    std::string out;
    auto unit = [&](uint32_t u) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    };
    for (size_t i = 0; i < text.size();) {
        uint8_t b = uint8_t(text[i]);
        int extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
        if (b >= 0xF5) extra = 0;
        uint32_t c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
        bool whole = b < 0x80 || extra > 0;
        for (int k = 1; whole && k <= extra; k++)
            whole = i + size_t(k) < text.size() && (uint8_t(text[i + k]) & 0xC0) == 0x80;
        if (!whole) {
            unit(b);  // not UTF-8: the byte as Latin-1
            i++;
            continue;
        }
        for (int k = 1; k <= extra; k++) c = (c << 6) | (uint8_t(text[i + k]) & 0x3F);
        i += size_t(extra) + 1;
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

// Quotes a name: backslash and quote escaped, control bytes as \xHH so it stays on one line.
std::string quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Parses the data after "=": dword:, a quoted string, hex(1): (a string), or another type.
bool parseData(const std::string& s, size_t pos, SettingValue& value, bool unicode) {
    std::string rest = s.substr(pos);
    if (rest.compare(0, 6, "dword:") == 0) {
        std::string digits = rest.substr(6);
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t v = 0;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0) return false;
            v = v * 16 + uint32_t(d);
        }
        value.type = SETTING_DWORD;
        memcpy(&value.number, &v, 4);
        return true;
    }
    if (!rest.empty() && rest[0] == '"') {
        size_t p = 0;
        if (!readQuoted(rest, p, value.text) || p != rest.size()) return false;
        value.type = SETTING_STRING;
        return true;
    }
    if (rest.compare(0, 4, "hex:") == 0 || rest.compare(0, 4, "hex(") == 0) {
        value.type = SETTING_OTHER;
        if (rest.compare(0, 7, "hex(1):") == 0) {
            // A string stored as bytes: decode it when it is well formed and ends in NUL.
            std::string bytes;
            int high = -1;
            bool ok = true;
            for (size_t i = 7; i < rest.size() && ok; i++) {
                char c = rest[i];
                if (c == ',' || c == ' ' || c == '\\' || c == '\n' || c == '\r') continue;
                int d = hexDigit(c);
                if (d < 0)
                    ok = false;
                else if (high < 0)
                    high = d;
                else {
                    bytes += char(high * 16 + d);
                    high = -1;
                }
            }
            // The text and its terminator: one NUL byte, or in a Unicode file one NUL unit.
            size_t unitSize = unicode ? 2 : 1;
            bool terminated = ok && high < 0 && bytes.size() >= unitSize && bytes.size() % unitSize == 0 &&
                bytes.compare(bytes.size() - unitSize, unitSize, std::string(unitSize, '\0')) == 0;
            if (terminated) {
                bytes.resize(bytes.size() - unitSize);
                std::string text = unicode ? utf16ToUtf8(bytes, 0) : bytes;
                if (text.find('\0') == std::string::npos) {
                    value.type = SETTING_STRING;
                    value.text = text;
                }
            }
        }
        return true;
    }
    return false;
}

std::string render(const SettingValue& v, bool unicode) {
    std::string line = quote(v.name) + "=";
    char hex[16];
    if (v.type == SETTING_DWORD) {
        snprintf(hex, sizeof hex, "dword:%08x", static_cast<uint32_t>(v.number));
        return line + hex;
    }
    bool control = false;
    for (unsigned char c : v.text) control = control || c < 0x20 || c == 0x7F;
    if (!control) return line + quote(v.text);
    // A quoted text has no escape for control characters: the registry's string-as-bytes form.
    std::string bytes = unicode ? utf8ToUtf16(v.text) + std::string(2, '\0') : v.text + '\0';
    line += "hex(1):";
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(hex, sizeof hex, i ? ",%02x" : "%02x", uint8_t(bytes[i]));
        line += hex;
    }
    return line;
}

// Whether a line goes on in the next one: a value's hex data ending in a backslash. Nothing else
// continues ("; C:\Games\" is a whole comment).
bool continuesOnNextLine(const std::string& raw) {
    size_t n = raw.size();
    if (n && raw[n - 1] == '\r') n--;
    return n && raw[n - 1] == '\\' && raw.compare(0, 1, "\"") == 0 && raw.find("=hex") != std::string::npos;
}

}  // namespace

void SettingsKey::parse(const std::string& file) {
    lines.clear();
    crlf = false;
    unicode = false;
    encoding = Encoding::Bytes;
    std::string bytes;
    if (file.compare(0, 2, "\xFF\xFE") == 0) {
        encoding = Encoding::Utf16;
        bytes = utf16ToUtf8(file, 2);
    } else if (file.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        encoding = Encoding::Utf8Bom;
        bytes = file.substr(3);
    } else {
        bytes = file;
    }
    bool inSection = false;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        std::string raw = bytes.substr(pos, end - pos);
        pos = end + 1;
        while (continuesOnNextLine(raw) && pos < bytes.size()) {
            size_t next = bytes.find('\n', pos);
            if (next == std::string::npos) next = bytes.size();
            raw += '\n';
            raw += bytes.substr(pos, next - pos);
            pos = next + 1;
        }
        Line line;
        if (!raw.empty() && raw.back() == '\r') {
            raw.pop_back();
            line.crlf = true;
        }
        if (lines.empty()) {
            crlf = line.crlf;  // the file's own line ends: those of its first line
            unicode = raw == "Windows Registry Editor Version 5.00";
        }
        // A last line without its end gets the file's, unless it ends in a CR of its own: then
        // that CR is written back with its LF, and the line reads again as it read now.
        if (end == bytes.size() && !line.crlf) line.crlf = crlf;
        line.raw = raw;
        const std::string& text = raw;
        bool ours = false;
        if (isHeader(raw, section, ours)) {
            inSection = ours;
        } else if (inSection && !text.empty() && text[0] == '"') {
            size_t p = 0;
            SettingValue value;
            if (readQuoted(text, p, value.name) && p < text.size() && text[p] == '=' &&
                value.name.find('\0') == std::string::npos && parseData(text, p + 1, value, unicode)) {
                line.isValue = true;
                line.value = value;
            }
        }
        lines.push_back(std::move(line));
    }
}

std::string SettingsKey::serialize() const {
    std::string out;
    for (size_t i = 0; i < lines.size(); i++) {
        const Line& line = lines[i];
        std::string text = line.isValue && line.changed ? render(line.value, unicode) : line.raw;
        const char* end = line.crlf ? "\r\n" : "\n";
        out += text;
        out += end;
        // Hex data that ended the file in a continuation backslash would swallow a line written
        // after it; an empty line ends it, as the end of the file did before.
        if (continuesOnNextLine(text) && i + 1 < lines.size()) out += end;
    }
    if (encoding == Encoding::Utf16) return "\xFF\xFE" + utf8ToUtf16(out);
    if (encoding == Encoding::Utf8Bom) return "\xEF\xBB\xBF" + out;
    return out;
}

int SettingsKey::find(const char* name) const {
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].isValue && equalsIgnoreCase(lines[i].value.name, name)) return int(i);
    return -1;
}

bool SettingsKey::readDword(const char* name, int32_t& value) const {
    int i = find(name);
    if (i < 0 || lines[i].value.type != SETTING_DWORD) return false;
    value = lines[i].value.number;
    return true;
}

bool SettingsKey::readString(const char* name, std::string& value) const {
    int i = find(name);
    if (i < 0 || lines[i].value.type != SETTING_STRING) return false;
    value = lines[i].value.text;
    return true;
}

SettingsKey::Line& SettingsKey::valueLine(const char* name) {
    int i = find(name);
    if (i >= 0) return lines[i];
    // New values go at the end of our section: after its last value, or after its header.
    size_t at = lines.size();
    bool inSection = false;
    for (size_t k = 0; k < lines.size(); k++) {
        bool ours = false;
        if (!lines[k].isValue && isHeader(lines[k].raw, section, ours)) {
            if (inSection && !ours) break;
            inSection = ours;
            if (ours) at = k + 1;
        } else if (inSection && lines[k].isValue) {
            at = k + 1;
        }
    }
    if (!inSection && at == lines.size()) {
        // No section of ours yet: start one at the end, after whatever the file holds.
        Line text;
        text.crlf = crlf;
        if (lines.empty()) {
            text.raw = "REGEDIT4";
            lines.push_back(text);
        }
        text.raw = "";
        lines.push_back(text);
        text.raw = "[" + section + "]";
        lines.push_back(text);
        at = lines.size();
    }
    Line line;
    line.isValue = true;
    line.crlf = crlf;
    line.value.name = name;
    return *lines.insert(lines.begin() + long(at), line);
}

void SettingsKey::writeDword(const char* name, int32_t value) {
    Line& line = valueLine(name);
    line.value.type = SETTING_DWORD;
    line.value.number = value;
    line.value.text.clear();
    line.changed = true;
}

void SettingsKey::writeString(const char* name, const std::string& value) {
    Line& line = valueLine(name);
    line.value.type = SETTING_STRING;
    line.value.text = value;
    line.changed = true;
}

bool SettingsKey::remove(const char* name) {
    int i = find(name);
    if (i < 0) return false;
    lines.erase(lines.begin() + i);
    return true;
}

std::vector<SettingValue> SettingsKey::values() const {
    std::vector<SettingValue> out;
    for (const Line& line : lines)
        if (line.isValue) out.push_back(line.value);
    return out;
}

namespace {

// Far more than any settings file holds (a value is a line of tens of bytes); a bigger one is no
// settings file, and reading it whole could take all the memory there is.
constexpr uint64_t LARGEST_SETTINGS_FILE = UINT64_C(16) << 20;

void reportUnreadable(const std::string& path, const Failure& failure, const char* outcome) {
    report("cannot read the settings file %s (%s); %s", path.c_str(), failure.why.c_str(), outcome);
}

}  // namespace

bool SettingsFile::read(SettingsKey& key) {
    key = SettingsKey(name);
    error.clear();
    Reading reading("the settings file " + path);
    std::string bytes;
    // A link another user planted where others can write is not read, as it is not written.
    if (Failure failure = readTrustedFile(path.c_str(), bytes, LARGEST_SETTINGS_FILE)) {
        if (failure.code != ENOENT) {
            // Said once a run: the store is read again at every change.
            if (failure.why != saidUnreadable) reportUnreadable(path, failure, "the defaults are used");
            saidUnreadable = failure.why;
            error = failure.text();
        }
        return false;
    }
    key.parse(bytes);
    return true;
}

bool SettingsFile::write(const std::function<void(SettingsKey&)>& changes) {
    error.clear();
    leftAlone = interrupted = false;
    auto fail = [&](const std::string& reason) {
        error = reason;
        return false;
    };
    std::string target;
    if (Failure failure = followLinksToWrite(path, target)) return fail(failure.text());
    const std::string folder = folderOf(target);
    if (int code = checkConfinement(target)) return fail(failureOf(code, "cannot write " + target).text());
    if (Failure failure = makeFolders(folder)) return fail(failure.text());

    // A file the user made read-only is left alone, and so is another user's they may not write.
    Failure refused = checkReplaceable(target);
    switch (refused.code) {
        case 0: break;
        case EISDIR: return fail(target + " is a folder");
        case EINVAL: leftAlone = true; return fail(target + " is not a regular file");
        case EACCES: leftAlone = true; return fail(target + " is read-only");
        default: return fail(refused.text());
    }

    // The folder's lock serialises every read-modify-write of the file, also across processes.
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return fail(failureOf(errno, "cannot open the folder " + folder).text());
    // Another program's group of writes may hold it: waited for, said once, until a termination
    // signal ends the wait (flock itself would go on waiting after one).
    bool said = false;
    const int signalsBefore = terminationSignalCount ? terminationSignalCount() : 0;
    while (flock(folderFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int code = errno;
        // After one wait was given up, the run is ending: its later writes do not wait either.
        bool signalled = gaveUpWaiting || (terminationSignalCount && terminationSignalCount() != signalsBefore);
        if (code != EWOULDBLOCK || signalled) {
            close(folderFd);
            if (code != EWOULDBLOCK) return fail(failureOf(code, "cannot lock the folder " + folder).text());
            interrupted = gaveUpWaiting = true;
            return fail(std::string(signalName(terminationSignal ? terminationSignal() : 0)) +
                        " ended the wait for another program's lock on the folder " + folder);
        }
        if (!said) report("waiting for another program's lock on the settings folder %s", folder.c_str());
        said = true;
        usleep(20000);
    }

    // Only a file that is not there is an empty key: one that cannot be read is never replaced.
    Reading reading("the settings file " + target);
    SettingsKey key(name);
    std::string bytes;
    Failure unread = readTrustedFile(target.c_str(), bytes, LARGEST_SETTINGS_FILE);
    bool ok = false;
    if (!unread || unread.code == ENOENT) {
        if (!unread) key.parse(bytes);
        changes(key);

        // A group that changes nothing leaves the file as it is, untouched.
        std::string data = key.serialize();
        Failure unwritten = !unread && data == bytes ? Failure{} : writeWholeFile(target, data);
        ok = !unwritten;
        if (!ok) error = unwritten.text();
    } else {
        reportUnreadable(target, unread, "nothing was written");
        error = unread.text();
    }
    flock(folderFd, LOCK_UN);
    close(folderFd);
    return ok;
}
