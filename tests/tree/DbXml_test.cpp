/*
 * Tests for saving a TDbTree to XML text and loading it back, covering byte-exact output, round
 * trips, the reader's rules for variables and tables, and the limits on nesting, claimed memory
 * and node count. Most tests build a tree in memory, write it through SaveToStream or
 * SaveToXmlFile, and read the text through LoadFromStream or LoadFromXmlFile into a second tree.
 * The Save and Load helpers do this through a TMemoryStream. Numbers are written with the
 * process-wide decimal separator, so tests that change it hold a DecimalSeparatorGuard. The
 * clipboard tests also rely on the application's clipboard.
 */
#include "tree/DbNumbers.h"
#include "tree/DbTable.h"
#include "tree/DbTree.h"
#include "tree/DbVar.h"
#include "tree/DbXml.h"
#include "tree/Stream.h"
#include "tree/StreamHelpers.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Saves the process-wide decimal separator when constructed and restores it when destroyed. A test
// that calls SetDecimalSeparator therefore hands later tests the separator it found, even when an
// ASSERT leaves the test early.
class DecimalSeparatorGuard {
public:
    DecimalSeparatorGuard() : FSaved(DecimalSeparator()) {}
    ~DecimalSeparatorGuard() { SetDecimalSeparator(FSaved); }

private:
    char FSaved;
};

// Writes the tree into a fresh memory stream and returns the stream's whole buffer as a string.
// With withData the tests expect variables as hex bytes; without it they expect each variable's
// value text.
std::string Save(TDbTree& tree, bool withData)
{
    TMemoryStream stream;
    tree.SaveToStream(stream, withData);
    // The stream reports its size as a 64-bit signed count, so the size is cast before the string
    // is built from the raw buffer.
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

// Puts the text into a memory stream and loads the tree from it. EXPECT_TRUE records a false
// result without ending the test, while an exception from LoadFromStream still propagates to the
// caller.
void Load(TDbTree& tree, const std::string& text, bool withData)
{
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    EXPECT_TRUE(tree.LoadFromStream(stream, withData));
}

// The XML declaration the writer emits first, ending in CR LF. Expected texts are built on it, and
// byte checks skip it by its size.
const std::string kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// Speed: UINT16 holding 12 34, km/h, 0..100, GAIN 0.1.
TDbVar* MakeSpeed()
{
    // Returned as a raw pointer; the tests either hand it to a tree's Add or wrap it in a
    // unique_ptr.
    auto* v = new TDbVar("Speed");
    v->SetType("UINT16");
    v->SetUnits("km/h");
    v->SetMin(0);
    v->SetMax(100);
    v->SetGain(0.1f);
    v->SetCount(1);
    // One UINT16 element takes two bytes. With data they are written as the hex text "1234", which
    // the example output ends with.
    v->SetByte(0, 0x12);
    v->SetByte(1, 0x34);
    // Only a defined variable has its bytes written, so this must be cleared for the hex to
    // appear.
    v->SetUndefined(false);
    return v;
}

// Leaves three children in this order: OPTIONS with value "x", an empty EMPTY, then Speed. Tests
// reach Speed as Items(2).
void BuildExample(TDbTree& tree)
{
    tree.AddNode("OPTIONS", "x");
    tree.AddNode("EMPTY");
    tree.Add(MakeSpeed());
}

// Copies Size() bytes starting at Data() so two variables' raw contents can be compared and
// printed by EXPECT_EQ.
std::vector<std::uint8_t> Bytes(const TDbVar& v)
{
    return std::vector<std::uint8_t>(v.Data(), v.Data() + v.Size());
}

// withLimits / withScaling false: MIN and MAX / GAIN, OFFSET and EXP are not
// compared (the writer leaves them out where they mean nothing).
void ExpectSameVar(const TDbVar& a, const TDbVar& b, bool withLimits = true, bool withScaling = true)
{
    EXPECT_EQ(a.Name(), b.Name());
    EXPECT_EQ(a.Type(), b.Type());
    EXPECT_EQ(a.Hint(), b.Hint());
    EXPECT_EQ(a.Visible(), b.Visible());
    EXPECT_EQ(a.Editable(), b.Editable());
    EXPECT_EQ(a.ArrayCount(), b.ArrayCount());
    EXPECT_EQ(a.Units(), b.Units());
    EXPECT_EQ(a.Format(), b.Format());
    EXPECT_EQ(a.Enum(), b.Enum());
    EXPECT_EQ(a.Inv(), b.Inv());
    if (withLimits) {
        EXPECT_EQ(a.Min(), b.Min());
        EXPECT_EQ(a.Max(), b.Max());
    }
    if (withScaling) {
        EXPECT_EQ(a.Gain(), b.Gain());
        EXPECT_EQ(a.Offset(), b.Offset());
        EXPECT_EQ(a.Exp(), b.Exp());
    }
    EXPECT_EQ(a.Undefined(), b.Undefined());
    // Raw bytes are compared last and in full, so a length difference shows as well as a content
    // difference.
    EXPECT_EQ(Bytes(a), Bytes(b));
}

} // namespace

TEST(DbXml, WritesTheExampleByteExactWithEitherSeparator)
{
    DecimalSeparatorGuard guard;
    // The same tree must produce the same text apart from the separator inside numbers. For
    // example, MAX 100 becomes "1.0E2" with '.' and "1,0E2" with ','.
    for (const char sep : {'.', ','}) {
        SetDecimalSeparator(sep);
        const std::string s(1, sep);
        TDbTree tree("ECU", 0);
        BuildExample(tree);
        // GAIN 0.1 is written because it differs from 1, while OFFSET 0 and EXP 0 are left out.
        // MIN and MAX are written as a pair because 100 > 0. The slash in "km/h" becomes "&#47;".
        EXPECT_EQ(Save(tree, true),
                  kProlog + "<ECU><OPTIONS>x</OPTIONS><EMPTY></EMPTY><VAR><NAME>Speed</NAME><TYPE>UINT16</TYPE>"
                            "<UNITS>km&#47;h</UNITS><MIN>0" + s + "0E0</MIN><MAX>1" + s + "0E2</MAX><GAIN>1" + s +
                            "0E-1</GAIN>1234</VAR></ECU>")
            << sep;
    }
}

TEST(DbXml, NumbersInEitherSeparatorReadBack)
{
    DecimalSeparatorGuard guard;
    // All four pairs of written and reading separators are tried, so the reader must accept either
    // separator whatever the current setting is.
    for (const char written : {'.', ','})
        for (const char reading : {'.', ','}) {
            SetDecimalSeparator(written);
            TDbTree source("ECU", 0);
            BuildExample(source);
            // Items(2) is Speed as placed by BuildExample; the cast is unchecked because the
            // source tree is built here.
            auto* speed = static_cast<TDbVar*>(source.Items(2));
            // A non-zero offset and exponent and a negative minimum make every scaling element
            // appear in the saved text.
            speed->SetOffset(-40.5f);
            speed->SetExp(-2);
            speed->SetMin(-1.8f);
            const std::string text = Save(source, true);
            SetDecimalSeparator(reading);
            TDbTree copy("X", 0);
            Load(copy, text, true);
            // The reader must have built a TDbVar again, not a plain node; dynamic_cast gives null
            // otherwise and the ASSERT stops this pass.
            auto* back = dynamic_cast<TDbVar*>(copy.Items(2));
            ASSERT_NE(back, nullptr);
            ExpectSameVar(*speed, *back);
        }
}

// A limit, gain, offset or exponent beyond single precision reads as no number:
// it could only be written back as "INF", which no load reads.
TEST(DbXml, NumbersBeyondSinglePrecisionReadAsNone)
{
    // Each scaling tag in turn gets 1e300, far above the largest float. MIN 1 and MAX 5 are given
    // so the limits are written back and take part in the round trip.
    for (const char* tag : {"MIN", "MAX", "GAIN", "OFFSET", "EXP"}) {
        const std::string text = std::string("<ROOT><VAR><NAME>V</NAME><TYPE>UINT8</TYPE><MIN>1</MIN><MAX>5</MAX><") +
                                 tag + ">1e300</" + tag + "></VAR></ROOT>";
        TDbTree tree("X", 0);
        Load(tree, text, false);
        auto* var = dynamic_cast<TDbVar*>(tree.Items(0));
        ASSERT_NE(var, nullptr) << tag;
        // Whichever element held 1e300, none of the five read values may be infinite.
        for (const float value : {var->Min(), var->Max(), var->Gain(), var->Offset(), var->Exp()})
            EXPECT_TRUE(std::isfinite(value)) << tag;
        const std::string written = Save(tree, false);
        // The save must not contain "INF", and a second load and save must reproduce the first
        // save exactly.
        EXPECT_EQ(written.find("INF"), std::string::npos) << written;
        TDbTree again("X", 0);
        Load(again, written, false);
        EXPECT_EQ(Save(again, false), written) << tag;
    }
}

