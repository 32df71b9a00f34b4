/*
 * Splits a console line into its command word and arguments, and reads the arguments as text or
 * numbers. CommandLine takes the word first; the CommandArguments calls then go on from the
 * tokenizer's position, so a handler reads in line order. The float and int32_t overloads narrow
 * what the double one reads, which has already answered for a word that is no number.
 */
#include "console/Console.h"

#include "base/Tokenizer.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

bool isCommand(const char* word, const char* name) { return strcasecmp(word, name) == 0; }

void readNumbers(Tokenizer& tokens, char* buffer, float* a, float* b, float* c) {
    float* fields[3] = {a, b, c};
    for (int i = 0; i < 3; i++) {
        if (tokens.next(buffer) && i > 0 && buffer[0] == ',' && buffer[1] == '\0') tokens.next(buffer);
        // A minus sign is a token of its own here, so "-5" takes two reads.
        if (buffer[0] == '-') {
            tokens.next(buffer);
            *fields[i] = -float(atof(buffer));
        } else {
            *fields[i] = float(atof(buffer));
        }
    }
}

bool CommandArguments::restOfLine() {
    if (!tokens.next(nullptr) || !tokens.getRestOfString(buffer)) return false;
    size_t n = strlen(buffer);
    // Quotes with nothing between them (n is 2) leave an empty string, which returns false.
    if (n >= 2 && buffer[0] == '"' && buffer[n - 1] == '"') {
        memmove(buffer, buffer + 1, n - 2);
        buffer[n - 2] = '\0';
    }
    return buffer[0] != '\0';
}

// The buffer outsizes the text, so any word fits with its terminator; number counts on that when
// copying.
CommandLine::CommandLine(const char* text) : buffer(strlen(text) + 2) {
    tokens.setString(text);
    any = tokens.next(buffer.data());
    if (any) word = buffer.data();
}

bool CommandArguments::wordsLeft() const {
    for (uint32_t at = tokens.end; at < tokens.length; at++)
        if (!isWhiteSpace(tokens.str[at])) return true;
    return false;
}

bool CommandArguments::number(double& value) {
    uint32_t at = tokens.end;
    while (at < tokens.length && isWhiteSpace(tokens.str[at])) at++;
    if (at < tokens.length && tokens.str[at] == ',') at++;
    while (at < tokens.length && isWhiteSpace(tokens.str[at])) at++;
    uint32_t end = at;
    while (end < tokens.length && !isWhiteSpace(tokens.str[end]) && tokens.str[end] != ',') end++;
    // In "1,,2" the second call skips one comma, meets the other and returns false, the tokenizer
    // unmoved.
    if (end == at) return false;
    memcpy(buffer, tokens.str + at, end - at);
    buffer[end - at] = '\0';
    // Moved before parsing, so a refused word still counts as read.
    tokens.start = at;
    tokens.end = end;
    if (parseNumber(buffer, value)) return true;
    appendFormat(response, "\"%s\" is not a number", buffer);
    fail();
    return false;
}

bool CommandArguments::number(float& value) {
    double wide = 0;
    if (!number(wide)) return false;
    if (std::fabs(wide) > double(FLT_MAX)) {
        appendFormat(response, "\"%s\" is too large a number", buffer);
        fail();
        return false;
    }
    value = float(wide);
    return true;
}

bool CommandArguments::number(int32_t& value) {
    double wide = 0;
    if (!number(wide)) return false;
    // 3000000000 equals its floor but exceeds 2147483647; it must be refused before the cast,
    // which would be undefined.
    if (wide != std::floor(wide) || std::fabs(wide) > double(INT32_MAX)) {
        appendFormat(response, "\"%s\" is not a whole number", buffer);
        fail();
        return false;
    }
    value = int32_t(wide);
    return true;
}
