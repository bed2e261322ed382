/*
 * Converts Windows-1252 text to UTF-16 and back, one byte per character. Cp1252ToUnicode passes
 * each byte through unchanged except 0x80-0x9F, which it reads from kHigh. UnicodeToCp1252
 * reverses this with the identity ranges and a search of the same table, so both directions share
 * one table. ToQt and FromQt apply these per character to whole texts.
 */
#include "tree/TextCodec.h"

#include <array>

namespace {

// Characters of the bytes 0x80-0x9F; unassigned bytes keep their own number.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

} // namespace

char16_t Cp1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kHigh[byte - 0x80];
    return byte;
}

bool UnicodeToCp1252(char16_t ch, unsigned char& byte)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
        byte = static_cast<unsigned char>(ch);
        return true;
    }
    // Outside the identity ranges only the 32 table entries have a byte: the index found plus
    // 0x80. A character not in the table returns false and leaves `byte` untouched.
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == ch) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    return false;
}

QString ToQt(std::string_view text)
{
    // Each byte gives exactly one UTF-16 unit, so the result has the input's length and every unit
    // is written below.
    QString result(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* out = result.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = QChar(Cp1252ToUnicode(static_cast<unsigned char>(text[i])));
    return result;
}

std::string FromQt(const QString& text)
{
    std::string result;
    result.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        // A surrogate pair is one character without a byte: one "?".
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        unsigned char byte = 0;
        result.push_back(UnicodeToCp1252(ch, byte) ? static_cast<char>(byte) : '?');
    }
    return result;
}
