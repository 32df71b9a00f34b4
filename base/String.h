// String: the program's own growable byte string with a terminating NUL.
//
// A plain value class: the buffer is owned, bytes are copied as they are, nothing is shared.
// Capacity doubles when the text plus its terminator would reach it, and never shrinks.
// `appendFormat` is a small printf of its own: %d %x %X %f %s %% and nothing else.
#pragma once

#include <cstdint>

class String {
public:
    char* str;          // text and terminating NUL, `capacity` bytes, owned
    uint32_t length;    // characters before the terminator
    uint32_t capacity;  // bytes allocated for str

    String();
    explicit String(uint32_t capacity);
    String(const String& other);
    ~String();

    String& operator=(const char* text);
    String& operator+=(const char* text);
    String& operator+=(const String& other);
    String& operator=(const String& other) = delete;

    void assign(const char* text, uint32_t n);
    void append(const char* text, uint32_t n);
    // Replaces every non-overlapping occurrence of `from` by `to`; returns the count.
    // An empty `from` replaces nothing.
    uint32_t replace(const char* from, const char* to);
    void trimRight(const char* set);

    static bool contains(const char* set, char c);
    // The capacity that holds `needed` bytes: double, then keep doubling.
    static uint32_t nextCapacity(uint32_t capacity, uint32_t needed);
};

void appendFormat(String& out, const char* format, ...);
String operator+(const char* left, const String& right);
