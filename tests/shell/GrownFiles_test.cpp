// The program's own road (start-up, logon, a module document opened in a
// document window twice) on the demo installation with a file grown along
// one dimension: the work grows with the file as reading it once costs, not
// with each place that needs a part of it. Work is counted in nodes made.
#include "shell/StartUp.h"

#include "ShellFixture.h"
#include "shell/ChildDocument.h"
#include "shell/MainForm.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "tree/DbTreeDocument.h"
#include "tree/NodePool.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <string>

namespace {

constexpr const char* kEngine = "CA12-ENGINE_A";

int NodesBelow(const TDbNode& node)
{
    int nodes = 1;
    for (int i = 0; i < node.Count(); ++i)
        nodes += NodesBelow(*node.Items(i));
    return nodes;
}

class GrownFilesTest : public TShellFolderTest {
protected:
    void TearDown() override
    {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TShellFolderTest::TearDown();
    }

    // The demo installation linked in, but for the configuration, which has
    // `networks` copies of its network added, and a users.dat whose only
    // account logs on by itself. The nodes of the configuration file.
    int Install(int networks)
    {
        const QDir demo(QString::fromStdString(DemoFolder()));
        for (const QString& name : demo.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (name == "users.dat" || name == "config1.dat" || name == "Ecu Files")
                continue;
            EXPECT_TRUE(QFile::link(demo.filePath(name), Folder.filePath(name))) << name.toStdString();
        }
        EXPECT_TRUE(QDir(Folder.path()).mkdir("Ecu Files"));
        WriteDocument("users.dat", "<USERS><USER><NAME>Chief</NAME></USER></USERS>");
        TDbTreeDocument config;
        EXPECT_TRUE(config.LoadFromFile(DemoFolder() + "/config1.dat")) << config.ErrorText();
        const TDbNode* network = config.Find("/NETWORK", false);
        EXPECT_NE(network, nullptr);
        if (!network)
            return 0;
        for (int i = 0; i < networks; ++i) {
            TDbNode* copy = network->Clone();
            copy->WriteString("NAME", "Network " + std::to_string(i), true);
            config.Add(copy);
        }
        EXPECT_TRUE(config.SaveToFile(Path("config1.dat"), true, true)) << config.ErrorText();
        return NodesBelow(config);
    }

    // Nodes made from the program's start to its end, with a document of
    // the Engine database opened in two document windows.
    std::size_t NodesMadeOnTheRoad()
    {
        const std::size_t before = nodepool::Figures().TakenSlots;
        {
            TProgram program;
            EXPECT_TRUE(program.Start(std::string(), false));
            if (!program.Main())
                return 0;
            const std::string document = Path("Ecu Files/road.ecu");
            {
                TEcuDocument made;
                EXPECT_TRUE(made.OwnEcu->LoadDatabase(kEngine, false)) << made.OwnEcu->ErrorText();
                EXPECT_TRUE(made.SaveToFile(document)) << made.ErrorText;
            }
            for (int window = 0; window < 2; ++window)
                EXPECT_TRUE(program.Main()->NewDocumentWindow()->OpenFile(document));
            program.Main()->close();
            QApplication::processEvents();
        }
        return nodepool::Figures().TakenSlots - before;
    }
};

// Thousands of network configurations in config1.dat: the workspace reads
// the file once and keeps its list; the network and each document opened
// take the scripts from what was kept instead of reading the file whole
// again (it was read four times on this road, and copied twice more: five
// copies of each network made in all).
TEST_F(GrownFilesTest, ManyNetworkConfigurationsAreReadOnce)
{
    const int demoNodes = Install(0);
    const std::size_t demoMade = NodesMadeOnTheRoad();
    ASSERT_GT(demoMade, 0u);
    QDir(Folder.path()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Folder.path()));

    const int grownNodes = Install(1000);
    const std::size_t grownMade = NodesMadeOnTheRoad();
    const double extraFileNodes = grownNodes - demoNodes;
    ASSERT_GT(extraFileNodes, 10000);
    // Read once, its networks moved into the list of configurations.
    const double copies = (double(grownMade) - double(demoMade)) / extraFileNodes;
    EXPECT_LT(copies, 1.5) << grownMade << " nodes made against " << demoMade << " with the demo's configuration";
    EXPECT_EQ(Dialogs.Count(), 0);
}

} // namespace
