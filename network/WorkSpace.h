// The library's workspace: one per loaded library. It owns the family
// bindings, the worker threads (one poll thread, five enumeration threads)
// and, through the board list, every board found.
#pragma once

#include "network/Bindings.h"
#include "network/MultiThread.h"

#include <atomic>
#include <cstdint>

namespace netlib {

class TWorkSpace {
public:
    static constexpr int kPollPeriod = 100;
    static constexpr int kEnumPeriod = 3500;

    struct TPeriods {
        int poll = kPollPeriod;
        int enumeration = kEnumPeriod;
    };

    // Takes over the bindings and starts the threads: the poll thread enabled,
    // the enumeration threads disabled until the first EnumBoards. Tests may
    // shorten the periods.
    explicit TWorkSpace(TBindings bindings) : TWorkSpace(std::move(bindings), TPeriods{}) {}
    TWorkSpace(TBindings bindings, TPeriods periods);
    // Stops every thread, destroys every board, then the bindings.
    ~TWorkSpace();
    TWorkSpace(const TWorkSpace&) = delete;
    TWorkSpace& operator=(const TWorkSpace&) = delete;

    // Enables the enumeration threads and waits until the VCI and the
    // USB-Link enumerations have each run once, and, when fewer USB-Link
    // boards are present than the last call saw, until the USB-Link
    // enumeration has run again; the number of listed boards.
    int EnumBoards();

    TBindings& Bindings() { return bindings_; }
    TExecThread& PollThread() { return *poll_; }
    TExecThread& VciThread() { return *vci_; }
    TExecThread& PdmThread() { return *pdm_; }
    TExecThread& UsbLinkThread() { return *usbLink_; }
    TExecThread& DearbornThread() { return *dearborn_; }
    TExecThread& Cp210xThread() { return *cp210x_; }

    // The workspace the exports work on (the loaded library's, or a test's).
    static TWorkSpace* Current();
    static void SetCurrent(TWorkSpace* workspace);

private:
    void PollBoards();
    void EnumVci();
    void EnumUsbLink();
    int PresentUsbLinkBoards();

    TBindings bindings_;
    TMultiThreads threads_;
    TExecThread* poll_ = nullptr;
    TExecThread* vci_ = nullptr;
    TExecThread* pdm_ = nullptr;
    TExecThread* usbLink_ = nullptr;
    TExecThread* dearborn_ = nullptr;
    TExecThread* cp210x_ = nullptr;
    std::atomic<int> lastUsbLinkCount_{0};
};

} // namespace netlib
