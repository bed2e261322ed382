#pragma once
// Figures of a benchmark's processes that several benchmarks print beside
// their measures: resident memory, processor time and the machine's load at
// the time; and a step run in a child process of its own, pinned to one
// core, whose processor time and peak memory the kernel accounts.

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace benchfigures {

// Resident memory of the process in MiB.
inline double ResidentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The one-minute load average, or -1 when it cannot be read.
inline double LoadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Resident memory in KB of a process (0: this one).
inline long ResidentKb(pid_t pid)
{
    const std::string path = pid ? "/proc/" + std::to_string(pid) + "/statm" : "/proc/self/statm";
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

inline double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Processor time (user and system) of another process so far.
inline double CpuSecondsOf(pid_t pid)
{
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return 0;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    // The fields after the command's name, which ends with the last ")":
    // state is field 3, utime 14 and stime 15.
    const char* rest = read ? std::strrchr(line, ')') : nullptr;
    unsigned long user = 0, system = 0;
    if (!rest || std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return 0;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// The first core this process may run on: where a benchmark pins its
// children when no core is named.
inline int FirstAllowedCpu()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                return cpu;
    return 0;
}

// The options both process benchmarks take: the shapes chosen by name, the
// processor time and resident memory beyond which a shape is killed, the
// core to run on and whether only to list the shapes.
struct TProcessBenchOptions {
    std::vector<std::string> Names;
    double Seconds;
    long Megabytes;
    int Cpu = -1;
    bool List = false;
};

// Reads "[name...] [--seconds S] [--megabytes M] [--cpu N] [--list]" over the
// defaults in `o`; false for an unknown option or a limit that is not positive.
inline bool ParseProcessBenchOptions(int argc, char** argv, TProcessBenchOptions& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--seconds" && hasValue)
            o.Seconds = std::atof(argv[++i]);
        else if (a == "--megabytes" && hasValue)
            o.Megabytes = std::atol(argv[++i]);
        else if (a == "--cpu" && hasValue)
            o.Cpu = std::atoi(argv[++i]);
        else if (a == "--list")
            o.List = true;
        else if (a.rfind("--", 0) == 0)
            return false;
        else
            o.Names.push_back(a);
    }
    return o.Seconds > 0 && o.Megabytes > 0;
}

// What the kernel accounted for a child process run to its end (or killed).
struct TChildFigures {
    double CpuSeconds = 0; // user and system, all its threads
    double PeakMiB = 0; // its largest resident memory
    int Status = 0; // as waitpid gives it
    std::string Killed; // why the watch ended it, empty when it ended itself

    bool Succeeded() const { return Killed.empty() && WIFEXITED(Status) && WEXITSTATUS(Status) == 0; }
};

// Runs `step` (returning the exit code) in a child process pinned to `cpu`,
// which is killed beyond `seconds` of processor time (or ten times as long
// on the wall clock) or `megabytes` resident.
template <class TStep>
TChildFigures RunInChild(TStep&& step, int cpu, double seconds, long megabytes)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        // A backstop in case a single allocation outruns the watch on the
        // resident memory: address space is granted well beyond the cap.
        const rlim_t space = static_cast<rlim_t>(megabytes + 4096) << 20;
        const rlimit limit{space, space};
        setrlimit(RLIMIT_AS, &limit);
        const int code = step();
        std::fflush(nullptr);
        _exit(code);
    }
    TChildFigures figures;
    const auto start = std::chrono::steady_clock::now();
    rusage usage{};
    int status = 0;
    for (;;) {
        if (wait4(pid, &status, WNOHANG, &usage) == pid)
            break;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (CpuSecondsOf(pid) > seconds)
            figures.Killed = "killed after " + std::to_string(int(seconds)) + " s of processor time";
        else if (wall > 10 * seconds)
            figures.Killed = "killed after " + std::to_string(int(10 * seconds)) + " s of wall time";
        else if (ResidentKb(pid) > megabytes * 1024)
            figures.Killed = "killed at " + std::to_string(megabytes) + " MB resident";
        if (!figures.Killed.empty()) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    figures.Status = status;
    figures.PeakMiB = double(usage.ru_maxrss) / 1024.0;
    figures.CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return figures;
}

} // namespace benchfigures
