// Tokenizer: splits a console line into words, numbers and single characters, and hands out the
// rest of the line from the start of the last token (for file names with spaces and dots).
// It keeps its own copy of the text. Buffers given to it must hold the whole text plus one.
#pragma once

#include <cstdint>

bool isWhiteSpace(char c);
bool isNumeric(char c);
bool isAlphabetical(char c);
// A whole word as a decimal number: an optional sign, digits with at most one decimal point, an
// optional exponent ("-1", "0.25", "1e-3", "-.5E+2"). False, `value` untouched, for anything
// else (a word, "1.2.3", "1e", hexadecimal, "inf", a number beyond a double's range).
bool parseNumber(const char* word, double& value);

class Tokenizer {
public:
    char* str = nullptr;
    uint32_t length = 0;
    uint32_t start = 0;  // first character of the last token
    uint32_t end = 0;    // just after the last token: where the next search begins

    Tokenizer() = default;
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;
    ~Tokenizer();

    void setString(const char* text);
    void reset() { end = 0; }
    // The next token into buffer (skipped when buffer is null); false, buffer untouched, at the end.
    bool next(char* buffer, bool (*isAlpha)(char) = isAlphabetical);
    // The text from the start of the last token to the end; false when nothing is left.
    bool getRestOfString(char* buffer) const;
};
