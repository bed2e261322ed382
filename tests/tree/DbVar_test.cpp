/*
 * Tests TDbVar, a node whose type text sets element width, sign and byte order and whose count
 * sizes a zeroed byte buffer. Values pass between the raw elements and floats or display texts
 * through gain, offset, exponent, inversion, unit conversion, formats and enumeration labels. The
 * tests also cover which changes notify the parent, range checks with the process-wide
 * FirstOutOfRange, texts shared between clones, and reads that run while another thread writes.
 * The fixture pins the decimal separator to '.', turns imperial units off and clears
 * FirstOutOfRange, then restores them, because every test shares this process state.
 */
#include "tree/DbVar.h"

#include "tree/DbNumbers.h"
#include "tree/Stream.h"
#include "tree/ThreadSafe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A parent that records the change codes reaching it.
class TRecorder : public TDbNode {
public:
    TRecorder() : TDbNode("REC") {}
    // Records the code first and then passes it to the base class, so the usual handling of the
    // change still runs.
    void Changed(TDbNode* node, int code) override
    {
        Codes.emplace_back(node, code);
        TDbNode::Changed(node, code);
    }
    // Counts the recorded notifications that carry this code, whichever node sent them.
    int Count(int code) const
    {
        int n = 0;
        for (const auto& c : Codes)
            n += c.second == code;
        return n;
    }
    std::vector<std::pair<TDbNode*, int>> Codes;
};

class DbVarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDecimalSeparator('.');
        ImperialUnits = false;
        // FirstOutOfRange is shared by every variable, so it is cleared before each test to keep
        // one test's record out of the next.
        FirstOutOfRange = nullptr;
    }
    void TearDown() override
    {
        SetDecimalSeparator(FSavedSeparator);
        ImperialUnits = false;
        FirstOutOfRange = nullptr;
    }

    // A variable of the type and count, with its bytes set (defined).
    static std::unique_ptr<TDbVar> Make(const std::string& type, int count, std::vector<std::uint8_t> bytes = {})
    {
        // The type is set before the count because changing the type drops the elements. The
        // variable becomes defined only when bytes are given, so Make(type, n) without bytes
        // yields an undefined, zeroed buffer.
        auto v = std::make_unique<TDbVar>("V");
        v->SetType(type);
        v->SetCount(count);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            v->SetByte(static_cast<int>(i), bytes[i]);
        if (!bytes.empty())
            v->SetUndefined(false);
        return v;
    }

    static std::vector<std::uint8_t> Bytes(const TDbVar& v)
    {
        return std::vector<std::uint8_t>(v.Data(), v.Data() + v.Size());
    }

private:
    // Initialized when the fixture is built, before SetUp changes it, so TearDown can put back the
    // separator that was in force before the test.
    char FSavedSeparator = DecimalSeparator();
};

TEST_F(DbVarTest, NewVariableHasTheDefaultsAndReadsMinusOne)
{
    TDbVar v("Speed");
    EXPECT_EQ(v.Kind(), TDbNode::KindVar);
    EXPECT_EQ(v.Name(), "Speed");
    EXPECT_EQ(v.Type(), "UINT8");
    EXPECT_EQ(v.ArrayCount(), 1);
    EXPECT_EQ(v.Size(), 1);
    EXPECT_EQ(v.GetByte(0), 0);
    EXPECT_TRUE(v.Undefined());
    // An undefined element reads as the text "-1", while its raw value is 0.
    EXPECT_EQ(v.GetText(0, 2, 0), "-1");
    EXPECT_EQ(v.GetRaw(0), 0u);
    EXPECT_FLOAT_EQ(v.DisplayMin(), 0);
    // A UINT8 at gain 1 shows 0..255.
    EXPECT_FLOAT_EQ(v.DisplayMax(), 255);
    EXPECT_EQ(v.Decimals(), 0);
    EXPECT_EQ(v.Visible(), -1);
    EXPECT_EQ(v.Editable(), -1);
    EXPECT_FLOAT_EQ(v.Gain(), 1);
    EXPECT_EQ(v.ChangeCounter(), 0);
    EXPECT_EQ(v.ReadCounter(), 0);
}

struct TypeCase {
    const char* Text;
    int Bits;
    bool Numeric, Char, Hex, Signed, Little;
    std::uint64_t MaxRaw, SignBit;
};