TEST(DbXml, PatternOfNumbers)
{
    DecimalSeparatorGuard guard;
    SetDecimalSeparator('.');
    // Numbers are written as one digit, a point, at least one further digit, and a decimal
    // exponent after "E". For example, 32 becomes "3.2E1" and 0.1f becomes "1.0E-1".
    EXPECT_EQ(XmlNumberText(1.8f), "1.8E0");
    EXPECT_EQ(XmlNumberText(0.1f), "1.0E-1");
    EXPECT_EQ(XmlNumberText(32), "3.2E1");
    EXPECT_EQ(XmlNumberText(65535), "6.5535E4");
    EXPECT_EQ(XmlNumberText(-0.25), "-2.5E-1");
}

TEST(DbXml, EscapesTextsAndSanitisesNames)
{
    TDbTree tree("", 0);
    // The literal is split after "\xB0" because "\xB0C" would be read as a single hex escape. In
    // the value, '/', byte 0xB0 and '.' are written as "&#47;", "&#176;" and "&#46;". In the
    // element name, the blank becomes '_'.
    TDbNode* a = tree.AddNode("MY NAME", "a/b \xB0" "C_-.");
    // In element names, both byte 0xE4 and '/' become '_', giving "_x_y".
    a->AddNode("\xE4x/y", "");
    const std::string text = Save(tree, false);
    EXPECT_EQ(text, kProlog + "<ROOT><MY_NAME>a&#47;b &#176;C_-&#46;<_x_y></_x_y></MY_NAME></ROOT>");

    TDbTree back("", 0);
    Load(back, text, false);
    EXPECT_EQ(back.Name(), "ROOT");
    // The value read back has its escapes undone, so the bytes 0xB0 and '.' are restored exactly.
    EXPECT_EQ(back.ReadString("/MY_NAME", ""), "a/b \xB0" "C_-.");
}

