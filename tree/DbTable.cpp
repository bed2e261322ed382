/*
 * Implements the record table: sizing one record and its repeats, packing the variables' element
 * bytes into a gapless, least-significant-bit-first image and unpacking it back, and moving that
 * image through a stream. Pack and Unpack walk the children in order through a 128-bit reservoir
 * under TGlobalLock, recursing into nested tables, which start at a byte boundary. RecordReach
 * predicts how many bytes Unpack consumes, and the four stream methods size their buffers by it
 * before writing zeros for the rest or passing it over. OutOfRange, IsUndefined and BitOffset
 * recurse over the same children.
 */
#include "tree/DbTable.h"

#include "tree/DbVar.h"
#include "tree/Stream.h"
#include "tree/ThreadSafe.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Ceiling for SatAdd and SatMul, so the sizes of huge layouts clamp here instead of overflowing
// signed arithmetic.
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

// Saturating arithmetic on non-negative sizes.
std::int64_t SatAdd(std::int64_t a, std::int64_t b)
{
    // Testing against kMax64 - b before adding avoids signed overflow for non-negative operands: a
    // = kMax64 - 3, b = 5 gives kMax64.
    return a > kMax64 - b ? kMax64 : a + b;
}

std::int64_t SatMul(std::int64_t a, std::int64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    // Zero is handled first, so the division is defined and the test itself cannot overflow.
    return a > kMax64 / b ? kMax64 : a * b;
}

std::uint64_t FieldMask(int bits)
{
    // A shift by 64 would be undefined, hence the all-ones case; bits 12 gives 0xFFF.
    return bits >= 64 ? ~0ULL : (1ULL << bits) - 1;
}

// A big-endian element whose width is not a whole number of bytes holds its
// value in the low bits of its bytes read most significant first: the field is
// taken from (and put back into) that value. Whole-byte fields keep their
// bytes in storage order, as stored images always had them.
bool FieldIsMsbFirst(const TDbVar& v, int bits)
{
    // A big-endian 12-bit field in 2-byte elements is most significant first; a 16-bit field, or
    // any 1-byte element, is not.
    return !v.LittleEndian() && bits % 8 != 0 && v.ElementBytes() > 1;
}

// Where byte k of an element of eb bytes sits in the element's value.
int ByteShift(int k, int eb, bool msbFirst)
{
    // With eb 2, most significant first puts byte 0 at shift 8 and byte 1 at shift 0; otherwise
    // byte k sits at 8k.
    return 8 * (msbFirst ? eb - 1 - k : k);
}

// Bits one variable takes in a record.
std::int64_t VarBits(const TDbVar& v)
{
    // Non-positive Bits or ArrayCount take no room, so sizes never go negative.
    if (v.Bits() <= 0 || v.ArrayCount() <= 0)
        return 0;
    return std::int64_t(v.Bits()) * v.ArrayCount();
}

} // namespace

TDbTable::TDbTable(const std::string& name) : TDbNode(name, KindTable) {}

void TDbTable::Changed(TDbNode* node, int code)
{
    // Only data codes count here; the base call then passes the change upward.
    if (code == ccDataChanged || code == ccDataLoaded)
        FChangeCounter.fetch_add(1, std::memory_order_relaxed);
    TDbNode::Changed(node, code);
}

TDbNode* TDbTable::Clone() const
{
    auto* copy = new TDbTable(Name());
    copy->ShareValueOf(*this);
    copy->FRepeat = FRepeat;
    for (int i = 0; i < Count(); ++i)
        copy->Add(Items(i)->Clone());
    return copy;
}

std::int64_t TDbTable::BitSize() const
{
    std::int64_t bits = 0;
    for (int i = 0; i < Count(); ++i) {
        const TDbNode* child = Items(i);
        if (const auto* v = dynamic_cast<const TDbVar*>(child))
            bits = SatAdd(bits, VarBits(*v));
        else if (const auto* t = dynamic_cast<const TDbTable*>(child))
            bits = SatAdd(bits, t->BitSize());
    }
    // Repeat below 1 counts as one record: 40 bits with repeat 3 gives 120, saturating.
    return SatMul(bits, std::max(FRepeat, 1));
}

int TDbTable::ByteSize() const
{
    // A partial last byte is dropped (12 bits gives 1 byte), and the result is clamped to INT_MAX.
    return static_cast<int>(std::min<std::int64_t>(BitSize() / 8, INT_MAX));
}

