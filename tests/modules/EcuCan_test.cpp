// CAN and KWP2000 modules against a stand-in communication library whose
// answers the test sets: database detection, the script path of Connect,
// compatibility rules, raw requests and the offline texts.
#include "modules/EcuCan.h"
#include "modules/EcuScript.h"
#include "modules/Network.h"
#include "modules/ScriptList.h"
#include "FakeNetworkInstall.h"
#include "ScriptVar.h"
#include "TreeText.h"

#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// A program folder with the stand-in library as "network.dll", one present
// board acquired and current.
class TEcuOnFakeBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString path;
        // InstallFakeNetwork fills path and Handle and returns the state block that the loaded
        // library reads its answers from and records its calls into. A null return ends the test
        // here.
        State = InstallFakeNetwork(Folder, Handle, path);
        ASSERT_NE(State, nullptr);
        // Exactly one board is reported, and it is present, so BoardCount() must come out as 1
        // after polling.
        State->boardCount = 1;
        State->present[0] = true;
        Net = std::make_unique<TNetwork>(path);
        ASSERT_TRUE(Net->Loaded());
        // Order matters: boards are counted only after PollBoards, and SelectAcquiredBoard makes
        // current only a board that Acquire has taken. Every module request then goes through
        // Net->CurrentBoard.
        Net->PollBoards();
        ASSERT_EQ(Net->BoardCount(), 1);
        ASSERT_TRUE(Net->Boards(0)->Acquire());
        Net->SelectAcquiredBoard();
        ASSERT_NE(Net->CurrentBoard, nullptr);
    }
    void TearDown() override
    {
        // The network is destroyed while its library is still installed; RemoveFakeNetwork runs
        // only afterwards.
        Net.reset();
        RemoveFakeNetwork(Handle);
    }

    // Sets the bytes that the library returns to the following transfers. The length is kept in 16
    // bits.
    void Answer(const std::vector<std::uint8_t>& bytes)
    {
        State->answerLength = static_cast<std::uint16_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), State->answer);
    }
    std::vector<std::uint8_t> LastSent() const
    {
        // Holds the request bytes recorded for the most recent send.
        return std::vector<std::uint8_t>(State->lastSend, State->lastSend + State->lastSendLength);
    }

    // A database file "Databases/<file>" whose scripts define Marker().
    void MakeDatabase(const std::string& file, const std::string& marker)
    {
        QDir(Folder.path()).mkpath("Databases");
        TDbTreeDocument doc("ECU");
        doc.AddNode("FILE-INFO")->AddNode("FILENAME", file);
        // Marker() lets a test find out, through a script call, which of several candidate
        // databases was loaded.
        AddScript(*doc.AddNode("SCRIPTS"), "Db", "string Marker() { return \"" + marker + "\"; }\r\n");
        ASSERT_TRUE(doc.SaveToFile(Folder.filePath(QString::fromStdString("Databases/" + file)).toStdString(), true,
                                   true))
            << doc.ErrorText();
    }

    // Module engine scripts (the configuration's "ECU" store).
    void LoadCfgScript(TECU& module, const std::string& text)
    {
        TDbNode cfg("ECU");
        AddScript(cfg, "Module", text);
        // The null second argument loads no database scripts. Only the configuration scripts go
        // into CfgScript.
        ASSERT_TRUE(module.LoadScripts(&cfg, nullptr)) << module.ErrorText();
    }

    QTemporaryDir Folder;
    void* Handle = nullptr;
    TFakeNetState* State = nullptr;
    std::unique_ptr<TNetwork> Net;
};

} // namespace