TEST(DbXml, EveryByteOfAValueTravels)
{
    std::string all;
    // Every byte value from 0 to 255 appears once, including NUL, CR and LF.
    for (int c = 0; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    TDbTree tree("T", 0);
    tree.AddNode("V", all);
    tree.AddNode("B", " ");      // plain blanks are a value, not layout
    tree.SetValue("root value"); // written, never read back
    const std::string text = Save(tree, true);
    // After the prolog, whose CR LF would fail the check, every written byte must be printable
    // ASCII. Control bytes and bytes above 126 therefore all go out as numeric references.
    for (const unsigned char c : text.substr(kProlog.size()))
        EXPECT_TRUE(c >= 32 && c < 127) << int(c); // one line of plain ASCII

    TDbTree back("X", 0);
    Load(back, text, true);
    ASSERT_EQ(back.Count(), 2);
    // The 256-byte value, including its NUL, must come back unchanged.
    EXPECT_EQ(back.Items(0)->Value(), all);
    EXPECT_EQ(back.Items(1)->Value(), " ");
    EXPECT_EQ(back.Value(), "");
    // The loaded tree takes its name from the root element T, not from its own earlier name X.
    EXPECT_EQ(back.Name(), "T");
}

TEST(DbXml, PlainNodesRoundTripWithOrderAndNesting)
{
    TDbTree tree("ECU", 0);
    TDbNode* data = tree.AddNode("DATA");
    data->AddNode("NAME", "Data");
    TDbNode* mon = data->AddNode("MONITORING", "m");
    mon->AddNode("A", "1");
    mon->AddNode("A", "2");
    tree.AddNode("OPTIONS");
    TDbTree back("X", 16);
    Load(back, Save(tree, true), true);
    // Saving the loaded tree must reproduce the first text, which checks both order and nesting,
    // including the two children that are both named A.
    EXPECT_EQ(Save(back, true), Save(tree, true));
    // A node's display name comes from its NAME child, here "Data".
    EXPECT_EQ(back.Find("/DATA", false)->DisplayName(), "Data");
    EXPECT_EQ(back.ReadString("/DATA/MONITORING", ""), "m");
    EXPECT_EQ(back.Find("/DATA/MONITORING", false)->Items(1)->Value(), "2");
    EXPECT_EQ(back.HashIndex(), nullptr); // loading leaves no index
    EXPECT_EQ(back.ChangeCount(), 0);
}

TEST(DbXml, VariableWithAndWithoutData)
{
    TDbTree tree("ECU", 0);
    TDbVar* v = MakeSpeed();
    v->SetValue("4660");
    v->SetHint("Road speed & more");
    v->SetVisible(-2);
    v->SetEditable(0);
    v->SetFormat("0.0");
    v->SetEnum("0:Off|1:On");
    v->SetInv(true);
    tree.Add(v);
    auto* arr = new TDbVar("Arr");
    // Three elements of this type fill the six bytes set below, which are written as
    // "A0A1A2A3A4A5".
    arr->SetType("ISINT12");
    arr->SetCount(3);
    arr->SetMin(5); // MAX not above MIN: neither written
    arr->SetMax(5);
    for (int i = 0; i < 6; ++i)
        arr->SetByte(i, static_cast<std::uint8_t>(0xA0 + i));
    arr->SetUndefined(false);
    tree.Add(arr);
    auto* text = new TDbVar("Txt");
    text->SetType("CHAR");
    text->SetCount(4);
    text->SetGain(2); // not numeric: no scaling written
    tree.Add(text);

    const std::string withData = Save(tree, true);
    EXPECT_NE(withData.find("<VISIBLE>4294967294</VISIBLE><EDITABLE>0</EDITABLE>"), std::string::npos);
    EXPECT_NE(withData.find("<ARRAY>3</ARRAY>"), std::string::npos);
    EXPECT_EQ(withData.find("<MIN>5"), std::string::npos);
    EXPECT_NE(withData.find("<INV>1</INV>"), std::string::npos);
    // Hex digits are upper case, high nibble first.
    EXPECT_NE(withData.find("A0A1A2A3A4A5</VAR>"), std::string::npos);
    EXPECT_EQ(withData.find("4660"), std::string::npos); // no value text with data
    // Txt is never marked defined, and no hex follows its ARRAY element.
    EXPECT_NE(withData.find("<VAR><NAME>Txt</NAME><TYPE>CHAR</TYPE><ARRAY>4</ARRAY></VAR>"), std::string::npos);

    TDbTree back("X", 0);
    Load(back, withData, true);
    ASSERT_EQ(back.Count(), 3);
    ExpectSameVar(*v, *dynamic_cast<TDbVar*>(back.Items(0)));
    // MIN and MAX were not written (5 is not above 5), so the loaded limits are not compared and
    // Max reads as 0.
    ExpectSameVar(*arr, *dynamic_cast<TDbVar*>(back.Items(1)), false);
    EXPECT_EQ(dynamic_cast<TDbVar*>(back.Items(1))->Max(), 0.0f);
    ExpectSameVar(*text, *dynamic_cast<TDbVar*>(back.Items(2)), true, false);
    // GAIN was not written for the CHAR variable, so the loaded gain is 1.
    EXPECT_EQ(dynamic_cast<TDbVar*>(back.Items(2))->Gain(), 1.0f);
    // A load with data reads the hex, not a value text, so Value is empty even though the source
    // held "4660".
    EXPECT_EQ(back.Items(0)->Value(), "");

    const std::string withoutData = Save(tree, false);
    // Without data, the escaped value text comes directly after "<VAR>", before NAME.
    EXPECT_NE(withoutData.find("<VAR>4660<NAME>Speed</NAME>"), std::string::npos);
    TDbTree noData("X", 0);
    Load(noData, withoutData, false);
    auto* speed = dynamic_cast<TDbVar*>(noData.Items(0));
    ASSERT_NE(speed, nullptr);
    // Without data no bytes are read, so the variable stays undefined. Its size still follows its
    // type and count: UINT16 × 1 = 2 bytes.
    EXPECT_TRUE(speed->Undefined());
    EXPECT_EQ(speed->Value(), "4660");
    EXPECT_EQ(speed->Size(), 2);
    EXPECT_EQ(speed->Visible(), -2);
}

namespace {

// A variable's text, element by element, as the writer's rules say: what
// the writer's room for a variable is checked against.
std::string EscapedText(std::string_view text)
{
    std::string out;
    for (const char byte : text) {
        // The cast makes 0xFF print as 255 rather than the negative number a signed char would
        // give.
        const auto c = static_cast<unsigned char>(byte);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                           c == '_' || c == '-';
        out += plain ? std::string(1, byte) : "&#" + std::to_string(c) + ";";
    }
    return out;
}

// Empty content gives the self-closing form "<TAG/>", which is how the writer emits empty
// attribute elements.
std::string ElementText(const std::string& tag, const std::string& content)
{
    return content.empty() ? "<" + tag + "/>" : "<" + tag + ">" + content + "</" + tag + ">";
}

// The exact text the writer is expected to produce for one variable. Value text comes first when
// saving without data, then NAME and TYPE, then optional elements in fixed order, each left out
// while it holds its default. The hex data comes last.
std::string ExpectedVarText(const TDbVar& v, bool withData)
{
    std::string out = "<VAR>";
    if (!withData)
        out += EscapedText(v.Value());
    out += ElementText("NAME", EscapedText(v.Name())) + ElementText("TYPE", EscapedText(v.Type()));
    if (!v.Hint().empty())
        out += ElementText("HINT", EscapedText(v.Hint()));
    // A flag of -1 is left out. Any other flag is written as unsigned 32-bit, so INT_MIN becomes
    // 2147483648.
    if (v.Visible() != -1)
        out += ElementText("VISIBLE", std::to_string(static_cast<std::uint32_t>(v.Visible())));
    if (v.Editable() != -1)
        out += ElementText("EDITABLE", std::to_string(static_cast<std::uint32_t>(v.Editable())));
    if (v.ArrayCount() != 1)
        out += ElementText("ARRAY", std::to_string(v.ArrayCount()));
    if (!v.Units().empty())
        out += ElementText("UNITS", EscapedText(v.Units()));
    if (!v.Format().empty())
        out += ElementText("FORMAT", EscapedText(v.Format()));
    if (!v.Enum().empty())
        out += ElementText("ENUM", EscapedText(v.Enum()));
    if (v.Inv())
        out += ElementText("INV", "1");
    // Scaling is written only for numeric types. The limits are written as a pair, and only when
    // Max > Min; MIN 5 with MAX 5 writes neither.
    if (v.IsNumeric()) {
        if (v.Max() > v.Min())
            out += ElementText("MIN", XmlNumberText(v.Min())) + ElementText("MAX", XmlNumberText(v.Max()));
        if (v.Gain() != 1)
            out += ElementText("GAIN", XmlNumberText(v.Gain()));
        if (v.Offset() != 0)
            out += ElementText("OFFSET", XmlNumberText(v.Offset()));
        if (v.Exp() != 0)
            out += ElementText("EXP", XmlNumberText(v.Exp()));
    }
    // Data is written only when saving with data and the variable is defined, two digits per byte.
    // For example, 0xA3 becomes 'A' then '3'.
    if (withData && !v.Undefined()) {
        static const char kDigits[] = "0123456789ABCDEF";
        for (int i = 0; i < v.Size(); ++i)
            out += std::string{kDigits[v.Data()[i] >> 4], kDigits[v.Data()[i] & 15]};
    }
    return out + "</VAR>";
}

} // namespace

TEST(DbXml, VariablesOfEveryShapeWriteTheirElementsExactly)
{
    std::string allBytes;
    for (int c = 0; c < 256; ++c)
        allBytes.push_back(static_cast<char>(c));
    // 300 bytes of 0xFF escape to 1800 bytes.
    const std::string escapedOnly(300, '\xFF'); // every byte takes its longest form
    struct TCase {
        const char* What;
        std::function<void(TDbVar&)> Shape;
    };
    // Each case reshapes a fresh UINT16 × 3 variable. The cases cover default attributes, an empty
    // name and type, texts of escaped bytes, extreme integers and float values, so every optional
    // element is exercised.
    const std::vector<TCase> cases = {
        {"plain", [](TDbVar&) {}},
        {"empty name and type", [](TDbVar& v) { v.SetType(""); }},
        {"every text at its longest",
         [&](TDbVar& v) {
             v.SetValue(escapedOnly);
             v.SetHint(escapedOnly);
             v.SetUnits(escapedOnly);
             v.SetFormat(escapedOnly);
             v.SetEnum(escapedOnly);
             v.SetType(escapedOnly);
             v.SetInv(true);
         }},
        {"every byte in the texts",
         [&](TDbVar& v) {
             v.SetValue(allBytes);
             v.SetHint(allBytes);
             v.SetUnits(allBytes);
         }},
        {"widest integers",
         [](TDbVar& v) {
             // INT_MIN must be written as 2147483648. SetCount(100000) on UINT16 makes 200000
             // bytes of data.
             v.SetVisible(INT_MIN);
             v.SetEditable(-2);
             v.SetCount(100000);
         }},
        {"every number",
         [](TDbVar& v) {
             // The smallest normal float made negative, the largest float, and the smallest
             // subnormal float as a negative gain.
             v.SetMin(-1.17549435e-38f);
             v.SetMax(3.40282347e38f);
             v.SetGain(-1.4e-45f);
             v.SetOffset(123456.789f);
             v.SetExp(-0.000123f);
         }},
        {"numbers whose kept texts share a place",
         [](TDbVar& v) {
             v.SetMin(0.5f);
             v.SetMax(159.0f);
             v.SetGain(0.5f);
             v.SetOffset(159.0f);
         }},
    };
    for (const bool withData : {true, false}) {
        for (const bool undefined : {false, true}) {
            TDbTree tree("ECU", 0);
            std::string expected = kProlog + "<ECU>";
            for (const TCase& c : cases) {
                // Every name but one starts with the 300 escaped bytes, so names are long. The
                // empty-name case tests a name that is empty as well.
                auto* v = new TDbVar(std::string(c.What) == "empty name and type" ? "" : escapedOnly + c.What);
                v->SetType("UINT16");
                v->SetCount(3);
                // The shape runs after the defaults, so it may replace the type or count, and
                // Size() below reflects its choice.
                c.Shape(*v);
                // Fills each byte with i × 37 truncated to eight bits. For example, i = 7 gives
                // 259, stored as 3.
                for (int i = 0; i < v->Size(); ++i)
                    v->SetByte(i, static_cast<std::uint8_t>(i * 37));
                // Both values are tried, so the undefined case checks that no hex is written even
                // when saving with data.
                v->SetUndefined(undefined);
                tree.Add(v);
                expected += ExpectedVarText(*v, withData);
            }
            // With two data modes and two undefined states, the whole tree is compared four times.
            EXPECT_EQ(Save(tree, withData), expected + "</ECU>") << withData << undefined;
        }
    }
}

TEST(DbXml, ReaderRulesForVariables)
{
    struct TCase {
        std::string Body; // inside <VAR> ... </VAR>
        std::string Name;
        std::string Type;
        // Expected byte size; Data is checked only when the size matched.
        int Size;
        bool Undefined;
        std::vector<std::uint8_t> Data;
    };
    const std::vector<TCase> cases = {
        // Empty-element attributes are skipped: no name, the default type.
        {"<NAME/><TYPE/>", "VAR", "UINT8", 1, true, {0}},
        {"<NAME>V</NAME><TYPE>UINT16</TYPE>  12AB", "V", "UINT16", 2, false, {0x12, 0xAB}},
        // Hex shorter than the buffer: ignored.
        {"<TYPE>UINT16</TYPE>12A", "VAR", "UINT16", 2, true, {0, 0}},
        // Conversion stops at the first pair that is not hex; still defined.
        {"<TYPE>UINT32</TYPE>12G4AABB", "VAR", "UINT32", 4, false, {0x12, 0, 0, 0}},
        // ARRAY not a number: 0 elements.
        {"<ARRAY>x</ARRAY>", "VAR", "UINT8", 0, true, {}},
        {"<ARRAY>2</ARRAY><TYPE>UINT16</TYPE>00010002", "VAR", "UINT16", 4, false, {0, 1, 0, 2}},
        // Unknown attribute elements and nested text are passed over.
        {"<NAME>N<B>inner</B></NAME><X>9</X><NAME>M</NAME>", "M", "UINT8", 1, true, {0}},
        // A later content part replaces an earlier one; the count applies at the end.
        {"AA<ARRAY>2</ARRAY>BBCC", "VAR", "UINT8", 2, false, {0xBB, 0xCC}},
    };
    for (const auto& c : cases) {
        TDbTree tree("T", 0);
        // Each body is wrapped in a root T and one VAR, and loaded with data so that any hex is
        // read.
        Load(tree, "<T><VAR>" + c.Body + "</VAR></T>", true);
        ASSERT_EQ(tree.Count(), 1) << c.Body;
        auto* v = dynamic_cast<TDbVar*>(tree.Items(0));
        ASSERT_NE(v, nullptr) << c.Body;
        EXPECT_EQ(v->Name(), c.Name) << c.Body;
        EXPECT_EQ(v->Type(), c.Type) << c.Body;
        EXPECT_EQ(v->Size(), c.Size) << c.Body;
        EXPECT_EQ(v->Undefined(), c.Undefined) << c.Body;
        // The byte comparison is skipped when the sizes differ, so that one wrong size reports a
        // single failure.
        if (v->Size() == static_cast<int>(c.Data.size())) {
            EXPECT_EQ(Bytes(*v), c.Data) << c.Body;
        }
    }
}

// Attribute elements and a variable's data with its end tag are read whole
// where they have the writer's form; the same text with a blank in each of
// those tags ("<NAME >", "</VAR >") is read part by part. Both build the same
// variables, claim the same bytes and fail alike.
TEST(DbXml, AttributeElementsReadWholeOrByPartsAlike)
{
    const std::vector<std::string> bodies = {
        "<NAME>Var0</NAME><TYPE>IUINT16</TYPE><HINT>Value number 0</HINT><ARRAY>8</ARRAY><UNITS>&#176;C</UNITS>"
        "<MIN>0.0E0</MIN><MAX>1.0E2</MAX><GAIN>1.0E-1</GAIN><OFFSET>-4.0E1</OFFSET>"
        "00254A6F94B9DE03284D7297BCE1062B",
        "<NAME>S</NAME><TYPE>sint32</TYPE><VISIBLE>4294967295</VISIBLE><EDITABLE>7</EDITABLE><FORMAT>0.00</FORMAT>"
        "<ENUM>0:Off|1:On</ENUM><INV>1</INV><EXP>-2,0E0</EXP>01020304",
        "<NAME>C</NAME><TYPE>CHAR</TYPE><ARRAY>4</ARRAY>41424344",
        // Order, repeats, unknown names and end tags of other names.
        "AA<ARRAY>2</ARRAY>BBCC<NAME>x</HINT><NAME>y</X><Q>1</Q><TYPE>UINT16</TYPE>",
        "<ARRAY>2</ARRAY><TYPE>UINT16</TYPE>00010002<ARRAY>3</ARRAY>",
        "<NAME>a &lt; b &amp; c&#0;</NAME><HINT>&#x41;&#4a;&#;</HINT><UNITS>a < b</UNITS>",
        "<GAIN>x</GAIN><MAX>1E39</MAX><MIN>-5</MIN><ARRAY>x</ARRAY>",
        // A text that ends inside the variable.
        "<NAME>V</NAME><TYPE>UINT16</TYPE>1234<ARRAY>2</ARRAY><HINT>h",
    };
    // Inserts a blank before each '>' that closes a tag, except in self-closing tags and the
    // "<VAR>" and "<T>" start tags. "<NAME>" becomes "<NAME >" and "</VAR>" becomes "</VAR >".
    // After an insertion the '>' sits at at+1, so at += 2 carries on past it.
    const auto partByPart = [](std::string text) {
        for (std::size_t at = 0; (at = text.find('>', at)) != std::string::npos; at += 2) {
            // The '<' nearest before the '>' opens the tag being closed; it is compared with the
            // tags that keep their form.
            const std::size_t open = text.rfind('<', at);
            if (text[at - 1] != '/' && text.compare(open, 5, "<VAR>") != 0 && text.compare(open, 3, "<T>") != 0)
                text.insert(at, " ");
        }
        return text;
    };
    for (const std::string& body : bodies) {
        for (const bool withData : {true, false}) {
            // The body that ends in "<HINT>h" gets no closing tags, so that text ends inside the
            // variable.
            const std::string text = "<T><VAR>" + body + (body.ends_with("<HINT>h") ? "" : "</VAR></T>");
            const std::string slow = partByPart(text);
            SCOPED_TRACE(slow);
            // The slow text must differ from the original, or the two roads would not be compared
            // at all.
            ASSERT_NE(slow, text);
            TDbTree whole("T", 0);
            TDbTree parts("T", 0);
            Load(whole, text, withData);
            Load(parts, slow, withData);
            // Both roads must agree on the saved text in both modes, on the bytes claimed and
            // unpaid during the load, and on the display limits and decimals derived from the
            // attributes.
            EXPECT_EQ(Save(whole, true), Save(parts, true));
            EXPECT_EQ(Save(whole, false), Save(parts, false));
            EXPECT_EQ(whole.LoadClaimedBytes(), parts.LoadClaimedBytes());
            EXPECT_EQ(whole.LoadUnpaidBytes(), parts.LoadUnpaidBytes());
            ASSERT_EQ(whole.Count(), 1);
            ASSERT_EQ(parts.Count(), 1);
            const auto* a = dynamic_cast<TDbVar*>(whole.Items(0));
            const auto* b = dynamic_cast<TDbVar*>(parts.Items(0));
            ASSERT_TRUE(a && b);
            ExpectSameVar(*a, *b);
            EXPECT_EQ(a->DisplayMin(), b->DisplayMin());
            EXPECT_EQ(a->DisplayMax(), b->DisplayMax());
            EXPECT_EQ(a->Decimals(), b->Decimals());
            EXPECT_EQ(a->Value(), b->Value());
        }
    }
    // A claim refused on either road is refused alike.
    const std::string huge = "<T><VAR><TYPE>UINT64</TYPE><ARRAY>99999999</ARRAY>00</VAR></T>";
    std::string messages[2];
    for (int road = 0; road < 2; ++road) {
        TDbTree tree("T", 0);
        TMemoryStream stream;
        const std::string text = road == 0 ? huge : partByPart(huge);
        stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
        try {
            tree.LoadFromStream(stream, true);
        } catch (const std::exception& e) {
            messages[road] = e.what();
        }
    }
    EXPECT_FALSE(messages[0].empty());
    EXPECT_EQ(messages[0], messages[1]);
}

// Numbers read again from the same text give what reading it gives, also
// when texts differ only late, in length, in sign or in the separator, and
// when more different texts come than are kept.
TEST(DbXml, RepeatedNumberTextsReadAsEachOwn)
{
    std::vector<std::string> texts = {
        "1.0E-1", "1,0E-1", "-1.0E-1", "1.0E-10", "1.0E-1 ", "0.0E0", "-0.0E0", "1.2345678901234E0",
        "1.23456789012345E0", "1.234567890123456E0", "1E39", "-1E39", "x", "1.0E1", "1.0E01", "12345678",
        "123456789", "1234567890123456", "12345678901234567", "12345678.5E1", "12345678.5E2",
    };
    // Adds 1500 distinct texts such as "12.5E5", so that more texts arrive than the reader keeps.
    for (int i = 0; i < 1500; ++i)
        texts.push_back(std::to_string(i) + ".5E" + std::to_string(i % 7));
    // More texts of one length than there are places, the same in their
    // first eight bytes.
    for (int i = 100; i < 1000; ++i)
        texts.push_back("1234567." + std::to_string(i));
    // What a single fresh read gives. StrToFloatAny falls back to 0 on a text that is not a
    // number, and a value outside the finite float range is also expected as 0.
    const auto expected = [](const std::string& text) {
        const double value = StrToFloatAny(text, 0);
        return std::isfinite(value) && std::fabs(value) <= double(std::numeric_limits<float>::max())
                   ? static_cast<float>(value)
                   : 0.0f;
    };
    std::string body;
    // The whole list is read twice, so every text is met again after many others have come
    // between.
    for (int round = 0; round < 2; ++round)
        for (const std::string& text : texts)
            body += "<VAR><NAME>V</NAME><TYPE>SINT16</TYPE><GAIN>" + text + "</GAIN></VAR>";
    TDbTree tree("T", 0);
    Load(tree, "<T>" + body + "</T>", true);
    ASSERT_EQ(tree.Count(), static_cast<int>(2 * texts.size()));
    for (int i = 0; i < tree.Count(); ++i) {
        const std::string& text = texts[static_cast<std::size_t>(i) % texts.size()];
        const float gain = static_cast<TDbVar*>(tree.Items(i))->Gain();
        const float want = expected(text);
        // Bits are compared rather than float values, so "-0.0E0" reading as +0 would fail
        // although -0 == +0.
        EXPECT_EQ(std::memcmp(&gain, &want, sizeof gain), 0) << text << " " << gain << " " << want;
    }
}

TEST(DbXml, FlagAndNumberAttributesOutOfRange)
{
    struct TCase {
        std::string Text;
        int Flags;
    };
    // Written unsigned, read through 64 bits, low 32 bits kept.
    const std::vector<TCase> cases = {
        {"4294967295", -1}, {"4294967294", -2}, {"2147483648", INT32_MIN}, {"7", 7},
        {"-3", -3},         {"x", -1},          {"", -1},                  {"99999999999999999999", -1},
    };
    for (const auto& c : cases) {
        TDbTree tree("T", 0);
        // One text goes into VISIBLE, EDITABLE, INV and GAIN alike, so odd texts there must not
        // disturb the flags.
        Load(tree, "<T><VAR><VISIBLE>" + c.Text + "</VISIBLE><EDITABLE>" + c.Text + "</EDITABLE><INV>" + c.Text +
                       "</INV><GAIN>" + c.Text + "</GAIN></VAR></T>",
             true);
        auto* v = dynamic_cast<TDbVar*>(tree.Items(0));
        ASSERT_NE(v, nullptr);
        // "2147483648" reads as 2^31, and its low 32 bits as int give INT32_MIN. "-3" stays -3. A
        // non-number, an empty text or a text beyond 64 bits leaves the flag at -1.
        EXPECT_EQ(v->Visible(), c.Flags) << c.Text;
        EXPECT_EQ(v->Editable(), c.Flags) << c.Text;
    }
    TDbTree tree("T", 0);
    // A non-number INV reads as false and a non-number GAIN as 0. OFFSET "1,5" reads as 1.5 with
    // the comma as separator.
    Load(tree, "<T><VAR><INV>x</INV><GAIN>abc</GAIN><OFFSET>1,5</OFFSET><EXP>2.0E0</EXP></VAR></T>", true);
    auto* v = dynamic_cast<TDbVar*>(tree.Items(0));
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->Inv());
    EXPECT_EQ(v->Gain(), 0.0f);
    EXPECT_EQ(v->Offset(), 1.5f);
    EXPECT_EQ(v->Exp(), 2.0f);
}