// Mirrors Unpack: avail holds the bits left in bytes already taken, and a field needing more takes
// only the whole bytes it lacks. With three 3-bit fields, the first takes a byte (avail 5), the
// second fits (avail 2), and the third takes another byte, so pos is 2.
std::int64_t TDbTable::RecordReach() const
{
    std::int64_t pos = 0;
    std::int64_t avail = 0;
    for (int i = 0; i < Count(); ++i) {
        const TDbNode* child = Items(i);
        if (const auto* v = dynamic_cast<const TDbVar*>(child)) {
            const std::int64_t bits = VarBits(*v);
            if (bits > avail) {
                const std::int64_t bytes = (bits - avail + 7) / 8;
                pos = SatAdd(pos, bytes);
                avail += bytes * 8;
            }
            avail -= bits;
        } else if (const auto* t = dynamic_cast<const TDbTable*>(child)) {
            // A nested table discards the leftover bits, as Unpack does.
            avail = 0;
            pos = SatAdd(pos, t->RecordReach());
        }
    }
    return pos;
}

int TDbTable::Pack(std::uint8_t* buffer, int length, bool wholeBytes) const
{
    // A null buffer or negative length counts as no room, so nothing is written and 0 is returned.
    if (!buffer || length < 0)
        length = 0;
    TGlobalLock lock;
    // 128 bits hold up to 7 pending bits plus a 64-bit field without loss.
    unsigned __int128 reservoir = 0;
    int pending = 0;
    int pos = 0;
    for (int i = 0; i < Count() && pos < length; ++i) {
        const TDbNode* child = Items(i);
        if (const auto* v = dynamic_cast<const TDbVar*>(child)) {
            const int bits = v->Bits();
            // Widths outside 1..64 would not fit the reservoir; such variables take no bits in the
            // image.
            if (bits <= 0 || bits > 64)
                continue;
            const int eb = v->ElementBytes();
            const std::uint64_t mask = FieldMask(bits);
            const bool msbFirst = FieldIsMsbFirst(*v, bits);
            for (int j = 0; j < v->ArrayCount() && pos < length; ++j) {
                const std::int64_t first = std::int64_t(j) * eb;
                std::uint64_t value = 0;
                // Bytes past Size read as zero, giving high bits of zero.
                for (int k = 0; k < eb; ++k)
                    if (first + k < v->Size())
                        value |= std::uint64_t(v->GetByte(static_cast<int>(first + k))) << ByteShift(k, eb, msbFirst);
                reservoir |= static_cast<unsigned __int128>(value & mask) << pending;
                pending += bits;
                // Only complete bytes leave the reservoir; up to 7 bits wait for the next field.
                while (pending > 7 && pos < length) {
                    buffer[pos++] = static_cast<std::uint8_t>(reservoir);
                    reservoir >>= 8;
                    pending -= 8;
                }
            }
        } else if (const auto* t = dynamic_cast<const TDbTable*>(child)) {
            // Bits pending before a nested table end their byte, padded with
            // zeros: Unpack takes them from that byte and starts the nested
            // record after it.
            if (pending > 0 && pos < length)
                buffer[pos++] = static_cast<std::uint8_t>(reservoir);
            reservoir = 0;
            pending = 0;
            // The nested Pack gets only the remaining room, so it also stays inside length.
            pos += t->Pack(buffer + pos, length - pos, wholeBytes);
        }
    }
    // Without wholeBytes, bits left at the end are not written.
    if (wholeBytes && pending > 0 && pos < length)
        buffer[pos++] = static_cast<std::uint8_t>(reservoir);
    return pos;
}

namespace {

// Every variable of the table from child `from` on, nested tables included.
void ListVariables(TDbNode* table, int from, std::vector<TDbVar*>& list)
{
    for (int i = from; i < table->Count(); ++i) {
        TDbNode* child = table->Items(i);
        if (auto* v = dynamic_cast<TDbVar*>(child))
            list.push_back(v);
        else if (dynamic_cast<TDbTable*>(child))
            ListVariables(child, 0, list);
    }
}

} // namespace

