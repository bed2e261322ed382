/*
 * Turns an XML description of vehicle modules into module definitions, refusing the whole file
 * with one message at the first bad value. LoadModules and LoadModulesFromText parse the XML, then
 * LoadFromRoot checks the number of modules and the summed MEMORY sizes before ReadModule fills
 * each definition. ReadModule reads every field through a TReader, which keeps a field's default
 * when its child is absent, checks numbers against ranges and leaves its reason in the caller's
 * error string.
 */
#include "platform/ecusim/ModuleDefinition.h"

#include "platform/ecusim/SimXml.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace ecusim {
namespace {

// The longest message a first frame can announce (12 bits).
constexpr std::size_t kMaxAnswerBytes = 4095;
// A module's MEMORY, and the memory of all modules of a file together.
constexpr std::int64_t kMaxModuleMemory = 16 << 20;
// 64 MiB for the MEMORY sizes of all modules of a file together, checked by LoadFromRoot before
// any module's memory is taken.
constexpr std::uint64_t kMaxTotalMemory = 64 << 20;
// Modules of one file: each runs a thread of its own on the bus, and a
// vehicle has a few dozen.
constexpr std::size_t kMaxModules = 256;

struct TInjectName {
    TInject inject;
    const char* name;
};
// ParseInject and InjectName both search this table, so a TInject value needs a row here to be
// read or named.
constexpr TInjectName kInjects[] = {
    {TInject::None, "NONE"},
    {TInject::WrongAddress, "WRONG-ADDRESS"},
    {TInject::BadSequence, "BAD-SEQUENCE"},
    {TInject::Wait, "WAIT"},
    {TInject::LongFirstFrame, "LONG-FIRST-FRAME"},
    {TInject::ShortFirstFrame, "SHORT-FIRST-FRAME"},
    {TInject::ShortFrame, "SHORT-FRAME"},
    {TInject::Silent, "SILENT"},
};

class TReader {
public:
    explicit TReader(std::string& error) : error_(error) {}

    // An absent child leaves value as it was, which keeps the field's default. A 0x prefix selects
    // hex, so 0x7E8 gives 2024, while "0x" alone is read as decimal and fails at the x. The empty
    // check is needed because strtoll on an empty text stops at its end and would otherwise pass
    // with 0.
    bool Int(const TXmlNode& n, const char* child, std::int64_t& value, std::int64_t min, std::int64_t max)
    {
        const TXmlNode* c = n.Child(child);
        if (!c) return true;
        const std::string& t = c->value;
        char* end = nullptr;
        errno = 0;
        long long v = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') ? std::strtoll(t.c_str() + 2, &end, 16)
                                                                                 : std::strtoll(t.c_str(), &end, 10);
        if (t.empty() || *end != 0 || errno != 0 || v < min || v > max)
            return Fail(std::string("Bad number in ") + child + ": \"" + t + "\"");
        value = v;
        return true;
    }

    template <typename T>
    bool Num(const TXmlNode& n, const char* child, T& value, std::int64_t min, std::int64_t max)
    {
        // Starting from the current value keeps the default when the child is missing, and the
        // range check runs in int64 before the cast back to T.
        std::int64_t v = static_cast<std::int64_t>(value);
        if (!Int(n, child, v, min, max)) return false;
        value = static_cast<T>(v);
        return true;
    }

    bool Bytes(const TXmlNode& n, TBytes& out, const char* hexChild = "DATA", const char* textChild = "TEXT")
    {
        // The hex child is read first and the characters of the text child are appended after it,
        // so DATA 41 with TEXT BC gives 41 42 43. A null textChild reads hex only.
        out.clear();
        if (const TXmlNode* c = n.Child(hexChild)) {
            if (!ParseHexBytes(c->value, out)) return Fail(std::string("Bad hex bytes in ") + hexChild + ": \"" + c->value + "\"");
        }
        if (textChild)
            for (char ch : n.Text(textChild)) out.push_back(static_cast<std::uint8_t>(ch));
        return true;
    }