TEST_F(TEcuOnFakeBoard, DatabaseFromTheMaskedIdentification)
{
    MakeDatabase("ca12x_a.edb", "A");
    // Both file names begin with the same letters apart from letter case. The checks below show
    // which one Connect picks.
    MakeDatabase("CA12x_B.edb", "B");
    TEcuCan module;
    module.Channel = 4;
    // The text form carries a "SID" prefix, but the bytes actually sent are only 22 F1 90, as
    // checked below.
    module.ConfigNode->AddNode("DB-SEND", "SID 22 F1 90");
    module.ConfigNode->AddNode("DB-MASK", "FF,FF,FF,FF,FF,FF");
    // Six FF mask bytes keep the first six answer bytes, so the trailing 'Q' never reaches the
    // database name.
    Answer({'C', 'A', 0x00, '1', '2', 'x', 'Q'});
    ASSERT_TRUE(module.Connect()) << module.ErrorText();
    EXPECT_EQ(LastSent(), (std::vector<std::uint8_t>{0x22, 0xF1, 0x90}));
    EXPECT_EQ(State->lastChannel, 4);
    EXPECT_EQ(module.DatabaseFileName, "CA12x_B.edb");
    cscript::Variant marker;
    // A marker of "B" proves that the scripts of CA12x_B.edb were loaded, not those of
    // ca12x_a.edb.
    ASSERT_TRUE(module.Scripts->Call(1, "Marker", marker)) << module.Scripts->ErrorText;
    EXPECT_EQ(marker.ToString(), "B");

    // The masked bytes here are only punctuation, a space and a zero. This fails with the plain
    // "Connect failed." text, while the unknown name below gives some other message.
    Answer({'-', 0x00, '.', ' ', '/', '\\'});
    EXPECT_FALSE(module.Connect());
    EXPECT_EQ(module.ErrorText(), "Connect failed.");

    Answer({'Z', 'Z'}); // no such database
    EXPECT_FALSE(module.Connect());
    EXPECT_FALSE(module.ErrorText().empty());

    // When the transfer itself fails, the error names the request without its SID prefix. It does
    // not carry the library's own text.
    State->failTransfers = true;
    std::strcpy(State->errorText, "Timeout");
    EXPECT_FALSE(module.Connect());
    EXPECT_EQ(module.ErrorText(), "Cannot execute 22 F1 90.");
}

TEST_F(TEcuOnFakeBoard, AConnectScriptLoadsTheDatabaseAndKeepsRunning)
{
    MakeDatabase("CA12x_B.edb", "B");
    TEcuCan module;
    Net->StartECU(-1); // binds nothing: the module is not in the network
    // LoadDatabaseOp routes the script's LoadDataBase call into module.LoadDatabase with the same
    // name and flag.
    module.CfgScript->LoadDatabaseOp = [&module](const std::string& name, bool latest) {
        return module.LoadDatabase(name, latest);
    };
    // Calls is raised once before and once after LoadDataBase. A value of 2 shows that the script
    // ran on past the database load.
    LoadCfgScript(module, "int Calls = 0;\r\nbool Connect() { Calls = Calls + 1; bool ok = LoadDataBase(\"CA12x\");"
                          " Calls = Calls + 1; return ok; }\r\n");
    ASSERT_TRUE(module.Connect()) << module.ErrorText();
    EXPECT_EQ(module.DatabaseFileName, "CA12x_B.edb");
    // The module engine was not reset under the running script.
    EXPECT_TRUE(module.CfgScript->Compiled);
    EXPECT_EQ(module.CfgScript->GetVariable("Calls").ToInt32(), 2);
    cscript::Variant marker;
    ASSERT_TRUE(module.Scripts->Call(1, "Marker", marker));
    EXPECT_EQ(marker.ToString(), "B");
}