TEST(DbXml, TablesExpandInPlaceOrStayOne)
{
    TDbTree source("DB", 0);
    source.AddNode("BEFORE");
    auto* table = new TDbTable("T");
    // Repeat 3 is written as ARRAY 3, and the table's value text is written directly after
    // "<TABLE>".
    table->SetRepeat(3);
    table->SetValue("tv");
    auto* field = new TDbVar("F");
    field->SetType("UINT16");
    field->SetCount(1);
    table->Add(field);
    auto* inner = new TDbTable("I");
    // The inner table holds one variable with default settings. Its repeat of 1 leaves out its
    // ARRAY element.
    inner->Add(new TDbVar("G"));
    table->Add(inner);
    source.Add(table);
    source.AddNode("AFTER");
    const std::string text = Save(source, true);
    EXPECT_NE(text.find("<TABLE>tv<NAME>T</NAME><ARRAY>3</ARRAY><VAR>"), std::string::npos);
    EXPECT_NE(text.find("<TABLE><NAME>I</NAME><VAR>"), std::string::npos); // ARRAY 1 not written

    TDbTree kept("X", 0);
    Load(kept, text, true);
    // Without expansion the table stays one node between BEFORE and AFTER and keeps its repeat and
    // value, so a second save matches the first.
    ASSERT_EQ(kept.Count(), 3);
    auto* one = dynamic_cast<TDbTable*>(kept.Items(1));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->Name(), "T");
    EXPECT_EQ(one->Repeat(), 3);
    EXPECT_EQ(one->Value(), "tv");
    EXPECT_EQ(Save(kept, true), text);

    TDbTree expanded("X", 0);
    // With expansion, the table is replaced where it stood by three copies named T[0], T[1] and
    // T[2], each with repeat 1. The root then holds 5 items.
    expanded.SetExpandTables(true);
    Load(expanded, text, true);
    ASSERT_EQ(expanded.Count(), 5);
    EXPECT_EQ(expanded.Items(0)->Name(), "BEFORE");
    EXPECT_EQ(expanded.Items(4)->Name(), "AFTER");
    for (int i = 0; i < 3; ++i) {
        auto* t = dynamic_cast<TDbTable*>(expanded.Items(1 + i));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Name(), "T[" + std::to_string(i) + "]");
        EXPECT_EQ(t->Repeat(), 1);
        // Each copy holds both children of the table read: the field F and the inner table I.
        ASSERT_EQ(t->Count(), 2);
        auto* f = dynamic_cast<TDbVar*>(t->Items(0));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Name(), "F");
        EXPECT_EQ(f->Type(), "UINT16");
    }
    EXPECT_NE(expanded.Items(1)->Items(0), expanded.Items(2)->Items(0)); // own copies
    // Builds an index so that the path "/T[2]/F" resolves, to the third copy's field at Items(3).
    expanded.ReindexSize(64);
    EXPECT_EQ(expanded.Find("/T[2]/F", false), expanded.Items(3)->Items(0));
}

