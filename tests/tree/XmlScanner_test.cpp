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