TEST_F(TEcuOnFakeBoard, KwpModuleUnwrapsBeforeMasking)
{
    MakeDatabase("CA12_X.edb", "K");
    TEcuKwp2000 module;
    module.Channel = 2;
    module.ConfigNode->AddNode("DB-SEND", "22 F1 90");
    module.ConfigNode->AddNode("DB-MASK", "00 00 00 FF FF FF FF");
    // The two leading bytes are unwrapped first. The mask's three zero bytes then drop 62 F1 90
    // and its four FF bytes keep "CA12", which selects CA12_X.edb. The final '-' lies past the
    // mask.
    Answer({0x00, 0x08, 0x62, 0xF1, 0x90, 'C', 'A', '1', '2', '-'});
    ASSERT_TRUE(module.Connect()) << module.ErrorText();
    EXPECT_EQ(module.DatabaseFileName, "CA12_X.edb");

    // A negative answer fails the exchange with its text.
    Answer({0x00, 0x03, 0x7F, 0x22, 0x31});
    EXPECT_FALSE(module.Connect());
    EXPECT_EQ(module.ErrorText(), "Cannot execute 22 F1 90.");
    // SendReceive with channel -1 uses the module's own Channel, 2, as the recorded lastChannel
    // shows. Its error carries the text for that negative answer.
    TMemoryStream request, answer;
    request.WriteBuffer("\x22\xF1\x90", 3);
    std::string error;
    EXPECT_FALSE(module.SendReceive(-1, request, error, answer));
    EXPECT_EQ(error, "The service you requested contains out of range data.");
    EXPECT_EQ(State->lastChannel, 2);
}

TEST_F(TEcuOnFakeBoard, ConnectThroughTheScript)
{
    struct TCase {
        const char* Mask;
        const char* Script;
        bool Result;
        const char* Error;
    };
    // A mask of only spaces and commas counts as no mask. Without a database mask, Connect runs
    // the configuration script's Connect and reports its result: its return value, a missing
    // function or the thrown text.
    const TCase cases[] = {
        {nullptr, "bool Connect() { return true; }\r\n", true, ""},
        {" , ,", "bool Connect() { return true; }\r\n", true, ""},
        {nullptr, "bool Connect() { return false; }\r\n", false, "Connect failed"},
        {nullptr, "bool Other() { return true; }\r\n", false, "Connect service not defined"},
        {nullptr, "bool Connect() { throw \"No module\"; return true; }\r\n", false, "No module"},
    };
    for (const TCase& c : cases) {
        TEcuCan module;
        if (c.Mask)
            module.ConfigNode->AddNode("DB-MASK", c.Mask);
        AddNodes(module, "<SCRIPTS><VAR><NAME>Db</NAME><TYPE>UINT8</TYPE><ARRAY>2</ARRAY>7B7D</VAR></SCRIPTS>");
        LoadCfgScript(module, c.Script);
        // A successful Connect clears this earlier error text to empty.
        module.SetErrorText("stale");
        EXPECT_EQ(module.Connect(), c.Result) << c.Script;
        EXPECT_EQ(module.ErrorText(), c.Error) << c.Script;
        if (c.Result) { // the database scripts were loaded from "SCRIPTS" (the module and its "ILCode")
            EXPECT_EQ(module.DbScriptsNode->Count(), 2) << c.Script;
        }
    }
}

