/*
 * Holds one variable of the data tree as a typed array in a byte buffer, and converts its elements
 * between raw bytes, scaled numbers, unit-converted numbers and text. SetType derives the element
 * kind, byte order, sign and width from the type text. SetCount then sizes the buffer, inline up
 * to kInlineBytes or from calloc, and UpdateDerived works out the display range and decimals, so a
 * type change needs a SetCount after it. Reads go through GetRaw, RawToValue, ConvertUnits and
 * then GetText with its ENUM labels, and writes run the same chain backwards through SetText,
 * SetFloat and StoreRaw. Buffer access takes TGlobalLock, and CheckRange records the first
 * variable found out of range in FirstOutOfRange.
 */
#include "tree/DbVar.h"
#include "tree/TextUtils.h"

#include "tree/DbFormat.h"
#include "tree/DbNumbers.h"
#include "tree/Stream.h"
#include "tree/ThreadSafe.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

// CheckRange sets this only while it is null, so it keeps the first variable found out of range;
// the destructor clears it when it points at the variable going away.
std::atomic<TDbVar*> FirstOutOfRange{nullptr};

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

std::string UpperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string Trim(const std::string& s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

void AppendHex(std::string& out, std::uint8_t b)
{
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 15]);
}

long double Pow10(float exp)
{
    return exp == 0 ? 1.0L : std::pow(10.0L, static_cast<long double>(exp));
}

// Rounds to an integer, halves to even, whatever the rounding mode is.
long double RoundHalfEven(long double x)
{
    // 2.5 gives 2 and 3.5 gives 4; −2.5 gives floor −3 with fmod −1, so f + 1 = −2.
    const long double f = std::floor(x);
    const long double diff = x - f;
    if (diff < 0.5L)
        return f;
    if (diff > 0.5L)
        return f + 1;
    return std::fmod(f, 2.0L) == 0 ? f : f + 1;
}

