// Small files that ask the program for much: for each shape of Shapes.cpp, the
// time and the peak memory growth of reading it (or having it refused)
// through the program's own loaders, on one core. The processor time of the
// step is also given per KB of input, and so is the peak, so that runs on
// other machines compare by those; the wall time beside it tells how much
// the machine's other work delayed the step.
//
//   bench_hostile [shape...] [--seconds S] [--megabytes M] [--cpu N] [--list]
//
// Every shape runs in processes of its own: one writes the input into a fresh
// folder, another one, pinned to one core, reads it. The peak is that
// process's ru_maxrss, with its high-water mark reset right before the
// measured step (so what a shape reads first, such as the tree it then
// clears, is not counted), less its resident memory at that moment. A shape
// whose process spends more than S seconds of processor time (default 60;
// or ten times as long on the wall clock) or holds more than M MB (default
// 4096) is killed and reported as such; the next one runs all the same.
#include "Shapes.h"

#include "../ProcessFigures.h"
#include "tree/HeapThresholds.h"

#include <QApplication>
#include <QCoreApplication>

#include <memory>

#include <fcntl.h>
#include <time.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchfigures::CpuSecondsOf;
using benchfigures::ProcessCpuSeconds;
using benchfigures::ResidentKb;
using TClock = std::chrono::steady_clock;

using TOptions = benchfigures::TProcessBenchOptions;

// ---- In the measured process ---------------------------------------------------

// What the measured process tells the bench, as fixed records on a pipe.
struct TRecord {
    enum : int { Begun = 1, Ended = 2 } Kind;
    std::int64_t InputBytes;
    std::int64_t ContentBytes;
    long BaselineKb;
    bool PeakReset;
    double Seconds;
    // Processor time of the process: at Begin, the whole so far; at End,
    // that of the step.
    double CpuSeconds;
    char Outcome[200];
};

class TPipeMeasure : public TMeasure {
public:
    explicit TPipeMeasure(int fd) : FFd(fd) {}

    void Begin(std::int64_t inputBytes, std::int64_t contentBytes) override
    {
        TRecord record{};
        record.Kind = TRecord::Begun;
        record.InputBytes = inputBytes;
        record.ContentBytes = contentBytes;
        // "5" sets the process's high-water mark of resident memory to what
        // it holds now: ru_maxrss then tells the peak of the step alone.
        const int fd = open("/proc/self/clear_refs", O_WRONLY);
        record.PeakReset = fd >= 0 && write(fd, "5", 1) == 1;
        if (fd >= 0)
            close(fd);
        record.BaselineKb = ResidentKb(0);
        record.CpuSeconds = ProcessCpuSeconds();
        Send(record);
        FBegun = true;
        FCpuStart = record.CpuSeconds;
        FStart = TClock::now();
    }

    void End(const std::string& outcome) override
    {
        const double seconds = std::chrono::duration<double>(TClock::now() - FStart).count();
        const double cpu = ProcessCpuSeconds() - FCpuStart;
        TRecord record{};
        record.Kind = TRecord::Ended;
        record.Seconds = FBegun ? seconds : -1;
        record.CpuSeconds = FBegun ? cpu : -1;
        std::snprintf(record.Outcome, sizeof record.Outcome, "%s", outcome.c_str());
        Send(record);
    }

private:
    void Send(const TRecord& record)
    {
        if (write(FFd, &record, sizeof record) != static_cast<ssize_t>(sizeof record))
            _exit(3);
    }

    int FFd;
    bool FBegun = false;
    double FCpuStart = 0;
    TClock::time_point FStart;
};