TEST_F(TEcuOnFakeBoard, CompatibilityRules)
{
    struct TCase {
        const char* What;
        const char* Rules;
        std::vector<std::uint8_t> Answer;
        const char* Script;
        bool Result;
        int Requests;
    };
    // In the first case, the empty SEND costs no request, and the second rule sends 1A 90 and
    // compares 5A 90 under FF FF. 0x70 masked by F0 stays 0x70, not 0x80. A two-byte answer cannot
    // meet a three-byte mask. The script cases have no rules, so nothing is sent, and a missing
    // CheckCompatibility counts as compatible.
    const TCase cases[] = {
        {"empty SEND skipped", "<COMPATIBILITY><SEND></SEND><MASK>FF</MASK><COMPARE>00</COMPARE></COMPATIBILITY>"
                               "<COMPATIBILITY><SEND>SID 1A 90</SEND><MASK>FF FF</MASK><COMPARE>5A,90</COMPARE>"
                               "</COMPATIBILITY>",
         {0x5A, 0x90, 0x43}, "", true, 1},
        {"masked mismatch", "<COMPATIBILITY><SEND>1A 90</SEND><MASK>FF F0</MASK><COMPARE>5A 80</COMPARE>"
                            "</COMPATIBILITY>",
         {0x5A, 0x70}, "", false, 1},
        {"short answer", "<COMPATIBILITY><SEND>1A 90</SEND><MASK>FF FF FF</MASK><COMPARE>5A 90 00</COMPARE>"
                         "</COMPATIBILITY>",
         {0x5A, 0x90}, "", false, 1},
        {"script says no", "", {}, "bool CheckCompatibility() { return false; }\r\n", false, 0},
        {"script fails", "", {}, "bool CheckCompatibility() { throw \"x\"; }\r\n", false, 0},
        {"script says yes", "", {}, "bool CheckCompatibility() { return true; }\r\n", true, 0},
        {"no script function", "", {}, "bool Other() { return false; }\r\n", true, 0},
    };
    for (const TCase& c : cases) {
        TEcuCan module;
        AddNodes(module, std::string("<FILE-INFO>") + c.Rules + "</FILE-INFO>");
        if (*c.Script)
            LoadCfgScript(module, c.Script);
        Answer(c.Answer);
        // Counting restarts for each case, so Requests checks that case's sends alone.
        State->sendCalls = 0;
        EXPECT_EQ(module.CheckCompatibility(), c.Result) << c.What;
        EXPECT_EQ(State->sendCalls, c.Requests) << c.What;
        if (!c.Result) {
            EXPECT_EQ(module.ErrorText(), "Compatibility check failed.") << c.What;
        }
    }
}

TEST_F(TEcuOnFakeBoard, RawRequestsAndCommands)
{
    TEcuCan module;
    module.Channel = 6;
    LoadCfgScript(module, "bool Hello() { return true; }\r\n");
    // A raw request succeeds on this answer and sends only the bytes after "SID".
    Answer({0x50, 0x01});
    EXPECT_TRUE(module.Execute("SID 10 01"));
    EXPECT_EQ(LastSent(), (std::vector<std::uint8_t>{0x10, 0x01}));
    // A command without the prefix runs the script function of that name.
    EXPECT_TRUE(module.Execute("Hello"));
    // Only a leading, upper-case "SID" is a raw request: this one goes to
    // the scripts (which do not define it).
    const int sent = State->sendCalls;
    EXPECT_TRUE(module.Execute("sid 10 01"));
    EXPECT_EQ(State->sendCalls, sent);
    // Unlike Connect, Execute keeps the library's error text inside its own message.
    State->failTransfers = true;
    std::strcpy(State->errorText, "Bus off");
    EXPECT_FALSE(module.Execute("SID 10 01"));
    EXPECT_NE(module.ErrorText().find("Bus off"), std::string::npos) << module.ErrorText();
}

TEST_F(TEcuOnFakeBoard, WithoutCurrentBoardEverythingIsOffline)
{
    // Without a current board no request reaches the library. Raw sends, Execute and the database
    // request of Connect all fail, and sendCalls stays 0.
    Net->CurrentBoard = nullptr;
    TEcuKwp2000 module;
    TMemoryStream request, answer;
    request.WriteBuffer("\x10\x01", 2);
    std::string error;
    EXPECT_FALSE(module.SendReceive(-1, request, error, answer));
    EXPECT_EQ(error, "Working Offline");
    EXPECT_FALSE(module.Execute("SID 10 01"));
    EXPECT_EQ(module.ErrorText(), "Working Offline");
    module.ConfigNode->AddNode("DB-SEND", "SID 22 F1 90");
    module.ConfigNode->AddNode("DB-MASK", "FF");
    EXPECT_FALSE(module.Connect());
    EXPECT_EQ(module.ErrorText(), "Cannot execute 22 F1 90.");
    EXPECT_EQ(State->sendCalls, 0);
}