TEST(DbXml, TableAttributeRules)
{
    TDbTree tree("T", 0);
    tree.SetExpandTables(true);
    // ARRAY not a number counts as 1; no expansion.
    Load(tree, "<T><TABLE><NAME>A</NAME><ARRAY>x</ARRAY><X>1</X></TABLE><TABLE><ARRAY>-4</ARRAY></TABLE></T>", true);
    ASSERT_EQ(tree.Count(), 2);
    auto* a = dynamic_cast<TDbTable*>(tree.Items(0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Name(), "A");
    EXPECT_EQ(a->Repeat(), 1);
    // The unknown element X inside a table is kept as a plain child with its value.
    EXPECT_EQ(a->ReadString("X", ""), "1");
    auto* b = dynamic_cast<TDbTable*>(tree.Items(1));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Name(), "TABLE");
    EXPECT_EQ(b->Repeat(), -4);

    // The text ends inside the table: nothing is expanded.
    Load(tree, "<T><TABLE><NAME>A</NAME><ARRAY>3</ARRAY><VAR><NAME>F</NAME></VAR>", true);
    ASSERT_EQ(tree.Count(), 1);
    EXPECT_EQ(tree.Items(0)->Name(), "A");
    EXPECT_EQ(tree.Items(0)->Count(), 1);
}

TEST(DbXml, ExpansionBeyondTheLimitFailsTheLoad)
{
    TDbTree tree("T", 16);
    tree.Reindex();
    tree.SetExpandTables(true);
    // 2000000000 copies would exceed the 1000000-node limit named in the error text.
    const std::string text = "<T><A/><TABLE><NAME>A</NAME><ARRAY>2000000000</ARRAY><VAR/></TABLE><B/></T>";
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    // From a stream the refusal is thrown as EReadError, and ChangeCount stays 0.
    EXPECT_THROW(tree.LoadFromStream(stream, true), EReadError);
    EXPECT_EQ(tree.ChangeCount(), 0);

    QTemporaryDir dir;
    const std::string path = dir.filePath("big.xml").toStdString();
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
    file.close();
    // From a file the same refusal gives false, and ErrorText joins the open failure with the
    // reader's reason.
    EXPECT_FALSE(tree.LoadFromXmlFile(path));
    // The reader's own reason follows the file's name.
    EXPECT_EQ(tree.ErrorText(),
              "Cannot open file " + path + ". The tables of the text expand to more than 1000000 nodes.");
    EXPECT_EQ(tree.HashIndex(), nullptr);
    // A file that cannot be opened has no reason beyond that.
    EXPECT_FALSE(tree.LoadFromXmlFile(path + ".missing"));
    EXPECT_EQ(tree.ErrorText(), "Cannot open file " + path + ".missing.");
}

TEST(DbXml, SkipsWhatIsNoElement)
{
    TDbTree tree("T", 0);
    // Comments, processing instructions, DOCTYPE and CDATA are skipped: CDATA's "<B>" makes no
    // node. The two text runs "v1" and "v2" are split by a comment.
    Load(tree,
         kProlog + "<!-- c --><?pi x?><R>rootvalue<!DOCTYPE x><A><![CDATA[<B>]]>v1<!-- x -->v2<X/></A>\r\n"
                   "  <C/><D>\n\t</D></R><E>after</E>",
         true);
    EXPECT_EQ(tree.Name(), "R");
    // Root text is not read into the tree's value, and the self-closing C makes no node, leaving
    // A, D and E.
    EXPECT_EQ(tree.Value(), "");
    ASSERT_EQ(tree.Count(), 3);
    EXPECT_EQ(tree.Items(0)->Name(), "A");
    EXPECT_EQ(tree.Items(0)->Value(), "v2"); // the later content replaces the earlier
    EXPECT_EQ(tree.Items(0)->Count(), 0);    // <X/> yields nothing
    EXPECT_EQ(tree.Items(1)->Name(), "D");
    EXPECT_EQ(tree.Items(1)->Value(), "");   // layout is no value
    EXPECT_EQ(tree.Items(2)->Name(), "E");   // after the root's end tag: still read
}

TEST(DbXml, TextWithoutAnyElementIsRefused)
{
    // Empty text, stray angle brackets, plain words, an empty tag, a lone comment and the prolog
    // alone each contain no element, and each must be refused with EReadError.
    for (const std::string& text : std::vector<std::string>{"", "garbage<<<>>", "plain words", "<>", "<!-- only a comment -->", kProlog}) {
        SCOPED_TRACE(text);
        TDbTree tree("T", 0);
        // KEPT is added before the load; the check here is only that each text is refused.
        tree.AddNode("KEPT", "1");
        TMemoryStream stream;
        stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
        EXPECT_THROW(tree.LoadFromStream(stream, true), EReadError);
    }
    // The smallest tree text still reads.
    TDbTree tree("T", 0);
    Load(tree, "<R/>", true);
    EXPECT_EQ(tree.Name(), "R");
    EXPECT_EQ(tree.Count(), 0);
}

