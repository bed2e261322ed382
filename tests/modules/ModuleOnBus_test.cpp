// End to end: the program's binding of the built communication library, a
// module script that opens a KWP2000 channel and asks the simulated control
// module for its identification, and the answer written into a database
// variable.
#include "modules/DbEcu.h"
#include "modules/EcuScript.h"
#include "modules/NetworkDll.h"

#include "platform/canbus/TempBus.h"
#include "tree/DbVar.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The script opens a KWP2000 channel, sends the request [3, 0x22, 0xF1, 0x90], and gives up if the
// reply's first element is under 5. Otherwise it reads 16 bytes from buffer position 5, matching
// the 16-character ID variable, writes them to /DATA/ID and asks for a refresh.
const char* const kScript = R"(
bool ReadId() {
  SetCan(500, 11);
  int ch = OpenKwpChannel(0x7E0, 0x7E8, 0xF1, 0x10, 0);
  if (ch < 0) return false;
  SetChannel(ch, 1000, false);
  AcquireChannel(ch);
  variant a = SendReceive(ch, [3, 0x22, 0xF1, 0x90]);
  if (a[0] < 5) return false;
  SetBuffer(a);
  BufferPos(5);
  SetData(ReadFromBuffer(16), "/DATA/ID");
  Refresh(false);
  return true;
}
)";

} // namespace

TEST(ModuleOnBus, AScriptReadsTheModulesIdentificationIntoTheDatabase)
{
    // The simulator runs from demo-module.xml on a temporary bus and must report Ready before the
    // library looks for boards.
    simtest::TTempBus bus;
    simtest::TSimProcess sim({simtest::BinDir() + "/demo-module.xml"});
    ASSERT_TRUE(sim.Ready()) << sim.Output();

    TNetworkDll dll(QString::fromStdString(simtest::BinDir() + "/network.dll"));
    ASSERT_TRUE(dll.Loaded());
    // Boards are polled before the search and again after the board is acquired and selected,
    // before the online check.
    dll.PollBoards();
    TBoard* board = nullptr;
    for (int i = 0; i < dll.BoardCount(); ++i)
        if (dll.Boards(i)->Name == "USB LINK CAN #1")
            board = dll.Boards(i);
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(board->Acquire());
    dll.SelectAcquiredBoard();
    dll.PollBoards();
    ASSERT_TRUE(dll.IsOnline());

    TDbEcu db;
    auto* id = new TDbVar("ID");
    id->SetType("CHAR");
    id->SetCount(16);
    db.AddNode("DATA")->Add(id);
    // Reindex runs after ID is added and before the script writes to it by path.
    db.Reindex();

    TEcuScript engine;
    engine.BindBoard(dll.CurrentBoard);
    // The script's SetData and Refresh reach the database only through these two callbacks.
    engine.DataFromStreamOp = [&db](TStream& s, const std::string& path, int index) {
        return db.SetData(s, path, index);
    };
    engine.RefreshOp = [&db](bool all) { db.Refresh(all); };
    std::istringstream lines(kScript);
    std::vector<std::string> source;
    for (std::string line; std::getline(lines, line);)
        source.push_back(line);
    engine.AddModule("Main", source);
    engine.GetScript()->Lines().push_back("{}");
    ASSERT_TRUE(engine.Compile()) << TScriptEngine::GetLastError();

    cscript::Variant result;
    ASSERT_TRUE(engine.Call("ReadId", result)) << TScriptEngine::GetLastError();
    EXPECT_TRUE(result.ToBool()) << TScriptEngine::GetLastError();
    // Both the value and the pending refresh come from the script's calls.
    EXPECT_EQ(db.GetText("/DATA/ID"), "CA12-ENGINE-0042");
    EXPECT_TRUE(db.RefreshPending);
    // After the call, every channel the script acquired reads -1.
    for (int channel : engine.AcquiredChannels())
        EXPECT_EQ(channel, -1); // released at the end of the call
    dll.ReleaseBoards();
}
