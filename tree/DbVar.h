// Typed variable: a tree node (element "VAR") holding a raw byte buffer and
// the description that turns its bytes into engineering values and display
// texts and back (type, element count, scaling, limits, units, number format,
// enumeration labels).
//
// Building one (the tree reader does exactly this):
//     auto* v = new TDbVar("Speed");        // UINT8, one element, undefined
//     v->SetType("UINT16");                 // element count 0 until SetCount
//     v->SetUnits("km/h"); v->SetGain(0.1f); v->SetMax(100); ...
//     v->SetCount(1);                       // buffer, display range, decimals
// The attribute setters only store their value. The derived values (display
// range, decimals) are computed by SetCount; after changing GAIN, OFFSET, EXP,
// MIN, MAX, UNITS or FORMAT later, call SetCount(ArrayCount()) again (the
// buffer stays as it is when its size does not change).
//
// Locking: bytes move under the program-wide lock (ThreadSafe.h) in GetRaw,
// the byte forms of GetText, and the stores of SetText and SetFloat, so
// threads never see half an element. Attribute changes, GetByte, SetByte,
// Fill, LoadData and SaveData take no lock; their callers hold it where
// other threads may be active.
#pragma once

#include "tree/DbNode.h"
#include "tree/DbText.h"
#include "tree/DbUnits.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

class TStream;

// Flags of GetText and UnitsText: how the unit name is appended.
enum TDbUnitsFlags : int {
    ufSpaceBefore = 0x04,  // one blank before the unit
    ufBrackets = 0x08,     // "(" unit ")"
    ufSpaceAfter = 0x10,   // one blank after
    ufColon = 0x20,        // ":" after
    ufTrimLeading = 0x40,  // leading blanks of the unit removed
};

// Modes of GetText.
enum TDbTextMode : int {
    tmHex = 1,      // the element's bytes as hex digits
    tmDisplay = 2,  // the display form, with enumeration labels
    tmNumber = 4,   // the number without enumeration labels
};

class TDbVar : public TDbNode {
public:
    // A variable of TYPE "UINT8" with one zeroed, undefined element, GAIN 1,
    // OFFSET 0, EXP 0, MIN = MAX = 0, VISIBLE and EDITABLE -1.
    explicit TDbVar(const std::string& name);
    ~TDbVar() override;

    // ---- Node operations -----------------------------------------------------

    // Codes 3 and 4 count in ChangeCounter, then the change goes up the tree.
    void Changed(TDbNode* node, int code) override;
    // Marks defined data undefined and raises code 3; nothing when undefined.
    void Invalidate() override;
    // Name, value text, every attribute, type, count and (when defined) the
    // bytes. The caller owns the copy.
    TDbNode* Clone() const override;

    // ---- Type and size ----------------------------------------------------------

    // "CHAR", "HEX", "IHEX", "UINT"n, "SINT"n, with "I" before UINT/SINT for
    // least-significant-byte-first elements; n from 1 to 64 (absent or
    // unreadable: 8; above 64: 8; 0: a variable that holds nothing). The text
    // is upper-cased; when it differs from the stored type, ArrayCount
    // becomes 0 until the next SetCount.
    void SetType(std::string_view text);
    // Element count, buffer and derived values. A count below 1 leaves no
    // bytes and undefined data. A size beyond what can be held (over 2^31-1
    // bytes, or memory refused) changes nothing but marks the data undefined.
    // A new size gives a zeroed buffer and undefined data.
    void SetCount(std::int64_t count);
    // 1 for "CHAR" and "HEX" (one text over the whole buffer), else ArrayCount.
    int ElementCount() const;

    // ---- Values ---------------------------------------------------------------------

