#include "tree/XmlScanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Every part as "S:name", "T:name" (empty-element), "E:name", "C:content"
// or "O", separated by blanks.
std::string Parts(std::string_view text)
{
    TXmlScanner scanner(text);
    std::string out;
    while (scanner.Scan()) {
        if (!out.empty())
            out += ' ';
        switch (scanner.Part()) {
        case TXmlPart::StartTag:
            out += "S:" + std::string(scanner.Name());
            break;
        case TXmlPart::EmptyTag:
            out += "T:" + std::string(scanner.Name());
            break;
        case TXmlPart::EndTag:
            out += "E:" + std::string(scanner.Name());
            break;
        case TXmlPart::Content:
            out += "C:" + scanner.Content();
            break;
        case TXmlPart::Other:
            out += "O";
            break;
        }
    }
    return out;
}

// Scans both to the end of their text, expecting the same parts at the same
// offsets.
void ExpectSamePartsToTheEnd(TXmlScanner& fast, TXmlScanner& parts)
{
    for (;;) {
        const bool more = parts.Scan();
        ASSERT_EQ(fast.Scan(), more);
        if (!more)
            break;
        EXPECT_EQ(fast.Offset(), parts.Offset());
        EXPECT_EQ(fast.Part(), parts.Part());
        EXPECT_EQ(fast.Name(), parts.Name());
        EXPECT_EQ(fast.Content(), parts.Content());
    }
}

} // namespace

TEST(XmlScanner, CutsTextIntoParts)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<A>x</A>", "S:A C:x E:A"},
        {"<A></A>", "S:A E:A"},
        {"<A/><B /><C x='/>' y=\"a>b\"/>", "T:A T:B T:C"},
        {"<A x=\"1\">", "S:A"},
        {"</A >", "E:A"},
        // Names a strict reader refuses, and the empty name.
        {"<1A>-</1A><-x></-x>", "S:1A C:- E:1A S:-x E:-x"},
        {"<></>", "S: E:"},
        // Comments, processing instructions, CDATA and declarations.
        {"<?xml version=\"1.0\"?>\r\n<A><!-- <B> --><![CDATA[<C>]]>y</A>", "O O S:A O O C:y E:A"},
        {"<!DOCTYPE A [<!ENTITY e \"v\">]><A/>", "O T:A"},
        // A "<" that opens no tag is text.
        {"<A>a < b</A>", "S:A C:a < b E:A"},
        {"<<A>", "C:< S:A"},
        {"x<", "C:x<"},
        // Layout between tags is skipped; plain blanks are a value.
        {"<A>\r\n  <B> </B>\n</A>", "S:A O S:B C:  E:B O E:A"},
        {"<A>\t</A>", "S:A O E:A"},
        // The text ends inside a part: the scan ends.
        {"<A>x</A", "S:A C:x"},
        {"<A x='>", ""},
        {"<A x='", ""},
        {"<!-- open", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Parts(text), expected) << text;
}

TEST(XmlScanner, ReplacesReferences)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a&#47;b", "a/b"},
        {"&#176;", "\xB0"},
        {"&#0;&#1;", std::string("\0\1", 2)},
        {"&#255;&#256;&#8364;", "\xFF??"},          // above 255: "?"
        {"&#99999999999999999999;", "?"},           // huge, no overflow
        {"&#x41;&#X42;&#x00b0;", "AB\xB0"},
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&amp;#47;", "&#47;"},                     // replaced once only
        {"&foo; & b &#; &#x; &#4a; &#47", "&foo; & b &#; &#x; &#4a; &#47"},
    };
    for (const auto& [raw, expected] : cases) {
        const std::string text = "<A>" + raw + "</A>";
        TXmlScanner s(text);
        ASSERT_TRUE(s.Scan());
        ASSERT_TRUE(s.Scan());
        EXPECT_EQ(s.Part(), TXmlPart::Content) << raw;
        EXPECT_EQ(s.Content(), expected) << raw;
    }
}

TEST(XmlScanner, StartScanBeginsAgain)
{
    const std::string text = "<A>x</A>";
    TXmlScanner s(text);
    while (s.Scan()) {
    }
    s.StartScan();
    ASSERT_TRUE(s.Scan());
    EXPECT_EQ(s.Part(), TXmlPart::StartTag);
    EXPECT_EQ(s.Name(), "A");
    EXPECT_EQ(s.Offset(), 0u);
}