    bool Inject(const TXmlNode& n, TInject& inject)
    {
        const TXmlNode* c = n.Child("INJECT");
        if (c && !ParseInject(c->value, inject)) return Fail("Unknown fault \"" + c->value + "\" in INJECT");
        return true;
    }

    bool Fail(const std::string& why)
    {
        error_ = why;
        return false;
    }

private:
    std::string& error_;
};

bool ReadModule(const TXmlNode& m, TModuleDefinition& d, std::string& error)
{
    TReader r(error);
    d.name = m.Text("NAME", "Module");
    std::string kind = m.Text("KIND", "KWP2000");
    // The kind is compared upper-cased, so can and Kwp2000 are accepted; without KIND the module
    // is KWP2000.
    for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (kind == "KWP2000") d.kwp = true;
    else if (kind == "CAN") d.kwp = false;
    else return r.Fail("Unknown module kind \"" + kind + "\"");
    bool ok = r.Num(m, "BITRATE", d.bitRateKbit, 1, 1000) && r.Num(m, "EXTENDED", d.extended, 0, 1) &&
              r.Num(m, "RX-ID", d.rxId, 0, 0x1FFFFFFF) && r.Num(m, "TX-ID", d.txId, 0, 0x1FFFFFFF) &&
              r.Num(m, "ADDRESS", d.address, 0, 255) && r.Num(m, "TESTER", d.tester, 0, 255) &&
              r.Num(m, "BLOCK-SIZE", d.blockSize, 0, 255) && r.Num(m, "SEPARATION-TIME", d.separationMs, 0, 127) &&
              r.Num(m, "PENDING", d.pending, 0, 1000) && r.Num(m, "PENDING-DELAY", d.pendingDelayMs, 0, 10000) &&
              r.Num(m, "ANSWER-FRAME-DELAY", d.answerFrameDelayMs, 0, 10000) && r.Inject(m, d.inject);
    if (!ok) return false;
    if (!d.extended && (d.rxId > 0x7FF || d.txId > 0x7FF)) return r.Fail("11-bit identifiers go up to 0x7FF");

    // The answer carries the data behind its service byte and identifier
    // (headerBytes in all); like a scripted answer, it must fit the 12-bit
    // length of a first frame.
    auto idList = [&](const char* tag, std::vector<TIdData>& list, std::int64_t maxId, std::size_t headerBytes) {
        for (const TXmlNode* n : m.All(tag)) {
            TIdData e;
            // Either ID or OPTION names the entry. Both are read into the same field, so when both
            // are present OPTION's value is the one kept.
            if (!n->Child("ID") && !n->Child("OPTION")) return r.Fail(std::string(tag) + " without ID");
            if (!r.Num(*n, "ID", e.id, 0, maxId) || !r.Num(*n, "OPTION", e.id, 0, maxId) ||
                !r.Num(*n, "PROTECTED", e.isProtected, 0, 1) || !r.Bytes(*n, e.data))
                return false;
            // An IDENTIFICATION entry may carry 4095 - 2 = 4093 bytes of data, and a COMMON-ID
            // entry, whose identifier takes two bytes, 4092.
            const std::size_t maxData = kMaxAnswerBytes - headerBytes;
            if (e.data.size() > maxData)
                return r.Fail(std::string(tag) + " data is longer than " + std::to_string(maxData) + " bytes");
            list.push_back(std::move(e));
        }
        return true;
    };
    if (!idList("IDENTIFICATION", d.identification, 255, 2) || !idList("COMMON-ID", d.commonIds, 0xFFFF, 3) ||
        !idList("LOCAL-ID", d.localIds, 255, 2))
        return false;

    for (const TXmlNode* n : m.All("LIVE")) {
        TLiveValue v;
        // MIN and MAX span INT32_MIN to UINT32_MAX, so both signed and unsigned values of up to
        // four bytes can be written.
        if (!r.Num(*n, "ID", v.id, 0, 255) || !r.Num(*n, "SIZE", v.size, 1, 4) || !r.Int(*n, "MIN", v.min, INT32_MIN, UINT32_MAX) ||
            !r.Int(*n, "MAX", v.max, INT32_MIN, UINT32_MAX) || !r.Num(*n, "PERIOD", v.periodMs, 2, 3600000))
            return false;
        d.live.push_back(v);
    }
    if (const TXmlNode* n = m.Child("MEMORY")) {
        // Without SIZE the memory is 4096 bytes, and it is filled with FILL wherever DATA does not
        // reach. DATA is placed from the start, so SIZE 8 with DATA 01 02 gives 01 02 FF FF FF FF
        // FF FF.
        std::uint32_t size = 4096;
        std::uint8_t fill = 0xFF;
        TBytes data;
        if (!r.Num(*n, "ADDRESS", d.memory.address, 0, 0xFFFFFF) || !r.Num(*n, "SIZE", size, 0, kMaxModuleMemory) ||
            !r.Num(*n, "FILL", fill, 0, 255) || !r.Bytes(*n, data))
            return false;
        if (data.size() > size) return r.Fail("MEMORY DATA is larger than SIZE");
        d.memory.bytes.assign(size, fill);
        std::copy(data.begin(), data.end(), d.memory.bytes.begin());
    }
    if (const TXmlNode* n = m.Child("SECURITY")) {
        d.security = true;
        if (!r.Num(*n, "SEED", d.seed, 0, 0xFFFF) || !r.Num(*n, "KEY-XOR", d.keyXor, 0, 0xFFFF) ||
            !r.Num(*n, "ATTEMPTS", d.attempts, 1, 255))
            return false;
    }
    for (const TXmlNode* n : m.All("DTC")) {
        TDtc dtc;
        if (!r.Num(*n, "CODE", dtc.code, 0, 0xFFFF) || !r.Num(*n, "STATUS", dtc.status, 0, 255)) return false;
        // CONDITION defaults to bit 0x40 of STATUS, so STATUS 0x48 without CONDITION gives a
        // condition of true.
        int condition = (dtc.status & 0x40) ? 1 : 0;
        if (!r.Num(*n, "CONDITION", condition, 0, 1)) return false;
        dtc.condition = condition != 0;
        d.dtcs.push_back(dtc);
    }
    for (const TXmlNode* n : m.All("ANSWER")) {
        TScriptedAnswer a;
        if (!r.Bytes(*n, a.request, "REQUEST", nullptr) || !r.Bytes(*n, a.response, "RESPONSE", nullptr) ||
            !r.Num(*n, "PENDING", a.pending, 0, 1000) || !r.Num(*n, "PENDING-SERVICE", a.pendingService, 0, 255) ||
            !r.Inject(*n, a.inject))
            return false;
        if (a.request.empty()) return r.Fail("ANSWER without REQUEST");
        // Unlike identification data, a scripted response gets no header added, so it may use the
        // full 4095 bytes.
        if (a.response.size() > kMaxAnswerBytes) return r.Fail("ANSWER RESPONSE is longer than 4095 bytes");
        d.answers.push_back(std::move(a));
    }
    for (const TXmlNode* n : m.All("PERIODIC")) {
        TPeriodicFrame p;
        // A periodic frame takes the module's EXTENDED unless it sets its own.
        p.extended = d.extended;
        if (!r.Num(*n, "ID", p.id, 0, 0x1FFFFFFF) || !r.Num(*n, "EXTENDED", p.extended, 0, 1) ||
            !r.Num(*n, "PERIOD", p.periodMs, 1, 3600000) || !r.Bytes(*n, p.data) || !r.Num(*n, "COUNTER", p.counterByte, -1, 7))
            return false;
        if (p.data.size() > 8) return r.Fail("PERIODIC DATA is longer than 8 bytes");
        // The data is padded with zeros up to the counter byte, so DATA 01 02 with COUNTER 5
        // becomes six bytes, the last four of them zero. COUNTER -1 leaves the data as it is.
        if (p.counterByte >= static_cast<int>(p.data.size())) p.data.resize(static_cast<std::size_t>(p.counterByte) + 1);
        d.periodic.push_back(std::move(p));
    }
    return true;
}

// The memory a module asks for: MEMORY's SIZE, 0 without MEMORY (or with a
// SIZE that ReadModule refuses).
std::uint64_t DeclaredMemory(const TXmlNode& m)
{
    const TXmlNode* n = m.Child("MEMORY");
    if (!n) return 0;
    std::string ignored;
    // The error goes to a string nobody reads: this pass only adds up sizes, and ReadModule
    // reports a bad SIZE later.
    TReader r(ignored);
    std::uint32_t size = 4096;
    return r.Num(*n, "SIZE", size, 0, kMaxModuleMemory) ? size : 0;
}

bool LoadFromRoot(const TXmlNode* root, std::vector<TModuleDefinition>& modules, std::string& error)
{
    modules.clear();
    // Added up before any memory is taken: a definition of a few KB must not
    // make the simulator ask for gigabytes, nor fill 64 MiB to refuse it.
    const std::vector<const TXmlNode*> all = root->All("MODULE");
    if (all.size() > kMaxModules) {
        error = "More than " + std::to_string(kMaxModules) + " MODULE definitions (" + std::to_string(all.size()) + ")";
        return false;
    }
    std::uint64_t memory = 0;
    // Four modules at the 16 MiB maximum reach exactly 64 MiB and pass. A fifth makes the sum
    // exceed the limit, and the file is refused with that module named.
    for (std::size_t i = 0; i < all.size(); ++i) {
        memory += DeclaredMemory(*all[i]);
        if (memory > kMaxTotalMemory) {
            error = "Module " + all[i]->Text("NAME", std::to_string(i + 1)) +
                    ": MEMORY SIZE of all modules together is more than " + std::to_string(kMaxTotalMemory) + " bytes";
            return false;
        }
    }
    for (const TXmlNode* m : all) {
        TModuleDefinition d;
        if (!ReadModule(*m, d, error)) {
            // Every earlier module has been pushed, so modules.size() + 1 is the failing module's
            // position, which names it when NAME is absent.
            error = "Module " + m->Text("NAME", std::to_string(modules.size() + 1)) + ": " + error;
            return false;
        }
        modules.push_back(std::move(d));
    }
    // A file without any MODULE passes the count and memory checks and is refused here.
    if (modules.empty()) {
        error = "No MODULE defined";
        return false;
    }
    return true;
}

} // namespace