[[noreturn]] void RunMeasured(const TShape& shape, const std::string& folder, int fd, int cpu, long megabytes)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    // A backstop in case a single allocation outruns the watch on the
    // resident memory: address space is granted well beyond the cap.
    const rlim_t space = static_cast<rlim_t>(megabytes + 2048) << 20;
    const rlimit limit{space, space};
    setrlimit(RLIMIT_AS, &limit);

    SetHeapThresholds(); // as the program does
    static int argc = 1;
    static char name[] = "bench_hostile";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (shape.Widgets) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    TPipeMeasure measure(fd);
    try {
        shape.Run(folder, measure);
    } catch (const std::bad_alloc&) {
        measure.End("allocation failed (beyond the address-space backstop)");
    } catch (const std::exception& e) {
        measure.End(std::string("exception: ") + e.what());
    }
    // The tree is left to the end of the process: destroying it is no part
    // of the step measured.
    std::fflush(nullptr);
    _exit(0);
}

// ---- In the bench ------------------------------------------------------------------

struct TResult {
    bool Begun = false;
    bool Ended = false;
    TRecord Begin{};
    TRecord End{};
    long MaxRssKb = 0;
    std::string Killed; // why the bench ended the process, if it did
    bool KilledForTime = false;
    double CpuSeconds = 0; // of the whole process, from wait4
    int Status = 0;
};

