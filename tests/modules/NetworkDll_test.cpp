/*
 * Tests TNetworkDll, which opens "network.dll" from the program folder, checks the library's
 * bindings and wraps each board it reports in a TBoard proxy. The fixture copies a fake library
 * into a temporary program folder and opens that file itself. The test's handle and the one
 * TNetworkDll opens refer to the same loaded file, so both see one FakeNetworkState. Through that
 * state the test sets the boards and answers the library gives, and reads back the arguments it
 * received. A typical run constructs the object, polls or ticks to build proxies, acquires a
 * board, then transfers through its proxy.
 */
#include "modules/NetworkDll.h"

#include "tests/modules/FakeNetwork.h"
#include "tree/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A program folder holding a copy of a stand-in library as "network.dll";
// the test reaches the stand-in's state through its own handle on the same file.
class NetworkDllTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TNetworkDll looks for its library in the program folder by default, so this must be set
        // before any object is built.
        ASSERT_TRUE(folder.isValid());
        SetProgramFolder(folder.path());
    }

    void TearDown() override
    {
        // The folder is reset before the test's own handle is closed; handle stays null when
        // nothing was installed.
        SetProgramFolder(QString());
        if (handle)
            dlclose(handle);
    }

    // Installs the stand-in under the given name and opens it for the test.
    void Install(const char* source, const QString& name = QStringLiteral("network.dll"))
    {
        const QString path = folder.filePath(name);
        ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(source), path));
        // RTLD_NOW resolves every symbol at once, so a broken copy fails here rather than at a
        // later call.
        handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto stateOf = reinterpret_cast<TFakeNetworkState>(dlsym(handle, "FakeNetworkState"));
        ASSERT_NE(stateOf, nullptr);
        // The state is reset right after, so values left by an earlier test in the same process do
        // not leak in.
        state = stateOf();
        *state = TFakeNetState{};
    }

    // Two boards: 0 absent, 1 present; index 2 is refused.
    void TwoBoards()
    {
        // Enumeration reports two boards, and only index 1 is present.
        state->boardCount = 2;
        state->present[1] = true;
    }

    QTemporaryDir folder;
    void* handle = nullptr;
    TFakeNetState* state = nullptr;
};

// With no library the timer is still enabled at construction and its first tick turns it off. The
// error text then has empty parentheses because there is no library text to add.
TEST_F(NetworkDllTest, WithoutTheLibraryTheTimerFiresOnceAndStopsAndNothingIsOnline)
{
    TNetworkDll dll;
    EXPECT_FALSE(dll.LibraryOpened());
    EXPECT_FALSE(dll.Loaded());
    EXPECT_TRUE(dll.TimerEnabled());
    // The real timer: its first tick disables it for good.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dll.TimerEnabled(); }, 10000));
    dll.TimerTick();
    EXPECT_FALSE(dll.TimerEnabled());
    dll.PollBoards();
    EXPECT_EQ(dll.BoardCount(), 0);
    EXPECT_FALSE(dll.IsOnline());
    EXPECT_EQ(dll.AcquireFirstBoard(), 0);
    EXPECT_EQ(dll.CurrentBoard, nullptr);
    std::string error;
    dll.CommunicationError(error);
    EXPECT_EQ(error, "Communication error ()");
}

