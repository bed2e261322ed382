/*
 * Checks the text helpers of the tree code one at a time, mostly through tables of cases. PosFrom
 * gives 1-based positions with 0 for none, ReplaceText replaces the first or every match, and the
 * upper- and lower-case functions work on single bytes of the code page. None of the tests shares
 * any state with another.
 */
#include "tree/TextUtils.h"

#include <gtest/gtest.h>

// PosFrom counts both the start and the result from 1 and gives 0 when there is no match; "abcb"
// searched for "b" from 3 gives 4, and ignoring case lets "B" find it too.
TEST(TextUtils, PosFrom)
{
    struct TCase {
        const char* text;
        const char* sub;
        int start;
        bool matchCase;
        int pos;
    };
    const TCase cases[] = {
        {"abcb", "B", 3, false, 4},
        {"abcb", "B", 3, true, 0},
        {"abcb", "b", 3, true, 4},
        {"abcb", "b", 0, true, 2},  // below 1 counts as 1
        {"abcb", "b", -5, true, 2},
        {"abcb", "b", 5, true, 0},  // past the end
        {"abcb", "b", 99, true, 0},
        {"abcb", "", 1, true, 0},   // empty search text: none
        {"", "a", 1, true, 0},
        {"abcb", "abcbx", 1, true, 0},
        {"x\xC4y", "\xE4", 1, false, 2}, // accented capitals lower-case too
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PosFrom(c.text, c.sub, c.start, c.matchCase), c.pos)
            << c.text << " / " << c.sub << " from " << c.start << (c.matchCase ? " case" : "");
}

// The fourth argument picks every match (the result is the count) or only the first (the result is
// its 1-based position); the fifth makes case matter.
TEST(TextUtils, ReplaceText)
{
    std::string t = "aba";
    EXPECT_EQ(ReplaceText(t, "a", "aa", true, true), 2); // "to" contains "from": no loop
    EXPECT_EQ(t, "aabaa");

    t = "xaba";
    EXPECT_EQ(ReplaceText(t, "a", "aa", false, true), 2); // position of the first
    EXPECT_EQ(t, "xaaba");

    t = "xyz";
    EXPECT_EQ(ReplaceText(t, "a", "b", false, true), 0);
    EXPECT_EQ(ReplaceText(t, "a", "b", true, true), 0);
    EXPECT_EQ(t, "xyz");

    t = "Abc";
    EXPECT_EQ(ReplaceText(t, "a", "A", true, false), 0); // equal ignoring case: nothing done
    EXPECT_EQ(t, "Abc");
    EXPECT_EQ(ReplaceText(t, "a", "A", true, true), 0);  // case matters: no lower "a" in it
    EXPECT_EQ(t, "Abc");
    EXPECT_EQ(ReplaceText(t, "a", "x", true, false), 1);
    EXPECT_EQ(t, "xbc");

    t = "abc";
    EXPECT_EQ(ReplaceText(t, "", "x", true, true), 0); // empty search text
    EXPECT_EQ(t, "abc");

    t = "aaaa";
    // Matches are taken left to right without overlap, so "aaaa" holds two "aa" and nothing is
    // left.
    EXPECT_EQ(ReplaceText(t, "aa", "", true, true), 2);
    EXPECT_EQ(t, "");
}

TEST(TextUtils, ReplaceAllText)
{
    // Here the fourth argument is the case flag: with it set, only the lower-case "one" matches.
    EXPECT_EQ(ReplaceAllText("One one ONE", "one", "1", false), "1 1 1");
    EXPECT_EQ(ReplaceAllText("One one ONE", "one", "1", true), "One 1 ONE");
    EXPECT_EQ(ReplaceAllText("abc", "", "x", false), "abc");
}

TEST(TextUtils, SanitizeName)
{
    // As the cases show, spaces, "/", "." and high bytes become "_", while letters, digits, "_"
    // and "-" stay.
    EXPECT_EQ(SanitizeName("ECU 1/Front"), "ECU_1_Front");
    EXPECT_EQ(SanitizeName("ca12_v2-b.edb"), "ca12_v2-b_edb");
    EXPECT_EQ(SanitizeName("25\xB0" "C"), "25_C");
    EXPECT_EQ(SanitizeName(""), "");
}

TEST(TextUtils, Crc16IsArc)
{
    // 0xBB3D is the published check value of CRC-16/ARC for "123456789"; empty input leaves the
    // starting value 0.
    EXPECT_EQ(Crc16("123456789"), 0xBB3D);
    EXPECT_EQ(Crc16("abc"), 0x9738);
    EXPECT_EQ(Crc16(""), 0x0000);
    const unsigned char bytes[] = {0xFF, 0x00, 0x80};
    // The pointer-and-length form and the string_view form must agree on bytes that include a
    // zero.
    EXPECT_EQ(Crc16(bytes, sizeof bytes), Crc16(std::string_view("\xFF\x00\x80", 3)));
    EXPECT_NE(Crc16("abd"), Crc16("abc"));
}

TEST(TextUtils, AnsiUpperCaseAndFixedOrder)
{
    // Bytes that have no upper-case partner, such as 0xF7 and 0xDF here, pass through unchanged.
    EXPECT_EQ(AnsiUpperCase("abc XYZ \xE0\xFE\xF7\x9A\xFF\xDF"), "ABC XYZ \xC0\xDE\xF7\x8A\x9F\xDF");
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"abc", "ABC", 0},
        {"abc", "abd", -1},
        {"ab", "abc", -1},       // a text before a longer one it begins
        {"a_b", "AXB", 1},       // "_" (0x5F) after the capitals
        {"\xE4", "z", 1},        // a diaeresis upper-cased to 0xC4, after "Z"
        {"\xFF", "\x9F", 0},     // y diaeresis and its capital
        {"", "", 0},
    };
    // Only the sign of the comparison is fixed, so the result is folded to -1, 0 or 1 before it is
    // checked.
    for (const Case& c : cases) {
        const int result = AnsiCompareText(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b;
    }
}

TEST(TextUtils, AnsiLowerCase)
{
    EXPECT_EQ(AnsiLowerCase("ABC xyz \xC0\xDE\xD7\x8A\x9F"), "abc xyz \xE0\xFE\xD7\x9A\xFF");
}
