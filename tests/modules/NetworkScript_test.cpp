// The Network and Comm script functions against a recording host, and one
// round trip through a board proxy of the stand-in library.
#include "modules/NetworkDll.h"
#include "ScriptText.h"
#include "modules/NetworkScript.h"

#include "tests/modules/FakeNetwork.h"
#include "tree/ThreadSafe.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using cscript::Variant;

namespace {

// Rewinds the stream to position 0 and reads it one byte at a time, formatting each byte as two
// uppercase hex digits and a space, so 0x10 0x01 0xFF give "10 01 FF " and an empty stream gives
// "". It leaves the stream positioned at its end.
std::string Hex(TStream& stream)
{
    std::string out;
    // The operation may hand over a stream positioned after its last byte, so without the rewind
    // nothing would be read.
    stream.SetPosition(0);
    std::uint8_t b = 0;
    char buf[4];
    while (stream.Read(&b, 1) == 1) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    return out;
}

// What the host operations saw.
struct TRecord {
    // One text line per host operation in call order, spelled with the script function's name and
    // its arguments as the operation received them.
    std::vector<std::string> calls;
    std::vector<std::string> sent; // hex of each request
    // The channel number each transfer operation received, after any channel resolver has run.
    std::vector<int> channels;
    // Makes Send, Receive and SendReceive set the error text and return false.
    bool failTransfers = false;
    // Makes AcquireOp answer false, so the engine sees a refused acquire.
    bool refuseAcquire = false;
    // Bytes written into the answer stream by Receive and SendReceive, whether or not the transfer
    // then fails.
    std::vector<std::uint8_t> answer;
};

// Replaces every board operation of the engine with a lambda that records into rec. The lambdas
// capture rec by reference, so rec must stay alive while the engine can call them. The fixed
// results (OpenCan gives 5, OpenKwp gives 6, SetCan gives 0) let tests check that the script sees
// what the operation returned.
void BindRecorder(TNetworkScript& engine, TRecord& rec)
{
    engine.SetBusOp = [&rec](int rate, int mode) {
        rec.calls.push_back("SetCan " + std::to_string(rate) + " " + std::to_string(mode));
        return 0;
    };
    engine.OpenCanOp = [&rec](std::uint32_t tx, std::uint32_t rx, std::uint32_t mask, int mode) {
        rec.calls.push_back("OpenCan " + std::to_string(tx) + " " + std::to_string(rx) + " " + std::to_string(mask) +
                            " " + std::to_string(mode));
        return 5;
    };
    engine.OpenKwpOp = [&rec](std::uint32_t tx, std::uint32_t rx, int source, int target) {
        rec.calls.push_back("OpenKwp " + std::to_string(tx) + " " + std::to_string(rx) + " " + std::to_string(source) +
                            " " + std::to_string(target));
        return 6;
    };
    engine.SetChannelOp = [&rec](int ch, int timeOut, int queue, bool inc) {
        rec.calls.push_back("SetChannel " + std::to_string(ch) + " " + std::to_string(timeOut) + " " +
                            std::to_string(queue) + " " + (inc ? "true" : "false"));
    };
    engine.AcquireOp = [&rec](int ch) {
        rec.calls.push_back("Acquire " + std::to_string(ch));
        return !rec.refuseAcquire;
    };
    engine.ReleaseOp = [&rec](int ch) { rec.calls.push_back("Release " + std::to_string(ch)); };
    engine.SendOp = [&rec](int ch, TStream& request, std::string& error) {
        rec.channels.push_back(ch);
        rec.sent.push_back(Hex(request));
        if (rec.failTransfers)
            error = "Communication error (KWP: Wait overrun)";
        return !rec.failTransfers;
    };
    engine.ReceiveOp = [&rec](int ch, TStream& answer, std::string& error) {
        rec.channels.push_back(ch);
        // The answer is written before the failure check, so a failing transfer still carries
        // bytes; the script then gets the default array rather than these bytes.
        answer.WriteBuffer(rec.answer.data(), std::int64_t(rec.answer.size()));
        if (rec.failTransfers)
            error = "Communication error (KWP: Wait overrun)";
        return !rec.failTransfers;
    };
    engine.SendReceiveOp = [&rec](int ch, TStream& request, TStream& answer, std::string& error) {
        rec.channels.push_back(ch);
        rec.sent.push_back(Hex(request));
        answer.WriteBuffer(rec.answer.data(), std::int64_t(rec.answer.size()));
        if (rec.failTransfers)
            error = "Communication error (KWP: Wait overrun)";
        return !rec.failTransfers;
    };
}

// Each function wraps one Network or Comm call. Byte arrays are written as [count, bytes...]: [3,
// 0x10, 0x01, 0x1FF] is three bytes, SendBad holds a string element, SendShort claims five bytes
// but has two, and SendEmpty has a count of 0.
const char* const kScript = R"(
bool SendIt(int ch) { return Send(ch, [3, 0x10, 0x01, 0x1FF]); }
bool SendBad() { return Send(0, [3, 0x10, "x", 0x01]); }
bool SendShort() { return Send(0, [5, 1, 2]); }
bool SendEmpty() { return Send(0, [0]); }
variant Ask(int ch) { return SendReceive(ch, [1, 0x3E]); }
variant AskBad() { return SendReceive(0, [2, 0x3E]); }
variant Take(int ch) { return Receive(ch); }
int Can() { return OpenCanChannel(0x98DAF1F9, 0x18DAF9F1, 0xFFFFFFFF); }
int Kwp() { return OpenKwpChannel(0x7E0, 0x7E8, 0xF1, 0x10, 0x99); }
int Bus() { return SetCan(500, 29); }
void Chan() { SetChannel(-1, 100, true); SetChannel(2, 50, false, 128); }
void AcquireTwice() { AcquireChannel(5); AcquireChannel(5); }
void AcquireMany() { for (int i = 0; i < 17; i++) AcquireChannel(i); }
void AcquireAndRelease() { AcquireChannel(3); ReleaseChannel(3); ReleaseChannel(4); }
int NewOne() { return NewECU("CAN", "Front"); }
int SetOne() { return SetECU(0, 0x7E0, 0x7E8, 0xFFFF); }
int Exec() { return Execute(0, "Read"); }
)";

class NetworkScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script is loaded before OnError is set, so compile messages never reach the errors
        // list.
        ASSERT_TRUE(Load(engine, kScript)) << TScriptEngine::GetLastError();
        engine.OnError = [this](const std::string& text) { errors.push_back(text); };
    }

    // Expects the engine call itself to succeed. The failures the tests look for come back in the
    // result and in the last error, not in this call's return value.
    Variant Call(const std::string& command)
    {
        Variant result;
        EXPECT_TRUE(engine.Call(command, result)) << command << ": " << TScriptEngine::GetLastError();
        return result;
    }

    TNetworkScript engine;
    TRecord rec;
    // Every text the engine reports through OnError, in order.
    std::vector<std::string> errors;
};

} // namespace

TEST_F(NetworkScriptTest, RegistersTheNetworkAndCommFunctionsVerbatimAfterTheThreadedOnes)
{
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"function NewECU(Type:string; Hint:string; Visible:boolean=true):integer", "Orlix - Network"},
        {"function SetECU(EcuIndex:integer; TxCanId:integer; RxCanId:integer; RxMask:integer; Source:integer=0; "
         "Target:integer=0):integer",
         "Orlix - Network"},
        {"function  Execute(EcuIndex:integer; Cmd:string):integer", "Orlix - Network"},
        {"function  SetCan(BaudRate: integer; CanIdMode: integer):integer", "Orlix - Comm"},
        {"function  OpenCanChannel(TxCanId: integer; RxCanId: integer; RxMask: integer; CanIdMode: integer=-1):integer",
         "Orlix - Comm"},
        {"function  OpenKwpChannel(TxCanId: integer; RxCanId: integer; RxMask: integer; Source: integer; Target: "
         "integer):integer",
         "Orlix - Comm"},
        {"procedure SetChannel(Channel: integer; TimeOut: integer; IncRxCanId: boolean; RxQueueSize: integer=-1)",
         "Orlix - Comm"},
        {"procedure AcquireChannel(Channel: integer)", "Orlix - Comm"},
        {"procedure ReleaseChannel(Channel: integer)", "Orlix - Comm"},
        {"function  Send(Channel: integer; BufferOut: array):boolean", "Orlix - Comm"},
        {"function  Receive(Channel: integer):array", "Orlix - Comm"},
        {"function  SendReceive(Channel: integer; BufferOut: array):array", "Orlix - Comm"},
    };
    // A separate engine, not the fixture's, so the symbol list is read without any loaded script.
    TNetworkScript fresh;
    const auto functions = fresh.GetScript()->Symbols().functions;
    ASSERT_GE(functions.size(), expected.size());
    // The Network and Comm functions must be the last expected.size() symbols; first is the index
    // of the first of them.
    const std::size_t first = functions.size() - expected.size();
    // The entry just before them must belong to the threaded engine's forms category, which fixes
    // the order of registration.
    EXPECT_EQ(functions[first - 1].category, "Orlix - Forms"); // the threaded engine's come first
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Declarations are compared character for character, including the double space after some
        // "function" keywords and the default values.
        EXPECT_EQ(functions[first + i].declaration, expected[i].first);
        EXPECT_EQ(functions[first + i].category, expected[i].second);
        EXPECT_EQ(functions[first + i].description, "");
    }
    EXPECT_EQ(fresh.Name, "Network");
}