TEST_F(NetworkDllTest, ALibraryThatFailsTheBindingRulesIsTreatedAsAbsent)
{
    struct Case {
        const char* what;
        const char* library;
        bool wrongPeer;
    };
    const Case cases[] = {
        {"FlushQueues missing", FAKE_NETWORK_NOFLUSH_PATH, false},
        {"wrong peer-check answer", FAKE_NETWORK_PATH, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own subfolder and program folder, so each TNetworkDll opens that
        // case's copy.
        const QString name = QStringLiteral("case%1/network.dll").arg(n++);
        ASSERT_TRUE(QDir(folder.path()).mkpath(name.section('/', 0, 0)));
        SetProgramFolder(folder.filePath(name.section('/', 0, 0)));
        Install(c.library, name);
        state->wrongPeer = c.wrongPeer;
        TwoBoards();
        {
            TNetworkDll dll;
            // The file opens but fails the checks: Loaded stays false and enumCalls stays 0, so
            // the boards were never enumerated.
            EXPECT_TRUE(dll.LibraryOpened());
            EXPECT_FALSE(dll.Loaded());
            dll.TimerTick();
            EXPECT_FALSE(dll.TimerEnabled());
            dll.PollBoards();
            EXPECT_EQ(dll.BoardCount(), 0);
            EXPECT_EQ(state->enumCalls, 0);
            EXPECT_FALSE(dll.IsOnline());
        }
        dlclose(handle);
        // Cleared so TearDown does not close this handle a second time.
        handle = nullptr;
    }
}

TEST_F(NetworkDllTest, TheLibraryIsFoundWithoutRegardToCaseButNeverThroughTheSearchPath)
{
    Install(FAKE_NETWORK_PATH, QStringLiteral("NETWORK.DLL"));
    {
        TNetworkDll dll;
        EXPECT_TRUE(dll.Loaded());
        EXPECT_TRUE(dll.LibraryPath().endsWith(QStringLiteral("/NETWORK.DLL")));
    }
    // A bare relative name is not resolved through the loader's search path, so nothing opens.
    TNetworkDll relative(QStringLiteral("network.dll"));
    EXPECT_FALSE(relative.LibraryOpened());
    EXPECT_FALSE(relative.Loaded());
}

TEST_F(NetworkDllTest, PollingAddsProxiesUpToTheFirstRefusedIndexAndReadsTextsOnce)
{
    Install(FAKE_NETWORK_PATH);
    TwoBoards();
    TNetworkDll dll;
    ASSERT_TRUE(dll.Loaded());
    std::vector<std::pair<int, bool>> calls;
    dll.OnBoardsChanged = [&](int count, bool changed) { calls.emplace_back(count, changed); };

    dll.PollBoards();
    // Enumeration stops at boardCount, so there is no proxy for index 2. Each board's first texts
    // are read once, and serial and version come only from acquired boards.
    ASSERT_EQ(dll.BoardCount(), 2);
    EXPECT_EQ(dll.Boards(2), nullptr);
    EXPECT_EQ(state->info1Calls, 2);
    EXPECT_EQ(state->info2Calls, 0); // only acquired boards give serial and version
    EXPECT_EQ(dll.Boards(1)->Name, "Board 1");
    EXPECT_TRUE(dll.Boards(1)->Present);
    EXPECT_FALSE(dll.Boards(0)->Present);
    // The listener is called once with the count and the change flag, and BoardsChanged is cleared
    // after the call.
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{2, true}}));
    EXPECT_FALSE(dll.BoardsChanged);
    EXPECT_TRUE(dll.AnyBoardPresent());

    // Nothing changed: no call, no text read again; EnumBoards every second poll.
    dll.PollBoards();
    dll.PollBoards();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(state->info1Calls, 2);
    EXPECT_EQ(state->enumCalls, 2);

    // A proxy operation marks the board changed; serial and version follow.
    ASSERT_TRUE(dll.Boards(1)->Acquire());
    dll.PollBoards();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(state->info2Calls, 1);
    EXPECT_EQ(dll.Boards(1)->Serial, "SN1");

    // A board that disappears keeps its proxy.
    state->present[1] = false;
    state->boardCount = 1;
    // A lower board count removes no proxy, and the kept proxy still reports Present.
    dll.PollBoards();
    EXPECT_EQ(dll.BoardCount(), 2);
    EXPECT_TRUE(dll.Boards(1)->Present);
}

TEST_F(NetworkDllTest, WithoutAListenerTheChangeFlagStaysForTheTickHook)
{
    Install(FAKE_NETWORK_PATH);
    TwoBoards();
    TNetworkDll dll;
    ASSERT_TRUE(dll.Loaded());
    // The default tick polls on every 5th tick only.
    for (int i = 0; i < 4; ++i)
        dll.TimerTick();
    EXPECT_EQ(state->enumCalls, 0);
    dll.TimerTick();
    EXPECT_EQ(state->enumCalls, 1);
    EXPECT_TRUE(dll.BoardsChanged);
    EXPECT_TRUE(dll.TimerEnabled());

    // A hook replaces the default work; its exceptions are swallowed.
    int hooked = 0;
    // Once set, the hook runs instead of polling; enumCalls stays 1. A thrown exception does not
    // disable the timer.
    dll.TickHook = [&] {
        ++hooked;
        throw std::runtime_error("hook failed");
    };
    for (int i = 0; i < 5; ++i)
        dll.TimerTick();
    EXPECT_EQ(hooked, 5);
    EXPECT_EQ(state->enumCalls, 1);
    EXPECT_TRUE(dll.TimerEnabled());
}