TEST_F(DbVarTest, TypeTextsGiveWidthSignAndByteOrder)
{
    const TypeCase cases[] = {
        {"uint16", 16, true, false, false, false, false, 0xFFFF, 0x8000},
        {"UINT", 8, true, false, false, false, false, 0xFF, 0x80},
        {"SINT12", 12, true, false, false, true, false, 0xFFF, 0x800},
        {"ISINT16", 16, true, false, false, true, true, 0xFFFF, 0x8000},
        {"IUINT64", 64, true, false, false, false, true, ~0ULL, 1ULL << 63},
        {"UINT1", 1, true, false, false, false, false, 1, 1},
        {"UINT100", 8, true, false, false, false, false, 0xFF, 0x80},
        {"UINT65", 8, true, false, false, false, false, 0xFF, 0x80},
        {"UINT-4", 8, true, false, false, false, false, 0xFF, 0x80},
        {"UINT0", 0, true, false, false, false, false, 0, 0},
        {"I12", 12, true, false, false, false, true, 0xFFF, 0x800},
        {"CHAR", 8, false, true, false, true, false, 0xFF, 0x80},
        {"HEX", 8, false, false, true, true, false, 0xFF, 0x80},
        {"ihex", 8, false, false, true, true, true, 0xFF, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TDbVar v("V");
        v.SetType(c.Text);
        EXPECT_EQ(v.Bits(), c.Bits);
        EXPECT_EQ(v.IsNumeric(), c.Numeric);
        EXPECT_EQ(v.IsChar(), c.Char);
        EXPECT_EQ(v.IsHex(), c.Hex);
        EXPECT_EQ(v.Signed(), c.Signed);
        EXPECT_EQ(v.LittleEndian(), c.Little);
        EXPECT_EQ(v.MaxRaw(), c.MaxRaw);
        EXPECT_EQ(v.SignBit(), c.SignBit);
    }
}

TEST_F(DbVarTest, TypeDetailsCountAndUnchangedMasks)
{
    TDbVar v("V");
    v.SetType("SINT4");
    v.SetCount(3);
    // An unknown type keeps the sign; text types keep the masks.
    v.SetType("FLOAT");
    EXPECT_TRUE(v.Signed());
    EXPECT_EQ(v.Bits(), 8);
    v.SetType("UINT4");
    // HEX keeps the masks of the UINT4 set just before it, 0xF and 0x8, instead of taking 8-bit
    // ones.
    v.SetType("HEX");
    EXPECT_EQ(v.MaxRaw(), 0xFu);
    EXPECT_EQ(v.SignBit(), 0x8u);
    // A changed type leaves no elements until SetCount; the same type keeps them.
    v.SetCount(3);
    EXPECT_EQ(v.ArrayCount(), 3);
    v.SetType("hex");
    EXPECT_EQ(v.ArrayCount(), 3);
    // A different type leaves the variable with no elements, so SetFloat on element 0 fails until
    // SetCount(2) gives 2 x 2 = 4 bytes.
    v.SetType("UINT16");
    EXPECT_EQ(v.ArrayCount(), 0);
    EXPECT_FALSE(v.SetFloat(0, 1, false));
    v.SetCount(2);
    EXPECT_EQ(v.Size(), 4);
    // Width 0 holds nothing: SetCount stops, every access answers as invalid.
    v.SetType("UINT0");
    v.SetCount(4);
    EXPECT_EQ(v.ArrayCount(), 0);
    EXPECT_FALSE(v.SetFloat(0, 1, false));
    EXPECT_EQ(v.GetRaw(0), 0u);
    // ElementCount: CHAR and HEX are one text, IHEX counts its bytes.
    const std::pair<const char*, int> elementCounts[] = {{"CHAR", 1}, {"HEX", 1}, {"IHEX", 5}, {"UINT8", 5}};
    for (auto [type, elements] : elementCounts) {
        v.SetType(type);
        v.SetCount(5);
        EXPECT_EQ(v.ElementCount(), elements) << type;
    }
}

TEST_F(DbVarTest, SetCountSizesSafely)
{
    // Two UINT16 elements make 4 bytes.
    auto v = Make("UINT16", 2, {1, 2, 3, 4});
    // Same size: the bytes and the defined state stay.
    v->SetCount(2);
    EXPECT_FALSE(v->Undefined());
    EXPECT_EQ(Bytes(*v), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // A new size: zeroed and undefined.
    v->SetCount(3);
    EXPECT_TRUE(v->Undefined());
    EXPECT_EQ(Bytes(*v), std::vector<std::uint8_t>(6, 0));
    // Below 1: no bytes.
    v->SetCount(-5);
    EXPECT_EQ(v->Size(), 0);
    EXPECT_EQ(v->ArrayCount(), 0);
    EXPECT_TRUE(v->Undefined());
    EXPECT_EQ(v->GetText(0, 2, 0), "-1");
    EXPECT_FALSE(v->SetText("1", 0));
    // Impossible sizes fail softly: count and buffer unchanged, data undefined.
    v->SetCount(2);
    v->SetFloat(1, 7, false);
    // INT_MAX two-byte elements, 2^40 elements and the int64 maximum cannot be allocated or would
    // overflow the byte size. Each attempt keeps count 2 and size 4 but marks the data undefined.
    // The bytes themselves survive: the 7 written to element 1 of the big-endian UINT16 sits in
    // byte 3.
    for (std::int64_t huge : {std::int64_t(INT_MAX), std::int64_t(1) << 40, std::numeric_limits<std::int64_t>::max()}) {
        v->SetUndefined(false);
        v->SetCount(huge);
        EXPECT_EQ(v->ArrayCount(), 2);
        EXPECT_EQ(v->Size(), 4);
        EXPECT_TRUE(v->Undefined());
    }
    EXPECT_EQ(v->GetByte(3), 7);
}

TEST_F(DbVarTest, BuffersMoveBetweenSmallAndLargeSizesZeroedAndCloneWhole)
{
    // Sizes up to 8 bytes and beyond, in both directions.
    struct Step {
        const char* Type;
        int Count;
        int Size;
    } steps[] = {{"UINT8", 1, 1}, {"UINT16", 4, 8}, {"UINT32", 3, 12}, {"UINT8", 2, 2},
                 {"SINT64", 1, 8}, {"UINT16", 100, 200}, {"UINT8", 8, 8}, {"UINT8", 9, 9}};
    TDbVar v("V");
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.Type) + " x " + std::to_string(step.Count));
        v.SetType(step.Type);
        v.SetCount(step.Count);
        ASSERT_EQ(v.Size(), step.Size);
        EXPECT_TRUE(v.Undefined());
        EXPECT_EQ(Bytes(v), std::vector<std::uint8_t>(static_cast<std::size_t>(step.Size), 0));
        for (int i = 0; i < v.Size(); ++i)
            v.SetByte(i, static_cast<std::uint8_t>(i + 1));
        v.SetUndefined(false);
        // The clone must hold equal bytes at a different address, so its buffer is its own.
        const std::unique_ptr<TDbNode> copy(v.Clone());
        auto* var = static_cast<TDbVar*>(copy.get());
        EXPECT_EQ(Bytes(*var), Bytes(v));
        EXPECT_NE(var->Data(), v.Data());
    }
}

struct DecodeCase {
    const char* Type;
    std::vector<std::uint8_t> Bytes;
    double Value;
};