    // The element's raw bits (masked to the element's width); 0 when
    // undefined, for an index outside 0..ArrayCount-1, for "CHAR" and "HEX"
    // and for width 0. Counts a read.
    std::uint64_t GetRaw(int index);
    // 10^EXP x (raw x GAIN) + OFFSET (raw signed for SINT types), reciprocal
    // with INV, converted to the display unit system with convertUnits.
    double GetFloat(int index, bool convertUnits);
    // Stores an engineering value (from the display unit system with
    // convertUnits), clamped to the display range and rounded halves to even.
    // False only for an invalid index. Not-a-number stores raw 0; infinities
    // take the nearest limit; a zero scale (GAIN 0) stores raw 0.
    bool SetFloat(int index, double value, bool convertUnits);

    // Display texts. mode 1: the element's bytes as hex; mode 4: the number
    // without enumeration labels; other modes (2 is used): with labels.
    // CHAR and HEX/IHEX give their whole text; unitsFlags != 0 appends
    // UnitsText(unitsFlags) to numbers. Undefined or invalid index: "-1".
    std::string GetText(int index, int mode, int unitsFlags);
    // Parses a display text (a label, a number with "." or ",", a CHAR text,
    // hex digits) into the element. False only for an invalid index.
    bool SetText(const std::string& text, int index);

    // ENUM mapping ("0:Off|1:On"): the label of a value text and the value
    // text of a label; the input itself when nothing matches.
    std::string EnumToText(const std::string& valueText) const;
    std::string TextToEnum(const std::string& label) const;
    // The unit name in the display system, decorated by TDbUnitsFlags.
    std::string UnitsText(int flags) const;

    // Whether the element lies outside the display range (by more than
    // 0.0001); with fix it is set to the nearest limit. The first variable
    // found goes to FirstOutOfRange.
    bool CheckRange(int index, bool fix);
    // CheckRange over every element; true when any was out of range.
    bool OutOfRange(bool fix);

    // ---- Bytes (no lock, no notification) -----------------------------------

    // 0 outside the buffer.
    std::uint8_t GetByte(int pos) const;
    // Ignored outside the buffer.
    void SetByte(int pos, std::uint8_t value);
    void Fill(std::uint8_t value);
    // The buffer; Size() bytes, null when empty.
    std::uint8_t* Data() { return FData.get(); }
    const std::uint8_t* Data() const { return FData.get(); }

    // Writes the buffer when defined; returns the bytes written.
    int SaveData(TStream& stream);
    // Reads up to Size bytes from the stream's position (the buffer is zeroed
    // first when the whole stream is smaller than it), marks the data
    // defined, raises code 4 and returns the bytes read.
    int LoadData(TStream& stream);
    // A stored value that may be shorter than the variable (saved before its
    // database grew, or cut short): reads the whole stream from its start
    // as LoadData does when it holds Size bytes; otherwise the whole
    // elements it holds go over the first elements and the others keep
    // their bytes, and a stream holding no whole element changes nothing.
    // Returns whether every element was read.
    bool LoadElements(TStream& stream);

    // ---- Fields ---------------------------------------------------------------------

    int Size() const { return FSize; }
    int ArrayCount() const { return FArrayCount; }
    int Bits() const { return FBits; }
    int ElementBytes() const { return (FBits - 1) / 8 + 1; }
    std::uint64_t MaxRaw() const { return FMaxRaw; }
    std::uint64_t SignBit() const { return FSignBit; }
    std::uint16_t ChangeCounter() const { return FChangeCounter.load(std::memory_order_relaxed); }
    std::uint16_t ReadCounter() const { return FReadCounter.load(std::memory_order_relaxed); }
    bool Undefined() const { return FUndefined.load(std::memory_order_acquire); }
    // Marks the data defined or undefined without a notification (the tree
    // reader after hex data, a table after unpacking).
    void SetUndefined(bool undefined) { FUndefined.store(undefined, std::memory_order_release); }

    const std::string& Type() const { return FType; }
    bool IsChar() const { return FIsChar; }
    bool IsHex() const { return FIsHex; }
    bool IsNumeric() const { return FIsNumeric; }
    bool Signed() const { return FSigned; }
    bool LittleEndian() const { return FLittleEndian; }

