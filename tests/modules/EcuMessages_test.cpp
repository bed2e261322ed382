/*
 * Tests the helpers that turn hex texts into byte masks, build a database name from a masked
 * answer, compare answers under a mask and unwrap KWP2000 answers held in a memory stream. Stream
 * tests load bytes with Fill, call UnwrapKwp2000 with the request's service id, then check the
 * returned flag, the error text, the bytes left in the stream and its position.
 */
#include "modules/EcuMessages.h"

#include "tree/Stream.h"

#include <gtest/gtest.h>

using namespace EcuMessages;

namespace {

using TBytes = std::vector<std::uint8_t>;

// Copies the stream's whole content, whatever its position, so the expected bytes are compared in
// full.
TBytes Unwrapped(const TMemoryStream& stream) { return stream.Bytes(); }

void Fill(TMemoryStream& stream, const TBytes& bytes)
{
    // Clearing first matters when one stream is filled twice, as in
    // Kwp2000PositiveSidWrapsInEightBits; an empty list leaves the stream empty.
    stream.Clear();
    if (!bytes.empty())
        stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

} // namespace

TEST(EcuMessages, HexTextsAndSidPrefix)
{
    EXPECT_EQ(CompactHex(" FF, FF ,FF "), "FFFFFF");
    EXPECT_EQ(CompactHex(" , ,"), "");
    EXPECT_EQ(HexToBytes("FF,0f, 7e"), (TBytes{0xFF, 0x0F, 0x7E}));
    EXPECT_EQ(HexToBytes("12 3x 45"), (TBytes{0x12})); // stops at the first non-hex pair
    EXPECT_EQ(HexToBytes("123"), (TBytes{0x12}));      // an odd digit at the end is dropped
    // 5000 digits make 2500 pairs, but the result is capped at kMaxMaskBytes.
    EXPECT_EQ(HexToBytes(std::string(5000, 'A')).size(), kMaxMaskBytes);
    EXPECT_EQ(StripSid("  SID 22 F1 90 "), "22 F1 90");
    EXPECT_EQ(StripSid("22 F1 90"), "22 F1 90");
    EXPECT_EQ(StripSid("sid 22"), "sid 22"); // the prefix is case-sensitive
    EXPECT_EQ(StripSid("10 SID"), "10 SID"); // only a leading prefix
}

TEST(EcuMessages, DatabaseNameTakesLettersAndDigitsOfTheMaskedAnswer)
{
    const TBytes six(6, 0xFF);
    // Only as many answer bytes as the mask has are used: the seventh byte 'Z' is dropped, and the
    // 0x00 byte is skipped as neither letter nor digit.
    EXPECT_EQ(DatabaseName({'C', 'A', 0x00, '1', '2', 'x', 'Z'}, six), "CA12x");
    EXPECT_EQ(DatabaseName({'C', 'A', '1'}, six), "CA1"); // a short answer adds nothing more
    EXPECT_EQ(DatabaseName({'-', '.', 0x00, ' '}, six), "");
    // Mask 0x00 turns 'b' into 0x00, which is skipped; mask 0xDF clears bit 0x20 and makes 'c'
    // upper case.
    EXPECT_EQ(DatabaseName({'a', 'b', 'c'}, {0xFF, 0x00, 0xDF}), "aC"); // 'c' & 0xDF = 'C'
    EXPECT_EQ(DatabaseName({'/', '.', '.', '/'}, six), "");              // no path characters ever
}

TEST(EcuMessages, CompatibilityComparison)
{
    struct TCase {
        const char* What;
        TBytes Answer, Mask, Compare;
        bool Matches;
    };
    // Each mask position compares answer & mask with compare & mask, so 0x34 & 0xF0 = 0x30 matches
    // 0x30; a byte the answer or compare lacks fails only where the mask byte is nonzero.
    const TCase cases[] = {
        {"equal under mask", {0x62, 0x12, 0x34}, {0xFF, 0xFF, 0xF0}, {0x62, 0x12, 0x30}, true},
        {"masked mismatch", {0x62, 0x12, 0x34}, {0xFF, 0xFF, 0xFF}, {0x62, 0x12, 0x30}, false},
        {"zero mask ignores the byte", {0x62, 0x99}, {0xFF, 0x00}, {0x62, 0x00}, true},
        {"answer shorter than the mask", {0x62}, {0xFF, 0xFF}, {0x62, 0x00}, false},
        {"empty answer with zero compare", {}, {0xFF}, {0x00}, false},
        {"compare shorter than the mask", {0x62, 0x00}, {0xFF, 0xFF}, {0x62}, false},
        {"short answer under zero mask", {0x62}, {0xFF, 0x00}, {0x62, 0x00}, true},
        {"no mask bytes", {}, {}, {}, true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(AnswerMatches(c.Answer, c.Mask, c.Compare), c.Matches) << c.What;
}

TEST(EcuMessages, Kwp2000AnswerUnwrapping)
{
    struct TCase {
        TBytes Answer;
        bool Result;
        const char* Error; // "" for a positive answer
        TBytes Left;
    };
    // The first two bytes are a big-endian length L, checked against the total stream size n: L =
    // 0, fewer than two bytes or L >= n give the transfer error. After the check, all bytes past
    // the header are kept, even when fewer or more than L remain. A first byte of 0x61 (0x21 +
    // 0x40) is positive; 0x7F followed by the service id is negative, with the third byte as its
    // code.
    const TCase cases[] = {
        {{0x00, 0x03, 0x61, 0x01, 0x02}, true, "", {0x61, 0x01, 0x02}},
        {{0x00, 0x03, 0x7F, 0x21, 0x33}, false, "Security access denied for the service you requested.",
         {0x7F, 0x21, 0x33}},
        {{0x00, 0x00}, false, "Data transfer error.", {}},
        {{}, false, "Data transfer error.", {}},
        {{0x00}, false, "Data transfer error.", {}},
        {{0x00, 0x05, 0x61, 0x01, 0x02}, false, "Data transfer error.", {0x61, 0x01, 0x02}}, // L >= n
        {{0x00, 0x03, 0x7F, 0x21, 0x78}, false, "Response pending for the service you requested.",
         {0x7F, 0x21, 0x78}},
        {{0x00, 0x03, 0x7F, 0x21, 0x99}, false, "No negative reponse message available.", {0x7F, 0x21, 0x99}},
        // L = n - 1 passes the length check; the missing code byte is not read.
        {{0x00, 0x03, 0x7F, 0x21}, false, "No negative reponse message available.", {0x7F, 0x21}},
        {{0x00, 0x02, 0x7F, 0x21}, false, "No negative reponse message available.", {0x7F, 0x21}},
        {{0x00, 0x01, 0x61}, true, "", {0x61}},
    };
    for (const TCase& c : cases) {
        TMemoryStream answer;
        Fill(answer, c.Answer);
        std::string error;
        EXPECT_EQ(UnwrapKwp2000(0x21, answer, error), c.Result) << ::testing::PrintToString(c.Answer);
        EXPECT_EQ(error, c.Error) << ::testing::PrintToString(c.Answer);
        EXPECT_EQ(Unwrapped(answer), c.Left) << ::testing::PrintToString(c.Answer);
        // The stream is left rewound to 0 whether the answer is accepted or refused.
        EXPECT_EQ(answer.Position(), 0);
    }
}

TEST(EcuMessages, Kwp2000PositiveSidWrapsInEightBits)
{
    TMemoryStream answer;
    Fill(answer, {0x00, 0x01, 0x00}); // 0xC0 + 0x40 = 0x100 -> 0x00
    std::string error;
    EXPECT_TRUE(UnwrapKwp2000(0xC0, answer, error));
    Fill(answer, {0x00, 0x02, 0x40, 0x00});
    // Only the eight-bit 0x00 counts as positive for 0xC0, so a leading 0x40 is refused.
    EXPECT_FALSE(UnwrapKwp2000(0xC0, answer, error));
}

TEST(EcuMessages, Kwp2000AnswerLongerThanTheLimitIsCut)
{
    TBytes big(3000, 0x11);
    big[0] = 0x07; // L = 0x07D0 = 2000 < 2048
    big[1] = 0xD0;
    big[2] = 0x61;
    TMemoryStream answer;
    Fill(answer, big);
    std::string error;
    EXPECT_TRUE(UnwrapKwp2000(0x21, answer, error));
    // The 3000 bytes are cut to 2048 before unwrapping, and dropping the two header bytes leaves
    // 2046; L = 2000 only has to pass the length check.
    EXPECT_EQ(answer.Size(), 2046);
}

TEST(EcuMessages, NegativeResponseTextsVerbatim)
{
    const std::pair<std::uint8_t, const char*> table[] = {
        {0x10, "General reject."},
        {0x11, "The service you requested is not supported by the module."},
        {0x12, "The sub-function you requested is not supported by the module."},
        {0x22, "Engine must be stopped or conditions not correct for the service you requested."},
        {0x31, "The service you requested contains out of range data."},
        {0x33, "Security access denied for the service you requested."},
        {0x35, "Security access denied due to an invalid key."},
        {0x36, "Too many security access attemps."},
        {0x37, "Minimum delay not expired between two security access attemps."},
        {0x50, "The upload service you requested is not supported by the module."},
        {0x74, "The address is either out of range, protected or cannot be written to."},
        {0x77, "The data checksum calculated does not agree with the expected value."},
        {0x78, "Response pending for the service you requested."},
        {0x80, "The service you requested is not supported by the module in active diagnostic mode."},
        {0x90, "The module cannot store information in its non volatile memory."},
        {0x91, "Internal module error during execution."},
        {0x00, "No negative reponse message available."},
        {0xFF, "No negative reponse message available."},
    };
    // Every code must give the same text through UnwrapKwp2000 and through NegativeResponseText;
    // 0x00 and 0xFF, which have no text of their own, get the common fallback message.
    for (const auto& [code, text] : table) {
        TMemoryStream answer;
        Fill(answer, {0x00, 0x03, 0x7F, 0x21, code});
        std::string error;
        EXPECT_FALSE(UnwrapKwp2000(0x21, answer, error));
        EXPECT_EQ(error, text) << int(code);
        EXPECT_STREQ(NegativeResponseText(code), text);
    }
}