TEST_F(DbVarTest, ElementsDecodeByWidthSignAndByteOrder)
{
    // "ISINT16" {0xFF, 0xFE} is read little-endian as 0xFEFF, which as a signed 16-bit value is
    // -257. "SINT12" {0xF8, 0x00} is 0xF800, masked to 12 bits 0x800, which is the sign bit, so
    // -2048. "SINT4" 0x08 is likewise -8, and "UINT64" 0x80 followed by zeros is 2^63.
    const DecodeCase cases[] = {
        {"SINT8", {0xFF}, -1},
        {"SINT16", {0xFF, 0xFE}, -2},
        {"ISINT16", {0xFF, 0xFE}, -257},
        {"UINT12", {0xFF, 0xFF}, 4095},
        {"SINT12", {0xF8, 0x00}, -2048},
        {"UINT16", {0x12, 0x34}, 0x1234},
        {"IUINT16", {0x34, 0x12}, 0x1234},
        {"SINT4", {0x08}, -8},
        {"UINT24", {0x01, 0x02, 0x03}, 0x010203},
        {"SINT64", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {"UINT64", {0x80, 0, 0, 0, 0, 0, 0, 0}, 9223372036854775808.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Type);
        auto v = Make(c.Type, 1, c.Bytes);
        EXPECT_DOUBLE_EQ(v->GetFloat(0, false), c.Value);
    }
    // Element 2 of the big-endian array is 0xABCD. Indexes 3 and -1 lie outside it and read 0, and
    // GetText with 1 gives element 1 as four hex digits.
    auto arr = Make("UINT16", 3, {0, 1, 0, 2, 0xAB, 0xCD});
    EXPECT_EQ(arr->GetRaw(2), 0xABCDu);
    EXPECT_EQ(arr->GetRaw(3), 0u);
    EXPECT_EQ(arr->GetRaw(-1), 0u);
    EXPECT_EQ(arr->GetText(1, 1, 0), "0002");
    // The counter ends at 2 after these four reads, two of which hit existing elements.
    EXPECT_EQ(arr->ReadCounter(), 2);
}

struct EncodeCase {
    const char* Type;
    double Value;
    std::vector<std::uint8_t> Bytes;
};

TEST_F(DbVarTest, ValuesEncodeIntoTheElementBytes)
{
    // 4095 in UINT12 is stored as {0x0F, 0xFF}, with the unused top nibble left zero. -1 in SINT12
    // gives the same bytes, so the sign stays within the 12 bits and is not extended to 16.
    const EncodeCase cases[] = {
        {"IUINT16", 0x1234, {0x34, 0x12}},
        {"UINT16", 0x1234, {0x12, 0x34}},
        {"SINT16", -2, {0xFF, 0xFE}},
        {"ISINT16", -257, {0xFF, 0xFE}},
        {"UINT12", 4095, {0x0F, 0xFF}},
        {"SINT12", -1, {0x0F, 0xFF}},
        {"SINT64", -2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Type);
        auto v = Make(c.Type, 1);
        EXPECT_TRUE(v->SetFloat(0, c.Value, false));
        EXPECT_EQ(Bytes(*v), c.Bytes);
        EXPECT_DOUBLE_EQ(v->GetFloat(0, false), c.Value);
    }
}

TEST_F(DbVarTest, DecimalsFollowTheScale)
{
    // Gain 0.1 gives 1 decimal, 0.25 gives 2, 1.8 gives 1, 3 gives 0, 0.1234 gives 2 and 0.5 gives
    // 1.
    const std::pair<float, int> cases[] = {{0.1f, 1}, {0.25f, 2}, {1.8f, 1}, {3, 0}, {0.1234f, 2}, {0.5f, 1}};
    for (auto [gain, decimals] : cases) {
        TDbVar v("V");
        v.SetGain(gain);
        v.SetCount(1);
        EXPECT_EQ(v.Decimals(), decimals) << gain;
    }
    TDbVar e("E");
    // Exponent -2 alone gives 2 decimals.
    e.SetExp(-2);
    e.SetCount(1);
    EXPECT_EQ(e.Decimals(), 2);
    TDbVar f("F");
    f.SetGain(0.1f);
    // With a format set, Decimals reads 0 even at gain 0.1.
    f.SetFormat("0.000");
    f.SetCount(1);
    EXPECT_EQ(f.Decimals(), 0);
}

// Scales that follow one another, repeat, or differ only in the exponent,
// the gain's sign or the unit: each variable gets the decimals of its own.
TEST_F(DbVarTest, DecimalsOfScalesInTurn)
{
    struct TScale {
        float Gain;
        float Exp;
        const char* Units;
        int Decimals;
    };
    // Exponent -1 on gain 0.1 gives 2 decimals and exponent 1 gives 0. A negative gain gives the
    // same as a positive one, and units change nothing. The repeats and the second round check
    // that no answer carries over from an earlier variable.
    const TScale scales[] = {
        {0.1f, 0, "", 1},    {0.1f, 0, "", 1},      {0.1f, -1, "", 2},    {0.1f, 1, "", 0},
        {-0.1f, 0, "", 1},   {0.25f, 0, "", 2},     {0.1f, 0, "", 1},     {1, 0, "", 0},
        {1, -3, "", 3},      {1, 0, "km/h", 0},     {0.01f, 0, "km/h", 2}, {0.01f, 0, "", 2},
    };
    for (int round = 0; round < 2; ++round) {
        for (const TScale& scale : scales) {
            TDbVar v("V");
            v.SetGain(scale.Gain);
            v.SetExp(scale.Exp);
            v.SetUnits(scale.Units);
            v.SetCount(1);
            EXPECT_EQ(v.Decimals(), scale.Decimals) << scale.Gain << " E" << scale.Exp << " " << scale.Units;
        }
    }
}

TEST_F(DbVarTest, DisplayTextsRoundHalvesToEven)
{
    // Gain 0.5 on raw 5 gives 2.5, shown as "2.5"; raw 6 gives exactly 3, shown as "3".
    auto half = Make("UINT8", 1);
    half->SetGain(0.5f);
    half->SetCount(1);
    half->SetByte(0, 5);
    half->SetUndefined(false);
    EXPECT_EQ(half->GetText(0, 2, 0), "2.5");
    half->SetByte(0, 6);
    EXPECT_EQ(half->GetText(0, 2, 0), "3");

    // Offset 0.5 with no decimals: raw 2 gives 2.5, which rounds to the even "2", and raw 3 gives
    // 3.5, which rounds to "4".
    auto off = Make("UINT8", 1);
    off->SetOffset(0.5f);
    off->SetCount(1);
    off->SetUndefined(false);
    off->SetByte(0, 2);
    EXPECT_EQ(off->GetText(0, 2, 0), "2");
    off->SetByte(0, 3);
    EXPECT_EQ(off->GetText(0, 2, 0), "4");

    auto plain = Make("UINT8", 1);
    // Parsed text rounds half to even as well: 2.5 is stored as 2 and 3.5 as 4. The comma is
    // accepted although the separator is '.', and "junk" succeeds and stores 0.
    EXPECT_TRUE(plain->SetText("2.5", 0));
    EXPECT_EQ(plain->GetRaw(0), 2u);
    EXPECT_TRUE(plain->SetText("3,5", 0));
    EXPECT_EQ(plain->GetRaw(0), 4u);
    EXPECT_TRUE(plain->SetText("junk", 0));
    EXPECT_EQ(plain->GetRaw(0), 0u);

    // A tenth scale shows one decimal, in the process's separator.
    auto tenth = Make("UINT16", 1, {0, 25});
    tenth->SetGain(0.1f);
    tenth->SetCount(1);
    EXPECT_EQ(tenth->GetText(0, 2, 0), "2.5");
    // The separator is read at each GetText call, so changing it alters the next text without a
    // SetCount.
    SetDecimalSeparator(',');
    EXPECT_EQ(tenth->GetText(0, 2, 0), "2,5");
    tenth->SetFormat("0.00");
    EXPECT_EQ(tenth->GetText(0, 2, 0), "2,50");
}

TEST_F(DbVarTest, SetFloatClampsEveryInput)
{
    auto v = Make("UINT8", 1);
    // Out-of-range values, infinities and NaN clamp to 0 or 255, and fractional values round half
    // to even: 254.5 gives 254 and 253.5 gives 254.
    const std::pair<double, int> cases[] = {
        {300, 255},
        {-5, 0},
        {std::numeric_limits<double>::infinity(), 255},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {254.5, 254},
        {253.5, 254},
    };
    for (auto [value, raw] : cases) {
        // Resetting to 17 first keeps each expected raw value from being left over by the case
        // before it.
        v->SetFloat(0, 17, false);
        EXPECT_TRUE(v->SetFloat(0, value, false));
        EXPECT_EQ(v->GetRaw(0), std::uint64_t(raw)) << value;
    }
    // Limits wider than the element: the raw value is clamped, not wrapped.
    auto wide = Make("UINT8", 1);
    wide->SetMin(-1000);
    wide->SetMax(1000);
    wide->SetCount(1);
    wide->SetFloat(0, 1000, false);
    EXPECT_EQ(wide->GetRaw(0), 255u);
    auto swide = Make("SINT8", 1);
    swide->SetMin(-1000);
    swide->SetMax(1000);
    swide->SetCount(1);
    swide->SetFloat(0, -1000, false);
    EXPECT_EQ(swide->GetRaw(0), 0x80u);
    // A zero scale stores 0.
    auto zero = Make("UINT16", 1, {1, 2});
    zero->SetGain(0);
    zero->SetMax(100);
    zero->SetCount(1);
    EXPECT_TRUE(zero->SetFloat(0, 50, false));
    EXPECT_EQ(zero->GetRaw(0), 0u);
    // Values that read the same in double precision are still written.
    auto big = Make("UINT64", 1, {0, 0x20, 0, 0, 0, 0, 0, 1}); // 2^53 + 1
    EXPECT_TRUE(big->SetFloat(0, 9007199254740992.0, false));
    EXPECT_EQ(big->GetRaw(0), 9007199254740992u);
    // Signed display range from the element width.
    auto s = Make("SINT8", 1);
    EXPECT_FLOAT_EQ(s->DisplayMin(), -128);
    EXPECT_FLOAT_EQ(s->DisplayMax(), 127);
    auto scaled = Make("UINT8", 1);
    scaled->SetGain(-0.5f);
    scaled->SetOffset(10);
    scaled->SetCount(1);
    // The expected range of 10 to 137.5 is the offset plus 0.5 times raw 0..255.
    EXPECT_FLOAT_EQ(scaled->DisplayMin(), 10);
    EXPECT_FLOAT_EQ(scaled->DisplayMax(), 137.5f);
}

TEST_F(DbVarTest, InverseVariablesStoreTheNearestReading)
{
    auto v = Make("UINT8", 1, {4});
    v->SetInv(true);
    v->SetCount(1);
    EXPECT_DOUBLE_EQ(v->GetFloat(0, false), 0.25);
    EXPECT_TRUE(v->SetFloat(0, 0.3, false));
    EXPECT_EQ(v->GetRaw(0), 3u); // 1/3 is nearer to 0.3 than 1/4
    EXPECT_TRUE(v->SetFloat(0, 0.125, false));
    EXPECT_EQ(v->GetRaw(0), 8u);
    // Raw 0 stores for a reading of 0 and reads back as 0, not as a division by zero.
    EXPECT_TRUE(v->SetFloat(0, 0, false));
    EXPECT_EQ(v->GetRaw(0), 0u);
    EXPECT_DOUBLE_EQ(v->GetFloat(0, false), 0);
}

TEST_F(DbVarTest, UnitsConvertInBothDirections)
{
    // With imperial units on, a degree-Celsius element holding 100 shows 212, and parsing "212"
    // stores 100.
    ImperialUnits = true;
    auto t = Make("UINT8", 1);
    t->SetUnits("\xB0" "C");
    t->SetCount(1);
    t->SetFloat(0, 100, false);
    EXPECT_EQ(t->GetText(0, 2, 0), "212");
    // Flag 0x04 puts a space before the unit name.
    EXPECT_EQ(t->UnitsText(0x04), " \xB0" "F");
    EXPECT_EQ(t->GetText(0, 2, 0x04), "212 \xB0" "F");
    t->SetFloat(0, 0, false);
    EXPECT_TRUE(t->SetText("212", 0));
    EXPECT_EQ(t->GetRaw(0), 100u);

    TDbVar fuel("F");
    fuel.SetUnits("l/100km");
    EXPECT_EQ(fuel.UnitsText(0), "gal/100miles");

    ImperialUnits = false;
    // A metric mpg element shows as l/100km, and raw 0 converts to a value shown as "1E38".
    auto mpg = Make("UINT8", 1, {0});
    mpg->SetUnits("mpg");
    mpg->SetCount(1);
    EXPECT_EQ(mpg->GetText(0, 2, 0), "1E38");
    EXPECT_EQ(mpg->UnitsText(0), "l/100km");

    // Unit names are trimmed and compared without regard to case, and a name the table does not
    // hold comes back unchanged.
    EXPECT_EQ(ConvertUnitName(" KM/H ", true), "mph");
    EXPECT_EQ(ConvertUnitName("mi/h", false), "km/h");
    EXPECT_EQ(ConvertUnitName("rpm", true), "rpm");
    EXPECT_DOUBLE_EQ(ConvertUnits("rpm", true, true, 12.5), 12.5);
    // mpg at 0 converts to 2e38 instead of dividing by zero, in either direction.
    EXPECT_DOUBLE_EQ(ConvertUnits("mpg", false, false, 0), 2e38);
    EXPECT_DOUBLE_EQ(ConvertUnits("l/100km", true, true, 10), 10 * double(0.4251437f));
    EXPECT_DOUBLE_EQ(ConvertUnits("mpg", false, true, 0), 2e38);
    int count = 0;
    // The out-parameter receives the number of table rows, 18.
    UnitConversions(count);
    EXPECT_EQ(count, 18);
}

TEST_F(DbVarTest, UnitNamesAskedInTurnsKeepTheirAnswers)
{
    // More names than a thread keeps answers for, asked in turns from both
    // sides, on two threads: each answer stays the table's.
    const std::pair<const char*, const char*> toImperial[] = {
        {"km/h", "mph"}, {"\xB0" "C", "\xB0" "F"}, {"kg", "lb"}, {"rpm", "rpm"}, {"KM/H", "mph"}, {" kpa", "psi"},
        {"l", "gal"}, {"ml", "gal"}, {"liters", "gallons"}, {"cm", "inch"}, {"m", "ft"}, {"m/s", "ft/s"},
        {"Km", "miles"}, {"", ""}};
    const std::pair<const char*, const char*> toMetric[] = {{"mph", "km/h"}, {"\xB0" "F", "\xB0" "C"},
                                                            {"mi/h", "km/h"}, {"lb", "kg"}, {"%", "%"}};
    // Counts the answers that differ from the table, over three rounds in both directions.
    const auto ask = [&] {
        int wrong = 0;
        for (int round = 0; round < 3; ++round) {
            for (const auto& [from, to] : toImperial)
                wrong += ConvertUnitName(from, true) != to;
            for (const auto& [from, to] : toMetric)
                wrong += ConvertUnitName(from, false) != to;
        }
        return wrong;
    };
    EXPECT_EQ(ask(), 0);
    int other = -1;
    std::thread thread([&] { other = ask(); });
    thread.join();
    EXPECT_EQ(other, 0);
    EXPECT_DOUBLE_EQ(ConvertUnits("kg", true, true, 1), double(2.2046f));
    EXPECT_DOUBLE_EQ(ConvertUnits("lb", false, true, 2.2046f), 1);
}

TEST_F(DbVarTest, UnitStepIsTheDistanceOfOneAndZeroConverted)
{
    // Every name of the table in both systems (the inverted row included),
    // names that need trimming and lower case, and names it does not hold.
    int count = 0;
    const TUnitConversion* rows = UnitConversions(count);
    std::vector<std::string> names = {"", " KM/H ", "Deg c", "rpm", "%"};
    for (int i = 0; i < count; ++i) {
        names.push_back(rows[i].Metric);
        names.push_back(rows[i].Imperial);
    }
    for (const std::string& units : names)
        for (bool imperial : {false, true}) {
            // The expected step is |f(1) - f(0)|, computed in long double from the two double
            // conversions.
            const long double expected = std::fabs(static_cast<long double>(ConvertUnits(units, imperial, true, 1)) -
                                                   ConvertUnits(units, imperial, true, 0));
            EXPECT_EQ(ConvertedUnitStep(units, imperial), expected) << units << " " << imperial;
        }
    EXPECT_GT(ConvertedUnitStep("mpg", false), 1e38L);
    EXPECT_EQ(ConvertedUnitStep("rpm", true), 1.0L);
}

TEST_F(DbVarTest, UnitsTextAppliesTheFlagsInOrder)
{
    TDbVar v("V");
    v.SetUnits("  rpm");
    // With all five flags the leading spaces of "  rpm" are gone, while 0x08 alone keeps them
    // inside the parentheses.
    EXPECT_EQ(v.UnitsText(0x40 | 0x08 | 0x04 | 0x20 | 0x10), " (rpm): ");
    EXPECT_EQ(v.UnitsText(0x08), "(  rpm)");
    v.SetUnits("");
    // An empty unit still gets its parentheses and colon.
    EXPECT_EQ(v.UnitsText(0x08 | 0x20), "():");
}

TEST_F(DbVarTest, EnumerationLabels)
{
    auto v = Make("UINT8", 1, {1});
    // Labels are trimmed (" 1 : On " gives "On"), and a label may itself hold a colon. Mode 4
    // returns the number "1" instead of the label.
    v->SetEnum("0:Off| 1 : On |2:Error:Hard|broken");
    EXPECT_EQ(v->GetText(0, 2, 0), "On");
    EXPECT_EQ(v->GetText(0, 4, 0), "1");
    EXPECT_TRUE(v->SetText("Off", 0));
    EXPECT_EQ(v->GetRaw(0), 0u);
    EXPECT_EQ(v->EnumToText("2"), "Error:Hard");
    EXPECT_EQ(v->TextToEnum("Error:Hard"), "2");
    EXPECT_EQ(v->TextToEnum("off"), "off"); // labels compare exactly
    EXPECT_EQ(v->EnumToText("7"), "7");
    EXPECT_TRUE(v->SetText("2", 0));
    // With 0x04 and no units, the label gets only a trailing space.
    EXPECT_EQ(v->GetText(0, 2, 0x04), "Error:Hard ");
}

struct TextCase {
    const char* Type;
    int Count;
    const char* Text;
    std::vector<std::uint8_t> Bytes;
    const char* ReadBack;
};

TEST_F(DbVarTest, CharAndHexTexts)
{
    // HEX digits fill from the right, so "ABC" in 2 bytes is 0A BC, and IHEX stores the same bytes
    // reversed. Digits beyond the buffer are dropped from the end, and non-hex characters count as
    // 0. CHAR pads with zero bytes and truncates at the count.
    const TextCase cases[] = {
        {"HEX", 2, "ABC", {0x0A, 0xBC}, "0ABC"},
        {"IHEX", 2, "ABC", {0xBC, 0x0A}, "0ABC"},
        {"HEX", 2, "12345678", {0x12, 0x34}, "1234"},
        {"HEX", 2, "zz1f", {0x00, 0x1F}, "001F"},
        {"CHAR", 8, "AB", {'A', 'B', 0, 0, 0, 0, 0, 0}, "AB"},
        {"CHAR", 8, "0123456789", {'0', '1', '2', '3', '4', '5', '6', '7'}, "01234567"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Type) + " " + c.Text);
        auto v = Make(c.Type, c.Count);
        EXPECT_TRUE(v->SetText(c.Text, 0));
        EXPECT_EQ(Bytes(*v), c.Bytes);
        EXPECT_EQ(v->GetText(0, 2, 0x04), c.ReadBack); // no unit text for these
    }
    auto ff = Make("CHAR", 4, {'x', 0xFF, 'y', 0});
    // The text stops at the 0xFF byte, while mode 1 shows all four bytes as hex.
    EXPECT_EQ(ff->GetText(0, 2, 0), "x");
    EXPECT_EQ(ff->GetText(0, 1, 0), "78FF7900");
    EXPECT_EQ(ff->GetText(3, 1, 0), "-1"); // one text, one element
    EXPECT_EQ(ff->GetRaw(0), 0u);
    auto ih = Make("IHEX", 2, {0x12, 0x34});
    // IHEX gives each byte its own raw element, while HEX and CHAR read raw 0.
    EXPECT_EQ(ih->GetRaw(1), 0x34u);
    EXPECT_EQ(ih->GetText(1, 1, 0), "34");
    EXPECT_EQ(Make("HEX", 2, {1, 2})->GetRaw(0), 0u);
}