TEST(DbXml, TextThatEndsInsideAVariableLeavesItsSizeAndCountInStep)
{
    // The type read after the data: once, the variable kept its byte with a
    // count of 0, and its saved text ("<ARRAY>0</ARRAY>05") read back
    // without the byte.
    for (const std::string& text : std::vector<std::string>{
             "<R><VAR><NAME>V</NAME><TYPE>UINT8</TYPE>05<TYPE>X</TYPE>",
             "<R><VAR><NAME>V</NAME><TYPE>UINT8</TYPE>05<TYPE>UINT16</TYPE>",
             "<R><VAR><NAME>V</NAME><TYPE>UINT8</TYPE>05<TYPE>X</TYPE></VAR></R>"}) {
        SCOPED_TRACE(text);
        TDbTree tree("T", 0);
        Load(tree, text, true);
        auto* var = dynamic_cast<TDbVar*>(tree.Find("/V", false));
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(var->Size(), var->ArrayCount() * var->ElementBytes());
        const std::string saved = Save(tree, true);
        TDbTree again("T", 0);
        Load(again, saved, true);
        EXPECT_EQ(Save(again, true), saved);
    }
}

TEST(DbXml, TextsThatClaimHugeVariablesAreRefusedBeforeAllocating)
{
    // A CHAR variable claiming 2147483647 elements, with no data given.
    const std::string var = "<VAR><NAME>C</NAME><TYPE>CHAR</TYPE><ARRAY>2147483647</ARRAY></VAR>";
    const std::string cases[] = {
        "<R>" + var + "</R>",
        "<R><TABLE><NAME>T</NAME>" + var + "</TABLE></R>",
        // A modest variable repeated by its table.
        "<R><TABLE><NAME>T</NAME><ARRAY>2147483647</ARRAY><VAR><NAME>B</NAME><TYPE>UINT8</TYPE></VAR></TABLE></R>",
        // The same, the text ending inside the table.
        "<R><TABLE><NAME>T</NAME><ARRAY>2147483647</ARRAY><VAR><NAME>B</NAME><TYPE>UINT8</TYPE></VAR>",
        // Many variables, each allowed alone, together far more than the text.
        "<R>" + [] {
            std::string many;
            for (int i = 0; i < 40; ++i)
                many += "<VAR><NAME>V" + std::to_string(i) + "</NAME><TYPE>UINT8</TYPE><ARRAY>60000000</ARRAY></VAR>";
            return many;
        }() + "</R>",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 120));
        TDbTree tree("T", 0);
        TMemoryStream stream;
        stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
        // Each case must be refused with EReadError rather than by running out of memory.
        EXPECT_THROW(tree.LoadFromStream(stream, true), EReadError);
    }
    // A large variable within the bounds still loads.
    TDbTree tree("T", 0);
    // 1048576 bytes loaded without data must succeed and give a variable of exactly that size.
    Load(tree, "<R><VAR><NAME>Image</NAME><TYPE>UINT8</TYPE><ARRAY>1048576</ARRAY></VAR></R>", false);
    auto* image = dynamic_cast<TDbVar*>(tree.Find("/Image", false));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Size(), 1048576);
}

// Builds "<R>", then depth opening "<A>" tags, the same number of "</A>", then after, then "</R>".
// The tree itself stands for R, so depth counts the A levels.
std::string Nested(int depth, const std::string& after)
{
    std::string text = "<R>";
    for (int i = 0; i < depth; ++i)
        text += "<A>";
    for (int i = 0; i < depth; ++i)
        text += "</A>";
    return text + after + "</R>";
}

TEST(DbXml, NestingToTheLimitLoadsWhole)
{
    TDbTree tree("T", 0);
    Load(tree, Nested(kXmlMaxDepth, "<VAR><NAME>After</NAME><TYPE>UINT8</TYPE>07</VAR>"), true);
    int levels = 0;
    // Walks down first children while a node has any, counting one level per A.
    for (TDbNode* n = &tree; n->Count() > 0; n = n->Items(0))
        ++levels;
    EXPECT_EQ(levels, kXmlMaxDepth);
    // The sibling after the deep branch is read as well.
    auto* after = dynamic_cast<TDbVar*>(tree.Find("/After", false));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetByte(0), 7);
}

TEST(DbXml, NestingBeyondTheLimitIsRefusedWhereItGoesTooDeep)
{
    // Cutting the text there would drop the variable after it without a word.
    struct TCase {
        int Depth;
    } cases[] = {{kXmlMaxDepth + 1}, {200000}};
    for (const TCase& c : cases) {
        const std::string text = Nested(c.Depth, "<VAR><NAME>After</NAME><TYPE>UINT8</TYPE>07</VAR>");
        TDbTree tree("T", 0);
        TMemoryStream stream;
        stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
        try {
            tree.LoadFromStream(stream, true);
            // Reached only if no exception was thrown.
            ADD_FAILURE() << c.Depth << " levels loaded";
        } catch (const EReadError& e) {
            // "<R>" and 1000 "<A>" lie before the element that goes too deep.
            EXPECT_EQ(std::string(e.what()), "The elements nest deeper than 1000 levels at byte 3003.") << c.Depth;
        }
    }
    // Deep variables and tables count as well; a variable's own nested
    // elements are skipped without opening anything.
    std::string mixed = "<R>";
    for (int i = 0; i < kXmlMaxDepth; ++i)
        mixed += "<TABLE><NAME>T</NAME><VAR><NAME>v</NAME><A><B></B></A></VAR>";
    mixed += "<P>";
    TDbTree tree("T", 0);
    TMemoryStream stream;
    stream.WriteBuffer(mixed.data(), static_cast<std::int64_t>(mixed.size()));
    EXPECT_THROW(tree.LoadFromStream(stream, true), EReadError);
}

TEST(DbXml, DeepNestingInAFileIsRefusedWithItsReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("deep.xml").toStdString();
    {
        std::ofstream out(path, std::ios::binary);
        // Five levels beyond the limit. The first level too deep still starts at byte 3003, so the
        // message matches the stream case.
        out << Nested(kXmlMaxDepth + 5, "");
    }
    TDbTree tree("T", 0);
    EXPECT_FALSE(tree.LoadFromXmlFile(path));
    EXPECT_EQ(tree.ErrorText(),
              "Cannot open file " + path + ". The elements nest deeper than 1000 levels at byte 3003.");
}

TEST(DbXml, RandomTextNeverCrashesTheReader)
{
    const std::vector<std::string> pieces = {"<VAR>", "</VAR>", "<TABLE>", "</TABLE>", "<NAME>", "</NAME>",
                                             "<ARRAY>", "</ARRAY>", "<TYPE>", "UINT16", "3", "-1", "x", "AB12",
                                             "<A>", "</A>", "<B/>", "&#47;", "<!--", "-->", "<", ">", "2"};
    // A fixed seed gives the same 400 texts on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        std::string text = "<T>";
        // Each text is "<T>" followed by up to 39 random pieces, so it always holds an element and
        // Load expects success.
        const int n = static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i)
            text += pieces[random() % pieces.size()];
        for (const bool expand : {false, true}) {
            TDbTree tree("T", 0);
            tree.SetExpandTables(expand);
            Load(tree, text, true);
            // Building the index and saving must both succeed on whatever the reader built, with
            // and without table expansion.
            tree.ReindexSize(32);
            Save(tree, true); // what was read can be written again
        }
    }
}

