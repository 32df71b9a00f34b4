/*
 * Checks how text splits into words, numbers and single other characters, with blanks dropped, and
 * how parseNumber judges a whole word. A Tokenizer keeps its place between calls: setString starts
 * it, next moves on, and getRestOfString reads from that place.
 */
#include "base/Tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> tokens(const char* text) {
    Tokenizer t;
    t.setString(text);
    std::vector<std::string> out;
    char buffer[256];
    while (t.next(buffer)) out.push_back(buffer);
    return out;
}

TEST(Tokenizer, TokenStreams) {
    using V = std::vector<std::string>;
    // The minus is a token of its own, so a negative number arrives in two parts.
    EXPECT_EQ(tokens("setpos 1.5,-2,3"), (V{"setpos", "1.5", ",", "-", "2", ",", "3"}));
    EXPECT_EQ(tokens("a1_b2"), (V{"a1_b2"}));
    EXPECT_EQ(tokens("1a"), (V{"1", "a"}));
    EXPECT_EQ(tokens("1.2.3"), (V{"1.2.3"}));
    // A point joins a number only after a digit.
    EXPECT_EQ(tokens(".5"), (V{".", "5"}));
    EXPECT_EQ(tokens("_x \"q\""), (V{"_x", "\"", "q", "\""}));
    EXPECT_EQ(tokens(" \t\r\n "), V{});
}

TEST(Tokenizer, RestOfStringAndRestarts) {
    Tokenizer t;
    t.setString("demorec my demo.dem");
    char buffer[64] = "unchanged";
    ASSERT_TRUE(t.next(buffer));
    EXPECT_STREQ(buffer, "demorec");
    ASSERT_TRUE(t.next(buffer));
    EXPECT_STREQ(buffer, "my");
    // The rest begins with the token read last, not behind it, and reading it does not move on:
    // the loop below still reaches dem.
    ASSERT_TRUE(t.getRestOfString(buffer));
    EXPECT_STREQ(buffer, "my demo.dem");
    while (t.next(buffer)) {
    }
    EXPECT_STREQ(buffer, "dem") << "a failed next leaves the buffer as it was";
    EXPECT_FALSE(t.getRestOfString(buffer));

    t.setString("other text");
    ASSERT_TRUE(t.next(buffer));
    EXPECT_STREQ(buffer, "other");
    Tokenizer blank;
    blank.setString("   ");
    strcpy(buffer, "kept");
    EXPECT_FALSE(blank.next(buffer));
    EXPECT_STREQ(buffer, "kept");
}

// The whole word must be a number. 1e400 overflows and is refused, while 1e-400 underflows to 0
// and passes.
TEST(Tokenizer, NumbersAreReadWhole) {
    const struct {
        const char* word;
        bool number;
        double value;
    } cases[] = {
        {"-1", true, -1},   {"+2", true, 2},     {"0.25", true, 0.25}, {"1e-3", true, 1e-3}, {"-.5E+2", true, -50},
        {"7.", true, 7},    {"1e400", false, 0}, {"1e-400", true, 0},  {"1.2.3", false, 0},  {"12abc", false, 0},
        {"abc", false, 0},  {"-", false, 0},     {".", false, 0},      {"1e", false, 0},     {"1e+", false, 0},
        {"0x10", false, 0}, {"inf", false, 0},   {"nan", false, 0},    {" 1", false, 0},     {"", false, 0},
        {"--1", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects 99, so a write on refusal would show.
        double value = 99;
        EXPECT_EQ(parseNumber(c.word, value), c.number) << c.word;
        EXPECT_DOUBLE_EQ(value, c.number ? c.value : 99) << c.word << ": untouched when refused";
    }
}

}  // namespace