// A display limit as single precision; values beyond its range become
// infinities instead of an undefined conversion.
float ToFloat(long double v)
{
    if (std::isnan(v))
        return 0;
    if (v > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    if (v < -std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// A value in double precision; values beyond its range become infinities
// instead of an undefined conversion.
double ToDouble(long double v)
{
    if (v > std::numeric_limits<double>::max())
        return std::numeric_limits<double>::infinity();
    if (v < -std::numeric_limits<double>::max())
        return -std::numeric_limits<double>::infinity();
    return static_cast<double>(v);
}

// Entries of an ENUM text: value and label of each "value:label" part.
template <class F>
void ForEachEnumEntry(const std::string& enumText, F&& f)
{
    std::size_t start = 0;
    // The loop runs while start <= size, so a part after a trailing "|" is visited too. Parts
    // without ":" are skipped, and a true result from f stops the walk. "0:Off|1:On" yields
    // ("0","Off") and then ("1","On").
    while (start <= enumText.size()) {
        std::size_t end = enumText.find('|', start);
        if (end == std::string::npos)
            end = enumText.size();
        const std::string entry = enumText.substr(start, end - start);
        const std::size_t colon = entry.find(':');
        if (colon != std::string::npos && f(Trim(entry.substr(0, colon)), Trim(entry.substr(colon + 1))))
            return;
        start = end + 1;
    }
}

} // namespace

TDbVar::TDbVar(const std::string& name) : TDbNode(name, KindVar)
{
    // What SetType("UINT8") and SetCount(1) leave, set at once: the members'
    // first values are already those of one undefined UINT8 (a tree reader
    // makes a variable for every VAR it reads).
    FData = std::unique_ptr<std::uint8_t, TFree>(FInline, TFree{false});
    // TFree{false} marks FInline as a block that is not freed, and its one byte holds the single
    // UINT8.
    FSize = 1;
    FArrayCount = 1;
}

TDbVar::~TDbVar()
{
    // Looked at before it is cleared: an exchange for each variable of a
    // tree that is cleared would cost a locked operation apiece.
    TDbVar* self = this;
    // The relaxed load filters out the common case. The exchange clears the pointer only if it
    // still names this variable, so an entry that another thread set stays.
    if (FirstOutOfRange.load(std::memory_order_relaxed) == this)
        FirstOutOfRange.compare_exchange_strong(self, nullptr);
}

// ---- Node operations ------------------------------------------------------------

void TDbVar::Changed(TDbNode* node, int code)
{
    // Only data changes and loads advance FChangeCounter; every code still goes on to
    // TDbNode::Changed.
    if (code == ccDataChanged || code == ccDataLoaded)
        FChangeCounter.fetch_add(1, std::memory_order_relaxed);
    TDbNode::Changed(node, code);
}

void TDbVar::Invalidate()
{
    if (Undefined())
        return;
    SetUndefined(true);
    Notify(ccDataChanged);
}

TDbNode* TDbVar::Clone() const
{
    auto* copy = new TDbVar(Name());
    copy->ShareValueOf(*this);
    // Long texts are shared, not copied: the thousand copies of an expanded
    // table hold one long hint between them.
    copy->FHint = FHint;
    copy->FUnits = FUnits;
    copy->FVisible = FVisible;
    copy->FEditable = FEditable;
    copy->FGain = FGain;
    copy->FOffset = FOffset;
    copy->FExp = FExp;
    copy->FInv = FInv;
    copy->FMin = FMin;
    copy->FMax = FMax;
    copy->FFormat = FFormat;
    copy->FEnum = FEnum;
    // SetType must come before SetCount, since SetCount sizes the buffer by the type's width.
    // SetCount leaves the copy undefined, and it becomes defined below only when the source is.
    copy->SetType(FType);
    copy->SetCount(FArrayCount);
    if (!Undefined()) {
        TGlobalLock lock;
        const int n = std::min(FSize, copy->FSize);
        if (n > 0)
            std::memcpy(copy->FData.get(), FData.get(), static_cast<std::size_t>(n));
        copy->SetUndefined(false);
    }
    return copy;
}

// ---- Type and size -----------------------------------------------------------------

void TDbVar::SetType(std::string_view text)
{
    // The stored type is upper case and the flags below follow from it
    // alone: the same text again changes nothing.
    if (text == FType && !FType.empty())
        return;
    // Types are nearly always written in upper case already: then the text
    // is used as it is.
    std::string upper;
    std::string_view type = text;
    if (std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
        upper = UpperAscii(std::string(text));
        type = upper;
    }
    // A new type drops FArrayCount to 0 until SetCount sets it again.
    if (type != FType) {
        TGlobalLock lock;
        FType = type;
        FArrayCount = 0;
    }
    const std::string_view name = type;
    // These kinds are handled byte by byte: CHAR as text, HEX as big-endian digits and IHEX as
    // little-endian digits, each 8 bits wide.
    if (name == "CHAR" || name == "HEX" || name == "IHEX") {
        FIsChar = name == "CHAR";
        FIsHex = !FIsChar;
        FIsNumeric = false;
        FSigned = true;
        FLittleEndian = name == "IHEX";
        FBits = 8;
        return; // MaxRaw and SignBit stay as they were
    }
    FIsChar = false;
    FIsHex = false;
    FIsNumeric = true;
    std::string_view rest = name;
    FLittleEndian = !rest.empty() && rest[0] == 'I';
    if (FLittleEndian)
        rest.remove_prefix(1);
    if (rest.starts_with("UINT")) {
        FSigned = false;
        rest.remove_prefix(4);
    } else if (rest.starts_with("SINT")) {
        FSigned = true;
        rest.remove_prefix(4);
    }
    // The width: decimal digits only, 0 to 64; anything else reads as 8.
    int bits = 8;
    // At most three digits are read: "UINT128" and a bare "UINT" both fall back to 8 bits, and
    // "UINT0" gives 0.
    if (!rest.empty() && rest.size() <= 3 && rest.find_first_not_of("0123456789") == std::string_view::npos) {
        int n = 0;
        for (const char c : rest)
            n = n * 10 + (c - '0');
        if (n <= 64)
            bits = n;
    }
    FBits = bits;
    // For 12 bits FMaxRaw is 0xFFF and FSignBit is 0x800; width 0 gives 0 for both instead of
    // shifting by 64.
    FMaxRaw = bits == 0 ? 0 : ~0ULL >> (64 - bits);
    FSignBit = bits == 0 ? 0 : 1ULL << (bits - 1);
}

void TDbVar::SetCount(std::int64_t count)
{
    if (count < 1)
        SetUndefined(true);
    if (FBits == 0)
        return;
    const std::int64_t n = count < 1 ? 0 : count;
    // n above INT_MAX is settled before multiplying, so n × ElementBytes() cannot overflow. Any
    // size above INT_MAX leaves the variable undefined and its buffer unchanged.
    const std::int64_t size = n > INT_MAX ? std::int64_t(INT_MAX) + 1 : n * ElementBytes();
    if (size > INT_MAX) {
        SetUndefined(true);
        return;
    }
    if (size != FSize) {
        std::uint8_t* block = nullptr;
        // Sizes from 1 to kInlineBytes use FInline. Larger blocks are allocated before the lock is
        // taken, and a failed allocation keeps the old buffer.
        const bool inside = size > 0 && size <= kInlineBytes;
        if (size > kInlineBytes) {
            block = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(size), 1));
            if (!block) {
                SetUndefined(true);
                return;
            }
        }
        TGlobalLock lock;
        if (inside) {
            std::memset(FInline, 0, sizeof FInline);
            block = FInline;
        }
        FData = std::unique_ptr<std::uint8_t, TFree>(block, TFree{!inside});
        FSize = static_cast<int>(size);
        FArrayCount = static_cast<int>(n);
        SetUndefined(true);
    } else {
        // With the same byte size only the count changes; the bytes and their defined state are
        // kept.
        TGlobalLock lock;
        FArrayCount = static_cast<int>(n);
    }
    UpdateDerived();
}

