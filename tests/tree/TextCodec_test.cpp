#include "tree/TextCodec.h"

#include <gtest/gtest.h>

TEST(TextCodec, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const QString q = ToQt(all);
    ASSERT_EQ(q.size(), 256);
    EXPECT_EQ(FromQt(q), all);
}

TEST(TextCodec, HighBytesAreWindows1252Characters)
{
    EXPECT_EQ(ToQt("\x80"), QString(QChar(0x20AC)));  // euro sign
    EXPECT_EQ(ToQt("\x93"), QString(QChar(0x201C)));  // left double quote
    EXPECT_EQ(ToQt("\x9F"), QString(QChar(0x0178)));  // Y with diaeresis
    EXPECT_EQ(ToQt("\x81"), QString(QChar(0x0081)));  // unassigned: kept
    EXPECT_EQ(ToQt("\xB0" "C"), QStringLiteral(u"\u00B0C"));
    EXPECT_EQ(ToQt("\xE9t\xE9"), QStringLiteral(u"\u00E9t\u00E9"));
    EXPECT_EQ(FromQt(QStringLiteral(u"\u00B0F")), std::string("\xB0" "F"));
    EXPECT_EQ(FromQt(QStringLiteral(u"\u20AC 5")), std::string("\x80 5"));
    EXPECT_EQ(FromQt(QStringLiteral(u"\u2122")), std::string("\x99"));
}

TEST(TextCodec, CharactersWithoutAByteBecomeQuestionMarks)
{
    EXPECT_EQ(FromQt(QStringLiteral(u"a\u0100b")), "a?b");         // outside the code page
    EXPECT_EQ(FromQt(QString::fromUtf8("x\xF0\x9F\x98\x80y")), "x?y"); // one character, two units
    EXPECT_EQ(FromQt(QStringLiteral(u"\u0080")), "?"); // the C1 control whose byte holds the euro
    EXPECT_EQ(FromQt(QString()), "");
    // Embedded zero bytes are kept.
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(FromQt(ToQt(withZero)), withZero);
}
