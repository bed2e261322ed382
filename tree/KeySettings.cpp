/*
 * Keeps the document key, the script-text key, the peer-check multipliers and the password
 * iteration count in one process-wide store, which starts from the built-in defaults and then
 * takes any override from the environment that parses in full. An override with malformed text is
 * dropped, and the default stays. Every getter, every setter and the reset take the same mutex
 * before touching the store. PeerCheckAnswer combines the current multipliers with a challenge.
 */
#include "tree/KeySettings.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace Keys {
namespace {

constexpr TKey8 kDefaultDocumentKey{0x3a, 0x91, 0xc2, 0xe0, 0x5d, 0x7b, 0x68, 0xf4};
// Seven characters and a terminating zero byte.
constexpr TKey8 kDefaultScriptTextKey{'*', ' ', 'Q', 'O', 'P', ' ', '*', 0};
constexpr TPeerMultipliers kDefaultPeerMultipliers{
    0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du, 0x27D4EB2Fu,
    0x165667B1u, 0xD3A2646Cu, 0xFD7046C5u, 0xB55A4F09u};

// The whole state behind the accessors. Each member starts at its default, and the environment is
// applied on top of that.
struct TKeyStore {
    TKey8 document = kDefaultDocumentKey;
    TKey8 script = kDefaultScriptTextKey;
    TPeerMultipliers peer = kDefaultPeerMultipliers;
    int iterations = kDefaultPasswordIterations;
};

// Returns the value of one hex digit in either case, or -1 so that the caller can reject the whole
// text.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads exactly 2*N hex digits; anything else leaves the key as it is.
template <std::size_t N>
bool ParseHexBytes(std::string_view text, std::array<std::uint8_t, N>& out)
{
    if (text.size() != 2 * N) return false;
    // The bytes are built in a local array and copied to out only after every pair has parsed, so
    // a bad digit halfway through leaves the key as it was.
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    out = bytes;
    return true;
}

bool ParseMultipliers(std::string_view text, TPeerMultipliers& out)
{
    TPeerMultipliers values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each value is the text up to the next comma, or all that remains when there is none. It
        // must be exactly eight hex digits, read high byte first: "0000012C" gives 300.
        std::string_view part = text.substr(0, text.find(','));
        std::array<std::uint8_t, 4> b{};
        if (!ParseHexBytes(part, b)) return false;
        values[i] = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
        if (i + 1 < values.size()) {
            // Each of the first seven values must be followed by a comma, and the eighth must end
            // the text, so a trailing comma or a ninth value fails.
            if (part.size() == text.size()) return false;
            text.remove_prefix(part.size() + 1);
        } else if (part.size() != text.size()) {
            return false;
        }
    }
    out = values;
    return true;
}

bool ParseCount(std::string_view text, int& out)
{
    // At most eight digits keeps value * 10 inside an int (the largest is 99,999,999) until the
    // range check, which then refuses 0 and anything above kMaxPasswordIterations.
    if (text.empty() || text.size() > 8) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxPasswordIterations) return false;
    out = value;
    return true;
}

void ApplyEnvironment(TKeyStore& store)
{
    // Each variable is parsed on its own and the results are ignored, so a malformed one does not
    // stop the others from applying.
    if (const char* v = std::getenv("KESTRUNE_PASSWORD_ITERATIONS")) ParseCount(v, store.iterations);
    if (const char* v = std::getenv("KESTRUNE_DOCUMENT_KEY")) ParseHexBytes(v, store.document);
    if (const char* v = std::getenv("KESTRUNE_SCRIPT_KEY")) ParseHexBytes(v, store.script);
    if (const char* v = std::getenv("KESTRUNE_PEER_MULTIPLIERS")) ParseMultipliers(v, store.peer);
}

std::mutex& StoreLock()
{
    static std::mutex lock;
    return lock;
}

TKeyStore& Store()
{
    // The initialiser of a function-local static runs once, and the language makes that run
    // thread-safe. The environment is therefore read only at the first access, and later changes
    // to it are not seen.
    static TKeyStore store = [] {
        TKeyStore s;
        ApplyEnvironment(s);
        return s;
    }();
    return store;
}

} // namespace

const TKey8& DocumentKey() { std::lock_guard g(StoreLock()); return Store().document; }
void SetDocumentKey(const TKey8& key) { std::lock_guard g(StoreLock()); Store().document = key; }
const TKey8& ScriptTextKey() { std::lock_guard g(StoreLock()); return Store().script; }
void SetScriptTextKey(const TKey8& key) { std::lock_guard g(StoreLock()); Store().script = key; }
const TPeerMultipliers& PeerMultipliers() { std::lock_guard g(StoreLock()); return Store().peer; }
void SetPeerMultipliers(const TPeerMultipliers& values) { std::lock_guard g(StoreLock()); Store().peer = values; }

int PasswordIterations() { std::lock_guard g(StoreLock()); return Store().iterations; }
void SetPasswordIterations(int count)
{
    std::lock_guard g(StoreLock());
    // A count out of range is ignored without notice. The range is the one the environment
    // variable must meet.
    if (count >= 1 && count <= kMaxPasswordIterations) Store().iterations = count;
}

std::uint32_t PeerCheckAnswer(std::uint32_t challenge)
{
    // Only the low 16 bits count: a challenge of 0x10003 gives 3, and the answer is the XOR of 3 *
    // m over the eight multipliers, each product wrapping modulo 2^32.
    const std::uint32_t value = challenge & 0xFFFFu;
    std::uint32_t answer = 0;
    for (std::uint32_t m : PeerMultipliers()) answer ^= value * m;
    return answer;
}

// Unlike the first access, a reset does not read the environment again, so overrides taken from it
// are dropped as well.
void ResetKeysToDefaults()
{
    std::lock_guard g(StoreLock());
    TKeyStore& s = Store();
    s.document = kDefaultDocumentKey;
    s.script = kDefaultScriptTextKey;
    s.peer = kDefaultPeerMultipliers;
    s.iterations = kDefaultPasswordIterations;
}

} // namespace Keys