void TDbVar::UpdateDerived()
{
    // Explicit MIN and MAX win when MAX > MIN; otherwise a numeric range comes from the raw
    // limits. UINT8 with GAIN 0.5, EXP 0 and OFFSET 10 gives 10 to 255 × 0.5 + 10 = 137.5, and
    // SINT8 gives −128 × s + OFFSET to 127 × s + OFFSET.
    if (!FIsNumeric || FMax > FMin) {
        FDisplayMin = FMin;
        FDisplayMax = FMax;
    } else {
        const long double s = std::fabs(static_cast<long double>(FGain)) * Pow10(FExp);
        if (FSigned) {
            FDisplayMin = ToFloat(-static_cast<long double>(FSignBit) * s + FOffset);
            FDisplayMax = ToFloat(static_cast<long double>(FMaxRaw >> 1) * s + FOffset);
        } else {
            FDisplayMin = FOffset;
            FDisplayMax = ToFloat(static_cast<long double>(FMaxRaw) * s + FOffset);
        }
    }

    FDecimals = 0;
    // With a FORMAT, or with a type that is not numeric, FDecimals stays 0 and GetText uses the
    // format instead.
    if (!FIsNumeric || !FFormat.IsEmpty())
        return;
    const bool imperial = ImperialUnits.load();
    const long double u = ConvertedUnitStep(FUnits.Str(), imperial);
    // The variables of a database share a few scales: the decimals of the
    // last scale this thread worked out are kept (the count below runs in
    // extended precision, which costs more than the rest of setting up a
    // variable).
    struct TLastScale {
        bool Known = false;
        std::uint32_t Exp = 0;
        std::uint32_t Gain = 0;
        long double Unit = 0;
        int Decimals = 0;
    };
    thread_local TLastScale last;
    std::uint32_t expBits = 0;
    std::uint32_t gainBits = 0;
    static_assert(sizeof expBits == sizeof FExp && sizeof gainBits == sizeof FGain);
    std::memcpy(&expBits, &FExp, sizeof expBits);
    std::memcpy(&gainBits, &FGain, sizeof gainBits);
    if (last.Known && last.Exp == expBits && last.Gain == gainBits && last.Unit == u) {
        FDecimals = last.Decimals;
        return;
    }
    // Decimals rise until the step of one raw unit, scaled by tens, is a whole number of at least
    // 1 or reaches 10. GAIN 0.25 goes 0.25, then 2.5 (not whole), then 25, so 2 decimals; GAIN 0.1
    // gives 1.
    long double step = std::fabs(Pow10(FExp) * FGain * u);
    for (int i = 0; i < 32; ++i) {
        // rint, not nearbyint: the same value, without saving and restoring
        // the floating-point state, which cost more than the whole rest of
        // setting up a variable.
        if (step >= 0.999L && std::fabs(step - std::rint(step)) <= 0.001L)
            break;
        if (step >= 10)
            break;
        ++FDecimals;
        step *= 10;
    }
    last = {true, expBits, gainBits, u, FDecimals};
}