TEST(DbXml, LoadAndSaveFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();

    TDbTree tree("ECU", 64);
    BuildExample(tree);
    tree.AddNode("DATA")->AddNode("NAME", "Data");
    tree.SetChangeCount(5);
    tree.SetDataChangeCount(2);
    const std::string path = folder + "/Tree.xml";
    ASSERT_TRUE(tree.SaveToXmlFile(path, true));
    EXPECT_EQ(tree.ChangeCount(), 0);
    EXPECT_EQ(tree.DataChangeCount(), 0);

    // The file is found without regard to case, and the index is built.
    TDbTree back("X", 64);
    // OLD must be gone after a successful load, because the load replaces the tree's contents.
    back.AddNode("OLD");
    ASSERT_TRUE(back.LoadFromXmlFile(folder + "/TREE.XML"));
    EXPECT_EQ(back.Name(), "ECU");
    ASSERT_NE(back.HashIndex(), nullptr);
    // Find without a path matches the variable's name and the DATA node's display name "Data".
    EXPECT_EQ(back.Find("Speed", false), back.Items(2));
    EXPECT_EQ(back.Find("Data", false), back.Items(3));
    EXPECT_EQ(back.ChangeCount(), 0);
    EXPECT_EQ(back.Find("/OLD", false), nullptr);

    // Missing file: false, message, tree unchanged.
    back.AddNode("NEW");
    const std::string missing = folder + "/missing.xml";
    EXPECT_FALSE(back.LoadFromXmlFile(missing));
    EXPECT_EQ(back.ErrorText(), "Cannot open file " + missing + ".");
    EXPECT_EQ(back.Count(), 5);
    EXPECT_EQ(back.ChangeCount(), 0);
    EXPECT_FALSE(back.LoadFromXmlFile(folder)); // a folder is no file
    EXPECT_EQ(back.Count(), 5);

    // A folder that does not exist: false, message, ChangeCount 1.
    const std::string bad = folder + "/none/x.xml";
    // A save into a folder that does not exist fails with a message and leaves ChangeCount at 1.
    EXPECT_FALSE(tree.SaveToXmlFile(bad, true));
    EXPECT_EQ(tree.ErrorText(), "Cannot create file " + bad + ".");
    EXPECT_EQ(tree.ChangeCount(), 1);

    // A failed save leaves the old file; a later one replaces it whole.
    QFile before(QString::fromStdString(path));
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();
    before.close();
    tree.AddNode("MORE");
    // The replacement is written without data and must end in the newly added MORE. The folder
    // must hold a single file afterwards.
    ASSERT_TRUE(tree.SaveToXmlFile(path, false));
    QFile after(QString::fromStdString(path));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    const QByteArray now = after.readAll();
    EXPECT_NE(now, old);
    EXPECT_TRUE(now.endsWith("<MORE></MORE></ECU>"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary left
}

TEST(DbXml, ClipboardCarriesANode)
{
    auto* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    std::unique_ptr<TDbVar> speed(MakeSpeed());
    // Byte 0xB0 in the hint must survive the trip through the clipboard text.
    speed->SetHint("h\xB0");
    CopyNodeToClipboard(speed.get());
    // The clipboard carries the same XML text, prolog first.
    EXPECT_TRUE(clipboard->text().startsWith("<?xml"));
    std::unique_ptr<TDbNode> pasted(NodeFromClipboard());
    auto* var = dynamic_cast<TDbVar*>(pasted.get());
    ASSERT_NE(var, nullptr);
    ExpectSameVar(*speed, *var);
    // The pasted variable has no parent.
    EXPECT_TRUE(var->IsRoot());

    // A plain node on the stack with a NAME child and a variable; the paste must bring both back,
    // with the display name taken from NAME.
    TDbNode branch("BRANCH");
    branch.AddNode("NAME", "Branch");
    branch.Add(MakeSpeed());
    CopyNodeToClipboard(&branch);
    pasted.reset(NodeFromClipboard());
    EXPECT_EQ(pasted->Name(), "BRANCH");
    EXPECT_EQ(pasted->DisplayName(), "Branch");
    ASSERT_EQ(pasted->Count(), 2);
    EXPECT_NE(dynamic_cast<TDbVar*>(pasted->Items(1)), nullptr);

    // Text that holds no tree gives an empty plain node, not null.
    clipboard->setText("no tree here");
    pasted.reset(NodeFromClipboard());
    EXPECT_EQ(pasted->Name(), "");
    EXPECT_EQ(pasted->Count(), 0);
}

TEST(DbXml, ClipboardIsLeftAloneOffTheMainThread)
{
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->setText("kept");
    TDbNode node("N");
    std::unique_ptr<TDbNode> pasted;
    // Off the main thread, copying leaves the clipboard untouched, and pasting reads an empty
    // text, which gives a node with an empty name.
    std::thread worker([&] {
        CopyNodeToClipboard(&node);
        pasted.reset(NodeFromClipboard());
    });
    worker.join();
    EXPECT_EQ(clipboard->text(), "kept");
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->Name(), ""); // read as an empty text
}

TEST(DbXml, NodeFromTextOfAnEmptyRootIsAnEmptyNode)
{
    // An empty ROOT, an empty string, an unclosed ROOT and stray brackets each give a plain,
    // parentless node with no name and no children.
    for (const std::string& text : {kProlog + "<ROOT></ROOT>", std::string(), std::string("<ROOT>"), std::string("<<<")}) {
        std::unique_ptr<TDbNode> node(NodeFromText(text));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->Kind(), TDbNode::KindPlain);
        EXPECT_EQ(node->Name(), "");
        EXPECT_EQ(node->Count(), 0);
        EXPECT_TRUE(node->IsRoot());
    }
    // When the root has children, the node returned is its first child A, with A's value.
    std::unique_ptr<TDbNode> node(NodeFromText("<ROOT><A>1</A><B>2</B></ROOT>"));
    EXPECT_EQ(node->Name(), "A");
    EXPECT_EQ(node->Value(), "1");
}

TEST(DbXml, StreamWritingHelpers)
{
    TMemoryStream stream;
    // The flags select the form. (true, false) escapes as a value: "a b&#47;&#176;". (false, true)
    // sanitises as a name: blank, '/' and 0xB0 each become '_'. (false, false) writes the bytes as
    // given.
    WriteXmlText(stream, "a b/\xB0", true, false);
    WriteXmlText(stream, "a b/\xB0", false, true);
    WriteXmlText(stream, "<raw>", false, false);
    // The tag name "X Y" is sanitised to X_Y and the value escaped after the tag. An empty value
    // writes the bare tag.
    WriteXmlStartTag(stream, "X Y", "v.");
    WriteXmlEndTag(stream, "X Y");
    WriteXmlStartTag(stream, "E", "");
    // An empty element is self-closing, and a non-empty one has its content escaped.
    WriteXmlElement(stream, "N", "");
    WriteXmlElement(stream, "N", "1/2");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())),
              "a b&#47;&#176;a_b__<raw><X_Y>v&#46;</X_Y><E><N/><N>1&#47;2</N>");
}

TEST(DbXml, TextInAWindowOntoMemoryReadsInPlaceAndLikeACopy)
{
    TDbTree tree("ECU", 0);
    TDbNode* data = tree.AddNode("DATA", "v");
    auto* var = new TDbVar("Speed");
    var->SetType("UINT16");
    var->SetCount(2);
    // Only the second of four bytes is set, which gives hex "0012" followed by two zero bytes.
    var->SetByte(1, 0x12);
    var->SetUndefined(false);
    data->Add(var);
    TMemoryStream text;
    tree.SaveToStream(text, true);
    const std::string expected(reinterpret_cast<const char*>(text.Memory()), static_cast<std::size_t>(text.Size()));

    // The text between other bytes of a larger stream, and in a block.
    TMemoryStream surrounding;
    surrounding.WriteBuffer("head", 4);
    surrounding.WriteBuffer(expected.data(), static_cast<std::int64_t>(expected.size()));
    surrounding.WriteBuffer("tail<X>", 7);
    std::string block = expected;
    // A window of expected.size() bytes starting after "head". The "<X>" in the tail lies beyond
    // it and would show up in the saved tree if the reader went past the window.
    TVirtualStream inMemory(&surrounding, false, static_cast<std::int64_t>(expected.size()), 4);
    // A window over memory the string owns, covering exactly the saved text.
    TVirtualStream inBlock(reinterpret_cast<std::uint8_t*>(block.data()), false,
                           static_cast<std::int64_t>(block.size()));
    for (TStream* stream :
         {static_cast<TStream*>(&text), static_cast<TStream*>(&inMemory), static_cast<TStream*>(&inBlock)}) {
        TDbTree back("X", 0);
        // Each stream is loaded from position 3. It must end at its size and give a tree that
        // writes the same text again.
        stream->SetPosition(3);
        ASSERT_TRUE(back.LoadFromStream(*stream, true));
        EXPECT_EQ(stream->Position(), stream->Size());
        TMemoryStream again;
        back.SaveToStream(again, true);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.Memory()), static_cast<std::size_t>(again.Size())),
                  expected);
    }
}

TEST(DbXml, ExpandedTablesClaimTheMemoryOfTheirCopies)
{
    // 300,000 copies of a table of one variable: far fewer nodes than the
    // expansion allows, but tens of megabytes made from one number.
    const std::string text =
        "<R><TABLE><NAME>T</NAME><ARRAY>300000</ARRAY><VAR><NAME>B</NAME><TYPE>UINT8</TYPE></VAR></TABLE></R>";
    TDbTree tree("T", 0);
    tree.SetExpandTables(true);
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    EXPECT_THROW(tree.LoadFromStream(stream, true), EReadError);
    // The refusal must come before the claim passes kXmlClaimCeiling, and fewer than 1000 copies
    // may exist by then.
    EXPECT_LE(tree.LoadClaimedBytes(), kXmlClaimCeiling);
    EXPECT_LT(tree.Count(), 1000);

    // A few thousand copies still expand.
    const std::string small =
        "<R><TABLE><NAME>T</NAME><ARRAY>5000</ARRAY><VAR><NAME>B</NAME><TYPE>UINT8</TYPE></VAR></TABLE></R>";
    TDbTree expanded("T", 0);
    expanded.SetExpandTables(true);
    TMemoryStream smallStream;
    smallStream.WriteBuffer(small.data(), static_cast<std::int64_t>(small.size()));
    ASSERT_NO_THROW(expanded.LoadFromStream(smallStream, true));
    EXPECT_EQ(expanded.Count(), 5000);
    // 5000 copies load, and the claim counts at least one TDbVar object per copy.
    EXPECT_GT(expanded.LoadClaimedBytes(), 5000 * std::int64_t(sizeof(TDbVar)));
}