TEST_F(NetworkScriptTest, ByteArraysSendTheirLowBytesAndNegativeChannelsResolveOnlyInModuleEngines)
{
    BindRecorder(engine, rec);
    // Without a ChannelResolver, -1 reaches SendOp unchanged.
    EXPECT_TRUE(Call("SendIt -1").ToBool());
    // Negative channels now map to 7, so the second send arrives on channel 7.
    engine.ChannelResolver = [](int ch) { return ch < 0 ? 7 : ch; };
    EXPECT_TRUE(Call("SendIt -1").ToBool());
    EXPECT_EQ(rec.channels, (std::vector<int>{-1, 7}));
    // The element 0x1FF is sent as its low byte FF.
    EXPECT_EQ(rec.sent, (std::vector<std::string>{"10 01 FF ", "10 01 FF "}));

    // A count of 0 sends an empty request and still succeeds.
    EXPECT_TRUE(Call("SendEmpty").ToBool());
    EXPECT_EQ(rec.sent.back(), "");
}

TEST_F(NetworkScriptTest, AMalformedByteArraySendsNothingAndSaysWhy)
{
    BindRecorder(engine, rec);
    // A string element and a count larger than the number of bytes are both rejected before
    // anything is sent.
    for (const char* command : {"SendBad", "SendShort"}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(Call(command).ToBool()); // the call itself succeeds
        EXPECT_EQ(TScriptEngine::GetLastError(), "Error: Invalid byte array");
    }
    // SendReceive with a bad array returns the default array, whose first element is 0.
    const Variant answer = Call("AskBad");
    EXPECT_EQ(answer.At(0).ToInt32(), 0);
    // None of the malformed arrays reached SendOp or SendReceiveOp.
    EXPECT_TRUE(rec.sent.empty());
    // One OnError report for each of the three malformed calls.
    EXPECT_EQ(errors.size(), 3u);
}

TEST_F(NetworkScriptTest, OfflineFunctionsAnswerTheirDefaults)
{
    // BindRecorder is not called here, so the engine has no board operations and answers as
    // offline.
    const Variant answer = Call("Ask 0");
    EXPECT_EQ(answer.LowBound(), 0);
    // The offline answer is a three-element array with bounds 0 to 2.
    EXPECT_EQ(answer.HighBound(), 2);
    EXPECT_EQ(answer.At(0).ToInt32(), 0);
    EXPECT_EQ(TScriptEngine::GetLastError(), "Error: Working offline");
    // The last error is cleared so that Receive's offline message is known to be its own.
    TScriptEngine::SetLastError("");
    EXPECT_EQ(Call("Take 0").At(0).ToInt32(), 0);
    EXPECT_EQ(TScriptEngine::GetLastError(), "Error: Working offline");
    // Send answers true offline and sets no error.
    EXPECT_TRUE(Call("SendIt 0").ToBool()); // nothing sent, no error
    // Offline defaults: -1 for the open, NewECU and SetECU functions, 0 for SetCan and Execute.
    EXPECT_EQ(Call("Can").ToInt32(), -1);
    EXPECT_EQ(Call("Kwp").ToInt32(), -1);
    EXPECT_EQ(Call("Bus").ToInt32(), 0);
    EXPECT_EQ(Call("NewOne").ToInt32(), -1);
    EXPECT_EQ(Call("SetOne").ToInt32(), -1);
    EXPECT_EQ(Call("Exec").ToInt32(), 0);
    Call("Chan");
    Call("AcquireTwice");
    // Offline answers and the "Working offline" text never go through OnError.
    EXPECT_TRUE(errors.empty());
}