// Random markup fragments: the scan always ends, every part lies inside the
// text, and under AddressSanitizer nothing is read outside it.
TEST(XmlScanner, MalformedTextNeverStopsTheScanEarlyOrReadsOutside)
{
    const std::string alphabet = "<>/!?-[]&#;x'\"AB01 \n";
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 64, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        TXmlScanner s(text);
        std::size_t last = 0;
        int parts = 0;
        while (s.Scan()) {
            ASSERT_LE(s.Offset(), text.size());
            if (parts++ > 0) {
                ASSERT_GT(s.Offset(), last) << text; // always moves on
            }
            last = s.Offset();
            ASSERT_LE(parts, static_cast<int>(text.size())) << text;
        }
    }
}

// The content as a view and as a string agree for every part (empty for all
// but content); a content without references is viewed where it stands.
TEST(XmlScanner, ContentViewIsTheContent)
{
    const std::string alphabet = "<>/!?-[]&#;x'\"AB01 \n";
    std::mt19937 random(777);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 48, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        TXmlScanner s(text);
        while (s.Scan()) {
            const std::string_view view = s.ContentView();
            if (s.Part() != TXmlPart::Content)
                EXPECT_TRUE(view.empty()) << text;
            const std::string_view raw = std::string_view(text).substr(s.Offset(), view.size());
            if (!view.empty() && raw == view && raw.find('&') == std::string_view::npos)
                EXPECT_EQ(view.data(), raw.data()) << text;
            EXPECT_EQ(std::string(view), s.Content()) << text;
            EXPECT_EQ(s.ContentView(), s.Content()) << text;
        }
    }
    const std::string text = "<A>a&lt;b</A><B>plain</B>";
    TXmlScanner s(text);
    s.Scan();
    s.Scan();
    EXPECT_EQ(s.ContentView(), "a<b");
    s.Scan();
    s.Scan();
    s.Scan();
    EXPECT_EQ(s.ContentView(), "plain");
    EXPECT_EQ(s.ContentView().data(), text.data() + 16);
}

// A value of hundreds of megabytes is held by its node: the scanner's
// decoded text is handed over to it, not copied once more.
TEST(XmlScanner, TakenContentIsHandedOverWhenItWasMade)
{
    const std::string decoded = std::string(5000, 'a') + "/" + std::string(5000, 'b');
    const std::string text = "<A>" + std::string(5000, 'a') + "&#47;" + std::string(5000, 'b') + "</A><B>plain</B>";
    TXmlScanner s(text);
    ASSERT_TRUE(s.Scan());
    ASSERT_TRUE(s.Scan());
    ASSERT_EQ(s.Part(), TXmlPart::Content);
    const char* made = s.ContentView().data();
    const std::string taken = s.TakeContent();
    EXPECT_EQ(taken, decoded);
    EXPECT_EQ(taken.data(), made) << "copied";
    EXPECT_TRUE(s.ContentView().empty());
    EXPECT_TRUE(s.Content().empty());

    // A long text of references, handed over, holds no room for the length
    // it was written in.
    std::string slashes;
    for (int i = 0; i < 100000; ++i)
        slashes += i % 3 ? "&#47;" : "a";
    const std::string many = "<A>" + slashes + "</A>";
    TXmlScanner m(many);
    ASSERT_TRUE(m.Scan());
    ASSERT_TRUE(m.Scan());
    const std::string value = m.TakeContent();
    EXPECT_EQ(value.size(), 100000u);
    EXPECT_EQ(value.substr(0, 4), "a//a");
    EXPECT_LT(value.capacity(), 2 * value.size());

    // Text without references is copied out of the scanned text; the scan
    // goes on.
    ASSERT_TRUE(s.Scan());
    ASSERT_TRUE(s.Scan());
    ASSERT_TRUE(s.Scan());
    EXPECT_EQ(s.TakeContent(), "plain");
    ASSERT_TRUE(s.Scan());
    EXPECT_EQ(s.Part(), TXmlPart::EndTag);
    EXPECT_FALSE(s.Scan());
}