int TDbTable::Unpack(const std::uint8_t* buffer, int length, std::vector<TDbVar*>* notHeld)
{
    if (!buffer || length < 0)
        length = 0;
    TGlobalLock lock;
    unsigned __int128 reservoir = 0;
    int avail = 0;
    std::int64_t pos = 0; // may run past length: those bytes read as 0
    for (int i = 0; i < Count(); ++i) {
        TDbNode* child = Items(i);
        if (auto* v = dynamic_cast<TDbVar*>(child)) {
            const int bits = v->Bits();
            int elements = v->ArrayCount();
            bool whole = true;
            // Room is the buffer's bits minus those consumed (pos*8 - avail). With length 2, pos 1
            // and avail 5, room is 13; three 5-bit elements need 15, so 2 are read.
            if (notHeld && bits > 0 && bits <= 64) {
                // Fields lie one after the other: once one ends past the
                // buffer, so does every later one. The elements it holds
                // whole are read.
                const std::int64_t room = std::int64_t(length) * 8 - (pos * 8 - avail);
                if (VarBits(*v) > room) {
                    whole = false;
                    elements = static_cast<int>(std::max<std::int64_t>(room, 0) / bits);
                    // With no whole element, the variable is left untouched (not even
                    // SetUndefined), and it and every later variable are listed.
                    if (elements == 0) {
                        ListVariables(this, i, *notHeld);
                        break;
                    }
                }
            }
            // Variables become defined directly, without a notification; LoadData and LoadImage
            // raise code 4 afterwards.
            v->SetUndefined(false);
            if (bits <= 0 || bits > 64)
                continue;
            const int eb = v->ElementBytes();
            const std::uint64_t mask = FieldMask(bits);
            const bool msbFirst = FieldIsMsbFirst(*v, bits);
            for (int j = 0; j < elements; ++j) {
                while (avail < bits) {
                    // Bytes past length read as zero, but pos still advances; the return value is
                    // clamped.
                    const std::uint8_t b = pos < length ? buffer[pos] : 0;
                    ++pos;
                    reservoir |= static_cast<unsigned __int128>(b) << avail;
                    avail += 8;
                }
                const std::uint64_t value = static_cast<std::uint64_t>(reservoir) & mask;
                reservoir >>= bits;
                avail -= bits;
                const std::int64_t first = std::int64_t(j) * eb;
                // Bits beyond the variable's Size are dropped.
                for (int k = 0; k < eb && first + k < v->Size(); ++k)
                    v->SetByte(static_cast<int>(first + k), static_cast<std::uint8_t>(value >> ByteShift(k, eb, msbFirst)));
            }
            if (!whole) {
                ListVariables(this, i, *notHeld);
                break;
            }
        } else if (auto* t = dynamic_cast<TDbTable*>(child)) {
            // The unused bits of a partial byte are discarded; the nested record begins at the
            // next byte, as Pack writes it.
            reservoir = 0;
            avail = 0;
            // start is clamped so that buffer + start stays in range and length - start is not
            // negative.
            const int start = static_cast<int>(std::min<std::int64_t>(pos, length));
            const std::size_t listed = notHeld ? notHeld->size() : 0;
            pos = start + t->Unpack(buffer + start, length - start, notHeld);
            // Once a nested table lists anything, every later sibling is listed too and the walk
            // stops, keeping the list in memory order.
            if (notHeld && notHeld->size() > listed) {
                ListVariables(this, i + 1, *notHeld);
                break;
            }
        }
    }
    // Walks up to the root or to the first ancestor that is not a table, counting one change on
    // each table.
    for (TDbNode* n = this;;) {
        auto* t = dynamic_cast<TDbTable*>(n);
        if (!t)
            break;
        t->FChangeCounter.fetch_add(1, std::memory_order_relaxed);
        if (n->IsRoot())
            break;
        n = n->Parent();
    }
    return static_cast<int>(std::min<std::int64_t>(pos, length));
}