    // Attributes: the setters only store (see the top of this file).
    int Visible() const { return FVisible; }
    void SetVisible(int value) { FVisible = value; }
    int Editable() const { return FEditable; }
    void SetEditable(int value) { FEditable = value; }
    // The four texts, when long, are shared with the variable's copies
    // (TDbText).
    const std::string& Hint() const { return FHint.Str(); }
    const TDbText& SharedHint() const { return FHint; }
    void SetHint(std::string_view text) { FHint.Assign(text); }
    const std::string& Units() const { return FUnits.Str(); }
    const TDbText& SharedUnits() const { return FUnits; }
    void SetUnits(std::string_view text) { FUnits.Assign(text); }
    const std::string& Enum() const { return FEnum.Str(); }
    const TDbText& SharedEnum() const { return FEnum; }
    void SetEnum(std::string_view text) { FEnum.Assign(text); }
    const std::string& Format() const { return FFormat.Str(); }
    const TDbText& SharedFormat() const { return FFormat; }
    void SetFormat(std::string_view text) { FFormat.Assign(text); }
    float Gain() const { return FGain; }
    void SetGain(float value) { FGain = value; }
    float Offset() const { return FOffset; }
    void SetOffset(float value) { FOffset = value; }
    float Exp() const { return FExp; }
    void SetExp(float value) { FExp = value; }
    bool Inv() const { return FInv; }
    void SetInv(bool value) { FInv = value; }
    float Min() const { return FMin; }
    void SetMin(float value) { FMin = value; }
    float Max() const { return FMax; }
    void SetMax(float value) { FMax = value; }

    // Derived by SetCount.
    float DisplayMin() const { return FDisplayMin; }
    float DisplayMax() const { return FDisplayMax; }
    int Decimals() const { return FDecimals; }

private:
    // Frees a buffer on the heap; one inside the variable (Heap false) stays.
    struct TFree {
        TFree() : Heap(true) {}
        explicit TFree(bool heap) : Heap(heap) {}
        bool Heap;
        void operator()(std::uint8_t* p) const
        {
            if (Heap)
                std::free(p);
        }
    };
    // Buffers up to this size (most variables) live inside the variable:
    // a database of many variables loads without an allocation for each.
    static constexpr int kInlineBytes = 8;

    // Engineering value of an element's integer value / raw bits (no unit
    // conversion).
    long double Reading(long double x) const;
    long double RawToValue(std::uint64_t raw) const;
    // Stores raw into element index (lock held by the caller).
    void StoreRaw(int index, std::uint64_t raw);
    // Derived display range and decimals.
    void UpdateDerived();

    std::unique_ptr<std::uint8_t, TFree> FData;
    alignas(8) std::uint8_t FInline[kInlineBytes] = {};
    int FSize = 0;
    int FArrayCount = 0;
    int FBits = 8;
    std::uint64_t FMaxRaw = 255;
    std::uint64_t FSignBit = 128;
    std::atomic<std::uint16_t> FChangeCounter{0};
    std::atomic<std::uint16_t> FReadCounter{0};
    std::atomic<bool> FUndefined{true};
    int FVisible = -1;
    int FEditable = -1;
    TDbText FHint;
    TDbText FUnits;
    std::string FType = "UINT8";
    TDbText FEnum;
    bool FIsChar = false;
    bool FIsHex = false;
    bool FIsNumeric = true;
    bool FSigned = false;
    bool FLittleEndian = false;
    float FGain = 1;
    float FOffset = 0;
    float FExp = 0;
    bool FInv = false;
    float FMax = 0;
    float FMin = 0;
    float FDisplayMin = 0;
    float FDisplayMax = 255;
    int FDecimals = 0;
    TDbText FFormat;
};

// The node as a variable, or null when it is none.
inline TDbVar* AsVar(TDbNode* node)
{
    return node && node->Kind() == TDbNode::KindVar ? dynamic_cast<TDbVar*>(node) : nullptr;
}

// The first variable that CheckRange found out of range; its user clears it
// before a check. A variable that is destroyed clears it when it is there.
extern std::atomic<TDbVar*> FirstOutOfRange;