TEST(XmlScanner, ContentEndsAtItsTagWhereverTheTagFalls)
{
    // Contents of every length up to a few words, with a reference or a "<"
    // that opens no tag at every place: what the scanner takes in steps of
    // several bytes it takes as byte by byte.
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const char* special : {"&#47;", "< ", "&"}) {
                std::string content(length, 'x');
                content.replace(at, 1, special);
                const std::string text = "<A>" + content + "</A>";
                SCOPED_TRACE(text);
                std::string expected = content;
                if (std::string(special) == "&#47;")
                    expected.replace(at, 5, "/");
                EXPECT_EQ(Parts(text), "S:A C:" + expected + " E:A");
            }
        }
    }
}

// The searches that take 16 bytes at a time find what the plain ones find:
// the byte they look for at every offset of a block, in the tail that the
// blocks leave to the plain search and as the last byte of the text, with
// and without an "&" before or after it.
TEST(XmlScanner, BlockSearchesAgreeWithThePlainOnes)
{
    struct TCase {
        const char* Label;
        char Stop;     // the byte searched for, placed at `at`
        char Other;    // a second byte, placed at `other` (or nowhere)
        bool Again = false; // the first byte once more, right after `other`
    };
    const std::vector<TCase> cases = {
        {"name ends at >", '>', 0},     {"name ends at /", '/', 0},    {"name ends at blank", ' ', 0},
        {"name ends at tab", '\t', 0},  {"name ends at CR", '\r', 0},  {"name ends at LF", '\n', 0},
        {"< alone", '<', 0},            {"< and &", '<', '&'},         {"control byte", '\x01', 0},
        {"high byte", '\xBC', 0},       {"< with high &", '<', '\xA6'},
        {"< and & between two <", '<', '&', true},
    };
    for (const TCase& c : cases) {
        for (std::size_t size = 0; size <= 40; ++size) {
            for (std::size_t at = 0; at <= size; ++at) {
                for (std::size_t other = 0; other <= size; other += (c.Other ? 1 : size + 1)) {
                    std::string text(size, 'A');
                    if (c.Other && other < size)
                        text[other] = c.Other;
                    if (c.Again && other + 1 < size)
                        text[other + 1] = c.Stop;
                    if (at < size)
                        text[at] = c.Stop; // at == size: none in the text
                    for (const std::size_t from : {std::size_t(0), std::size_t(3), size}) {
                        if (from > size)
                            continue;
                        const auto where = [&] {
                            return std::string(c.Label) + " size " + std::to_string(size) + " at " +
                                   std::to_string(at) + " other " + std::to_string(other) + " from " +
                                   std::to_string(from);
                        };
                        EXPECT_EQ(XmlSearch::NameEnd(text.data(), from, size),
                                  XmlSearch::NameEndPlain(text.data(), from, size))
                            << where();
                        const XmlSearch::TLessSign fast = XmlSearch::LessSign(text.data(), from, size);
                        const XmlSearch::TLessSign plain = XmlSearch::LessSignPlain(text.data(), from, size);
                        EXPECT_EQ(fast.Pos, plain.Pos) << where();
                        EXPECT_EQ(fast.Amp, plain.Amp) << where();
                    }
                }
            }
        }
    }
    // The plain searches themselves, on a few texts.
    EXPECT_EQ(XmlSearch::NameEndPlain("NAME>x", 0, 6), 4u);
    EXPECT_EQ(XmlSearch::NameEndPlain("A\x01" "B/", 0, 4), 3u);
    EXPECT_EQ(XmlSearch::LessSignPlain("ab&c<d", 0, 6).Pos, 4u);
    EXPECT_TRUE(XmlSearch::LessSignPlain("ab&c<d", 0, 6).Amp);
    EXPECT_FALSE(XmlSearch::LessSignPlain("abcdefghij<&", 0, 12).Amp);
    EXPECT_EQ(XmlSearch::LessSignPlain("abc", 0, 3).Pos, 3u);
}

