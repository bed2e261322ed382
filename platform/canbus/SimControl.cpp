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

// The call log and the failure list outlive the exit handlers: a program
// that exits with an adapter still connected disconnects it from the
// destructors of its own globals, which run in no set order with ours. The
// state is made once and never freed.
struct TControlState {
    std::mutex Mutex;
    std::deque<TCallEntry> Log;
    std::vector<TFailure> Failures;
};

TControlState& State()
{
    static TControlState* const state = new TControlState;
    return *state;
}

std::atomic<bool> gLogOn{true};
std::atomic<int> gFailureCount{0};

} // namespace

void LogCall(const std::string& library, const std::string& call, long result)
{
    if (!gLogOn.load(std::memory_order_relaxed)) return;
    TControlState& st = State();
    std::lock_guard<std::mutex> lock(st.Mutex);
    if (st.Log.size() >= kMaxLog) st.Log.pop_front();
    st.Log.push_back({library, call, result});
}

std::vector<TCallEntry> CallLog()
{
    TControlState& st = State();
    std::lock_guard<std::mutex> lock(st.Mutex);
    return {st.Log.begin(), st.Log.end()};
}

std::vector<TCallEntry> CallLog(const std::string& prefix)
{
    TControlState& st = State();
    std::lock_guard<std::mutex> lock(st.Mutex);
    std::vector<TCallEntry> out;
    for (const auto& e : st.Log)
        if (e.call.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
}

void ClearCallLog()
{
    TControlState& st = State();
    std::lock_guard<std::mutex> lock(st.Mutex);
    st.Log.clear();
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
    TControlState& st = State();
    std::lock_guard<std::mutex> lock(st.Mutex);
    st.Failures.push_back({library, function, result, times});
    gFailureCount = static_cast<int>(st.Failures.size());
}

void ClearFailures()
{
    TControlState& st = State();
    std::lock_guard<std::mutex> lock(st.Mutex);
    st.Failures.clear();
    gFailureCount = 0;
}

std::optional<long> TakeFailure(const std::string& library, const std::string& function)
{
    if (gFailureCount.load(std::memory_order_relaxed) == 0) return std::nullopt;
    TControlState& st = State();
    std::lock_guard<std::mutex> lock(st.Mutex);
    for (auto it = st.Failures.begin(); it != st.Failures.end(); ++it) {
        if (it->function != function || (!it->library.empty() && !SameFileName(it->library, library))) continue;
        long result = it->result;
        if (it->times > 0 && --it->times == 0) {
            st.Failures.erase(it);
            gFailureCount = static_cast<int>(st.Failures.size());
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