TEST_F(DbVarTest, ChangeNotifications)
{
    TRecorder parent;
    auto* v = new TDbVar("V");
    // The parent takes the variable, and the codes raised by Add are cleared so that only the ones
    // below are counted.
    parent.Add(v);
    parent.Codes.clear();

    // Setting what the zeroed buffer already gives: defined, no change.
    EXPECT_TRUE(v->SetFloat(0, 0, false));
    EXPECT_FALSE(v->Undefined());
    EXPECT_EQ(v->ChangeCounter(), 0);
    EXPECT_EQ(parent.Count(ccDataChanged), 0);

    // Three writes of the same 5 raise one notification and one counter step.
    v->SetFloat(0, 5, false);
    v->SetFloat(0, 5, false);
    v->SetText("5", 0);
    EXPECT_EQ(parent.Count(ccDataChanged), 1);
    EXPECT_EQ(v->ChangeCounter(), 1);
    ASSERT_FALSE(parent.Codes.empty());
    EXPECT_EQ(parent.Codes.back().first, v);

    // The second Invalidate of an already undefined variable raises nothing more.
    v->Invalidate();
    v->Invalidate();
    EXPECT_TRUE(v->Undefined());
    EXPECT_EQ(parent.Count(ccDataChanged), 2);

    TMemoryStream s;
    std::uint8_t b = 9;
    s.Write(&b, 1);
    s.SetPosition(0);
    // Loading raises ccDataLoaded, not ccDataChanged, and takes the counter from 2 to 3.
    EXPECT_EQ(v->LoadData(s), 1);
    EXPECT_EQ(parent.Count(ccDataLoaded), 1);
    EXPECT_EQ(v->ChangeCounter(), 3);
    EXPECT_EQ(v->GetRaw(0), 9u);

    // Byte access raises nothing.
    v->SetByte(0, 1);
    v->Fill(2);
    EXPECT_EQ(parent.Codes.size(), 3u);
}

