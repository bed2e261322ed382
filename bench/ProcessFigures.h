#pragma once
// Figures of the benchmark's own process that several benchmarks print beside
// their measures: resident memory and the machine's load at the time.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

} // namespace benchfigures
