/*
 * Keeps, for the process, a bounded log of calls and a list of forced results, both guarded by one
 * mutex. Library code reports each call through LogCall and asks TakeFailure before doing its
 * work, while tests read the log and arm failures with FailCall. Two atomics mirror the log switch
 * and the number of armed failures, so that when logging is off or nothing is armed the call
 * returns without taking the lock.
 */
#include "platform/canbus/SimControl.h"

#include "platform/canbus/BusDefinition.h"

#include <atomic>
#include <dlfcn.h>
#include <deque>
#include <mutex>

namespace simbus {
namespace {

constexpr std::size_t kMaxLog = 20000;

struct TFailure {
    std::string library, function;
    long result;
    int times;
};

std::mutex gMutex;
std::deque<TCallEntry> gLog;
std::vector<TFailure> gFailures;
std::atomic<bool> gLogOn{true};
// Set to gFailures.size() under gMutex after every change to the list; TakeFailure reads it
// without the lock only as a quick check.
std::atomic<int> gFailureCount{0};

} // namespace

void LogCall(const std::string& library, const std::string& call, long result)
{
    if (!gLogOn.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(gMutex);
    // At 20000 entries the oldest entry goes, so a long run keeps only its latest calls.
    if (gLog.size() >= kMaxLog) gLog.pop_front();
    gLog.push_back({library, call, result});
}

std::vector<TCallEntry> CallLog()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return {gLog.begin(), gLog.end()};
}

std::vector<TCallEntry> CallLog(const std::string& prefix)
{
    std::lock_guard<std::mutex> lock(gMutex);
    std::vector<TCallEntry> out;
    // A call text shorter than the prefix never matches, and an empty prefix matches every entry.
    for (const auto& e : gLog)
        if (e.call.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
}

void ClearCallLog()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gLog.clear();
}

void SetCallLogEnabled(bool on)
{
    gLogOn = on;
}

bool CallLogEnabled()
{
    return gLogOn;
}

void FailCall(const std::string& library, const std::string& function, long result, int times)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gFailures.push_back({library, function, result, times});
    gFailureCount = static_cast<int>(gFailures.size());
}

void ClearFailures()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gFailures.clear();
    gFailureCount = 0;
}

std::optional<long> TakeFailure(const std::string& library, const std::string& function)
{
    if (gFailureCount.load(std::memory_order_relaxed) == 0) return std::nullopt;
    std::lock_guard<std::mutex> lock(gMutex);
    // The first armed entry in the order of FailCall wins, and an entry with an empty library
    // matches any library. A positive count is used up one call at a time and the entry is erased
    // when it reaches zero, so times 2 answers exactly two calls; an entry with any other count
    // stays until ClearFailures.
    for (auto it = gFailures.begin(); it != gFailures.end(); ++it) {
        if (it->function != function || (!it->library.empty() && !SameFileName(it->library, library))) continue;
        long result = it->result;
        if (it->times > 0 && --it->times == 0) {
            gFailures.erase(it);
            gFailureCount = static_cast<int>(gFailures.size());
        }
        return result;
    }
    return std::nullopt;
}

std::string HexList(const std::uint8_t* data, int len)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s = "[";
    for (int i = 0; i < len; ++i) {
        if (i) s += ' ';
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    s += ']';
    return s;
}

std::string LibraryFileName(const void* address, const std::string& fallback)
{
    Dl_info info{};
    if (dladdr(address, &info) && info.dli_fname) {
        const std::string path = info.dli_fname;
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    return fallback;
}

} // namespace simbus