TEST_F(DbVarTest, RangeChecksFixAndRememberTheFirstVariable)
{
    for (bool imperial : {false, true}) {
        SCOPED_TRACE(imperial);
        ImperialUnits = imperial;
        FirstOutOfRange = nullptr;
        // Element 0 (200) and element 2 (150) exceed the maximum of 100, while element 1 (50) lies
        // within it.
        auto a = Make("UINT8", 3, {200, 50, 150});
        a->SetUnits("\xB0" "C");
        a->SetMax(100);
        a->SetCount(3);
        auto b = Make("UINT8", 1, {120});
        b->SetMax(100);
        b->SetCount(1);

        // Element 1 is in range, so this call reports false and fixes nothing.
        EXPECT_FALSE(a->CheckRange(1, true));
        // OutOfRange(true) clamps every offending element to 100 and records a as the first
        // variable out of range.
        EXPECT_TRUE(a->OutOfRange(true));
        // The raw bytes are the same with imperial units on, so the unit setting does not change
        // which bytes are clamped.
        EXPECT_EQ(Bytes(*a), (std::vector<std::uint8_t>{100, 50, 100}));
        EXPECT_EQ(FirstOutOfRange.load(), a.get());
        // b is out of range, but with false it is left unfixed, and the first recorded variable
        // stays a.
        EXPECT_TRUE(b->CheckRange(0, false));
        EXPECT_EQ(b->GetRaw(0), 120u);
        EXPECT_EQ(FirstOutOfRange.load(), a.get());
        EXPECT_FALSE(a->OutOfRange(false));
        // Destroying a clears FirstOutOfRange, so it never holds a pointer to a variable that is
        // gone.
        a.reset();
        EXPECT_EQ(FirstOutOfRange.load(), nullptr);
    }
    auto text = Make("CHAR", 4, {'a', 0, 0, 0});
    EXPECT_FALSE(text->OutOfRange(true));
    auto undefined = Make("UINT8", 1);
    undefined->SetMin(10);
    undefined->SetMax(20);
    undefined->SetCount(1);
    // An undefined element never counts as out of range.
    EXPECT_FALSE(undefined->CheckRange(0, true));
}