int TDbVar::ElementCount() const
{
    // CHAR and big-endian HEX form one element however many bytes they hold; IHEX and numbers have
    // FArrayCount elements.
    if (FIsChar || (FIsHex && !FLittleEndian))
        return 1;
    return FArrayCount;
}

// ---- Values -------------------------------------------------------------------------

std::uint64_t TDbVar::GetRaw(int index)
{
    TGlobalLock lock;
    if (Undefined() || index < 0 || index >= FArrayCount || FIsChar || (FIsHex && !FLittleEndian) || FBits == 0)
        return 0;
    const int eb = ElementBytes();
    const std::int64_t pos = std::int64_t(index) * eb;
    // An element that is not wholly inside the buffer reads as 0.
    if (pos + eb > FSize)
        return 0;
    const std::uint8_t* p = FData.get() + pos;
    std::uint64_t v = 0;
    // Bytes 12 34 read as 0x1234 big-endian and as 0x3412 little-endian.
    for (int k = 0; k < eb; ++k) {
        const int shift = FLittleEndian ? k : eb - 1 - k;
        v |= std::uint64_t(p[k]) << (8 * shift);
    }
    FReadCounter.fetch_add(1, std::memory_order_relaxed);
    // The mask drops bits beyond the width, such as the top 4 bits of a 12-bit element held in 2
    // bytes.
    return v & FMaxRaw;
}

long double TDbVar::Reading(long double x) const
{
    // Raw 200 with GAIN 0.5, EXP 0 and OFFSET −40 reads 60; INV takes the reciprocal of any
    // reading but 0.
    long double v = Pow10(FExp) * (x * FGain) + FOffset;
    if (FInv && v != 0)
        v = 1 / v;
    return v;
}

long double TDbVar::RawToValue(std::uint64_t raw) const
{
    // Two's complement: SINT8 raw 0xF0 = 240 reads as 240 − 256 = −16.
    if (FSigned && FSignBit != 0 && (raw & FSignBit) != 0 && FBits > 0)
        return Reading(static_cast<long double>(raw) - std::ldexp(1.0L, FBits));
    return Reading(static_cast<long double>(raw));
}

double TDbVar::GetFloat(int index, bool convertUnits)
{
    const long double v = RawToValue(GetRaw(index));
    if (convertUnits)
        return ConvertUnits(FUnits.Str(), ImperialUnits.load(), true, ToDouble(v));
    return ToDouble(v);
}

