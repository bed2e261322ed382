// The timer thread under full load: 64 timers of 1 ms for 2 s. Prints the
// measured firing rate and the worst lateness next to the ideal, the CPU time
// the thread used, and a reference: a bare thread sleeping 1 ms in a loop for
// the same time (what the system's sleep allows at best).
#include "modules/ThreadedTimers.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Adds user and system time for the whole process, including the timer thread. For example, 1 s
// 500000 µs of user time plus 0 s 250000 µs of system time gives 1.75.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class TProbe : public TThreadedTimer {
public:
    TProbe() : TThreadedTimer(1, 0, true) {}
    void Fire() override
    {
        // Last is updated even when not counting, so the first counted fire already measures a
        // gap. The zero check skips only the very first fire of a probe.
        const auto now = Clock::now();
        if (Counting.load()) {
            ++Fires;
            if (Last != Clock::time_point{}) {
                const double gap = std::chrono::duration<double, std::milli>(now - Last).count();
                WorstGap = std::max(WorstGap, gap);
            }
        }
        Last = now;
    }
    // Shared by all 64 probes. The main thread writes it and Fire reads it, hence the atomic.
    static std::atomic<bool> Counting;
    // Written in Fire; main reads these only after disabling the timers and calling WaitIdle.
    long Fires = 0;
    double WorstGap = 0.0;
    Clock::time_point Last{};
};
std::atomic<bool> TProbe::Counting{false};

} // namespace

int main()
{
    const double seconds = 2.0;
    const int timersCount = 64;

    // Reference: a bare 1 ms sleep loop.
    long refTurns = 0;
    double refWorst = 0.0;
    {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        auto last = Clock::now();
        // Each turn measures one real sleep of 1 ms, oversleep included, and keeps the largest
        // gap.
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto now = Clock::now();
            refWorst = std::max(refWorst, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            ++refTurns;
        }
    }
    // Divides by the nominal seconds, not the measured loop time.
    const double refRate = static_cast<double>(refTurns) / seconds;

    TThreadedTimers timers;
    std::vector<TProbe*> probes;
    for (int i = 0; i < timersCount; ++i) {
        auto* p = new TProbe;
        probes.push_back(p);
        timers.Add(p);
    }
    // The 100 ms given to the timers before counting are excluded from both the CPU time and the
    // counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // settle
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    TProbe::Counting = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    TProbe::Counting = false;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    timers.Enabled = false;
    timers.WaitIdle();

    long fires = 0;
    double worst = 0.0;
    double meterSum = 0.0;
    for (TProbe* p : probes) {
        fires += p->Fires;
        worst = std::max(worst, p->WorstGap);
        meterSum += p->FrameRate();
    }
    // For example, 127000 fires over 64 timers and 2.0 s give 992.2 per second.
    const double rate = static_cast<double>(fires) / timersCount / wall;
    std::printf("timers: %d x 1 ms for %.2f s\n", timersCount, wall);
    std::printf("rate per timer:      %8.1f /s   ideal 1000.0 /s   ratio %.3f\n", rate, rate / 1000.0);
    std::printf("rate meter (mean):   %8.1f /s\n", meterSum / timersCount);
    // Lateness is the worst gap minus the 1 ms period, floored at 0. A worst gap of 3.4 ms prints
    // 2.40.
    std::printf("worst lateness:      %8.2f ms   ideal 0.00 ms (worst gap %.2f ms, period 1 ms)\n",
                std::max(0.0, worst - 1.0), worst);
    std::printf("reference sleep(1):  %8.1f /s   worst gap %.2f ms   timer/reference rate %.3f\n", refRate, refWorst,
                rate / refRate);
    // For example, 0.05 s of CPU over 2.0 s of wall time prints 2.5 %.
    std::printf("cpu time:            %8.3f s    %.1f %% of one core\n", cpu, 100.0 * cpu / wall);
    return 0;
}