TEST_F(DbVarTest, SaveAndLoadData)
{
    auto v = Make("UINT8", 4);
    TMemoryStream out;
    // An undefined variable saves no bytes.
    EXPECT_EQ(v->SaveData(out), 0);
    EXPECT_EQ(out.Size(), 0);
    v->SetText("1", 0);
    v->Fill(0xAA);
    EXPECT_EQ(v->SaveData(out), 4);
    EXPECT_EQ(out.Bytes(), std::vector<std::uint8_t>(4, 0xAA));

    // A stream smaller than the buffer: zeros for the missing bytes.
    TMemoryStream small;
    const std::uint8_t two[] = {1, 2};
    small.Write(two, 2);
    small.SetPosition(0);
    // Only two bytes are read, and the rest of the buffer becomes zero.
    EXPECT_EQ(v->LoadData(small), 2);
    EXPECT_EQ(Bytes(*v), (std::vector<std::uint8_t>{1, 2, 0, 0}));

    // A large stream read near its end: the old bytes beyond stay.
    v->Fill(0xAA);
    TMemoryStream large;
    const std::uint8_t six[] = {1, 2, 3, 4, 5, 6};
    large.Write(six, 6);
    large.SetPosition(4);
    EXPECT_EQ(v->LoadData(large), 2);
    EXPECT_EQ(Bytes(*v), (std::vector<std::uint8_t>{5, 6, 0xAA, 0xAA}));

    // Byte access outside 0..Size()-1 reads 0, and writes there are ignored.
    EXPECT_EQ(v->GetByte(4), 0);
    EXPECT_EQ(v->GetByte(-1), 0);
    v->SetByte(4, 9);
    v->SetByte(-1, 9);
    EXPECT_EQ(Bytes(*v), (std::vector<std::uint8_t>{5, 6, 0xAA, 0xAA}));
}

