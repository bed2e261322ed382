/*
 * Provides case mapping, search, replace, name cleaning and a checksum over Windows-1252 byte
 * strings. LowerChar and UpperChar map single bytes. SameText and Find build case-insensitive
 * matching on LowerChar. PosFrom and ReplaceText turn Find's 0-based index or npos into a 1-based
 * position, with 0 for none. AnsiCompareText orders by UpperChar instead, so its case folding goes
 * the other way.
 */
#include "tree/TextUtils.h"

#include <algorithm>

namespace {

char LowerChar(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z')
        return static_cast<char>(b + 32);
    // This range uses the same +32 offset as A-Z. 0xD7 falls inside it but is returned unchanged.
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7)
        return static_cast<char>(b + 32);
    switch (b) {
    case 0x8A: // S caron
    case 0x8C: // OE
    case 0x8E: // Z caron
        return static_cast<char>(b + 16);
    case 0x9F: // Y diaeresis
        return static_cast<char>(0xFF);
    default:
        return c;
    }
}

char UpperChar(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z')
        return static_cast<char>(b - 32);
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7)
        return static_cast<char>(b - 32);
    switch (b) {
    case 0x9A: // s caron
    case 0x9C: // oe
    case 0x9E: // z caron
        return static_cast<char>(b - 16);
    case 0xFF: // y diaeresis
        return static_cast<char>(0x9F);
    default:
        return c;
    }
}

bool SameText(std::string_view a, std::string_view b, bool matchCase)
{
    if (a.size() != b.size())
        return false;
    if (matchCase)
        return a == b;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i]))
            return false;
    return true;
}

// Index of the first `sub` at or after `from`, npos when none.
std::size_t Find(std::string_view text, std::string_view sub, std::size_t from, bool matchCase)
{
    // The subtraction runs only after from <= text.size() has been checked, so it cannot wrap.
    // Example: text of 5, sub of 3, from 3 gives 3 > 2, so npos.
    if (sub.empty() || from > text.size() || sub.size() > text.size() - from)
        return std::string_view::npos;
    // Every start from `from` is tried. For text "abcab", sub "ab" and from 1, it checks 1, 2 and
    // 3 and returns 3.
    for (std::size_t i = from; i + sub.size() <= text.size(); ++i)
        if (SameText(text.substr(i, sub.size()), sub, matchCase))
            return i;
    return std::string_view::npos;
}

} // namespace

std::string AnsiLowerCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = LowerChar(c);
    return result;
}

std::string AnsiUpperCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = UpperChar(c);
    return result;
}

int AnsiCompareText(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Bytes are compared as unsigned after upper-casing, so the difference keeps its sign. "a"
        // against "B" gives 'A' - 'B' = -1, and bytes above 0x7F sort after all ASCII.
        const int ca = static_cast<unsigned char>(UpperChar(a[i]));
        const int cb = static_cast<unsigned char>(UpperChar(b[i]));
        if (ca != cb)
            return ca - cb;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int PosFrom(std::string_view text, std::string_view sub, int start, bool matchCase)
{
    if (sub.empty())
        return 0;
    // `start` is 1-based, and anything below 1 becomes index 0. So PosFrom("abc", "c", -5, ...)
    // searches from the beginning and returns 3.
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
    const std::size_t at = Find(text, sub, from, matchCase);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int ReplaceText(std::string& text, std::string_view from, std::string_view to, bool all, bool matchCase)
{
    if (from.empty() || SameText(from, to, matchCase))
        return 0;
    int count = 0;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = Find(text, from, pos, matchCase);
        if (at == std::string_view::npos)
            break;
        text.replace(at, from.size(), to);
        if (!all)
            return static_cast<int>(at) + 1;
        ++count;
        // The search resumes after the inserted text, so a `to` that contains `from` is not
        // replaced again. Example: "a" to "aa" in "aa" replaces at 0 and then at 2, giving "aaaa"
        // and a count of 2.
        pos = at + to.size();
    }
    return count;
}

std::string ReplaceAllText(std::string_view text, std::string_view from, std::string_view to, bool matchCase)
{
    std::string result(text);
    ReplaceText(result, from, to, true, matchCase);
    return result;
}

std::string SanitizeName(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        // Only ASCII ranges are kept, so every byte above 0x7F, accented letters included, becomes
        // "_". The length never changes.
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        if (!keep)
            c = '_';
    }
    return result;
}

std::uint16_t Crc16(const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Each byte is folded into the low bits, then shifted out one bit at a time; 0xA001 is
        // xored in whenever a 1 bit leaves. A length of 0 returns 0.
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

std::uint16_t Crc16(std::string_view data)
{
    return Crc16(data.data(), data.size());
}

std::string BareFileName(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    // With no separator the whole path is the name. A trailing separator gives an empty name:
    // "dir/" gives "".
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}