TEST(DbXml, ATextOfCountlessShortElementsIsRefusedAtItsNodesLimit)
{
    // Bare variables and one-letter plain nodes, as a compressed document's
    // tree text may hold them by the million. What each node costs counts:
    // its object, its name, its place in its parent's list and its index
    // entries; without the last two, one-letter nodes passed the limit with
    // 40% more memory than it allows.
    const struct {
        const char* element;
        std::int64_t name;
        std::int64_t object;
    } cases[] = {
        {"<VAR></VAR>", 3, std::int64_t(sizeof(TDbVar))},
        {"<S></S>", 1, std::int64_t(sizeof(TDbNode))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        // Enough elements to exceed kXmlMaxNodeBytes by ten nodes. Each node costs its name bytes,
        // its object size and kXmlNodeUpkeep; for "<VAR></VAR>" the name is the default "VAR", 3
        // bytes.
        const auto count = static_cast<std::size_t>(kXmlMaxNodeBytes / (c.name + c.object + kXmlNodeUpkeep)) + 10;
        std::string text = "<R>";
        text.reserve(count * std::strlen(c.element) + 8);
        for (std::size_t i = 0; i < count; ++i)
            text += c.element;
        text += "</R>";
        TDbTree tree("T", 0);
        TMemoryStream stream;
        stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
        try {
            tree.LoadFromStream(stream, true);
            ADD_FAILURE() << "loaded " << tree.Count() << " nodes";
        } catch (const EReadError& e) {
            EXPECT_EQ(std::string(e.what()), "The text makes more than 256 MiB of nodes.");
        }
        EXPECT_LT(static_cast<std::size_t>(tree.Count()), count);
    }
}

namespace {

// A table of `repeat` records around `inner`, read with its tables expanded:
// the refusal's text, or empty when it loaded.
std::string LoadExpanded(TDbTree& tree, int repeat, const std::string& inner)
{
    const std::string text =
        "<R><TABLE><NAME>T</NAME><ARRAY>" + std::to_string(repeat) + "</ARRAY>" + inner + "</TABLE></R>";
    // Expansion is switched on for the caller's tree, so the caller inspects the copies
    // afterwards.
    tree.SetExpandTables(true);
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    try {
        tree.LoadFromStream(stream, true);
    } catch (const EReadError& e) {
        return e.what();
    }
    // An empty string means the load succeeded.
    return {};
}

} // namespace

TEST(DbXml, ExpandedCopiesShareTheTextsOfTheirVariables)
{
    // A thousand copies of a variable with a hint of 64 KiB and long units,
    // format and enumeration: held once, not a thousand times.
    const std::string hint(64 << 10, 'h');
    const std::string units(1000, 'u');
    TDbTree tree("T", 0);
    ASSERT_EQ(LoadExpanded(tree, 1000,
                           "<VAR><NAME>V</NAME><TYPE>UINT8</TYPE><HINT>" + hint + "</HINT><UNITS>" + units +
                               "</UNITS><FORMAT>" + units + "</FORMAT><ENUM>" + units + "</ENUM></VAR>"),
              "");
    ASSERT_EQ(tree.Count(), 1000);
    const auto* first = dynamic_cast<TDbVar*>(tree.Items(0)->Items(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Hint(), hint);
    for (int i = 0; i < tree.Count(); ++i) {
        const auto* var = static_cast<TDbVar*>(tree.Items(i)->Items(0));
        // Every copy's hint, units, format and enumeration must sit at the first copy's addresses,
        // which shows the texts are shared, not duplicated.
        ASSERT_EQ(&var->Hint(), &first->Hint()) << i;
        ASSERT_EQ(&var->Units(), &first->Units()) << i;
        ASSERT_EQ(&var->Format(), &first->Format()) << i;
        ASSERT_EQ(&var->Enum(), &first->Enum()) << i;
    }
    // The table that was read is gone: the copies are the only holders.
    EXPECT_EQ(first->SharedHint().Holders(), 1000);
    // Nor do the copies claim what they share.
    EXPECT_LT(tree.LoadClaimedBytes(), std::int64_t(hint.size()) * 100);
}

TEST(DbXml, ExpandedCopiesClaimTheTextsTheyDoNotShare)
{
    // A thousand copies of 70 KiB each: 70 MiB beyond the ceiling when the
    // copies hold the text each, nothing when they share it. A long value
    // is shared by the copies, and so is a display name, which is the value
    // of the NAME node itself.
    const std::string text(70 << 10, 'x');
    struct TCase {
        const char* What;
        std::string Inner;
        bool Loads;
    };
    // Texts the copies share must load. Element names, variable names and types are not shared:
    // 1000 × 70 KiB = 71680000 bytes exceeds 64 MiB (67108864 bytes), so the table is refused.
    const TCase cases[] = {
        {"hint", "<VAR><NAME>V</NAME><TYPE>UINT8</TYPE><HINT>" + text + "</HINT></VAR>", true},
        {"value of a node", "<N>" + text + "</N>", true},
        {"display name of a group", "<G><NAME>" + text + "</NAME></G>", true},
        {"element name of a node", "<" + text + "></" + text + ">", false},
        {"name of a variable", "<VAR><NAME>" + text + "</NAME><TYPE>UINT8</TYPE></VAR>", false},
        {"type of a variable", "<VAR><NAME>V</NAME><TYPE>" + text + "</TYPE></VAR>", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDbTree tree("T", 0);
        const std::string refusal = LoadExpanded(tree, 1000, c.Inner);
        if (c.Loads) {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(tree.Count(), 1000);
        } else {
            EXPECT_EQ(refusal, "Table T claims more than 64 MiB.");
            // After the refusal the table read stays as one unexpanded node.
            EXPECT_EQ(tree.Count(), 1) << "not expanded";
        }
    }
}

namespace {

// A stream that keeps what is written and the largest piece handed to it.
class TPieceRecorder : public TStream {
public:
    // Only writing is used: reads give nothing, and every seek reports the current end of the
    // text.
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        Text.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
        // Tracks the longest single piece written, so the test can show long texts arrive in
        // pieces.
        Largest = std::max(Largest, count);
        return count;
    }
    std::int64_t Seek(std::int64_t, int) override { return static_cast<std::int64_t>(Text.size()); }

    std::string Text;
    std::int64_t Largest = 0;
};

} // namespace

TEST(DbXml, LongTextsAreWrittenWholeFromTheirPieces)
{
    // Texts of many of the writer's pieces, with escaped bytes across the
    // pieces' bounds, in every place a text is written; saved to a stream and
    // to a file alike, and read back. The stream is handed pieces: the text
    // of a variable with texts of megabytes is not made whole first.
    std::string text;
    // At least 300000 bytes. Every seventh piece is "/\xB0<&", all of which escape, and the other
    // pieces are runs of 1 to 13 letters, so escapes fall across the writer's piece boundaries.
    for (int i = 0; text.size() < 300000; ++i)
        text += i % 7 == 0 ? std::string("/\xB0<&") : std::string(1 + i % 13, static_cast<char>('a' + i % 26));
    TDbTree tree("ECU", 0);
    tree.SetValue(text);
    tree.AddNode("N", text);
    auto* table = new TDbTable("T");
    table->SetValue(text);
    tree.Add(table);
    auto* var = new TDbVar(text);
    var->SetValue(text);
    var->SetType("UINT8");
    var->SetHint(text);
    var->SetUnits(text + "u");
    var->SetFormat(text + "f");
    var->SetEnum(text + "e");
    var->SetCount(1);
    table->Add(var);

    const std::string escaped = EscapedText(text);
    // Root value, then N, then the table's value and NAME (its repeat of 1 writes no ARRAY), then
    // the variable without data.
    const std::string expected = kProlog + "<ECU>" + escaped + "<N>" + escaped + "</N><TABLE>" + escaped +
                                 ElementText("NAME", "T") + ExpectedVarText(*var, false) + "</TABLE></ECU>";
    TPieceRecorder recorder;
    tree.SaveToStream(recorder, false);
    const std::string& saved = recorder.Text;
    // Compared with == so that a mismatch does not print strings of megabytes.
    EXPECT_TRUE(saved == expected) << "written differently";
    // No piece reaches 256 KiB, although the escaped variable text is several megabytes.
    EXPECT_LT(recorder.Largest, 256 << 10);

    QTemporaryDir dir;
    const QString path = dir.filePath("long.xml");
    ASSERT_TRUE(tree.SaveToXmlFile(path.toStdString(), false));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file must hold exactly the bytes given to the stream.
    EXPECT_TRUE(file.readAll().toStdString() == saved) << "the file differs from the stream";

    TDbTree back("", 0);
    Load(back, saved, false);
    EXPECT_EQ(back.Find("/N", false)->Value(), text);
    // Items(0) is N and Items(1) is the table, whose only child is the variable.
    const auto* read = dynamic_cast<TDbVar*>(back.Items(1)->Items(0));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Name(), text);
    EXPECT_EQ(read->Value(), text);
    EXPECT_EQ(read->Hint(), text);
    EXPECT_EQ(read->Units(), text + "u");
    EXPECT_EQ(read->Format(), text + "f");
    EXPECT_EQ(read->Enum(), text + "e");
    EXPECT_EQ(back.Items(1)->Value(), text);
}