TEST_F(DbVarTest, CloneKeepsEveryAttributeAndTheBytes)
{
    auto v = Make("ISINT16", 2, {1, 2, 3, 4});
    v->SetValue("text");
    v->SetHint("hint");
    v->SetUnits("km/h");
    v->SetVisible(0);
    v->SetEditable(-2);
    v->SetGain(0.5f);
    v->SetOffset(1);
    v->SetExp(1);
    v->SetInv(true);
    v->SetMin(-3);
    v->SetMax(7);
    v->SetFormat("0.0");
    v->SetEnum("0:a|1:b");
    v->SetCount(2);
    v->SetUndefined(false);

    std::unique_ptr<TDbNode> node(v->Clone());
    auto* c = dynamic_cast<TDbVar*>(node.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Name(), "V");
    EXPECT_EQ(c->Value(), "text");
    EXPECT_EQ(c->Type(), "ISINT16");
    EXPECT_EQ(c->ArrayCount(), 2);
    EXPECT_EQ(c->Hint(), "hint");
    EXPECT_EQ(c->Units(), "km/h");
    EXPECT_EQ(c->Visible(), 0);
    EXPECT_EQ(c->Editable(), -2);
    EXPECT_FLOAT_EQ(c->Gain(), 0.5f);
    EXPECT_FLOAT_EQ(c->Offset(), 1);
    EXPECT_FLOAT_EQ(c->Exp(), 1);
    EXPECT_TRUE(c->Inv());
    EXPECT_FLOAT_EQ(c->Min(), -3);
    EXPECT_FLOAT_EQ(c->Max(), 7);
    EXPECT_EQ(c->Format(), "0.0");
    EXPECT_EQ(c->Enum(), "0:a|1:b");
    // With Max set to 7, DisplayMax follows it rather than the element range.
    EXPECT_FLOAT_EQ(c->DisplayMax(), 7);
    EXPECT_FALSE(c->Undefined());
    EXPECT_EQ(Bytes(*c), Bytes(*v));
    EXPECT_EQ(c->GetText(1, 2, 0), v->GetText(1, 2, 0));

    v->Invalidate();
    std::unique_ptr<TDbNode> node2(v->Clone());
    EXPECT_TRUE(static_cast<TDbVar*>(node2.get())->Undefined());
}

