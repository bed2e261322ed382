// The one conversion between the Windows-1252 byte texts that the program
// keeps below the window layer and the QString of the widgets.
//
// Every one of the 256 bytes round-trips: 0x80-0x9F map to the Windows-1252
// characters (euro sign, quotes, dashes, ...), and the five bytes that code
// page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control
// characters of the same number, as Windows itself does. Characters that have
// no byte in the code page become "?".
#pragma once

#include <QString>

#include <string>
#include <string_view>

QString ToQt(std::string_view text);
std::string FromQt(const QString& text);

// One byte to its character, and back (false: the character has no byte).
char16_t Cp1252ToUnicode(unsigned char byte);
bool UnicodeToCp1252(char16_t ch, unsigned char& byte);