TEST_F(NetworkDllTest, AcquireFirstBoardMakesItCurrentAndReleaseBoardsGoesOffline)
{
    Install(FAKE_NETWORK_PATH);
    TwoBoards();
    TNetworkDll dll;
    ASSERT_TRUE(dll.Loaded());
    // Absent board 0 is skipped and present board 1 becomes current.
    EXPECT_EQ(dll.AcquireFirstBoard(), 1);
    ASSERT_NE(dll.CurrentBoard, nullptr);
    EXPECT_EQ(dll.CurrentBoard->Index, 1);
    EXPECT_TRUE(dll.BoardsChanged);
    EXPECT_TRUE(dll.IsOnline());

    dll.ReleaseBoards();
    EXPECT_EQ(dll.CurrentBoard, nullptr);
    EXPECT_FALSE(dll.IsOnline());
    // ReleaseBoards releases the board in the library as well, not only the current pointer.
    EXPECT_FALSE(state->acquired[1]);

    // SelectAcquiredBoard keeps the current board when none is acquired.
    dll.PollBoards();
    // Board 0 is made current by hand although it is not acquired; SelectAcquiredBoard finds no
    // acquired board and leaves it.
    dll.CurrentBoard = dll.Boards(0);
    dll.SelectAcquiredBoard();
    EXPECT_EQ(dll.CurrentBoard, dll.Boards(0));
}

TEST_F(NetworkDllTest, ProxyPassesChannelArgumentsInTheLibrarysWidths)
{
    Install(FAKE_NETWORK_PATH);
    TwoBoards();
    TNetworkDll dll;
    dll.PollBoards();
    TBoard& board = *dll.Boards(1);

    // Queue 0 reaches the library as -1 and the flag false as 0. A timeout of 40000 exceeds 32767,
    // the largest signed 16-bit value, so it is clamped.
    EXPECT_TRUE(board.SetChannel(7, 100, 0, false));
    EXPECT_EQ(state->lastQueue, -1);
    EXPECT_EQ(state->lastTimeOut, 100);
    EXPECT_EQ(state->lastIdPrefix, 0);
    EXPECT_TRUE(board.SetChannel(7, 40000, 128, true));
    EXPECT_EQ(state->lastQueue, 128);
    EXPECT_EQ(state->lastTimeOut, 32767); // clamped, not wrapped negative
    EXPECT_EQ(state->lastIdPrefix, 1);

    // An identifier length of -1 arrives as 255 in the library's width. OpenKwpChannel passes only
    // the low bytes of the extended addresses (0x1F1 gives 0xF1); 3 and 4 are the channel numbers
    // the library returned.
    EXPECT_EQ(board.OpenCanChannel(0x98DAF1F9u, 0x7E8, 0xFFFFFFFFu, -1), 3);
    EXPECT_EQ(state->lastTxId, 0x98DAF1F9u);
    EXPECT_EQ(state->lastRxMask, 0xFFFFFFFFu);
    EXPECT_EQ(state->lastIdBits, 255);
    EXPECT_EQ(board.OpenKwpChannel(0x7E0, 0x7E8, 0x1F1, 0x10), 4);
    EXPECT_EQ(state->lastSource, 0xF1);
    EXPECT_EQ(state->lastTarget, 0x10);

    // On success SetCan also records the bit rate and identifier length on the proxy.
    EXPECT_EQ(board.SetCan(500, 29), 0);
    EXPECT_EQ(board.BitRate, 500);
    EXPECT_EQ(board.IdBits, 29);
    EXPECT_EQ(state->lastBitRate, 500);
}