int TDbTable::SaveData(TStream& stream)
{
    // One record is packed; the repeats after it are written as zeros.
    const int size = ByteSize();
    // Only RecordReach bytes need packing. ByteSize 10 with reach 4 packs 4 bytes and writes 6
    // zeros; a reach above ByteSize is cut to ByteSize.
    const int packed = static_cast<int>(std::min<std::int64_t>(size, RecordReach()));
    std::vector<std::uint8_t> buffer;
    try {
        // If allocation fails, 0 is returned and the stream is not touched.
        buffer.assign(static_cast<std::size_t>(std::max(packed, 0)), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    Pack(buffer.data(), packed);
    std::int64_t written = packed > 0 ? stream.Write(buffer.data(), packed) : 0;
    if (written < packed)
        return static_cast<int>(written);
    // The zero block is capped at 64 KiB and reused for each write.
    std::vector<std::uint8_t> zeros(std::min(size - packed, 65536), 0);
    for (int left = size - packed; left > 0;) {
        const int n = std::min<int>(left, static_cast<int>(zeros.size()));
        const std::int64_t w = stream.Write(zeros.data(), n);
        written += w;
        if (w < n)
            break;
        left -= n;
    }
    return static_cast<int>(written);
}

int TDbTable::LoadData(TStream& stream)
{
    // Only one record is unpacked: its bytes are read, the repeats after it
    // are passed over as a read of the whole image would.
    const int size = ByteSize();
    const int reach = static_cast<int>(std::min<std::int64_t>(size, RecordReach()));
    std::vector<std::uint8_t> buffer;
    try {
        buffer.assign(static_cast<std::size_t>(std::max(reach, 0)), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const std::int64_t got = reach > 0 ? stream.Read(buffer.data(), reach) : 0;
    // The repeats are skipped only after a full read, and never further than the stream's end.
    if (got == reach && size > reach) {
        const std::int64_t left = std::max<std::int64_t>(stream.Size() - stream.Position(), 0);
        const std::int64_t skip = std::min<std::int64_t>(size - reach, left);
        if (skip > 0)
            stream.Seek(skip, soCurrent);
    }
    // After a short read, the unread part of the buffer stays zero.
    Unpack(buffer.data(), reach);
    Notify(ccDataLoaded);
    return size;
}

int TDbTable::SaveImage(TStream& stream)
{
    // The record packed whole, then the repeats as zeros, as in SaveData.
    const std::int64_t reach = std::min<std::int64_t>(RecordReach(), INT_MAX);
    // size is at least reach, so an image longer than ByteSize because of padding is written
    // whole.
    const std::int64_t size = std::max<std::int64_t>(ByteSize(), reach);
    std::vector<std::uint8_t> buffer;
    try {
        buffer.assign(static_cast<std::size_t>(std::max<std::int64_t>(reach, 0)), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // wholeBytes gives trailing bits a byte of their own, which Unpack reads back.
    Pack(buffer.data(), static_cast<int>(buffer.size()), true);
    std::int64_t written = reach > 0 ? stream.Write(buffer.data(), reach) : 0;
    if (written < reach)
        return static_cast<int>(written);
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min<std::int64_t>(size - reach, 65536)), 0);
    for (std::int64_t left = size - reach; left > 0;) {
        const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(zeros.size()));
        const std::int64_t w = stream.Write(zeros.data(), n);
        written += w;
        if (w < n)
            break;
        left -= n;
    }
    return static_cast<int>(written);
}

void TDbTable::LoadImage(TStream& stream, std::vector<TDbVar*>& notHeld)
{
    // One record is unpacked; what follows it (the repeats) is not read.
    const std::int64_t reach = std::min<std::int64_t>(RecordReach(), INT_MAX);
    // For a stream shorter than reach, only its bytes are read, and Unpack lists the variables
    // beyond them.
    const std::int64_t held = std::min<std::int64_t>(std::max<std::int64_t>(stream.Size(), 0), reach);
    std::vector<std::uint8_t> buffer;
    try {
        buffer.assign(static_cast<std::size_t>(held), 0);
    } catch (const std::bad_alloc&) {
        // If allocation fails, every variable is listed, none is changed, and no notification is
        // raised.
        ListVariables(this, 0, notHeld);
        return;
    }
    // Reads from the stream's start, whatever its current position.
    stream.SetPosition(0);
    const std::int64_t got = held > 0 ? stream.Read(buffer.data(), held) : 0;
    Unpack(buffer.data(), static_cast<int>(std::max<std::int64_t>(got, 0)), &notHeld);
    Notify(ccDataLoaded);
}

bool TDbTable::OutOfRange(bool fix)
{
    bool any = false;
    for (int i = 0; i < Count(); ++i) {
        TDbNode* child = Items(i);
        if (auto* v = dynamic_cast<TDbVar*>(child)) {
            // There is no early exit: every variable gets OutOfRange(fix), so fixing reaches all
            // of them.
            if (v->OutOfRange(fix))
                any = true;
        } else if (auto* t = dynamic_cast<TDbTable*>(child)) {
            if (t->OutOfRange(fix))
                any = true;
        }
    }
    return any;
}

bool TDbTable::IsUndefined() const
{
    // Returns at the first defined variable; other child kinds are ignored, so an empty table
    // counts as undefined.
    for (int i = 0; i < Count(); ++i) {
        const TDbNode* child = Items(i);
        if (const auto* v = dynamic_cast<const TDbVar*>(child)) {
            if (!v->Undefined())
                return false;
        } else if (const auto* t = dynamic_cast<const TDbTable*>(child)) {
            if (!t->IsUndefined())
                return false;
        }
    }
    return true;
}

std::int64_t TDbTable::BitOffset(const std::string& name, bool& found) const
{
    found = false;
    std::int64_t offset = 0;
    // A match inside a nested table ends the loop as well. For a (8 bits) followed by T{b(4),
    // c(4)}, searching for c gives 8 + 4 = 12.
    for (int i = 0; i < Count() && !found; ++i) {
        const TDbNode* child = Items(i);
        if (child->Name() == name) {
            found = true;
            break;
        }
        if (const auto* v = dynamic_cast<const TDbVar*>(child))
            offset = SatAdd(offset, VarBits(*v));
        else if (const auto* t = dynamic_cast<const TDbTable*>(child))
            offset = SatAdd(offset, t->BitOffset(name, found));
    }
    return offset;
}
