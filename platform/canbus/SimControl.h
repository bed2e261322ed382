// In-process control of the simulated adapters for tests and tools: the log
// of every call a stand-in library receives, and switches that make the next
// calls of a function fail with a given result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simbus {

struct TCallEntry {
    std::string library;  // file name of the stand-in, e.g. "NXULNK32.dll"
    std::string call;     // function and arguments, e.g. RP1210_SendCommand(16, 0, [00], 1)
    long result = 0;
};

// Appends to the log (bounded; the oldest entries go first).
void LogCall(const std::string& library, const std::string& call, long result);
std::vector<TCallEntry> CallLog();
// Entries whose call text starts with the given prefix (e.g. a function name).
std::vector<TCallEntry> CallLog(const std::string& prefix);
void ClearCallLog();
// Logging costs time in tight loops (benchmarks switch it off).
void SetCallLogEnabled(bool on);
bool CallLogEnabled();

// The next `times` calls of `function` in `library` (any library when empty)
// return `result` instead of doing their work; times < 0: until cleared.
void FailCall(const std::string& library, const std::string& function, long result, int times = 1);
void ClearFailures();
// Used by the stand-ins: the forced result for this call, if any.
std::optional<long> TakeFailure(const std::string& library, const std::string& function);

// File name (without folder) of the loaded library that holds `address`, for
// a stand-in to name itself in the log; `fallback` when it cannot be found.
std::string LibraryFileName(const void* address, const std::string& fallback);

// Hex text of bytes as the log writes them: [00 07 FF].
std::string HexList(const std::uint8_t* data, int len);

} // namespace simbus
