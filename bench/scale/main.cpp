// The program's own road on the demo installation grown along one dimension
// at a time (Dimensions.cpp: variables, tables, maps, dashboard items and
// pages, faults, columns, services, texts, networks, users, lists, document
// sections): for each, the processor time and the peak resident memory of
// the whole road (Road.cpp), from the start of the program to its end, at a
// tenth of the size and at the full size, against the demo as it is.
//
//   bench_scale [dimension...] [--seconds S] [--megabytes M] [--cpu N] [--list]
//   bench_scale --here FOLDER [dimension [count]]
//
// The second form makes the installation in FOLDER (one dimension at its
// full size or at `count`; none: the demo) and runs the road in this very
// process, unmeasured, for a profiler to look at.
//
// Every run is a process of its own pinned to one core; one that spends more
// than S seconds of processor time (default 30) or holds more than M MB
// (default 3000) is killed and shown as such. The growth columns are what the
// road costs beyond the demo's road; their ratio from a tenth to the full
// size is that of linear work when near 10 (costs below the noise of 50 ms
// and 5 MB count as that much). Aims: at the full size at most 1 s more than
// the demo and 400 MB, or refused at load; every growth ratio at most 12.
#include "Dimensions.h"
#include "Road.h"

#include "bench/ProcessFigures.h"
#include "platform/canbus/TempBus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QCoreApplication>

namespace {

namespace fs = std::filesystem;

using TOptions = benchfigures::TProcessBenchOptions;

struct TRun {
    long long FileBytes = -1;
    benchfigures::TChildFigures Figures;
    std::string Outcome;
};

// Makes the installation in a process of its own (not measured), then runs
// the road over it in another.
TRun RunOnce(const std::string& root, const TDimension* dimension, int count, const TOptions& options)
{
    const std::string folder = root + "/run";
    fs::remove_all(folder);
    fs::create_directories(folder);
    TRun run;
    const std::string bytesFile = root + "/bytes";
    const auto made = benchfigures::RunInChild(
        [&] {
            int argc = 1;
            char name[] = "bench_scale";
            char* argv[] = {name, nullptr};
            QCoreApplication app(argc, argv);
            const long long bytes = MakeInstallation(simtest::BinDir(), folder, dimension, count);
            std::ofstream(bytesFile) << bytes;
            return bytes < 0 ? 1 : 0;
        },
        options.Cpu, 600, 8000);
    std::ifstream(bytesFile) >> run.FileBytes;
    if (!made.Succeeded()) {
        run.Outcome = "the input could not be made";
        return run;
    }
    run.Figures = benchfigures::RunInChild([&] { return RunRoad(folder); }, options.Cpu, options.Seconds,
                                           options.Megabytes);
    std::ifstream outcome(folder + "/outcome.txt");
    run.Outcome = std::string(std::istreambuf_iterator<char>(outcome), std::istreambuf_iterator<char>());
    if (!run.Figures.Killed.empty())
        run.Outcome = run.Figures.Killed;
    else if (run.Outcome.empty())
        run.Outcome = WIFSIGNALED(run.Figures.Status) ? "ended by signal " + std::to_string(WTERMSIG(run.Figures.Status))
                                                      : "ended without an outcome";
    fs::remove_all(folder);
    return run;
}

std::string Figure(double value, const char* format, bool atLeast = false)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return (atLeast ? ">=" : "") + std::string(text);
}