// An attribute element read whole tells what its three parts tell, and
// leaves the scanner where they would; any other text leaves it unmoved.
TEST(XmlScanner, TextElementIsWhatItsPartsAre)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"<NAME>Var0</NAME><TYPE>", true},
        {"<UNITS>&#176;C</UNITS>", true},
        {"<HINT>a &amp; b &lt; c</HINT>x", true},
        {"<H>a < b</H>", false},                    // a "<" that opens no tag: by parts
        {"<A>x</B>", true},                         // the end tag's name is not compared
        {"<A>x</AB>", true},
        {"<AB>x</A>", true},
        {"<A-1_b>0102</A-1_b>" + std::string(40, ' '), true},
        {"<LONGER_THAN_SIXTEEN_BYTES>x</LONGER_THAN_SIXTEEN_BYTES>", true},
        {"<A>x</A>", true},
        {"<A>x" + std::string(40, 'y') + "</A>", true},
        {"<A>\xB0\x01</A>", true},
        {"<A> x</A>", false},    // may be layout: read part by part
        {"<A>\r\n</A>", false},
        {"<A></A>", false},
        {"<A/>", false},
        {"<A x='1'>t</A>", false},
        {"<A >t</A>", false},
        {"<A>t</A >", false},
        {"<A>t</A x>", false},
        {"<A>t<B>u</B></A>", false},
        {"<A>t<!-- c --></A>", false},
        {"<A>t", false},
        {"<A>t</A", false},
        {"<A>t</", false},
        {"<A>", false},
        {"<>t</>", false},
        {"</A>", false},
        {"<!--x-->", false},
        {"<?x?>", false},
        {"< A>x</A>", false},
        {"<<A>x</A>", false},
        {"text", false},
        {"", false},
    };
    for (const auto& [text, whole] : cases) {
        SCOPED_TRACE(text);
        TXmlScanner fast(text);
        TXmlScanner parts(text);
        const bool read = fast.ScanTextElement();
        EXPECT_EQ(read, whole);
        if (read) {
            ASSERT_TRUE(parts.Scan());
            EXPECT_EQ(parts.Part(), TXmlPart::StartTag);
            EXPECT_EQ(parts.Name(), fast.Name());
            ASSERT_TRUE(parts.Scan());
            EXPECT_EQ(parts.Part(), TXmlPart::Content);
            EXPECT_EQ(fast.Part(), TXmlPart::Content);
            EXPECT_EQ(parts.Content(), fast.Content());
            EXPECT_EQ(parts.ContentView(), fast.ContentView());
            EXPECT_EQ(fast.Offset(), 0u);
            ASSERT_TRUE(parts.Scan());
            EXPECT_EQ(parts.Part(), TXmlPart::EndTag);
        }
        // From here on both scanners tell the same parts.
        ExpectSamePartsToTheEnd(fast, parts);
    }
}

// A text read whole with the end tag after it tells what its two parts tell.
TEST(XmlScanner, TextAndEndTagIsWhatItsPartsAre)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"0102</VAR><VAR>", true},
        {"a&amp;b&#176;</X>", true},
        {"x</>", true}, // an end tag of no name is one all the same
        {"x</A >", false},
        {"x</A", false},
        {"x<", false},
        {"x</", false},
        {"x<B>", false},
        {"x< y</A>", false},
        {" x</A>", false},
        {"\r\n</A>", false},
        {"</A>", false},
        {"x", false},
        {"", false},
        {std::string(40, 'z') + "</LONG_END_TAG_NAME_OF_MANY_BYTES>", true},
    };
    for (const auto& [text, whole] : cases) {
        SCOPED_TRACE(text);
        TXmlScanner fast(text);
        TXmlScanner parts(text);
        const bool read = fast.ScanTextAndEndTag();
        EXPECT_EQ(read, whole);
        if (read) {
            ASSERT_TRUE(parts.Scan());
            EXPECT_EQ(parts.Part(), TXmlPart::Content);
            EXPECT_EQ(parts.Content(), fast.Content());
            EXPECT_EQ(parts.ContentView(), fast.ContentView());
            ASSERT_TRUE(parts.Scan());
            EXPECT_EQ(parts.Part(), TXmlPart::EndTag);
            EXPECT_EQ(fast.Part(), TXmlPart::EndTag);
            EXPECT_EQ(parts.Name(), fast.Name());
        }
        ExpectSamePartsToTheEnd(fast, parts);
    }
}
