/*
 * Keeps the last error text of each thread in fixed arrays keyed by system thread id, and maps
 * each adapter family's result codes to fixed texts. Writers overwrite or append under the global
 * lock and publish a new entry with a release store of the count; readers load the count with
 * acquire and scan only the published entries for their own id. The Set helpers look up or build a
 * text and pass it to SetLastErrorText, where a null text from a table leaves the stored one as it
 * is.
 */
#include "network/ErrorTexts.h"

#include "network/Bindings.h"
#include "network/LibraryLock.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace netlib {
namespace {

// One byte beyond the longest text for the terminating zero: 262 bytes per entry.
constexpr std::size_t kTextSize = kMaxErrorTextLength + 1;

// Fixed storage: an entry, once published through the count, never moves, so
// a reader needs no lock. Trivially destructible, so it stays usable until the
// library is gone.
std::atomic<int> entryCount{0};
std::atomic<pid_t> entryIds[kMaxErrorThreads];
char entryTexts[kMaxErrorThreads][kTextSize];

pid_t CurrentThreadId() { return ::gettid(); }

// Linear scan of the first `count` entries only; -1 when the id is not among them.
int FindEntry(pid_t id, int count)
{
    for (int i = 0; i < count; ++i)
        if (entryIds[i].load(std::memory_order_relaxed) == id) return i;
    return -1;
}

void StoreText(char* target, std::string_view text)
{
    // A 300-character text keeps its first 261 characters, and the zero goes into byte 261, the
    // last of the entry.
    const std::size_t n = std::min(text.size(), kMaxErrorTextLength);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

} // namespace

void SetLastErrorText(std::string_view text)
{
    const pid_t id = CurrentThreadId();
    std::lock_guard guard(GlobalLock());
    const int count = entryCount.load(std::memory_order_relaxed);
    // An existing entry is overwritten in place; its index and id stay, so the count need not
    // change.
    int index = FindEntry(id, count);
    if (index >= 0) {
        StoreText(entryTexts[index], text);
        return;
    }
    // With 128 entries taken, a new thread's text is dropped without notice.
    if (count >= kMaxErrorThreads) return;
    entryIds[count].store(id, std::memory_order_relaxed);
    StoreText(entryTexts[count], text);
    // The id and text are written before this release store, so a reader that sees the new count
    // also sees the finished entry.
    entryCount.store(count + 1, std::memory_order_release);
}

std::string GetLastErrorText()
{
    const int count = entryCount.load(std::memory_order_acquire);
    const int index = FindEntry(CurrentThreadId(), count);
    // The text is copied into the returned string.
    if (index < 0) return kErrorNotAvailable;
    return entryTexts[index];
}

void CopyLastErrorText(char* buffer, std::size_t size)
{
    if (!buffer || size == 0) return;
    const std::string text = GetLastErrorText();
    // Room is kept for the zero: with size 10, the 19-character "Error not available" gives 9
    // characters and a zero in byte 9.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

void SetBadParameter() { SetLastErrorText("Bad parameter"); }
void SetInvalidHandle() { SetLastErrorText("Invalid Handle"); }
void SetNotConnected() { SetLastErrorText("Not connected"); }
void SetTimeOut() { SetLastErrorText("Time-Out"); }
void SetDllNotLoaded() { SetLastErrorText("Dll not loaded"); }

const char* RP1210ErrorText(int code)
{
    static constexpr const char* texts[] = {
        "RP1210: Dll not initialized",       // 128
        "RP1210: Invalid client ID",
        "RP1210: Already connected",
        "RP1210: Client area full",
        "RP1210: Free memory",
        "RP1210: Not enough memory",
        "RP1210: Invalid device",
        "RP1210: Device in use",
        "RP1210: Invalid protocol",
        "RP1210: Tx Queue Full",
        "RP1210: Tx Queue Corrupt",          // 138
        "RP1210: Rx Queue Full",
        "RP1210: Rx Queue Corrupt",
        "RP1210: Message too long",
        "RP1210: Hardware not responding",
        "RP1210: Command not supported",
        "RP1210: Invalid command",
        "RP1210: TxMessage status",
        "RP1210: Address claim failed",
        "RP1210: Cannot set priority",
        "RP1210: Client disconnected",       // 148
        "RP1210: Connect not allowed",
        "RP1210: Change mode failed",
        "RP1210: Bus Off",
        "RP1210: Not Tx Aaddress claimed",
        "RP1210: Address lost",
        "RP1210: Code not found",
        "RP1210: Block not allowed",
        "RP1210: Multiple client connected",
        "RP1210: Address never claimed",
        "RP1210: Window Handle Required",    // 158
        "RP1210: Message not sent",
        "RP1210: Max notify exceeded",
        "RP1210: Max filters exceeded",
        "RP1210: Hardware status change",    // 162
    };
    // Codes below 128 leave the text alone; 128 maps to the first entry and 162 to the last, so
    // 130 gives "RP1210: Already connected", and anything above 162 is unknown.
    if (code < 128) return nullptr;
    const int index = code - 128;
    if (index < static_cast<int>(std::size(texts))) return texts[index];
    return "RP1210: Unknown error";
}

const char* Vci2ErrorText(int code)
{
    switch (code) {
    case 0: return "VCI2: General error";
    case -1: return "VCI2: Hardware error";
    case -2: return "VCI2: Supp";
    case -3: return "VCI2: Invalid parameter";
    case -4: return "VCI2: Res";
    case -5: return "VCI2: Queue";
    case -6: return "VCI2: Tx";
    // Positive codes leave the text alone; negative codes below -6 are reported as unknown.
    default: return code > 0 ? nullptr : "VCI2: Unknown error";
    }
}

const char* Cp210xErrorText(int code)
{
    switch (code) {
    // 0 leaves the text alone; unlisted codes such as 3 are unknown.
    case 0: return nullptr;
    case 1: return "CP210X: Invalid handle";
    case 2: return "CP210X: Read error";
    case 4: return "CP210X: Write error";
    case 5: return "CP210X: Reset error";
    case 6: return "CP210X: Invalid parameter";
    case 7: return "CP210X: Invalid request length";
    case 8: return "CP210X: Device I/O failed";
    case 9: return "CP210X: Invalid baud rate";
    case 10: return "CP210X: Function not supported";
    case 11: return "CP210X: Global data error";
    case 12: return "CP210X: System error code";
    case 13: return "CP210X: Read timed out";
    case 14: return "CP210X: Write timed out";
    case 15: return "CP210X: I/O pending";
    case 255: return "CP210X: Device not found";
    default: return "CP210X: Unknown error";
    }
}

const char* KwpErrorText(int code)
{
    switch (code) {
    // In this family 1 leaves the text alone, and 0, not being listed, is reported as unknown.
    case 1: return nullptr;
    case 2: return "KWP: Buffer too small";
    case 3: return "KWP: Can Bus Off";
    case 4: return "KWP: Wrong ID";
    case 5: return "KWP: Wrong parameter";
    case 6: return "KWP: Unexpected frame";
    case 7: return "KWP: Wrong value";
    case 8: return "KWP: Wrong sequence number";
    case 9: return "KWP: Wait overrun";
    case 16: return "KWP: No ack";
    case 17: return "KWP: Waiting answer";
    default: return "KWP: Unknown error";
    }
}

namespace {
// A null text from the tables means no change.
void SetIf(const char* text)
{
    if (text) SetLastErrorText(text);
}
} // namespace

void SetRP1210Error(int code) { SetIf(RP1210ErrorText(code)); }
void SetVci2Error(int code) { SetIf(Vci2ErrorText(code)); }
void SetCp210xError(int code) { SetIf(Cp210xErrorText(code)); }
void SetKwpError(int code) { SetIf(KwpErrorText(code)); }

void SetVci3Error(TVci3Binding& binding, std::int32_t code)
{
    if (code == 0) return;
    char vendorText[256] = {};
    // The vendor call runs under the binding's own lock, inside FormatError;
    // the table is written afterwards under the global lock.
    if (!binding.FormatError(code, vendorText, sizeof vendorText)) return;
    // A zero is forced in the last byte even if the vendor filled all 256, so at most 255
    // characters follow the 6-character prefix: 261 in all.
    vendorText[sizeof vendorText - 1] = '\0';
    std::string text = "VCI3: ";
    text += vendorText;
    SetLastErrorText(text);
}

void ClearLastErrors()
{
    std::lock_guard guard(GlobalLock());
    // Only the count is reset; ids and texts stay in the arrays and are overwritten as threads
    // fail again.
    entryCount.store(0, std::memory_order_release);
}

} // namespace netlib