void TDbVar::StoreRaw(int index, std::uint64_t raw)
{
    const int eb = ElementBytes();
    const std::int64_t pos = std::int64_t(index) * eb;
    if (index < 0 || pos + eb > FSize)
        return;
    std::uint8_t* p = FData.get() + pos;
    for (int k = 0; k < eb; ++k) {
        const int shift = FLittleEndian ? k : eb - 1 - k;
        p[k] = static_cast<std::uint8_t>(raw >> (8 * shift));
    }
}

bool TDbVar::SetFloat(int index, double value, bool convertUnits)
{
    if (index < 0 || index >= FArrayCount)
        return false;
    // The element counts as defined even when the value turns out unchanged below.
    SetUndefined(false);
    if (convertUnits)
        value = ConvertUnits(FUnits.Str(), ImperialUnits.load(), false, value);

    // The element's integer value x, in its own range.
    long double x = 0;
    const long double div = Pow10(FExp) * FGain;
    if (!std::isnan(value) && div != 0 && FBits > 0) {
        long double v = value;
        if (v < FDisplayMin)
            v = FDisplayMin;
        else if (v > FDisplayMax)
            v = FDisplayMax;
        const long double lo = FSigned ? -std::ldexp(1.0L, FBits - 1) : 0.0L;
        const long double hi = FSigned ? std::ldexp(1.0L, FBits - 1) - 1 : std::ldexp(1.0L, FBits) - 1;
        auto clampRaw = [&](long double r) {
            if (std::isnan(r))
                return 0.0L;
            return r < lo ? lo : (r > hi ? hi : r);
        };
        // Of the two raw values around the exact one, the one whose reading lies nearer wins; a
        // tie keeps the lower one.
        if (FInv && v != 0) {
            // The raw value whose reading (the reciprocal) is nearest to v.
            const long double exact = (1 / v - FOffset) / div;
            const long double a = clampRaw(std::floor(exact));
            const long double b = clampRaw(std::ceil(exact));
            x = std::fabs(Reading(b) - v) < std::fabs(Reading(a) - v) ? b : a;
        } else {
            // A value of 60 with OFFSET −40 and scale 0.5 gives raw 200.
            x = clampRaw(RoundHalfEven((v - FOffset) / div));
        }
    }
    // A negative x passes through int64 so that the mask keeps its two's complement: −16 in 8 bits
    // becomes 0xF0.
    const std::uint64_t raw =
        FSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(x)) : static_cast<std::uint64_t>(x);

    // Nothing to write when the element already holds that value. The raw
    // values are compared: two readings in double precision can be equal for
    // different raw values (64-bit elements, GAIN 0), and the write must not
    // be lost then.
    if (GetRaw(index) == (raw & FMaxRaw))
        return true;

    Notify(ccDataChanged);
    TGlobalLock lock;
    StoreRaw(index, raw & FMaxRaw);
    return true;
}

std::string TDbVar::GetText(int index, int mode, int unitsFlags)
{
    if (Undefined() || index < 0 || index >= FArrayCount)
        return "-1";
    if (mode == 1 || FIsChar || FIsHex) {
        TGlobalLock lock;
        std::string out;
        const std::uint8_t* p = FData.get();
        // Mode 1 dumps one element's bytes as hex: UINT16 × 3 has len 2, so index 1 shows bytes 2
        // and 3.
        if (mode == 1) {
            const int ec = ElementCount();
            const int len = ec > 0 ? FSize / ec : 0;
            const std::int64_t pos = std::int64_t(index) * len;
            if (len <= 0 || pos + len > FSize)
                return "-1";
            for (int k = 0; k < len; ++k)
                AppendHex(out, p[pos + k]);
        } else if (FIsChar) {
            // The text ends at the buffer's end or at the first 0 or 0xFF byte.
            for (int k = 0; k < FSize && p[k] != 0 && p[k] != 0xFF; ++k)
                out.push_back(static_cast<char>(p[k]));
        } else if (FLittleEndian) {
            // IHEX shows the last byte first, the mirror of SetText's reversed store.
            for (int k = FSize - 1; k >= 0; --k)
                AppendHex(out, p[k]);
        } else {
            for (int k = 0; k < FSize; ++k)
                AppendHex(out, p[k]);
        }
        FReadCounter.fetch_add(1, std::memory_order_relaxed);
        return out;
    }

    const double v = GetFloat(index, true);
    std::string text;
    // This catches the 2e38 that an inverted unit row returns for zero.
    if (v > 1e38) {
        text = "1E38";
    } else if (!FFormat.IsEmpty()) {
        text = FormatFloat(FFormat.Str(), v);
    } else {
        const long double scale = Pow10(static_cast<float>(FDecimals));
        // With 2 decimals, 3.14159 becomes 314.159, rounds to 314 and shows as 3.14.
        text = FloatToStr(ToDouble(RoundHalfEven(static_cast<long double>(v) * scale) / scale));
    }
    // Mode 4 leaves the number unmapped; the other modes show an ENUM label where one matches.
    if (mode != 4)
        text = EnumToText(text);
    if (unitsFlags != 0)
        text += UnitsText(unitsFlags);
    return text;
}