// The copies of an expanded table are made with Clone: each copy holding a
// text of its own would hold a module database's long hint a thousand times.
TEST_F(DbVarTest, CopiesShareTheirTextsUntilOneTakesAnother)
{
    auto v = Make("UINT8", 1, {1});
    const std::string hint(100000, 'h');
    // Texts at least kSharedFrom long are shared between copies, so the units and the format are
    // padded to that length.
    const std::string units = "km/h" + std::string(TDbText::kSharedFrom, ' ');
    std::string labels = "0:Off|1:On";
    // Labels are appended until the enumeration reaches kSharedFrom.
    for (int i = 2; labels.size() < TDbText::kSharedFrom; ++i)
        labels += "|" + std::to_string(i) + ":Mode " + std::to_string(i);
    v->SetHint(hint);
    v->SetUnits(units);
    v->SetFormat("0.000" + std::string(TDbText::kSharedFrom, '#'));
    v->SetEnum(labels);

    std::unique_ptr<TDbNode> node(v->Clone());
    auto* c = static_cast<TDbVar*>(node.get());
    // The very same texts, not equal ones.
    EXPECT_EQ(&c->Hint(), &v->Hint());
    EXPECT_EQ(&c->Units(), &v->Units());
    EXPECT_EQ(&c->Format(), &v->Format());
    EXPECT_EQ(&c->Enum(), &v->Enum());
    // The hint is now held by the original and its clone.
    EXPECT_EQ(v->SharedHint().Holders(), 2);
    // A copy that takes a text of its own leaves the other's as it was; a
    // short text is each holder's own.
    c->SetHint("short");
    EXPECT_EQ(v->Hint(), hint);
    EXPECT_EQ(v->SharedHint().Holders(), 1);
    std::unique_ptr<TDbNode> second(c->Clone());
    const auto* shortCopy = static_cast<TDbVar*>(second.get());
    EXPECT_EQ(shortCopy->Hint(), "short");
    // The short hint sits at a different address in the copy, so texts below kSharedFrom are not
    // shared.
    EXPECT_NE(&shortCopy->Hint(), &c->Hint());
    EXPECT_EQ(c->SharedHint().Holders(), 1);
    // The original gone, the copy's shared texts stay whole.
    v.reset();
    EXPECT_EQ(c->Units(), units);
    EXPECT_EQ(c->EnumToText("1"), "On");

    // An empty text holds nothing.
    c->SetEnum("");
    EXPECT_EQ(c->Enum(), "");
    // Clearing the enumeration leaves no holders at all.
    EXPECT_EQ(c->SharedEnum().Holders(), 0);
}

// A reader must never see half of an element being written.
TEST_F(DbVarTest, ReadsNeverSeeHalfAnElement)
{
    // The writer alternates 0 and 0xFFFF, so any other value seen by the reader, such as 0x00FF,
    // would be a mix of two writes.
    auto v = Make("UINT16", 1, {0, 0});
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const std::uint64_t r = v->GetRaw(0);
            if (r != 0 && r != 0xFFFF)
                torn.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 20000; ++i)
        v->SetFloat(0, (i & 1) ? 0xFFFF : 0, false);
    // Let the reader run at least a little while the writer is done.
    while (reads.load() < 1000)
        std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace

namespace {

TEST_F(DbVarTest, TextPathsComposeFormatLabelsAndUnits)
{
    auto v = Make("UINT8", 1, {1});
    v->SetFormat("0");
    v->SetEnum("1:On");
    v->SetUnits("bar");
    v->SetCount(1);
    // With format "0" the text is "1", which matches the label "On", and flags 0x08 | 0x04 add "
    // (bar)".
    EXPECT_EQ(v->GetText(0, 2, 0x08 | 0x04), "On (bar)");
    EXPECT_EQ(v->GetText(0, 4, 0x04), "1 bar");
    v->SetFormat("0.0");
    // Format "0.0" gives "1.0", which no label matches, so the number is shown.
    EXPECT_EQ(v->GetText(0, 2, 0), "1.0"); // the label belongs to the text "1"
}

// Scales far outside the usual ones give texts, never a crash or an undefined
// conversion.
TEST_F(DbVarTest, ExtremeScalesStayDefined)
{
    struct Scale {
        const char* Type;
        float Gain, Exp, Offset;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Infinite offsets, exponents of ±400 and huge or tiny gains push the conversions beyond
    // double or integer range.
    const Scale scales[] = {
        {"UINT64", 1e30f, 0, 0},  {"SINT64", 1, 30, 0},     {"UINT8", 1, 400, 0},
        {"UINT8", 1, -400, 0},    {"UINT8", 1, 0, inf},     {"SINT16", -1e38f, 38, 0},
        {"UINT32", 1e-30f, 0, 0}, {"UINT8", 1, 3e38f, -inf},
    };
    for (const auto& s : scales) {
        SCOPED_TRACE(std::string(s.Type) + " " + std::to_string(s.Gain) + " " + std::to_string(s.Exp));
        auto v = Make(s.Type, 2);
        v->SetGain(s.Gain);
        v->SetExp(s.Exp);
        v->SetOffset(s.Offset);
        v->SetCount(2);
        for (double value : {0.0, 1.0, -1e300, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
            EXPECT_TRUE(v->SetFloat(1, value, false));
            EXPECT_FALSE(v->GetText(1, 2, 0).empty());
            // The result is not checked: the range check only has to complete on these values.
            v->CheckRange(1, true);
        }
        EXPECT_TRUE(v->SetText("12.5", 0));
        EXPECT_FALSE(v->GetText(0, 2, 0).empty());
    }
    auto big = Make("UINT8", 1, {1});
    big->SetExp(400);
    big->SetCount(1);
    // Exponent 400 shows the raw 1 as "1E38", the same value an mpg element at raw 0 shows.
    EXPECT_EQ(big->GetText(0, 2, 0), "1E38");
}

} // namespace
