// Texts (script sources) kept in a single variable: deflated (level 9) inside
// an enciphered stream keyed with the script-text key, stored as "UINT8" with
// ARRAY = the byte count. A variable whose bytes do not begin with "EF1."
// holds its text plainly.
//
// The key ships with the program: this hides a script from casual view, it
// neither protects nor authenticates it.
#pragma once

#include <cstdint>
#include <string>

class TDbVar;
class TStream;

// Most bytes a stored text may inflate to: script sources are kilobytes, and
// a few kilobytes of deflated bytes could otherwise make gigabytes.
constexpr std::int64_t kMaxDecodedTextBytes = std::int64_t(64) << 20;

// Stores the source's bytes from its position to its end in the variable.
void EncodeVar(TDbVar& variable, TStream& source);
void EncodeVar(TDbVar& variable, const std::string& text);

// Writes the variable's text into the destination, which is emptied first.
// Plain bytes: with allowPlain the raw bytes (nothing when undefined) and
// true; without it false. Enciphered: true with the text; true with nothing
// when the key is refused (such a variable must not be written back as
// empty); false with nothing when the bytes are damaged.
// A text that would inflate beyond kMaxDecodedTextBytes counts as damaged.
bool DecodeVar(TDbVar& variable, TStream& destination, bool allowPlain);
bool DecodeVar(TDbVar& variable, std::string& text, bool allowPlain);
