/*
 * Pins down the growable string: how its capacity doubles, how assignment differs from appending,
 * what the small printf-like formatter makes of its input, and how replacing and trimming keep
 * text and length in step. The tests read str, length and capacity directly, so the three must
 * agree after each call. Every test builds its own strings and relies on no other.
 */
#include "base/String.h"

#include <gtest/gtest.h>

#include <string>

TEST(String, GrowsOnlyWhenTextAndTerminatorReachCapacity) {
    String s;
    EXPECT_EQ(s.capacity, 32u);
    s += std::string(30, 'a').c_str();
    EXPECT_EQ(s.capacity, 32u);
    // 30 characters and the terminator take 31 of 32, so nothing grew above; one more makes 32,
    // which reaches the capacity and doubles it.
    s += "b";
    EXPECT_EQ(s.length, 31u);
    EXPECT_EQ(s.capacity, 64u);
    // 231 characters and the terminator need 232: 64 doubles past 128 to 256.
    s += std::string(200, 'c').c_str();
    EXPECT_EQ(s.capacity, 256u);
    EXPECT_EQ(std::string(s.str), std::string(30, 'a') + "b" + std::string(200, 'c'));
}

TEST(String, AssignReplacesAndAppendKeeps) {
    String s(4);
    s = "a long text that does not fit";
    EXPECT_STREQ(s.str, "a long text that does not fit");
    s = "x";
    EXPECT_STREQ(s.str, "x");
    s.append(s.str, s.length);  // appending its own text survives the reallocation
    EXPECT_STREQ(s.str, "xx");
    String copy(s);
    // The copy must own its buffer: with a shared one the y would show up in s as well.
    copy += "y";
    EXPECT_STREQ(s.str, "xx");
    EXPECT_STREQ(copy.str, "xxy");
    EXPECT_EQ(copy.capacity, s.capacity);
}

TEST(String, AppendFormatConversions) {
    struct Case {
        const char* expected;
        // A plain function pointer: the lambdas below capture nothing, and each row builds its
        // string only when the loop calls it.
        String (*make)();
    };
    const Case cases[] = {
        {"7",
         [] {
             String s;
             appendFormat(s, "%d", 7);
             return s;
         }},
        {"-12,ff,FF",
         [] {
             String s;
             appendFormat(s, "%d,%x,%X", -12, 255u, 255u);
             return s;
         }},
        {"(1.500000, -2.000000, 3.000000)",
         [] {
             String s;
             appendFormat(s, "(%f, %f, %f)", 1.5, -2.0, 3.0);
             return s;
         }},
        {"100%",
         [] {
             String s;
             appendFormat(s, "100%%");
             return s;
         }},
        {"ab",
         [] {
             String s;
             appendFormat(s, "a%qb");
             return s;
         }},  // unknown: nothing, no argument
        {"xd",
         [] {
             String s;
             appendFormat(s, "x%5d");
             return s;
         }},  // no widths: "%5" dropped
        {"end",
         [] {
             String s;
             appendFormat(s, "end%");
             return s;
         }},  // a lone % at the end
        {"Unknown error: 0x506",
         [] {
             String s;
             appendFormat(s, "Unknown error: 0x%X", 0x506u);
             return s;
         }},
        {"hi there",
         [] {
             String s;
             appendFormat(s, "%s %s", "hi", "there");
             return s;
         }},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.make().str, c.expected);

    String big;
    appendFormat(big, "%f", 1e300);  // the scratch buffer holds the longest %f of a double
    // 301 digits before the point, then the point and six decimals.
    EXPECT_EQ(big.length, 301u + 7u);
}

TEST(String, Replace) {
    String s;
    s = "one two ";
    EXPECT_EQ(s.replace(" ", "\r\n"), 2u);
    EXPECT_STREQ(s.str, "one\r\ntwo\r\n");
    EXPECT_EQ(s.length, 10u);
    EXPECT_EQ(s.replace("\r\n", "_"), 2u);  // shrinking works in place
    EXPECT_STREQ(s.str, "one_two_");

    String none;
    none = "nospace";
    EXPECT_EQ(none.replace(" ", "\r\n"), 0u);
    EXPECT_STREQ(none.str, "nospace");
    // An empty search text counts as no match.
    EXPECT_EQ(none.replace("", "x"), 0u);
    EXPECT_STREQ(none.str, "nospace");

    String overlap;
    overlap = "aaa";
    // The search goes on behind a match: the first two letters become b, the last one is left
    // alone.
    EXPECT_EQ(overlap.replace("aa", "b"), 1u);
    EXPECT_STREQ(overlap.str, "ba");
}

TEST(String, TrimRightAndConcatenation) {
    String s;
    s = "word  \r\n\t";
    s.trimRight(" \r\n\t");
    EXPECT_STREQ(s.str, "word");
    s = "   ";
    s.trimRight(" ");
    EXPECT_EQ(s.length, 0u);
    // The terminator is no member of the set, though strchr would find it.
    EXPECT_FALSE(String::contains(" ", '\0'));

    String empty;
    String joined = "Debug:\n" + empty;
    EXPECT_STREQ(joined.str, "Debug:\n");
    String rate;
    rate = "12.5 Mt/s";
    EXPECT_STREQ(("Debug:\n" + rate).str, "Debug:\n12.5 Mt/s");
}
