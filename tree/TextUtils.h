// Text search and replace, settings-key names and the 16-bit checksum.
// Texts are Windows-1252 bytes; positions are 1-based, 0 meaning "none".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Lower case of Windows-1252 text: A-Z and the accented capitals
// (0xC0-0xDE except 0xD7, and 0x8A, 0x8C, 0x8E, 0x9F).
std::string AnsiLowerCase(std::string_view text);
// Upper case of Windows-1252 text, the reverse of AnsiLowerCase.
std::string AnsiUpperCase(std::string_view text);

// The fixed case-insensitive order of the system's texts: byte order of the
// upper-cased Windows-1252 bytes, a shorter text before a longer one it
// begins. It does not depend on the user's language, so a choice made by
// name (the newest file of a family) is the same on every machine.
// Below 0, 0 or above 0 as a is before, equal to or after b.
int AnsiCompareText(std::string_view a, std::string_view b);

// The value of one hex digit of either case; -1 for any other character.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The file name without its folder ("/" and "\\" both separate).
std::string BareFileName(std::string_view path);

// Position of the first `sub` that begins at or after `start` (below 1 counts
// as 1); 0 when there is none or `sub` is empty. Without matchCase both texts
// are compared in lower case.
int PosFrom(std::string_view text, std::string_view sub, int start, bool matchCase);

// Replaces `from` by `to` in `text`, left to right, going on after the
// inserted text. With `all`: every occurrence, the result is their number;
// without: the first one, the result is its position (0: none). Nothing is
// done, and 0 returned, when `from` is empty or equals `to` (ignoring case
// unless matchCase).
int ReplaceText(std::string& text, std::string_view from, std::string_view to, bool all, bool matchCase);

// A copy of `text` with every `from` replaced by `to`.
std::string ReplaceAllText(std::string_view text, std::string_view from, std::string_view to, bool matchCase);

// Every character other than A-Z, a-z, 0-9, "-" and "_" becomes "_"
// (settings keys made from database file names).
std::string SanitizeName(std::string_view text);

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final
// inversion ("123456789" gives 0xBB3D).
std::uint16_t Crc16(const void* data, std::size_t length);
std::uint16_t Crc16(std::string_view data);