int RunHere(int argc, char** argv)
{
    const std::string folder = argv[2];
    const TDimension* dimension = nullptr;
    if (argc > 3) {
        for (const TDimension& d : Dimensions())
            if (d.Name == std::string(argv[3]))
                dimension = &d;
        if (!dimension) {
            std::fprintf(stderr, "unknown dimension; --list names them\n");
            return 2;
        }
    }
    const int count = argc > 4 ? std::atoi(argv[4]) : dimension ? dimension->Full : 0;
    simtest::TTempBus bus;
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        int appArgc = 1;
        char name[] = "bench_scale";
        char* appArgv[] = {name, nullptr};
        QCoreApplication app(appArgc, appArgv);
        if (MakeInstallation(simtest::BinDir(), folder, dimension, count) < 0)
            return 1;
    }
    const int status = RunRoad(folder);
    std::ifstream outcome(folder + "/outcome.txt");
    std::printf("%s\n", std::string(std::istreambuf_iterator<char>(outcome), std::istreambuf_iterator<char>()).c_str());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--here")
        return RunHere(argc, argv);
    TOptions options{{}, 30, 3000};
    if (!benchfigures::ParseProcessBenchOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_scale [dimension...] [--seconds S] [--megabytes M] [--cpu N] [--list]\n");
        return 2;
    }
    if (options.List) {
        for (const TDimension& d : Dimensions())
            std::printf("%-16s %8d %s\n", d.Name, d.Full, d.What);
        return 0;
    }
    std::vector<const TDimension*> chosen;
    for (const TDimension& d : Dimensions())
        if (options.Names.empty() || std::find(options.Names.begin(), options.Names.end(), d.Name) != options.Names.end())
            chosen.push_back(&d);
    if (chosen.size() != (options.Names.empty() ? Dimensions().size() : options.Names.size())) {
        std::fprintf(stderr, "unknown dimension; --list names them\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (options.Cpu < 0)
        options.Cpu = benchfigures::FirstAllowedCpu();
    simtest::TTempBus bus; // the adapters the demo configuration names
    char pattern[] = "/tmp/bench_scale.XXXXXX";
    const char* root = mkdtemp(pattern);
    if (!root) {
        std::perror("mkdtemp");
        return 1;
    }

    std::printf("The program's road (start, logon, database loaded by the module, document window and every tab, "
                "report, save, open, end)\non the demo installation grown along one dimension; one core (cpu %d), "
                "killed beyond %.0f s of processor time or %ld MB; load average %.2f\n",
                options.Cpu, options.Seconds, options.Megabytes, benchfigures::LoadAverage());
    // The demo's road three times: its median is the reference.
    std::vector<TRun> demos;
    for (int i = 0; i < 3; ++i)
        demos.push_back(RunOnce(root, nullptr, 0, options));
    std::sort(demos.begin(), demos.end(),
              [](const TRun& a, const TRun& b) { return a.Figures.CpuSeconds < b.Figures.CpuSeconds; });
    const TRun& demo = demos[1];
    std::printf("demo road: %.3f s of CPU (runs %.3f to %.3f), peak %.0f MB, Engine database %.1f KB: %s\n\n",
                demo.Figures.CpuSeconds, demos[0].Figures.CpuSeconds, demos[2].Figures.CpuSeconds,
                demo.Figures.PeakMiB, double(demo.FileBytes) / 1024, demo.Outcome.c_str());
    std::printf("%-16s %8s %7s %8s %7s | %8s %7s %8s %7s | %6s %6s | %-7s %s\n", "dimension", "tenth", "KB", "cpu s",
                "peak MB", "full", "KB", "cpu s", "peak MB", "cpu x", "mem x", "aims", "outcome at the full size");

    const double cpuNoise = 0.05, memNoise = 5;
    int missed = 0;
    for (const TDimension* d : chosen) {
        const int tenthCount = std::max(1, d->Full / 10);
        const TRun tenth = RunOnce(root, d, tenthCount, options);
        const TRun full = RunOnce(root, d, d->Full, options);
        const bool tenthKilled = !tenth.Figures.Killed.empty(), fullKilled = !full.Figures.Killed.empty();
        const double extraCpu = full.Figures.CpuSeconds - demo.Figures.CpuSeconds;
        const double extraMem = full.Figures.PeakMiB - demo.Figures.PeakMiB;
        const double cpuRatio =
            std::max(extraCpu, cpuNoise) / std::max(tenth.Figures.CpuSeconds - demo.Figures.CpuSeconds, cpuNoise);
        const double memRatio =
            std::max(extraMem, memNoise) / std::max(tenth.Figures.PeakMiB - demo.Figures.PeakMiB, memNoise);
        const bool refused = full.Outcome.rfind("refused at load", 0) == 0;
        const bool met = !fullKilled && (refused || (extraCpu <= 1.0 && full.Figures.PeakMiB <= 400)) &&
                         (refused || (cpuRatio <= 12 && memRatio <= 12));
        missed += met ? 0 : 1;
        std::printf("%-16s %8d %7.1f %8s %7s | %8d %7.1f %8s %7s | %6s %6s | %-7s %s\n", d->Name, tenthCount,
                    double(tenth.FileBytes) / 1024, Figure(tenth.Figures.CpuSeconds, "%.3f", tenthKilled).c_str(),
                    Figure(tenth.Figures.PeakMiB, "%.0f", tenthKilled).c_str(), d->Full, double(full.FileBytes) / 1024,
                    Figure(full.Figures.CpuSeconds, "%.3f", fullKilled).c_str(),
                    Figure(full.Figures.PeakMiB, "%.0f", fullKilled).c_str(),
                    fullKilled ? "-" : Figure(cpuRatio, "%.1f").c_str(), fullKilled ? "-" : Figure(memRatio, "%.1f").c_str(),
                    met ? "met" : "MISSED", full.Outcome.c_str());
        if (tenthKilled || tenth.Outcome.rfind("road ended", 0) != 0)
            std::printf("%16s at the tenth: %s\n", "", tenth.Outcome.c_str());
    }
    fs::remove_all(root);
    std::printf("\n%d of %zu dimensions miss an aim; load average at the end %.2f\n", missed, chosen.size(),
                benchfigures::LoadAverage());
    return 0;
}