TEST_F(NetworkDllTest, TransfersCarryAtMost1024BytesAndReportErrorsOfTheirOwnThread)
{
    Install(FAKE_NETWORK_PATH);
    TwoBoards();
    TNetworkDll dll;
    dll.PollBoards();
    TBoard& board = *dll.Boards(1);

    TMemoryStream request, answer;
    std::vector<std::uint8_t> bytes(1500, 0x5A);
    request.WriteBuffer(bytes.data(), 1024);
    std::string error;
    EXPECT_TRUE(board.Send(2, request, error));
    EXPECT_EQ(state->lastSendLength, 1024);

    // Longer than the transport carries: refused, nothing sent.
    request.WriteBuffer(bytes.data(), 476);
    EXPECT_FALSE(board.Send(2, request, error));
    EXPECT_EQ(state->sendCalls, 1);
    EXPECT_EQ(error, "Communication error (Request of 1500 bytes is longer than 1024 bytes)");
    answer.WriteBuffer("old", 3);
    EXPECT_FALSE(board.SendReceive(2, request, error, answer));
    EXPECT_EQ(state->sendCalls, 1);
    EXPECT_EQ(answer.Size(), 0);

    // An answer: the bytes the library reports, whatever it wrote beyond.
    request.Clear();
    request.WriteBuffer("\x3E\x01", 2);
    // The answer is copied to the length the library reports, even past 1024 bytes (1026 here).
    // The 32-bit time of the answer becomes TimeStamp.
    state->answerLength = 1026;
    state->answer[0] = 0x04;
    state->answer[1] = 0x00;
    state->answer[1025] = 0x77;
    state->timeStamp = 1000;
    ASSERT_TRUE(board.SendReceive(2, request, error, answer));
    ASSERT_EQ(answer.Size(), 1026);
    EXPECT_EQ(answer.Memory()[1025], 0x77);
    EXPECT_EQ(board.TimeStamp(), 1000u);
    state->answerLength = 2;
    ASSERT_TRUE(board.Receive(2, answer, error));
    EXPECT_EQ(answer.Size(), 2);

    // A failure names the library's text of the failing thread.
    state->failTransfers = true;
    std::strcpy(state->errorText, "KWP: Wait overrun");
    std::string threadError;
    // The failure text is taken on the thread that made the failing call, so the worker's own
    // error string receives it.
    std::thread worker([&] {
        TMemoryStream req, ans;
        req.WriteBuffer("\x10", 1);
        board.SendReceive(2, req, threadError, ans);
    });
    worker.join();
    EXPECT_EQ(threadError, "Communication error (KWP: Wait overrun)");
    EXPECT_FALSE(board.Receive(2, answer, error));
    EXPECT_EQ(error, "Communication error (KWP: Wait overrun)");
}

TEST(BoardTimeStamp, ExtendsTheLibrarysThirtyTwoBitTimes)
{
    TNetworkEntries none;
    // A board built on empty entries has no library functions; each operation reports failure, and
    // OpenCanChannel returns -1.
    TBoard board(none, 0);
    // Zero times leave the stamp at 0. From 0xFFFFFFF0 to 0x10 the counter wraps, and the extended
    // stamp grows by 0x20 = 32 instead of going backwards.
    board.UpdateTimeStamp(0);
    board.UpdateTimeStamp(0);
    EXPECT_EQ(board.TimeStamp(), 0u); // boards without times keep 0
    board.UpdateTimeStamp(0xFFFFFFF0u);
    const std::uint64_t before = board.TimeStamp();
    board.UpdateTimeStamp(0x10);
    EXPECT_EQ(board.TimeStamp() - before, 32u);
    EXPECT_EQ(board.LastTime(), 0x10u);

    // Unbound entries: operations fail instead of crashing.
    TMemoryStream request, answer;
    EXPECT_FALSE(board.Send(0, request));
    EXPECT_FALSE(board.SendReceive(0, request, answer));
    EXPECT_EQ(board.OpenCanChannel(1, 2, 3, -1), -1);
}

TEST(NetworkDllRealLibrary, TheProjectsOwnLibraryPassesThePeerCheck)
{
    // The library built with the project passes VerifyNetworkDll. Its error text always begins
    // with the "Communication error (" prefix, whatever the library adds.
    TNetworkDll dll(QString::fromLocal8Bit(NETWORK_LIBRARY_PATH));
    EXPECT_TRUE(dll.LibraryOpened());
    EXPECT_TRUE(dll.Loaded());
    EXPECT_TRUE(VerifyNetworkDll(dll.Entries()));
    std::string error;
    dll.CommunicationError(error);
    EXPECT_EQ(error.rfind("Communication error (", 0), 0u);
}

} // namespace
