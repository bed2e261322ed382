// Record table: a tree node (element "TABLE") whose variables, in memory
// order, make up one block of module memory, and nested tables inside it.
//
// The block's image packs the variables' elements least significant bit
// first, without gaps: bit k of the image is bit (k mod 8) of byte k / 8.
// A field's value is the element's bytes read least significant byte first,
// whatever the variable's own byte order is; only its low Bits bits count.
// A nested table starts at the next byte boundary: bits pending before it
// fill their byte up with zeros (Pack), and the rest of that byte is passed
// over (Unpack). Bits pending at the end of the record do not form a byte of
// their own in Pack; Unpack reads them from the byte after the image, which
// counts as zero when the buffer ends there.
//
// The image of ByteSize bytes ignores the padding before nested tables, so a
// layout that does not fill whole bytes there can be longer than ByteSize:
// Pack and Unpack never go past the buffer length they are given, and what
// does not fit is lost on both sides alike.
//
// Repeat (the ARRAY attribute) counts only in BitSize/ByteSize; Pack and
// Unpack cover one record. Plain children take no room.
//
// Building one: new TDbTable("Name"), SetRepeat(n), then Add the variables
// and nested tables in memory order.
#pragma once

#include "tree/DbNode.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class TStream;
class TDbVar;

class TDbTable : public TDbNode {
public:
    // Repeat 1, ChangeCounter 0.
    explicit TDbTable(const std::string& name);

    // Codes 3 and 4 count in ChangeCounter, then the change goes up the tree,
    // so every enclosing table counts them too.
    void Changed(TDbNode* node, int code) override;
    // Name, value text, Repeat and a Clone of every child, in order.
    TDbNode* Clone() const override;

    // The ARRAY attribute; values below 1 count as 1 when sizing.
    int Repeat() const { return FRepeat; }
    void SetRepeat(int value) { FRepeat = value; }
    int ChangeCounter() const { return FChangeCounter.load(std::memory_order_relaxed); }

    // Repeat x the bits of one record (variables: Bits x ArrayCount; nested
    // tables: their BitSize).
    std::int64_t BitSize() const;
    // BitSize / 8, at most 2^31-1.
    int ByteSize() const;

    // Writes the image of one record into buffer (length bytes available);
    // never writes past length. Returns the bytes written.
    // With wholeBytes, the bits pending at the end of each record (nested
    // ones too) end their byte, padded with zeros, as Unpack reads them: the
    // image is RecordReach bytes long. Module memory packs them into what
    // follows instead.
    int Pack(std::uint8_t* buffer, int length, bool wholeBytes = false) const;
    // Reads one record from buffer (length bytes; bytes beyond count as 0)
    // into the variables, which become defined without a notification; then
    // ChangeCounter + 1 here and on every enclosing table. Returns the bytes
    // consumed (at most length).
    // With notHeld, a variable whose bits the buffer does not hold whole is
    // listed there, and so is every variable after it: only the elements
    // held whole are read (a variable with none of them is left as it was,
    // value and undefined state); the others are filled as above.
    int Unpack(const std::uint8_t* buffer, int length, std::vector<TDbVar*>* notHeld = nullptr);

    // Packs into ByteSize bytes and writes them; returns the bytes written.
    int SaveData(TStream& stream);
    // Reads ByteSize bytes from the stream's position (zeros for what the
    // stream lacks when its whole size is smaller), unpacks them and raises
    // code 4. Returns ByteSize.
    int LoadData(TStream& stream);
    // The image a document stores: SaveData's, except that bits pending at
    // the end of the record (which module memory packs into the next
    // record's first byte) are written in a byte of their own. Returns the
    // bytes written.
    int SaveImage(TStream& stream);
    // Fills the variables from a stored image: the whole stream, from its
    // start. Variables whose bits it does not hold whole (a short image, or
    // one saved before its record grew) keep what it does not hold, as
    // Unpack with notHeld, and are listed there. Raises code 4.
    void LoadImage(TStream& stream, std::vector<TDbVar*>& notHeld);

    // OutOfRange of every variable below (nested tables included); true when
    // any was out of range.
    bool OutOfRange(bool fix);
    // True when no variable below holds data (also without variables).
    bool IsUndefined() const;
    // The bit position of the child called name (found true), else the bits
    // of all children (found false). Repeat and the byte alignment of nested
    // tables do not count.
    std::int64_t BitOffset(const std::string& name, bool& found) const;

private:
    // Bytes one record's Unpack reads when the input is long enough.
    std::int64_t RecordReach() const;

    std::atomic<int> FChangeCounter{0};
    int FRepeat = 1;
};

// The node as a table, or null when it is none.
inline TDbTable* AsTable(TDbNode* node)
{
    return node && node->Kind() == TDbNode::KindTable ? dynamic_cast<TDbTable*>(node) : nullptr;
}
