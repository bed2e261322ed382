// Request and answer handling shared by the CAN and KWP2000 module objects:
// hex texts of the configuration and the database, the identification and
// compatibility masks, and the KWP2000 answer with its length prefix and
// negative response codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TMemoryStream;

namespace EcuMessages {

// Longest mask or compare text, in bytes.
inline constexpr std::size_t kMaxMaskBytes = 2048;
// Longest KWP2000 answer looked at, length prefix included.
inline constexpr std::int64_t kMaxKwpAnswer = 2048;

// Every "," and " " removed, then trimmed.
std::string CompactHex(const std::string& text);
// The text after CompactHex read as pairs of hex digits, at most maxBytes,
// up to the first character that is not a hex digit (an odd digit at the
// end is dropped).
std::vector<std::uint8_t> HexToBytes(const std::string& text, std::size_t maxBytes = kMaxMaskBytes);
// The request text trimmed, a leading "SID" removed, trimmed again.
std::string StripSid(const std::string& request);

// The letters and digits of (answer byte i AND mask byte i), for every mask
// byte in order; other bytes, and positions past the end of the answer, are
// skipped.
std::string DatabaseName(const std::vector<std::uint8_t>& answer, const std::vector<std::uint8_t>& mask);

// For every mask byte i: (answer byte i AND mask byte i) == compare byte i.
// A missing answer or compare byte under a non-zero mask byte is a mismatch
// (a truncated or silent answer never passes); under a zero mask byte both
// count as 0.
bool AnswerMatches(const std::vector<std::uint8_t>& answer, const std::vector<std::uint8_t>& mask,
                   const std::vector<std::uint8_t>& compare);

// The text of a KWP2000 negative response code.
const char* NegativeResponseText(std::uint8_t code);

// Unwraps the library's KWP2000 answer (a 2-byte big-endian length, then the
// payload): the answer then holds the payload only (empty when it had 2
// bytes or fewer), position 0. True for a positive response (first payload
// byte = requestSid + 0x40, in 8 bits); false with "Data transfer error."
// when the length is 0 or not smaller than the bytes received, or with the
// negative response text (the code is the third payload byte).
bool UnwrapKwp2000(std::uint8_t requestSid, TMemoryStream& answer, std::string& errorText);

} // namespace EcuMessages
