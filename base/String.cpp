/*
 * Keeps text in one malloc block and grows it by doubling, so a run of appends costs time in
 * proportion to the text. Assignments and additions of C strings funnel into assign and append,
 * which check the room; replace builds its own block when the text gets longer. Each change ends
 * by writing the terminator at str[length]. appendFormat and operator+ are built on append.
 */
#include "base/String.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

String::String() : String(32) {}

String::String(uint32_t cap) : length(0), capacity(cap < 1 ? 1 : cap) {
    str = static_cast<char*>(malloc(capacity));
    str[0] = '\0';
}

String::String(const String& other) : length(other.length), capacity(other.capacity) {
    str = static_cast<char*>(malloc(capacity));
    memcpy(str, other.str, length + 1);
}

String::~String() { free(str); }

String& String::operator=(const char* text) {
    assign(text, static_cast<uint32_t>(strlen(text)));
    return *this;
}

String& String::operator+=(const char* text) {
    append(text, static_cast<uint32_t>(strlen(text)));
    return *this;
}

String& String::operator+=(const String& other) {
    append(other.str, other.length);
    return *this;
}

uint32_t String::nextCapacity(uint32_t cap, uint32_t needed) {
    // Computed in 64 bits, because doubling 2^31 would wrap to 0 in 32 and the loop would never
    // end. From 32, a need of 33 gives 64 and a need of 100 gives 128.
    uint64_t next = uint64_t(cap < 1 ? 1 : cap) * 2;
    while (next < needed) next *= 2;
    return next > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(next);
}

void String::assign(const char* text, uint32_t n) {
    // The test keeps a byte spare beyond the terminator: with capacity 32, 30 characters stay in
    // place and 31 move to a block of 64.
    if (n + 1 >= capacity) {
        // The old contents are not needed, so a fresh block avoids copying them.
        capacity = nextCapacity(capacity, n + 1);
        char* fresh = static_cast<char*>(malloc(capacity));
        memcpy(fresh, text, n);
        // Freed only after the copy, because text may lie inside the old buffer.
        free(str);
        str = fresh;
    } else {
        memmove(str, text, n);
    }
    length = n;
    str[length] = '\0';
}

void String::append(const char* text, uint32_t n) {
    uint32_t newLength = length + n;
    if (newLength + 1 >= capacity) {
        uint32_t cap = nextCapacity(capacity, newLength + 1);
        // `text` may point into our own buffer; keep it valid across the reallocation.
        std::ptrdiff_t inside = (text >= str && text < str + capacity) ? text - str : -1;
        str = static_cast<char*>(realloc(str, cap));
        capacity = cap;
        if (inside >= 0) text = str + inside;
    }
    memmove(str + length, text, n);
    length = newLength;
    str[length] = '\0';
}

uint32_t String::replace(const char* from, const char* to) {
    uint32_t f = static_cast<uint32_t>(strlen(from));
    uint32_t t = static_cast<uint32_t>(strlen(to));
    if (f == 0) return 0;

    uint32_t count = 0;
    // Counts first, so the final length is known before anything is written. Matches are taken
    // left to right without overlap: in "aaa", "aa" is found once, and replacing it by "b" gives
    // "ba" with length 3 + (1 - 2) * 1 = 2.
    for (uint32_t i = 0; i + f <= length;) {
        if (memcmp(str + i, from, f) == 0) {
            count++;
            i += f;
        } else {
            i++;
        }
    }
    if (count == 0) return 0;

    uint32_t newLength = length + (t - f) * count;  // wraps correctly when t < f
    if (t > f) {
        uint32_t cap = capacity;
        if (newLength + 1 >= cap) cap = nextCapacity(cap, newLength + 1);
        char* out = static_cast<char*>(malloc(cap));
        uint32_t o = 0;
        for (uint32_t i = 0; i < length;) {
            // Near the end fewer than f characters remain; the bound keeps memcmp off them, and
            // the tail is copied one by one.
            if (i + f <= length && memcmp(str + i, from, f) == 0) {
                memcpy(out + o, to, t);
                o += t;
                i += f;
            } else {
                out[o++] = str[i++];
            }
        }
        out[o] = '\0';
        free(str);
        str = out;
        capacity = cap;
    } else {
        // The result is never longer than what has been read, so it can be built in place.
        uint32_t o = 0;
        for (uint32_t i = 0; i < length;) {
            if (i + f <= length && memcmp(str + i, from, f) == 0) {
                memcpy(str + o, to, t);
                o += t;
                i += f;
            } else {
                str[o++] = str[i++];
            }
        }
        str[o] = '\0';
    }
    length = newLength;
    return count;
}

// A NUL is never found, because the loop stops at the set's own terminator.
bool String::contains(const char* set, char c) {
    for (; *set; set++)
        if (*set == c) return true;
    return false;
}

void String::trimRight(const char* set) {
    while (length > 0 && contains(set, str[length - 1])) length--;
    str[length] = '\0';
}

void appendFormat(String& out, const char* format, ...) {
    // Big enough for the longest "%f" of a double (DBL_MAX has 309 integer digits).
    char scratch[400];
    va_list args;
    va_start(args, format);
    const char* p = format;
    while (*p) {
        const char* run = p;
        while (*p && *p != '%') p++;
        if (p > run) out.append(run, static_cast<uint32_t>(p - run));
        if (!*p) break;
        char conversion = p[1];
        // Stays -1 for %s, %% and unknown letters, so nothing is copied from scratch; an unknown
        // letter is dropped with its % and takes no argument.
        int n = -1;
        switch (conversion) {
            case 'd': n = snprintf(scratch, sizeof scratch, "%d", va_arg(args, int)); break;
            case 'x': n = snprintf(scratch, sizeof scratch, "%x", va_arg(args, unsigned)); break;
            case 'X': n = snprintf(scratch, sizeof scratch, "%X", va_arg(args, unsigned)); break;
            case 'f': n = snprintf(scratch, sizeof scratch, "%f", va_arg(args, double)); break;
            case 's': out += va_arg(args, const char*); break;
            case '%': out.append("%", 1); break;
            default: break;
        }
        if (n > 0) out.append(scratch, static_cast<uint32_t>(n));
        // Stepping on by two here would pass the format's terminator.
        if (!conversion) break;  // a lone "%" at the end
        p += 2;
    }
    va_end(args);
}

String operator+(const char* left, const String& right) {
    uint32_t leftLength = static_cast<uint32_t>(strlen(left));
    String result(right.length + leftLength + 1);
    result.assign(left, leftLength);
    result.append(right.str, right.length);
    return result;
}
