/*
 * Reads the hex texts of masks and compare values into bytes, tests module answers against them,
 * builds a name from masked answer bytes and unwraps length-prefixed KWP2000 answers. The
 * anonymous helpers trim characters up to the space and test for ASCII letters and digits.
 * HexToBytes builds on CompactHex, and UnwrapKwp2000 rewrites the caller's stream in place and
 * picks its error text through NegativeResponseText.
 */
#include "modules/EcuMessages.h"
#include "tree/TextUtils.h"

#include "tree/Stream.h"

#include <algorithm>

namespace EcuMessages {

namespace {

// The unsigned cast keeps bytes 0x80 and above (such as UTF-8 text) from counting as blanks, so
// only control characters and the space are trimmed.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool IsLetterOrDigit(std::uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::string CompactHex(const std::string& text)
{
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != ',' && c != ' ')
            compact += c;
    // Commas and spaces go anywhere in the text, but tabs and line breaks only at the ends; an
    // inner tab stays and stops HexToBytes there.
    return Trim(compact);
}

std::vector<std::uint8_t> HexToBytes(const std::string& text, std::size_t maxBytes)
{
    const std::string hex = CompactHex(text);
    std::vector<std::uint8_t> bytes;
    // i + 1 < size drops an odd last digit: "12, 3" becomes "123", which gives the single byte
    // 0x12.
    for (std::size_t i = 0; i + 1 < hex.size() && bytes.size() < maxBytes; i += 2) {
        const int high = HexDigitValue(hex[i]);
        const int low = HexDigitValue(hex[i + 1]);
        // A negative HexDigitValue ends the reading; the bytes read so far are kept, so "12 3G 45"
        // gives only 0x12.
        if (high < 0 || low < 0)
            break;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::string StripSid(const std::string& request)
{
    std::string text = Trim(request);
    // compare with a count past the end of a shorter text compares only what is there, so "SI" or
    // "" is left as it is.
    if (text.compare(0, 3, "SID") == 0)
        text = Trim(text.substr(3));
    return text;
}

std::string DatabaseName(const std::vector<std::uint8_t>& answer, const std::vector<std::uint8_t>& mask)
{
    std::string name;
    // Example: answer 'A', 0x01, '7' under mask FF FF gives "A", because 0x01 is skipped and the
    // third answer byte has no mask byte.
    const std::size_t count = std::min(answer.size(), mask.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t c = answer[i] & mask[i];
        if (IsLetterOrDigit(c))
            name += static_cast<char>(c);
    }
    return name;
}

bool AnswerMatches(const std::vector<std::uint8_t>& answer, const std::vector<std::uint8_t>& mask,
                   const std::vector<std::uint8_t>& compare)
{
    // An empty mask matches every answer. Example: mask FF 00, answer 12 34, compare 12 00
    // matches; compare 12 05 does not.
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] == 0) {
            // Whatever the answer holds, the masked byte is 0.
            if (i < compare.size() && compare[i] != 0)
                return false;
            continue;
        }
        if (i >= answer.size() || i >= compare.size())
            return false;
        if ((answer[i] & mask[i]) != compare[i])
            return false;
    }
    return true;
}

const char* NegativeResponseText(std::uint8_t code)
{
    switch (code) {
    case 0x10: return "General reject.";
    case 0x11: return "The service you requested is not supported by the module.";
    case 0x12: return "The sub-function you requested is not supported by the module.";
    case 0x22: return "Engine must be stopped or conditions not correct for the service you requested.";
    case 0x31: return "The service you requested contains out of range data.";
    case 0x33: return "Security access denied for the service you requested.";
    case 0x35: return "Security access denied due to an invalid key.";
    case 0x36: return "Too many security access attemps.";
    case 0x37: return "Minimum delay not expired between two security access attemps.";
    case 0x50: return "The upload service you requested is not supported by the module.";
    case 0x74: return "The address is either out of range, protected or cannot be written to.";
    case 0x77: return "The data checksum calculated does not agree with the expected value.";
    case 0x78: return "Response pending for the service you requested.";
    case 0x80: return "The service you requested is not supported by the module in active diagnostic mode.";
    case 0x90: return "The module cannot store information in its non volatile memory.";
    case 0x91: return "Internal module error during execution.";
    default: return "No negative reponse message available.";
    }
}

bool UnwrapKwp2000(std::uint8_t requestSid, TMemoryStream& answer, std::string& errorText)
{
    // Answers longer than kMaxKwpAnswer are cut before any test, so the length prefix is checked
    // against at most 2048 bytes.
    const std::int64_t n = std::min(answer.Size(), kMaxKwpAnswer);
    std::vector<std::uint8_t> received(answer.Bytes().begin(), answer.Bytes().begin() + n);
    // The stream is rewritten before the checks, so it holds the payload even when false is
    // returned.
    answer.Clear();
    if (n > 2)
        answer.Write(received.data() + 2, n - 2);
    answer.SetPosition(0);

    // Big-endian prefix. Example: 00 03 62 F1 90 gives n = 5 and length 3 (< 5), and 0x62 = 0x22 +
    // 0x40 answers request 0x22.
    const int length = n >= 2 ? received[0] * 256 + received[1] : 0;
    if (length == 0 || length >= n) {
        errorText = "Data transfer error.";
        return false;
    }
    // The sum is cut to 8 bits, so request 0xC0 expects 0x00.
    if (n > 2 && received[2] == static_cast<std::uint8_t>(requestSid + 0x40))
        return true;
    // 7F, the service identifier, the code; a missing code byte has no text.
    errorText = n > 4 ? NegativeResponseText(received[4]) : NegativeResponseText(0);
    return false;
}

} // namespace EcuMessages
