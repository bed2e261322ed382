/*
 * Tests the XML reader and the loading of module definitions: which XML constructs are kept or
 * skipped, which fields fall back to defaults, which bad definitions are refused and with what
 * text in the error, and how hex byte lists are parsed. LoadModulesFromText fills a vector of
 * TModuleDefinition and returns false with a reason in error. ParseHexBytes fills a byte vector.
 */
#include "platform/ecusim/ModuleDefinition.h"
#include "platform/ecusim/SimXml.h"

#include <gtest/gtest.h>

using namespace ecusim;

TEST(SimXml, ReadsTheTreeFormAndSkipsWhatCarriesNothing)
{
    std::string error;
    auto root = ParseXml("<?xml version=\"1.0\"?>\r\n<ROOT><!-- c --><A>a&#47;b</A><B/><C> x <D>1</D></C></ROOT>", error);
    ASSERT_TRUE(root) << error;
    EXPECT_EQ(root->name, "ROOT");
    // Only A and C count: the comment is dropped, and B has neither text nor children.
    ASSERT_EQ(root->children.size(), 2u);
    // &#47; is the XML character reference for '/'.
    EXPECT_EQ(root->Text("A"), "a/b");
    // The blanks around x are trimmed, and D becomes a child of C rather than part of its value.
    EXPECT_EQ(root->Child("C")->value, "x");
    EXPECT_EQ(root->Child("C")->Text("D"), "1");
    EXPECT_EQ(root->Child("B"), nullptr) << "an empty element carries nothing";

    EXPECT_FALSE(ParseXml("no element here", error));
    EXPECT_EQ(error, "No root element");
    EXPECT_FALSE(ParseXmlFile("/nonexistent/modules.xml", error));
    EXPECT_EQ(error, "Cannot open file /nonexistent/modules.xml.");
}

TEST(ModuleDefinition, ReadsModulesWithDefaults)
{
    std::vector<TModuleDefinition> mods;
    std::string error;
    ASSERT_TRUE(LoadModulesFromText("<X><MODULE><NAME>M</NAME><TX-ID>0x7E9</TX-ID><INJECT>silent</INJECT>"
                                    "<ANSWER-FRAME-DELAY>12</ANSWER-FRAME-DELAY>"
                                    "<ANSWER><REQUEST>22 F1 8C</REQUEST><PENDING-SERVICE>0x27</PENDING-SERVICE></ANSWER>"
                                    "<ANSWER><REQUEST>31 01</REQUEST></ANSWER>"
                                    "<MEMORY><SIZE>16</SIZE><DATA>01 02</DATA></MEMORY></MODULE>"
                                    "<MODULE><KIND>can</KIND><EXTENDED>1</EXTENDED><RX-ID>0x18DA10F1</RX-ID></MODULE></X>",
                                    mods, error))
        << error;
    ASSERT_EQ(mods.size(), 2u);
    EXPECT_EQ(mods[0].name, "M");
    EXPECT_TRUE(mods[0].kwp);
    // With no RX-ID the first module takes 0x7E0, and with no KIND it is a KWP module.
    EXPECT_EQ(mods[0].rxId, 0x7E0u);
    EXPECT_EQ(mods[0].txId, 0x7E9u);
    EXPECT_EQ(mods[0].inject, TInject::Silent);
    EXPECT_EQ(mods[0].answerFrameDelayMs, 12);
    ASSERT_EQ(mods[0].answers.size(), 2u);
    EXPECT_EQ(mods[0].answers[0].pendingService, 0x27);
    EXPECT_EQ(mods[0].answers[1].pendingService, -1) << "the request's own service";
    EXPECT_EQ(mods[1].answerFrameDelayMs, 0);
    // The two DATA bytes go first, and the rest of SIZE 16 is filled with 0xFF because no FILL is
    // given.
    EXPECT_EQ(mods[0].memory.bytes, (TBytes{1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(mods[1].kwp);
    EXPECT_TRUE(mods[1].extended);
    EXPECT_EQ(mods[1].rxId, 0x18DA10F1u);
}

TEST(ModuleDefinition, RejectsBadDefinitionsWithAReason)
{
    struct TCase {
        const char* text;
        const char* reason;
    };
    // 0x800 is one past the largest 11-bit identifier, ADDRESS must fit one byte, DATA "0" is a
    // lone hex digit, and 10001 is refused as an answer frame delay.
    const TCase cases[] = {
        {"<X></X>", "No MODULE"},
        {"<X><MODULE><KIND>LIN</KIND></MODULE></X>", "Unknown module kind"},
        {"<X><MODULE><RX-ID>0x800</RX-ID></MODULE></X>", "0x7FF"},
        {"<X><MODULE><ADDRESS>256</ADDRESS></MODULE></X>", "Bad number in ADDRESS"},
        {"<X><MODULE><ADDRESS>1x</ADDRESS></MODULE></X>", "Bad number in ADDRESS"},
        {"<X><MODULE><LOCAL-ID><DATA>01</DATA></LOCAL-ID></MODULE></X>", "without ID"},
        {"<X><MODULE><LOCAL-ID><ID>1</ID><DATA>0</DATA></LOCAL-ID></MODULE></X>", "Bad hex bytes"},
        {"<X><MODULE><ANSWER><RESPONSE>01</RESPONSE></ANSWER></MODULE></X>", "ANSWER without REQUEST"},
        {"<X><MODULE><INJECT>LOUD</INJECT></MODULE></X>", "Unknown fault"},
        {"<X><MODULE><ANSWER-FRAME-DELAY>10001</ANSWER-FRAME-DELAY></MODULE></X>", "Bad number in ANSWER-FRAME-DELAY"},
        {"<X><MODULE><ANSWER><REQUEST>22</REQUEST><PENDING-SERVICE>256</PENDING-SERVICE></ANSWER></MODULE></X>",
         "Bad number in PENDING-SERVICE"},
        {"<X><MODULE><MEMORY><SIZE>1</SIZE><DATA>01 02</DATA></MEMORY></MODULE></X>", "larger than SIZE"},
        {"<X><MODULE><KIND>CAN</KIND><PERIODIC><DATA>01 02 03 04 05 06 07 08 09</DATA></PERIODIC></MODULE></X>", "longer than 8"},
    };
    for (const auto& c : cases) {
        std::vector<TModuleDefinition> mods;
        std::string error;
        EXPECT_FALSE(LoadModulesFromText(c.text, mods, error)) << c.text;
        // Only a fragment of the reason is matched, so the wording around it may change.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(ModuleDefinition, HexBytesIgnoreBlanksAndCommas)
{
    TBytes b;
    EXPECT_TRUE(ParseHexBytes("22 F1,90", b));
    EXPECT_EQ(b, (TBytes{0x22, 0xF1, 0x90}));
    EXPECT_TRUE(ParseHexBytes("", b));
    EXPECT_TRUE(b.empty());
    // An odd count of hex digits is refused.
    EXPECT_FALSE(ParseHexBytes("2", b));
    EXPECT_FALSE(ParseHexBytes("GG", b));
}
