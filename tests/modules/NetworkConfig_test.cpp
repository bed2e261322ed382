#include "modules/NetworkConfig.h"
#include "TreeText.h"

#include <gtest/gtest.h>

TEST(NetworkConfig, OnlyEnabledTrueInAnyCaseIsOffered)
{
    auto tree = TreeFromText("<CONFIGURATION>"
                             "<NETWORK><ENABLED>true</ENABLED><NAME>A</NAME></NETWORK>"
                             "<NETWORK><ENABLED>FALSE</ENABLED><NAME>B</NAME></NETWORK>"
                             "<NETWORK><ENABLED>yes</ENABLED><NAME>C</NAME></NETWORK>"
                             "<NETWORK><NAME>D</NAME></NETWORK>"
                             "<NETWORK><ENABLED>1</ENABLED><NAME>E</NAME></NETWORK>"
                             "<NETWORK><ENABLED>TRUE </ENABLED><NAME>F</NAME></NETWORK>"
                             "<SCRIPTS><NETWORK><ENABLED>TRUE</ENABLED></NETWORK></SCRIPTS>"
                             "<NETWORK><ENABLED>tRuE</ENABLED><NAME>G</NAME></NETWORK>"
                             "</CONFIGURATION>");
    const auto networks = EnabledNetworks(*tree);
    ASSERT_EQ(networks.size(), 2u);
    EXPECT_EQ(TNetworkConfigView(*networks[0]).Name(), "A");
    EXPECT_EQ(TNetworkConfigView(*networks[1]).Name(), "G");
}

TEST(NetworkConfig, BusSettingsDefaultAndRead)
{
    struct TCase {
        const char* Vci;
        int Baud;
        int IdLength;
    };
    const TCase cases[] = {
        {"", 250, 11},
        {"<VCI></VCI>", 250, 11},
        {"<VCI><BAUD>500</BAUD><ID-LEN>29</ID-LEN></VCI>", 500, 29},
        {"<VCI><BAUD>fast</BAUD><ID-LEN></ID-LEN></VCI>", 250, 11},
        {"<VCI><BAUD>$1F4</BAUD></VCI>", 500, 11},
    };
    for (const TCase& c : cases) {
        auto tree = TreeFromText(std::string("<C><NETWORK>") + c.Vci + "</NETWORK></C>");
        TNetworkConfigView view(*tree->Items(0));
        EXPECT_EQ(view.Baud(), c.Baud) << c.Vci;
        EXPECT_EQ(view.IdLength(), c.IdLength) << c.Vci;
    }
}

TEST(NetworkConfig, EcuEntriesInOrderWithTheirDefaults)
{
    auto tree = TreeFromText(
        "<C><NETWORK><NAME>N</NAME><FILENAME>/opt/k/config1.dat</FILENAME>"
        "<ECU><TYPE>KW2000</TYPE><HINT>Engine</HINT><TARGET-ADDRESS>0x18DA00F1</TARGET-ADDRESS>"
        "<SOURCE-ADDRESS>$7E8</SOURCE-ADDRESS><EXT-SOURCE-ADDRESS>241</EXT-SOURCE-ADDRESS>"
        "<EXT-TARGET-ADDRESS>0x10</EXT-TARGET-ADDRESS><TEST>Ping</TEST>"
        "<DB-SEND>SID 22 F1 90</DB-SEND><DB-MASK>FF,FF</DB-MASK><EXTRA>kept</EXTRA></ECU>"
        "<VCI></VCI>"
        "<ECU><HINT>Brake</HINT><VISIBLE>FALSE</VISIBLE><SOURCE-ADDRESS>not a number</SOURCE-ADDRESS></ECU>"
        "<ECU><TYPE>kw2000</TYPE><VISIBLE>no</VISIBLE></ECU>"
        "</NETWORK></C>");
    TNetworkConfigView network(*tree->Items(0));
    EXPECT_EQ(network.FileName(), "/opt/k/config1.dat");
    const auto ecus = network.Ecus();
    ASSERT_EQ(ecus.size(), 3u);

    TEcuEntryView engine(*ecus[0]);
    EXPECT_TRUE(engine.IsKwp2000());
    EXPECT_EQ(engine.Hint(), "Engine");
    EXPECT_TRUE(engine.Visible());
    EXPECT_EQ(engine.TargetAddress(), 0x18DA00F1);
    EXPECT_EQ(engine.SourceAddress(), 0x7E8);
    EXPECT_EQ(engine.ExtSourceAddress(), 241);
    EXPECT_EQ(engine.ExtTargetAddress(), 0x10);
    EXPECT_EQ(engine.Test(), "Ping");
    EXPECT_EQ(engine.DbSend(), "SID 22 F1 90");
    EXPECT_EQ(engine.DbMask(), "FF,FF");
    EXPECT_EQ(engine.Node().ReadString("EXTRA", ""), "kept");

    // No TYPE: a CAN module; no TEST: "Test"; a non-number address reads 0.
    TEcuEntryView brake(*ecus[1]);
    EXPECT_FALSE(brake.IsKwp2000());
    EXPECT_EQ(brake.Type(), "");
    EXPECT_FALSE(brake.Visible());
    EXPECT_EQ(brake.Test(), "Test");
    EXPECT_EQ(brake.SourceAddress(), 0);
    EXPECT_EQ(brake.TargetAddress(), 0);
    EXPECT_EQ(brake.DbMask(), "");

    // The type is compared exactly; VISIBLE other than true/false keeps true.
    TEcuEntryView third(*ecus[2]);
    EXPECT_FALSE(third.IsKwp2000());
    EXPECT_TRUE(third.Visible());
}
