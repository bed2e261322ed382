/*
 * Tests TWorkSpace, which runs a poll thread and separate enumeration threads for each adapter
 * family over fake bindings, and how the exported EnumBoards, SelectBoard and channel calls work
 * with those threads. Start builds the workspace from the fakes with a poll period and an
 * enumeration period, then makes it current so the exports reach it. The tests watch the threads
 * through atomic counters on the fakes and wait for them with Eventually. TearDown destroys the
 * workspace, stopping its threads, before the fixture destroys the boards.
 */
#include "NetworkFixture.h"

#include "network/Board.h"
#include "network/WorkSpace.h"

#include <chrono>
#include <future>
#include <thread>

using namespace netlib;
using namespace std::chrono_literals;

namespace {

// Waits up to 10 s for `condition`.
template <class F>
bool Eventually(F condition)
{
    // The deadline is fixed once on the steady clock, and the condition is polled every 5 ms.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class NetworkWorkSpaceTest : public NetworkFixture {
protected:
    void Start(int enumPeriod = 200)
    {
        // The bindings are moved into the workspace, while fakes keeps the per-fake pointers the
        // tests read counters from.
        fakes = fake::MakeFakeBindings();
        workspace = std::make_unique<TWorkSpace>(std::move(fakes.bindings), TWorkSpace::TPeriods{20, enumPeriod});
        TWorkSpace::SetCurrent(workspace.get());
    }
    void TearDown() override
    {
        // The workspace goes first so that its threads have stopped before the fixture destroys
        // the boards they use.
        workspace.reset();
        NetworkFixture::TearDown();
    }

    fake::TFakeBindings fakes{};
    std::unique_ptr<TWorkSpace> workspace;
};

} // namespace