std::string Figure(double value, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

bool MakeInput(const TShape& shape, const std::string& folder)
{
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            shape.Make(folder);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: cannot make the input: %s\n", shape.Name, e.what());
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TResult Measure(const TShape& shape, const std::string& folder, const TOptions& options, int cpu)
{
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        RunMeasured(shape, folder, fds[1], cpu, options.Megabytes);
    }
    close(fds[1]);

    TResult result;
    const auto start = TClock::now();
    rusage usage{};
    int status = 0;
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
        const long resident = ResidentKb(pid);
        if (CpuSecondsOf(pid) > options.Seconds) {
            result.Killed = "killed after " + Figure(options.Seconds, "%.0f") + " s of processor time";
            result.KilledForTime = true;
        } else if (elapsed > 10 * options.Seconds) {
            result.Killed = "killed after " + Figure(10 * options.Seconds, "%.0f") + " s of wall time";
            result.KilledForTime = true;
        } else if (result.Killed.empty() && resident > options.Megabytes * 1024)
            result.Killed = "killed at " + std::to_string(resident / 1024) + " MB resident";
        if (!result.Killed.empty()) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.Status = status;
    result.MaxRssKb = usage.ru_maxrss;
    result.CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    TRecord record;
    while (read(fds[0], &record, sizeof record) == static_cast<ssize_t>(sizeof record)) {
        if (record.Kind == TRecord::Begun) {
            result.Begin = record;
            result.Begun = true;
        } else if (record.Kind == TRecord::Ended) {
            result.End = record;
            result.Ended = true;
        }
    }
    close(fds[0]);
    return result;
}

// The outcome without the bench's temporary folder, which reasons quote.
std::string Shortened(std::string text, const std::string& folder)
{
    for (std::size_t at; (at = text.find(folder + "/")) != std::string::npos;)
        text.erase(at, folder.size() + 1);
    return text;
}

void PrintResult(const TShape& shape, const TResult& r, const std::string& folder)
{
    const double inputKb = r.Begun ? double(r.Begin.InputBytes) / 1024.0 : 0;
    const double contentMb = r.Begun ? double(r.Begin.ContentBytes) / (1024.0 * 1024.0) : 0;
    const double peakMb = r.Begun ? double(std::max(0L, r.MaxRssKb - r.Begin.BaselineKb)) / 1024.0 : 0;
    const bool killed = !r.Killed.empty();
    // A killed step took at least what it had spent and held at least what
    // it had reached.
    const std::string atLeast = killed ? ">=" : "";
    std::string wall = "-", cpu = "-", perKb = "-", peak = "-", peakPerKb = "-", outcome;
    if (killed) {
        outcome = r.Killed + (r.Begun ? "" : " (before the step)");
        if (r.Begun) {
            const double spent = r.CpuSeconds - r.Begin.CpuSeconds;
            cpu = atLeast + Figure(spent, "%.1f");
            perKb = atLeast + Figure(spent * 1000.0 / std::max(inputKb, 1e-3), "%.1f");
        }
    } else if (r.Ended) {
        wall = Figure(r.End.Seconds, "%.3f");
        cpu = Figure(r.End.CpuSeconds, "%.3f");
        perKb = Figure(r.End.CpuSeconds * 1000.0 / std::max(inputKb, 1e-3), "%.2f");
        outcome = Shortened(r.End.Outcome, folder);
    } else {
        outcome = WIFSIGNALED(r.Status) ? "ended by signal " + std::to_string(WTERMSIG(r.Status))
                                        : "ended without a result, status " + std::to_string(WEXITSTATUS(r.Status));
    }
    if (r.Begun) {
        peak = atLeast + Figure(peakMb, "%.1f");
        peakPerKb = atLeast + Figure(peakMb / std::max(inputKb, 1e-3), "%.3f");
    }
    std::printf("%-17s %8s %8s %8s %8s %8s %10s %9s  %s\n", shape.Name,
                r.Begun ? Figure(inputKb, "%.1f").c_str() : "-", r.Begun ? Figure(contentMb, "%.1f").c_str() : "-",
                cpu.c_str(), wall.c_str(), peak.c_str(), perKb.c_str(), peakPerKb.c_str(), outcome.c_str());
    if (r.Begun && !r.Begin.PeakReset)
        std::printf("%17s (the peak could not be reset: it includes what the shape read before its step)\n", "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    TOptions options{{}, 60, 4096};
    if (!benchfigures::ParseProcessBenchOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_hostile [shape...] [--seconds S] [--megabytes M] [--cpu N] [--list]\n");
        return 2;
    }
    const auto& shapes = HostileShapes();
    if (options.List) {
        for (const TShape& s : shapes)
            std::printf("%-17s %s\n", s.Name, s.What);
        return 0;
    }
    std::vector<const TShape*> chosen;
    for (const TShape& s : shapes)
        if (options.Names.empty() || std::find(options.Names.begin(), options.Names.end(), s.Name) !=
                                          options.Names.end())
            chosen.push_back(&s);
    if (chosen.size() < (options.Names.empty() ? shapes.size() : options.Names.size())) {
        std::fprintf(stderr, "unknown shape; --list names them\n");
        return 2;
    }

    char pattern[] = "/tmp/bench_hostile.XXXXXX";
    const char* root = mkdtemp(pattern);
    if (!root) {
        std::perror("mkdtemp");
        return 1;
    }
    const int cpu = options.Cpu >= 0 ? options.Cpu : benchfigures::FirstAllowedCpu();
    std::printf("one core (cpu %d); a shape is killed beyond %.0f s of processor time or %ld MB resident; load "
                "average %.2f\n",
                cpu, options.Seconds, options.Megabytes, benchfigures::LoadAverage());
    std::printf("input: KB of the file read; content: MB it inflates to; cpu and wall: seconds of the step; peak: MB "
                "of resident memory the step added;\ncpu ms and peak MB per KB of input\n\n");
    std::printf("%-17s %8s %8s %8s %8s %8s %10s %9s  %s\n", "shape", "input", "content", "cpu", "wall", "peak",
                "cpu ms/KB", "peak/KB", "outcome");
    std::fflush(stdout);

    int unmade = 0;
    for (const TShape* shape : chosen) {
        const std::string folder = std::string(root) + "/" + shape->Name;
        std::filesystem::create_directories(folder);
        if (!MakeInput(*shape, folder)) {
            std::printf("%-17s the input could not be made\n", shape->Name);
            ++unmade;
        } else {
            PrintResult(*shape, Measure(*shape, folder, options, cpu), folder);
        }
        std::filesystem::remove_all(folder);
    }
    std::filesystem::remove_all(root);
    std::printf("\nload average at the end %.2f\n", benchfigures::LoadAverage());
    return unmade ? 1 : 0;
}
