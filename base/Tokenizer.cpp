/*
 * Checks number words and cuts a text into tokens. setString copies the text and rewinds; next
 * then moves start and end over one token per call. getRestOfString reads from start and moves
 * neither, so tokens can still be taken after it.
 */
#include "base/Tokenizer.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNumeric(char c) { return c >= '0' && c <= '9'; }
bool isAlphabetical(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool parseNumber(const char* word, double& value) {
    // The syntax is checked here, so that strtod's extras (hexadecimal, "inf", "nan", blanks
    // before the number) are refused; the program keeps the C locale, so the point is a point.
    const char* p = word;
    if (*p == '+' || *p == '-') p++;
    size_t digits = 0;
    while (isNumeric(*p)) p++, digits++;
    if (*p == '.') {
        p++;
        while (isNumeric(*p)) p++, digits++;
    }
    // Digits on both sides of the point count together: "5." and ".5" pass, "." and "-" fail.
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '+' || *p == '-') p++;
        if (!isNumeric(*p)) return false;
        while (isNumeric(*p)) p++;
    }
    if (*p != '\0') return false;
    errno = 0;
    double v = strtod(word, nullptr);
    // strtod may also set ERANGE on underflow; only overflow is refused, so "1e-999" passes as
    // about zero.
    if (errno == ERANGE && std::isinf(v)) return false;
    value = v;
    return true;
}

Tokenizer::~Tokenizer() { free(str); }

void Tokenizer::setString(const char* text) {
    free(str);
    length = uint32_t(strlen(text));
    str = static_cast<char*>(malloc(length + 1));
    memcpy(str, text, length + 1);
    // Lets getRestOfString give the whole text before the first next.
    start = 0;
    reset();
}

bool Tokenizer::next(char* buffer, bool (*isAlpha)(char)) {
    start = end;
    while (start < length && isWhiteSpace(str[start])) start++;
    // One character is the default token: with isAlphabetical, "-1" gives "-", then "1".
    end = start + 1;
    if (start >= length) return false;
    char c = str[start];
    if (isNumeric(c)) {
        while (isNumeric(str[end]) || str[end] == '.') end++;
    } else if (isAlpha(c)) {
        while (isAlpha(str[end]) || isNumeric(str[end])) end++;
    }
    if (buffer) {
        memcpy(buffer, str + start, end - start);
        buffer[end - start] = '\0';
    }
    return true;
}

bool Tokenizer::getRestOfString(char* buffer) const {
    if (start >= length) return false;
    // The extra byte is the terminating NUL.
    memcpy(buffer, str + start, length - start + 1);
    return true;
}