TEST_F(NetworkWorkSpaceTest, EnumerationWaitsForTheFirstRunsOfVciAndUsbLink)
{
    Start(60'000);  // one run each, nothing periodic
    fakes.rp1210[1]->plugged = true;
    std::this_thread::sleep_for(100ms);
    // Disabled until the first EnumBoards.
    EXPECT_EQ(fakes.vci2->enums.load(), 0);
    EXPECT_EQ(fakes.rp1210[1]->probes.load(), 0);

    // The first call enables the threads and waits for the VCI and USB-link runs, so the board of
    // the plugged rp1210[1] is already counted.
    EXPECT_EQ(EnumBoards(), 1);
    EXPECT_GE(workspace->VciThread().runs.load(), 1);
    EXPECT_GE(workspace->UsbLinkThread().runs.load(), 1);
    EXPECT_EQ(fakes.rp1210[2]->probes.load(), 1);
    // VCI 2 found no present board, so VCI 3 was asked too.
    EXPECT_EQ(fakes.vci3->enums.load(), 1);
    // These fakes are counted with Eventually because the call's result does not wait for their
    // runs.
    EXPECT_TRUE(Eventually([&] { return fakes.cp210x->enums.load() == 1 && fakes.rp1210[0]->probes.load() == 1; }));

    // Nothing changed: the second call does not wait for another run.
    const int usbRuns = workspace->UsbLinkThread().runs.load();
    EXPECT_EQ(EnumBoards(), 1);
    EXPECT_EQ(workspace->UsbLinkThread().runs.load(), usbRuns);

    bool acquired = true, present = false;
    ASSERT_TRUE(GetBoardStatus(0, &acquired, &present));
    EXPECT_TRUE(present);
    // Boards that enumeration finds are listed as present but are not acquired.
    EXPECT_FALSE(acquired);
}

TEST_F(NetworkWorkSpaceTest, VciThreeIsAskedOnlyWhenVciTwoFoundNoPresentBoard)
{
    Start(40);
    fakes.vci2->present = 1;
    EnumBoards();
    // At a 40 ms period, three runs that each find a present board show that VCI 3 is skipped on
    // every one of them.
    EXPECT_TRUE(Eventually([&] { return fakes.vci2->enums.load() >= 3; }));
    EXPECT_EQ(fakes.vci3->enums.load(), 0);
    fakes.vci2->present = 0;
    EXPECT_TRUE(Eventually([&] { return fakes.vci3->enums.load() >= 1; }));
}

TEST_F(NetworkWorkSpaceTest, PdmAndDearbornBoardsAreCreatedOnlyOnTheFirstRun)
{
    Start(40);
    EnumBoards();
    // rp1210[0] is probed on each run, but its create probe happens once.
    EXPECT_TRUE(Eventually([&] { return fakes.rp1210[0]->probes.load() >= 3; }));
    EXPECT_EQ(fakes.rp1210[0]->createProbes.load(), 1);
    // Plugged in too late: PDM never gets a board.
    fakes.rp1210[0]->plugged = true;
    const int probes = fakes.rp1210[0]->probes.load();
    EXPECT_TRUE(Eventually([&] { return fakes.rp1210[0]->probes.load() >= probes + 2; }));
    EXPECT_EQ(fakes.rp1210[0]->Board(), nullptr);

    // Dearborn runs once per EnumBoards, creating only the first time.
    EXPECT_TRUE(Eventually([&] { return !workspace->DearbornThread().enabled.load(); }));
    EXPECT_EQ(fakes.rp1210[3]->probes.load(), 1);
    EXPECT_EQ(fakes.rp1210[3]->createProbes.load(), 1);
    EnumBoards();
    EXPECT_TRUE(Eventually([&] { return fakes.rp1210[3]->probes.load() == 2; }));
    EXPECT_EQ(fakes.rp1210[3]->createProbes.load(), 1);
    // 150 ms covers several enumeration periods, so an unchanged count shows that no run happens
    // without another EnumBoards.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(fakes.rp1210[3]->probes.load(), 2);
}

TEST_F(NetworkWorkSpaceTest, FewerUsbLinkBoardsMakeEnumBoardsWaitForAFreshRun)
{
    Start(300);
    fakes.rp1210[1]->plugged = true;
    fakes.rp1210[2]->plugged = true;
    ASSERT_EQ(EnumBoards(), 2);

    // One adapter is lost.
    fakes.rp1210[2]->plugged = false;
    // The board is marked not present directly, as a lost adapter would be.
    fakes.rp1210[2]->Board()->SetPresent(false);
    const int probes = fakes.rp1210[1]->probes.load();
    EXPECT_EQ(EnumBoards(), 2);  // boards stay listed
    // Both were marked not present, and the call waited for a new run that
    // asked the adapters again.
    EXPECT_GT(fakes.rp1210[1]->probes.load(), probes);
    bool acquired = false, present = false;
    ASSERT_TRUE(GetBoardStatus(0, &acquired, &present));
    EXPECT_TRUE(present);
    ASSERT_TRUE(GetBoardStatus(1, &acquired, &present));
    EXPECT_FALSE(present);
}

TEST_F(NetworkWorkSpaceTest, PollThreadMovesFramesIntoTheQueues)
{
    Start();
    auto* board = AddFakeBoard();
    // The channel receives on 0x7E8 with a full 11-bit mask, so the injected frame matches it.
    const auto ch = OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11);
    board->Inject(0x7E8, {0x31});
    EXPECT_TRUE(Eventually([&] {
        // The queue is read under the board's binding lock, since the poll thread fills it.
        std::lock_guard guard(board->BindingLock());
        return board->Channel(ch)->Queue().Count() == 1;
    }));
}

TEST_F(NetworkWorkSpaceTest, SelectBoardAsksTheVciTwoBinding)
{
    Start();
    std::uint8_t board = 0;
    EXPECT_EQ(SelectBoard(&board), 1);
    // 7 is the board number the fake VCI 2 binding hands back.
    EXPECT_EQ(board, 7);
}

TEST_F(NetworkWorkSpaceTest, DestructionStopsEveryThreadAndDestroysTheBoards)
{
    Start(20);
    fakes.rp1210[1]->plugged = true;
    EXPECT_EQ(EnumBoards(), 1);
    AcquireBoard(0);
    ASSERT_GE(OpenCanChannel(0, 0x7E0, 0x7E8, 0x7FF, 11), 0);
    // Destroying the workspace on another thread lets a hang while stopping the threads show up as
    // a timeout instead of blocking the test.
    auto done = std::async(std::launch::async, [&] { workspace.reset(); });
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(BoardCount(), 0);
    // Destroying the workspace also clears the current one, so the exports no longer reach it.
    EXPECT_EQ(TWorkSpace::Current(), nullptr);
}
