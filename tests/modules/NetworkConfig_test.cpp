/*
 * Tests the read-only views over configuration trees and the cache of a configuration file's
 * scripts. The trees are built from tag text with TreeFromText. EnabledNetworks picks the enabled
 * NETWORK nodes, TNetworkConfigView reads a network's bus settings and its ECU entries, and
 * TEcuEntryView reads each entry's fields with their defaults. ConfigurationScripts::LoadAndKeep
 * reads a whole file for the caller and keeps its SCRIPTS section. ConfigurationScripts::Of serves
 * that kept section again until the file's bytes change.
 */
#include "modules/NetworkConfig.h"
#include "TreeText.h"

#include "modules/ConfigurationScripts.h"
#include "tree/DbTreeDocument.h"
#include "tree/NodePool.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Only A ("true") and G ("tRuE") qualify, in document order. "FALSE", "yes", "1", a missing
// ENABLED and "TRUE " with its trailing space are all refused. The NETWORK inside SCRIPTS is not a
// direct child of the root, so it is never offered.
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
    // A missing or empty VCI, or a non-number BAUD or ID-LEN, falls back to 250 baud and 11-bit
    // identifiers. A "$" prefix reads as hex, so "$1F4" gives 500 while the absent ID-LEN still
    // gives 11.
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
    // Addresses appear in decimal, "0x" and "$" forms. The VCI between the ECU entries is not
    // counted, so Ecus returns only the three ECU nodes, in document order.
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
    // Node() gives the underlying node, so fields the view does not know, such as EXTRA, stay
    // readable.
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

// The script stores of a configuration file, kept from the workspace's read:
// served again without reading the file (no node made), through any path to
// the file, and read anew once the file's bytes change, also to the same
// length; a file that cannot be read gives none.
TEST(NetworkConfig, ScriptsAreKeptUntilTheFileChanges)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath("config1.dat").toStdString();
    // Writes an enabled NETWORK per count plus a SCRIPTS section. "net1/ecu1" and "net2/ecu2" have
    // equal lengths, so with equal counts the file size does not change.
    const auto save = [&](const std::string& network, const std::string& ecu, int networks) {
        std::string text = "<CONFIGURATION>";
        for (int i = 0; i < networks; ++i)
            text += "<NETWORK><ENABLED>TRUE</ENABLED><NAME>N" + std::to_string(i) + "</NAME></NETWORK>";
        text += "<SCRIPTS><NETWORK>" + network + "</NETWORK><ECU>" + ecu + "</ECU></SCRIPTS></CONFIGURATION>";
        TDbTreeDocument document;
        LoadTreeText(document, text);
        ASSERT_TRUE(document.SaveToFile(path, true, true)) << document.ErrorText();
    };
    // "none" means no stores at all, and "-" means the store lacks that script node.
    const auto texts = [](const std::shared_ptr<const TConfigurationScripts>& scripts) {
        if (!scripts)
            return std::string("none");
        return (scripts->Network ? scripts->Network->Value() : "-") + "/" +
               (scripts->Ecu ? scripts->Ecu->Value() : "-");
    };

    save("net1", "ecu1", 500);
    {
        TDbTreeDocument file;
        // The caller's document holds the whole file: 500 networks plus SCRIPTS make 501 top-level
        // nodes.
        ASSERT_TRUE(ConfigurationScripts::LoadAndKeep(path, file));
        EXPECT_EQ(file.Count(), 501) << "the caller has the whole file";
    }
    // Taken pool slots are compared before and after Of; no new slots shows the stores were served
    // without building nodes.
    const std::size_t before = nodepool::Figures().TakenSlots;
    const auto kept = ConfigurationScripts::Of(path);
    EXPECT_EQ(nodepool::Figures().TakenSlots - before, 0u) << "kept, not read";
    EXPECT_EQ(texts(kept), "net1/ecu1");
    ASSERT_TRUE(QFile::link(QString::fromStdString(path), folder.filePath("link.dat")));
    // A symbolic link to the same file returns the very same shared pointer.
    EXPECT_EQ(ConfigurationScripts::Of(folder.filePath("link.dat").toStdString()), kept);

    // The size is unchanged here, yet Of reads the file anew, so its change check does not rest on
    // the length alone.
    save("net2", "ecu2", 500); // the same length
    EXPECT_EQ(texts(ConfigurationScripts::Of(path)), "net2/ecu2");
    // An empty network script still exists as a node, so it reads as an empty text, not "-".
    save("", "e", 3);
    EXPECT_EQ(texts(ConfigurationScripts::Of(path)), "/e");
    EXPECT_EQ(texts(kept), "net1/ecu1") << "a copy handed out stays as it was";

    TDbTreeDocument bare;
    LoadTreeText(bare, "<CONFIGURATION><NETWORK><NAME>N</NAME></NETWORK></CONFIGURATION>");
    ASSERT_TRUE(bare.SaveToFile(path, true, true));
    // A file without SCRIPTS gives a stores object with both parts null ("-/-"), not "none".
    EXPECT_EQ(texts(ConfigurationScripts::Of(path)), "-/-");

    QFile broken(QString::fromStdString(path));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a document");
    broken.close();
    // Unparsable bytes and an absent file both give a null result.
    EXPECT_EQ(texts(ConfigurationScripts::Of(path)), "none");
    EXPECT_EQ(texts(ConfigurationScripts::Of(folder.filePath("absent.dat").toStdString())), "none");
    TDbTreeDocument file;
    EXPECT_FALSE(ConfigurationScripts::LoadAndKeep(path, file));
}