bool TDbVar::SetText(const std::string& text, int index)
{
    if (index < 0 || index >= FArrayCount)
        return false;
    SetUndefined(false);
    if (FIsChar) {
        if (GetText(index, 2, 0) == text)
            return true;
        TGlobalLock lock;
        if (FSize > 0) {
            std::memset(FData.get(), 0, static_cast<std::size_t>(FSize));
            // The buffer is zero-filled, then the text is cut to fit: FSize 4 and "ABCDEF" store
            // "ABCD" with no terminator, and shorter text leaves trailing zeros.
            std::memcpy(FData.get(), text.data(), std::min<std::size_t>(text.size(), std::size_t(FSize)));
        }
        Notify(ccDataChanged);
        return true;
    }
    if (FIsHex) {
        if (GetText(index, 2, 0) == text)
            return true;
        std::string digits = text;
        // Digits are padded on the left to two per byte, so FSize 2 and "1A" become "001A"; digits
        // beyond that count are ignored.
        const std::size_t want = std::size_t(FSize) * 2;
        if (digits.size() < want)
            digits.insert(0, want - digits.size(), '0');
        TGlobalLock lock;
        if (FSize > 0) {
            std::uint8_t* p = FData.get();
            std::memset(p, 0, static_cast<std::size_t>(FSize));
            for (std::size_t i = 0; i < std::size_t(FSize) && i < digits.size() / 2; ++i) {
                const int hi = HexDigitValue(digits[2 * i]);
                const int lo = HexDigitValue(digits[2 * i + 1]);
                // A pair holding a character that is not a hex digit stores 0.
                const std::uint8_t b = hi < 0 || lo < 0 ? 0 : static_cast<std::uint8_t>(hi * 16 + lo);
                // IHEX stores the first pair in the last byte.
                p[FLittleEndian ? std::size_t(FSize) - 1 - i : i] = b;
            }
        }
        Notify(ccDataChanged);
        return true;
    }
    // A label becomes its ENUM value text first, then a number, which goes through SetFloat with
    // unit conversion.
    const double v = StrToFloatAny(TextToEnum(text), 0);
    return SetFloat(index, v, true);
}

std::string TDbVar::EnumToText(const std::string& valueText) const
{
    std::string result = valueText;
    // The first entry whose trimmed value equals the text exactly supplies the label; with no
    // match the text comes back unchanged.
    if (!FEnum.IsEmpty())
        ForEachEnumEntry(FEnum.Str(), [&](const std::string& value, const std::string& label) {
            if (value != valueText)
                return false;
            result = label;
            return true;
        });
    return result;
}

std::string TDbVar::TextToEnum(const std::string& label) const
{
    std::string result = label;
    if (!FEnum.IsEmpty())
        ForEachEnumEntry(FEnum.Str(), [&](const std::string& value, const std::string& name) {
            if (name != label)
                return false;
            result = value;
            return true;
        });
    return result;
}

