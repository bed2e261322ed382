/*
 * Runs the workspace's threads: one polls every listed board, and five enumerate the adapter
 * families, with the RP1210 entries split by index (0, 1 and 2, 3). EnumBoards enables the
 * enumeration threads and polls their run counters until the VCI and USB-Link runs have happened.
 * The destructor stops every thread before destroying the boards, then the bindings.
 */
#include "network/WorkSpace.h"

#include "network/Board.h"
#include "network/BoardList.h"
#include "network/ErrorTexts.h"
#include "network/Tick.h"

namespace netlib {
namespace {
std::atomic<TWorkSpace*> currentWorkSpace{nullptr};

constexpr std::size_t kPdmEntry = 0;
constexpr std::size_t kUsbLinkEntry1 = 1;
constexpr std::size_t kUsbLinkEntry2 = 2;
constexpr std::size_t kDearbornEntry = 3;
} // namespace

TWorkSpace* TWorkSpace::Current() { return currentWorkSpace.load(std::memory_order_acquire); }
void TWorkSpace::SetCurrent(TWorkSpace* workspace) { currentWorkSpace.store(workspace, std::memory_order_release); }

TWorkSpace::TWorkSpace(TBindings bindings, TPeriods periods) : bindings_(std::move(bindings))
{
    auto probeOnce = [this](std::size_t entry) {
        return [this, entry](TExecThread& thread) {
            // The board is created only on the thread's very first run.
            if (auto& e = bindings_.rp1210[entry]) e->Probe(thread.runs.load() == 0);
        };
    };
    vci_ = threads_.CreateExecThread(periods.enumeration, 0, [this](TExecThread&) { EnumVci(); }, false);
    pdm_ = threads_.CreateExecThread(periods.enumeration, 0, probeOnce(kPdmEntry), false);
    usbLink_ = threads_.CreateExecThread(periods.enumeration, 0, [this](TExecThread&) { EnumUsbLink(); }, false);
    dearborn_ = threads_.CreateExecThread(periods.enumeration, 1, probeOnce(kDearbornEntry), false);
    cp210x_ = threads_.CreateExecThread(periods.enumeration, 0, [this](TExecThread&) {
        if (bindings_.cp210x) bindings_.cp210x->EnumBoards();
    }, false);
    poll_ = threads_.CreateExecThread(periods.poll, 0, [this](TExecThread&) { PollBoards(); }, true);
}

TWorkSpace::~TWorkSpace()
{
    // Cleared first, so that the exports stop reaching a workspace that is being destroyed.
    if (Current() == this) SetCurrent(nullptr);
    // Every thread is stopped before any board goes, because polling and enumeration runs touch
    // the boards and the bindings.
    threads_.DisableAll();
    threads_.Stop(poll_);
    for (TExecThread* t : {vci_, pdm_, usbLink_, dearborn_, cp210x_}) threads_.Stop(t);
    // Each family's board releases itself, closing its channels.
    DestroyBoards();
    // The bindings go only after the boards, since a board's release calls into its binding (a
    // CP210x board closes its device through it).
    bindings_.vci2.reset();
    bindings_.vci3.reset();
    bindings_.cp210x.reset();
    for (auto& entry : bindings_.rp1210) entry.reset();
}

void TWorkSpace::PollBoards()
{
    // The list is walked until BoardAt returns null, so a board added between passes is polled on
    // the next pass.
    for (int i = 0;; ++i) {
        TBoard* board = BoardAt(i);
        if (!board) break;
        board->Poll();
    }
}

void TWorkSpace::EnumVci()
{
    // VCI 3 is enumerated only when VCI 2 is missing or reports no present board.
    int present = bindings_.vci2 ? bindings_.vci2->EnumBoards() : 0;
    if (present == 0 && bindings_.vci3) bindings_.vci3->EnumBoards();
}

void TWorkSpace::EnumUsbLink()
{
    for (std::size_t entry : {kUsbLinkEntry1, kUsbLinkEntry2})
        if (auto& e = bindings_.rp1210[entry]) e->Probe(true);
}

int TWorkSpace::PresentUsbLinkBoards()
{
    int n = 0;
    for (std::size_t entry : {kUsbLinkEntry1, kUsbLinkEntry2}) {
        auto& e = bindings_.rp1210[entry];
        TBoard* board = e ? e->Board() : nullptr;
        if (board && board->Present()) ++n;
    }
    return n;
}

int TWorkSpace::EnumBoards()
{
    for (TExecThread* t : {vci_, pdm_, usbLink_, dearborn_, cp210x_}) t->enabled = true;
    for (;;) {
        const int n = PresentUsbLinkBoards();
        const int last = lastUsbLinkCount_.load();
        if (n < last) {
            // A USB-Link adapter was lost: mark both not present, so that their
            // next presence check asks the adapters, and wait for that run.
            for (std::size_t entry : {kUsbLinkEntry1, kUsbLinkEntry2}) {
                auto& e = bindings_.rp1210[entry];
                if (TBoard* board = e ? e->Board() : nullptr) board->SetPresent(false);
            }
            // Resetting the counter makes the loop below wait until the USB-Link thread has run
            // again after the loss.
            usbLink_->runs = 0;
        }
        // More boards were found by a run that has already ended: no need to
        // wait for another one.
        if (n != last) lastUsbLinkCount_ = n;
        // The check repeats every 100 ms with no deadline: the loop ends only once both threads
        // have run, the USB-Link one since any reset.
        if (vci_->runs.load() > 0 && usbLink_->runs.load() > 0) break;
        SleepMs(100);
    }
    return BoardCount();
}

} // namespace netlib