bool ParseInject(const std::string& text, TInject& inject)
{
    std::string t;
    // Matching is case-insensitive, so wait and WAIT both give TInject::Wait.
    for (char c : text) t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& i : kInjects)
        if (t == i.name) {
            inject = i.inject;
            return true;
        }
    return false;
}

const char* InjectName(TInject inject)
{
    for (const auto& i : kInjects)
        if (i.inject == inject) return i.name;
    return "NONE";
}

bool ParseHexBytes(const std::string& text, TBytes& out)
{
    out.clear();
    int high = -1;
    for (char c : text) {
        // Separators are skipped without ending a pair, so "0A,FF" and "0 A F F" both give 0A FF.
        if (c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    // An odd number of digits leaves half a byte and fails, as ABC does; an empty text gives no
    // bytes and succeeds.
    return high < 0;
}

bool LoadModules(const std::string& path, std::vector<TModuleDefinition>& modules, std::string& error)
{
    auto root = ParseXmlFile(path, error);
    if (!root) return false;
    if (!LoadFromRoot(root.get(), modules, error)) {
        // Only errors in the definitions get the path put in front here; errors of ParseXmlFile
        // are passed on as it wrote them.
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool LoadModulesFromText(const std::string& text, std::vector<TModuleDefinition>& modules, std::string& error)
{
    auto root = ParseXml(text, error);
    return root && LoadFromRoot(root.get(), modules, error);
}

} // namespace ecusim