std::string TDbVar::UnitsText(int flags) const
{
    std::string u = ConvertUnitName(FUnits.Str(), ImperialUnits.load());
    // The flags apply in this order: "km/h" with brackets and space-before gives " (km/h)".
    if (flags & ufTrimLeading) {
        std::size_t b = 0;
        while (b < u.size() && u[b] == ' ')
            ++b;
        u.erase(0, b);
    }
    if (flags & ufBrackets)
        u = "(" + u + ")";
    if (flags & ufSpaceBefore)
        u.insert(u.begin(), ' ');
    if (flags & ufColon)
        u.push_back(':');
    if (flags & ufSpaceAfter)
        u.push_back(' ');
    return u;
}

bool TDbVar::CheckRange(int index, bool fix)
{
    if (Undefined() || FIsChar || FIsHex || index < 0 || index >= FArrayCount)
        return false;
    const double v = GetFloat(index, false);
    // A margin of 0.0001 keeps values just past a limit from counting as out of range.
    const bool low = v < double(FDisplayMin) - 0.0001;
    const bool high = v > double(FDisplayMax) + 0.0001;
    if (!low && !high)
        return false;
    // The fix writes the crossed limit in stored units, without unit conversion.
    if (fix)
        SetFloat(index, low ? FDisplayMin : FDisplayMax, false);
    TDbVar* none = nullptr;
    FirstOutOfRange.compare_exchange_strong(none, this);
    return true;
}

bool TDbVar::OutOfRange(bool fix)
{
    bool any = false;
    const int n = ElementCount();
    // Every element is checked rather than stopping at the first one out of range, so a fix clamps
    // them all.
    for (int i = 0; i < n; ++i)
        if (CheckRange(i, fix))
            any = true;
    return any;
}

// ---- Bytes ------------------------------------------------------------------------------

std::uint8_t TDbVar::GetByte(int pos) const
{
    return pos >= 0 && pos < FSize ? FData.get()[pos] : 0;
}

void TDbVar::SetByte(int pos, std::uint8_t value)
{
    if (pos >= 0 && pos < FSize)
        FData.get()[pos] = value;
}

void TDbVar::Fill(std::uint8_t value)
{
    if (FSize > 0)
        std::memset(FData.get(), value, static_cast<std::size_t>(FSize));
}

int TDbVar::SaveData(TStream& stream)
{
    if (Undefined() || FSize == 0)
        return 0;
    return static_cast<int>(stream.Write(FData.get(), FSize));
}

int TDbVar::LoadData(TStream& stream)
{
    // A short stream leaves a zero tail rather than the previous bytes, and the variable becomes
    // defined whatever was read.
    if (FSize > 0 && stream.Size() < FSize)
        std::memset(FData.get(), 0, static_cast<std::size_t>(FSize));
    const int n = FSize > 0 ? static_cast<int>(stream.Read(FData.get(), FSize)) : 0;
    SetUndefined(false);
    Notify(ccDataLoaded);
    return n;
}

bool TDbVar::LoadElements(TStream& stream)
{
    stream.SetPosition(0);
    // UINT16 × 4 is 8 bytes: a 5-byte section holds 4 of them, so two elements load, the rest keep
    // their bytes, and the result is false.
    const std::int64_t size = stream.Size();
    // Whole elements only, when the section is shorter than the variable.
    const std::int64_t held = size >= FSize ? FSize : size / ElementBytes() * ElementBytes();
    // A section without one whole element loads nothing and leaves the defined state as it was.
    if (held <= 0 && FSize > 0)
        return false;
    if (held > 0)
        stream.Read(FData.get(), held);
    SetUndefined(false);
    Notify(ccDataLoaded);
    // True only when the section covered the whole variable.
    return held == FSize;
}