TEST_F(NetworkScriptTest, ArgumentsReachTheBoardOperationsAsTheScriptsExpect)
{
    BindRecorder(engine, rec);
    // The channel -1 in SetChannel is resolved to 9 before it reaches the operation.
    engine.ChannelResolver = [](int ch) { return ch < 0 ? 9 : ch; };
    EXPECT_EQ(Call("Can").ToInt32(), 5);
    EXPECT_EQ(Call("Kwp").ToInt32(), 6);
    EXPECT_EQ(Call("Bus").ToInt32(), 0);
    Call("Chan");
    // The script gives (TxCanId, RxCanId, RxMask, Source, Target) = (0x7E0, 0x7E8, 0xF1, 0x10,
    // 0x99), and OpenKwpOp receives 2016, 2024, 241, 16. The third and fourth script arguments
    // become source and target, and 0x99 is not passed on. 0x98DAF1F9 arrives unsigned as
    // 2564485625. SetChannel's operation takes (channel, timeout, queue, increment), with -1 when
    // no queue size is given.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{
                             "OpenCan 2564485625 417004017 4294967295 -1", // unsigned 32-bit identifiers
                             "OpenKwp 2016 2024 241 16",                   // RxMask and Source carry the addresses
                             "SetCan 500 29",
                             "SetChannel 9 100 -1 true",
                             "SetChannel 2 50 128 false",
                         }));
}

TEST_F(NetworkScriptTest, ChannelsAcquiredByACallAreReleasedOnceAtItsEnd)
{
    BindRecorder(engine, rec);
    // The second AcquireChannel(5) of the same call does not reach AcquireOp, and channel 5 is
    // released once when the call ends.
    Call("AcquireTwice");
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"Acquire 5", "Release 5"}));

    rec.calls.clear();
    // Of 17 acquires, only 16 reach AcquireOp and only those 16 are released.
    Call("AcquireMany");
    EXPECT_EQ(std::count_if(rec.calls.begin(), rec.calls.end(),
                            [](const std::string& c) { return c.rfind("Acquire", 0) == 0; }),
              16);
    EXPECT_EQ(std::count_if(rec.calls.begin(), rec.calls.end(),
                            [](const std::string& c) { return c.rfind("Release", 0) == 0; }),
              16);
    // Channel 16, the seventeenth, is never acquired.
    EXPECT_EQ(std::find(rec.calls.begin(), rec.calls.end(), "Acquire 16"), rec.calls.end());

    // Released by the script: not again at the end; never acquired: not released.
    rec.calls.clear();
    // ReleaseChannel(3) removes 3 from the channels to release at the end, and ReleaseChannel(4)
    // makes no ReleaseOp call because 4 was never acquired.
    Call("AcquireAndRelease");
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"Acquire 3", "Release 3"}));

    // A refused acquire is not recorded, so nothing is released for it.
    rec.calls.clear();
    // With every acquire refused, both AcquireChannel(5) calls reach the operation, because the
    // first one left nothing recorded.
    rec.refuseAcquire = true;
    Call("AcquireTwice");
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"Acquire 5", "Acquire 5"}));
    // After the call, every slot of the acquired-channel list is -1.
    for (int channel : engine.AcquiredChannels())
        EXPECT_EQ(channel, -1);
}

