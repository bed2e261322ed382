// A simulated control module on the simulated bus: one bus node and one
// thread that answers frames and sends periodic ones. TKwpModule speaks
// KWP2000 on CAN with extended addressing, TCanModule raw CAN frames.
//
// An idle module costs nothing: its thread sleeps on the bus until a frame
// for it comes (its identifier and, for KWP2000, its address; the traffic of
// others does not wake it) or its next periodic frame is due, and every pause (pending answers,
// separation time) ends at once when the module is told to stop.
#pragma once

#include "platform/canbus/CanBus.h"
#include "platform/ecusim/ModuleDefinition.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ecusim {

class TSimModule {
public:
    TSimModule(TModuleDefinition definition, std::shared_ptr<simbus::TCanBus> bus);
    // Derived modules stop the thread in their own destructors.
    virtual ~TSimModule();
    TSimModule(const TSimModule&) = delete;
    TSimModule& operator=(const TSimModule&) = delete;

    // Starts the module's thread; false with a reason when the system has
    // no thread to give.
    bool Start(std::string* error = nullptr);
    void Stop();
    // The first half of Stop: tells the thread to end without waiting for
    // it, so that a simulator stops all its modules at once. Wakes the
    // thread when it waits for a pause to end; one waiting on the bus needs
    // the bus's WakeWaiters.
    void RequestStop();
    // The second half: waits for the thread to end, once told to stop and
    // woken.
    void Join();

    const std::string& Name() const { return def_.name; }
    // Faults switched on while running (tests).
    void SetInject(TInject inject) { inject_ = inject; }
    TInject Inject() const { return inject_; }
    // Requests handled so far (whole messages for KWP2000, frames for CAN).
    int Requests() const { return requests_; }
    // The current value of a live value: a rise from MIN to MAX and a fall
    // back within PERIOD, counted from the module's start.
    std::int64_t LiveValue(const TLiveValue& live, std::int64_t nowNs) const;

protected:
    virtual void OnFrame(const simbus::TSimFrame& frame) = 0;
    virtual void OnTimer(std::int64_t nowNs);
    // The next time OnTimer wants to run.
    virtual std::int64_t NextTimerNs() const;

    // Sends, waiting while the bus is booked too far ahead.
    void SendFrame(const simbus::TSimFrame& frame);
    // Waits for a frame; false when the time-out passed or the module stops.
    bool ReadFrame(simbus::TSimFrame& frame, int timeoutMs);
    bool Stopping() const { return stop_; }
    // Sleeps, or less when the module is told to stop.
    void Pause(int ms);

    TModuleDefinition def_;
    std::atomic<TInject> inject_;
    std::atomic<int> requests_{0};
    std::int64_t startNs_;

private:
    void Run();
    // Waits until a frame may be readable, deadlineNs has come or the
    // module is told to stop.
    void WaitForFrame(std::int64_t deadlineNs);
    simbus::TBusParticipant node_;
    pthread_t thread_{};
    bool running_ = false;
    std::atomic<bool> stop_{false};
    std::mutex pauseMutex_;
    std::condition_variable pauseEnd_;
};

class TKwpModule : public TSimModule {
public:
    using TSimModule::TSimModule;
    // The thread stops before the members it uses go.
    ~TKwpModule() override { Stop(); }
    // The answer to a whole request, as the module's services give it
    // (empty: no answer). Public for tests of the services alone.
    TBytes Answer(const TBytes& request, int& pending, TInject& inject);

protected:
    void OnFrame(const simbus::TSimFrame& frame) override;

private:
    void HandleFrame(const simbus::TSimFrame& frame);
    TBytes Service(const TBytes& request);
    void Respond(const TBytes& request);
    void SendMessage(const TBytes& answer, TInject inject);
    simbus::TSimFrame Frame(std::uint8_t address) const;
    void SendFlowControl(std::uint8_t status);

    // A request that came while an answer waited for flow control: it ends
    // that answer and is handled next.
    std::optional<simbus::TSimFrame> deferred_;
    // Request being received in pieces.
    TBytes rx_;
    std::size_t rxLength_ = 0;
    std::uint8_t rxSequence_ = 0;
    int rxBlock_ = 0;
    bool receiving_ = false;
    // Session state.
    std::uint8_t session_ = 0x81;
    bool unlocked_ = false;
    bool seedSent_ = false;
    int failedKeys_ = 0;
    // Download in progress.
    bool downloading_ = false;
    std::uint32_t downloadAt_ = 0, downloadLeft_ = 0;
};

// Raw CAN: a frame that begins with a scripted REQUEST gets its RESPONSE; a
// frame whose first byte is the ID of a LIVE value gets that ID + 0x40 and
// the value (SIZE bytes, big-endian).
class TCanModule : public TSimModule {
public:
    using TSimModule::TSimModule;
    ~TCanModule() override { Stop(); }
    // The answer frame's bytes for a received frame (empty: no answer).
    TBytes Answer(const TBytes& frame) const;

protected:
    void OnFrame(const simbus::TSimFrame& frame) override;
    void OnTimer(std::int64_t nowNs) override;
    std::int64_t NextTimerNs() const override;

private:
    std::vector<std::int64_t> due_;
    std::vector<std::uint8_t> counters_;
};

// Takes the definition by value: a caller done with it moves it in, so that
// a module's memory is held once.
std::unique_ptr<TSimModule> MakeModule(TModuleDefinition definition, std::shared_ptr<simbus::TCanBus> bus);

} // namespace ecusim