TEST_F(NetworkScriptTest, AFailedTransferReportsItsTextButTheCallGoesOn)
{
    BindRecorder(engine, rec);
    // Four answer bytes make the script result [4, 0x00, 0x02, 0x7E, 0x00]: the count, then the
    // bytes.
    rec.answer = {0x00, 0x02, 0x7E, 0x00};
    EXPECT_EQ(ArrayInts(Call("Ask 1")), (std::vector<int>{4, 0x00, 0x02, 0x7E, 0x00}));

    rec.failTransfers = true;
    const Variant answer = Call("Ask 1");
    // A failed SendReceive gives the three-zero default even though the operation wrote answer
    // bytes.
    EXPECT_EQ(ArrayInts(answer), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(TScriptEngine::GetLastError(), "Communication error (KWP: Wait overrun)");
    // A failed Send returns false to the script.
    EXPECT_FALSE(Call("SendIt 1").ToBool());
    // Each failed transfer reports the operation's error text once through OnError.
    EXPECT_EQ(errors, (std::vector<std::string>{"Communication error (KWP: Wait overrun)",
                                                "Communication error (KWP: Wait overrun)"}));
}

TEST_F(NetworkScriptTest, TrafficIsLoggedOnlyWithALogHandler)
{
    BindRecorder(engine, rec);
    // Twenty bytes fill one dump line of sixteen bytes and a second line of four.
    rec.answer.assign(20, 0x41); // "A" x 20: two dump lines
    // With no OnLog handler the transfer still works, and there is no output to check.
    Call("Ask 0");               // no handler: nothing formatted, nothing lost

    std::vector<std::string> lines;
    engine.OnLog = [&](const std::string& line) { lines.push_back(line); };
    Call("SendIt 0");
    Call("Ask 0");
    std::vector<std::string> traffic;
    // Each log line carries a time prefix ending in "> ". The prefix is cut off, and the "Exec:"
    // lines that log the command are dropped.
    for (const std::string& line : lines) {
        const std::size_t mark = line.find("> ");
        ASSERT_NE(mark, std::string::npos);
        const std::string text = line.substr(mark + 2);
        if (text.rfind("Exec:", 0) != 0)
            traffic.push_back(text);
    }
    // An Out line is the label, a tab, the hex of each byte, padding for the thirteen unused byte
    // slots and seven more spaces, then a quoted column of sixteen characters.
    const std::string sendLine =
        "Out:  \t10 01 FF " + std::string(13 * 3, ' ') + std::string(7, ' ') + "\"" + std::string(16, ' ') + "\"";
    // Send logs one Out line, and SendReceive logs one Out line and then the In lines: 1 + 1 + 2.
    ASSERT_EQ(traffic.size(), 4u);
    EXPECT_EQ(traffic[0], sendLine);
    EXPECT_EQ(traffic[1], "Out:  \t3E " + std::string(15 * 3 + 7, ' ') + "\"" + std::string(16, ' ') + "\"");
    EXPECT_EQ(traffic[2].rfind("In:   \t41 41 ", 0), 0u);
    EXPECT_EQ(traffic[2].substr(traffic[2].size() - 18), "\"AAAAAAAAAAAAAAAA\"");
    // Continuation lines put six spaces in place of the label, and the four remaining bytes are
    // followed by padding.
    EXPECT_EQ(traffic[3].rfind("      \t41 41 41 41    ", 0), 0u);
}

TEST(NetworkScriptBoard, TransfersThroughABoardProxyOfTheLibrary)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("network.dll");
    // The library file is copied under the name network.dll into a temporary folder, and that copy
    // is what both dlopen and TNetworkDll load.
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(FAKE_NETWORK_PATH), path));
    void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    // FakeNetworkState returns the library's shared state, which is reset and then set to one
    // present board.
    TFakeNetState* state = reinterpret_cast<TFakeNetworkState>(dlsym(handle, "FakeNetworkState"))();
    *state = TFakeNetState{};
    state->boardCount = 1;
    state->present[0] = true;
    {
        // The inner scope destroys the engine and the library wrapper before dlclose unloads the
        // code they call.
        TNetworkDll dll(path);
        ASSERT_TRUE(dll.Loaded());
        dll.AcquireFirstBoard();
        ASSERT_TRUE(dll.IsOnline());

        TNetworkScript engine;
        ASSERT_TRUE(Load(engine, kScript));
        // BindBoard routes the engine's operations to this board, so the script's calls reach the
        // library.
        engine.BindBoard(dll.CurrentBoard);
        state->answerLength = 3;
        state->answer[0] = 0x00;
        state->answer[1] = 0x01;
        state->answer[2] = 0x7E;
        Variant answer;
        ASSERT_TRUE(engine.Call("Ask 4", answer));
        EXPECT_EQ(ArrayInts(answer), (std::vector<int>{3, 0x00, 0x01, 0x7E}));
        // Only the single byte 0x3E is sent; the leading count of the script array is not part of
        // the request.
        EXPECT_EQ(state->lastSendLength, 1);
        EXPECT_EQ(state->lastSend[0], 0x3E);
        // Without a resolver, channel 4 reaches the library unchanged.
        EXPECT_EQ(state->lastChannel, 4);

        state->failTransfers = true;
        // The library's error text is wrapped as "Communication error (...)" in the script's last
        // error.
        std::strcpy(state->errorText, "KWP: Wait overrun");
        ASSERT_TRUE(engine.Call("Ask 4", answer));
        EXPECT_EQ(TScriptEngine::GetLastError(), "Communication error (KWP: Wait overrun)");
        // Unbinding the board returns the engine to its offline answers.
        engine.BindBoard(nullptr);
        ASSERT_TRUE(engine.Call("Ask 4", answer));
        EXPECT_EQ(TScriptEngine::GetLastError(), "Error: Working offline");
    }
    dlclose(handle);
}
