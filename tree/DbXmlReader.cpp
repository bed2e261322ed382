#include "tree/DbXml.h"
#include "tree/DbXmlParts.h"
#include "tree/TextUtils.h"

#include "tree/DbNumbers.h"
#include "tree/DbTable.h"
#include "tree/DbTree.h"
#include "tree/DbVar.h"
#include "tree/Stream.h"
#include "tree/XmlScanner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string kVarTag = "VAR";
const std::string kTableTag = "TABLE";

enum class TAttr {
    None,
    Name,
    Type,
    Hint,
    Units,
    Visible,
    Editable,
    Min,
    Max,
    Gain,
    Offset,
    Exp,
    Inv,
    Format,
    Enum,
    Array,
};

// tag == literal, as a comparison of a few bytes the compiler sees whole (a
// call of memcmp for each would cost more than the comparison itself).
template <std::size_t N>
bool XmlTagIs(std::string_view tag, const char (&literal)[N])
{
    return tag.size() == N - 1 && std::memcmp(tag.data(), literal, N - 1) == 0;
}

TAttr AttrOf(std::string_view tag)
{
    // By length first: this runs for every attribute element of every
    // variable.
    switch (tag.size()) {
    case 3:
        return XmlTagIs(tag, "MIN") ? TAttr::Min : XmlTagIs(tag, "MAX") ? TAttr::Max
               : XmlTagIs(tag, "EXP") ? TAttr::Exp : XmlTagIs(tag, "INV") ? TAttr::Inv : TAttr::None;
    case 4:
        return XmlTagIs(tag, "NAME") ? TAttr::Name : XmlTagIs(tag, "TYPE") ? TAttr::Type
               : XmlTagIs(tag, "HINT") ? TAttr::Hint : XmlTagIs(tag, "GAIN") ? TAttr::Gain
               : XmlTagIs(tag, "ENUM") ? TAttr::Enum : TAttr::None;
    case 5:
        return XmlTagIs(tag, "UNITS") ? TAttr::Units : XmlTagIs(tag, "ARRAY") ? TAttr::Array : TAttr::None;
    case 6:
        return XmlTagIs(tag, "OFFSET") ? TAttr::Offset : XmlTagIs(tag, "FORMAT") ? TAttr::Format : TAttr::None;
    case 7:
        return XmlTagIs(tag, "VISIBLE") ? TAttr::Visible : TAttr::None;
    case 8:
        return XmlTagIs(tag, "EDITABLE") ? TAttr::Editable : TAttr::None;
    default:
        return TAttr::None;
    }
}

// VISIBLE and EDITABLE are written as unsigned 32-bit numbers: read through
// 64 bits and keep the low 32 bits, so that every written value reads back.
int ReadFlagsValue(std::string_view text)
{
    std::int64_t value = 0;
    if (!TryStrToInt64(text, value))
        return -1;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// The nodes of a subtree and about the memory they take (the objects, their
// names, values, display names, types and short texts, their places in lists
// and index, and the data of every variable at any depth, below plain nodes
// and nested tables too), which each copy of it takes again. Long texts that
// copies share (a variable's hint, units, format and enumeration, a node's
// long value and the display name that shares it) cost them nothing.
struct TSubtreeSize {
    long long Nodes = 0;
    std::int64_t Bytes = 0;
};

TSubtreeSize SubtreeSize(const TDbNode* node)
{
    TSubtreeSize size;
    std::vector<const TDbNode*> stack{node};
    while (!stack.empty()) {
        const TDbNode* n = stack.back();
        stack.pop_back();
        ++size.Nodes;
        const std::size_t object = n->Kind() == TDbNode::KindVar     ? sizeof(TDbVar)
                                   : n->Kind() == TDbNode::KindTable ? sizeof(TDbTable)
                                                                     : sizeof(TDbNode);
        std::int64_t held = static_cast<std::int64_t>(object + n->OwnTextBytes()) + kXmlNodeUpkeep;
        // A display name or a long value comes with a record of the node's
        // own (the texts themselves are shared or counted above).
        if (!n->SharedDisplayName().IsEmpty() || n->Value().size() >= TDbText::kSharedFrom)
            held += static_cast<std::int64_t>(2 * sizeof(TDbText));
        if (n->Kind() == TDbNode::KindVar) {
            const auto* var = static_cast<const TDbVar*>(n);
            held += static_cast<std::int64_t>(var->Type().size() + var->SharedHint().OwnBytes() +
                                              var->SharedUnits().OwnBytes() + var->SharedFormat().OwnBytes() +
                                              var->SharedEnum().OwnBytes()) +
                    std::max(var->Size(), 0);
        }
        size.Bytes += held;
        for (int i = 0; i < n->Count(); ++i)
            stack.push_back(n->Items(i));
    }
    return size;
}

class TXmlTreeReader {
public:
    TXmlTreeReader(TDbTree& tree, std::string_view text, bool withData, std::int64_t carriedBytes)
        : FTree(tree), FScanner(text), FWithData(withData),
          FClaimLimit(kXmlClaimCeiling + std::clamp<std::int64_t>(carriedBytes, 0, kMaxCarriedBytes))
    {
    }

    // Bytes claimed so far, those that data in the text paid for included.
    std::int64_t Claimed() const { return FClaimed; }
    std::int64_t Unpaid() const { return FUnpaid; }

    void Read()
    {
        bool named = false;
        for (;;) {
            // A variable's attribute elements, the bulk of a database, are
            // read whole where they have the writer's form.
            if (!FStack.empty() && FStack.back().Kind == TFrameKind::Var && FStack.back().Depth == 0) {
                if (FScanner.ScanTextElement()) {
                    VarTextElement();
                    continue;
                }
                // And its data with its end tag.
                if (FScanner.ScanTextAndEndTag()) {
                    VarContent(*static_cast<TDbVar*>(FStack.back().Node), FStack.back());
                    CloseVar();
                    continue;
                }
            }
            if (!FScanner.Scan())
                break;
            if (FStack.empty()) {
                if (!named && FScanner.Part() == TXmlPart::EmptyTag && !FScanner.Name().empty()) {
                    // "<R/>": a root without children.
                    FTree.SetName(std::string(FScanner.Name()));
                    named = true;
                    continue;
                }
                if (FScanner.Part() != TXmlPart::StartTag)
                    continue;
                if (!named && FScanner.Name().empty())
                    continue; // "<>" and the like open nothing
                if (!named) {
                    FTree.SetName(std::string(FScanner.Name()));
                    named = true;
                } else {
                    OpenElement(&FTree);
                }
                continue;
            }
            switch (FStack.back().Kind) {
            case TFrameKind::Plain:
                PlainPart();
                break;
            case TFrameKind::Var:
                VarPart();
                break;
            case TFrameKind::Table:
                TablePart();
                break;
            }
        }
        // The text ended inside elements: they stay as
        // read, tables unexpanded, but their repeats claim their bytes all the
        // same, and a variable's size follows its type and count as when it
        // is closed (else a type read after the data left bytes that its
        // count, 0, does not hold, and a save wrote what no load reads back).
        for (auto it = FStack.rbegin(); it != FStack.rend(); ++it) {
            if (it->Kind == TFrameKind::Table)
                ClaimRepeats(*static_cast<TDbTable*>(it->Node));
            else if (it->Kind == TFrameKind::Var && (it->Dirty || it->Applied != it->Pending))
                ApplyCount(*static_cast<TDbVar*>(it->Node), it->Pending);
        }
        // A text in which no element ever opened is no tree text at all.
        if (!named)
            throw EReadError("The text holds no XML element.");
    }

private:
    enum class TFrameKind { Plain, Var, Table };
    struct TFrame {
        TFrameKind Kind;
        TDbNode* Node;
        int Depth = 0;
        TAttr Attr = TAttr::None;
        std::int64_t Pending = 1;
        // A variable's count as last applied, and whether an attribute was
        // read since (a count applied again with nothing changed is a no-op).
        std::int64_t Applied = -1;
        bool Dirty = true;
    };

    TDbTree& FTree;
    TXmlScanner FScanner;
    bool FWithData;
    std::vector<TFrame> FStack;
    long long FExpanded = 0;
    // Bytes the variables and table images of the text claim so far; of them
    // the bytes no data in the text paid for, and the most of those one text
    // may claim (the data that comes with it from elsewhere and a fixed
    // ceiling): a few hundred bytes of compressed document must not make the
    // program allocate gigabytes.
    static constexpr std::int64_t kMaxCarriedBytes = std::int64_t(1) << 40;
    std::int64_t FClaimed = 0;
    std::int64_t FUnpaid = 0;
    std::int64_t FNodeBytes = 0;
    std::int64_t FClaimLimit;

    // `what` and `name` name the claimant ("Variable", "Table") in the
    // message; the text is made only when the claim fails. `paid`: bytes of
    // the claim that data read from the text fills.
    // `allocated`: the bytes are taken already (and count as claimed even
    // when the claim is refused).
    void Claim(const char* what, const std::string& name, std::int64_t bytes, std::int64_t paid = 0,
               bool allocated = false)
    {
        if (bytes > kXmlMaxVariableBytes)
            throw EReadError(std::string(what) + " " + name + " claims more than " +
                             std::to_string(kXmlMaxVariableBytes >> 20) + " MiB.");
        const std::int64_t unpaid = bytes - std::clamp<std::int64_t>(paid, 0, bytes);
        if (allocated)
            FClaimed += bytes;
        CheckRoom(unpaid);
        FUnpaid += unpaid;
        if (!allocated)
            FClaimed += bytes;
    }

    // The image of a table's repeated records beyond the first, which saving
    // writes out whole.
    void ClaimRepeats(const TDbTable& table)
    {
        const int repeat = std::max(table.Repeat(), 1);
        if (repeat > 1)
            Claim("Table", table.Name(), table.BitSize() / 8 - table.BitSize() / repeat / 8);
    }

    // A variable's element count, applied once its size is allowed.
    // A number the variable keeps in single precision: one beyond its range
    // reads as no number (0), since it could only be written back as a text
    // that no load reads.
    static float SingleOrZero(std::string_view text)
    {
        const double value = StrToFloatAny(text, 0);
        return std::isfinite(value) && std::fabs(value) <= double(std::numeric_limits<float>::max())
                   ? static_cast<float>(value)
                   : 0.0f;
    }

    // Scales and limits repeat across a database: the numbers of short texts
    // are kept by their text (SingleOrZero depends on nothing else).
    struct TNumberSlot {
        std::uint64_t Low = 0;
        std::uint64_t High = 0;
        std::size_t Size = 0; // 0: empty
        float Value = 0;
    };
    static constexpr std::size_t kNumberSlots = 512;
    std::vector<TNumberSlot> FNumbers = std::vector<TNumberSlot>(kNumberSlots);

    float Number(std::string_view text)
    {
        const std::size_t size = text.size();
        if (size == 0 || size > 16)
            return SingleOrZero(text);
        // The bytes as two words of overlapping loads (with the length they
        // tell the text apart), without a call to copy a few bytes.
        const char* const p = text.data();
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        if (size >= 8) {
            std::memcpy(&low, p, 8);
            std::memcpy(&high, p + size - 8, 8);
        } else if (size >= 4) {
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + size - 4, 4);
            low = first;
            high = last;
        } else {
            low = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[size / 2]) << 8 |
                  static_cast<unsigned char>(p[size - 1]) << 16;
        }
        std::uint64_t hash = (low ^ high * 0x9E3779B97F4A7C15ULL) * 0xFF51AFD7ED558CCDULL;
        TNumberSlot& slot = FNumbers[(hash >> 40 ^ size) % kNumberSlots];
        if (slot.Size != size || slot.Low != low || slot.High != high) {
            slot.Low = low;
            slot.High = high;
            slot.Size = size;
            slot.Value = SingleOrZero(text);
        }
        return slot.Value;
    }

    void CheckRoom(std::int64_t unpaid) const
    {
        if (unpaid > FClaimLimit - FUnpaid)
            throw EReadError(XmlClaimRefusal());
    }

    static std::int64_t CountBytes(const TDbVar& var, std::int64_t count)
    {
        const std::int64_t elements = std::max<std::int64_t>(count, 0);
        return elements > kXmlMaxVariableBytes ? kXmlMaxVariableBytes + 1 : elements * var.ElementBytes();
    }

    void ApplyCount(TDbVar& var, std::int64_t count)
    {
        const std::int64_t bytes = CountBytes(var, count);
        if (bytes > kXmlMaxVariableBytes)
            Claim("Variable", var.Name(), bytes);
        Claim("Variable", var.Name(), std::max<std::int64_t>(bytes - var.Size(), 0));
        var.SetCount(count);
    }

    // The element whose start tag the scanner stands on, below parent. A
    // text nested deeper than the limit is refused where it goes too deep:
    // cutting it there would drop everything after it without a word.
    void OpenElement(TDbNode* parent)
    {
        if (FStack.size() >= static_cast<std::size_t>(kXmlMaxDepth))
            throw EReadError("The elements nest deeper than " + std::to_string(kXmlMaxDepth) +
                             " levels at byte " + std::to_string(FScanner.Offset()) + ".");
        const std::string_view name = FScanner.Name();
        // The nodes themselves: a compressed document's tree text may be
        // hundreds of megabytes of short elements that each make a node of a
        // few hundred bytes.
        const TFrameKind kind = XmlTagIs(name, "TABLE") ? TFrameKind::Table
                                : XmlTagIs(name, "VAR") ? TFrameKind::Var
                                                        : TFrameKind::Plain;
        FNodeBytes += static_cast<std::int64_t>(name.size()) + kXmlNodeUpkeep +
                      (kind == TFrameKind::Var     ? sizeof(TDbVar)
                       : kind == TFrameKind::Table ? sizeof(TDbTable)
                                                   : sizeof(TDbNode));
        if (FNodeBytes > kXmlMaxNodeBytes)
            throw EReadError("The text makes more than " + std::to_string(kXmlMaxNodeBytes >> 20) +
                             " MiB of nodes.");
        switch (kind) {
        case TFrameKind::Table:
            FStack.push_back({kind, parent->Add(new TDbTable(kTableTag))});
            break;
        case TFrameKind::Var:
            FStack.push_back({kind, parent->Add(new TDbVar(kVarTag))});
            break;
        default:
            FStack.push_back({kind, parent->AddNode(std::string(name))});
            break;
        }
    }

    void PlainPart()
    {
        TDbNode* node = FStack.back().Node;
        switch (FScanner.Part()) {
        case TXmlPart::StartTag:
            OpenElement(node);
            break;
        case TXmlPart::Content:
            node->SetValue(FScanner.TakeContent());
            break;
        case TXmlPart::EndTag:
            FStack.pop_back();
            break;
        default:
            break;
        }
    }

    void VarPart()
    {
        TFrame& f = FStack.back();
        auto* var = static_cast<TDbVar*>(f.Node);
        switch (FScanner.Part()) {
        case TXmlPart::StartTag:
            f.Attr = AttrOf(FScanner.Name());
            ++f.Depth;
            break;
        case TXmlPart::EndTag:
            if (f.Depth == 0) {
                CloseVar();
            } else {
                --f.Depth;
                f.Attr = TAttr::None;
            }
            break;
        case TXmlPart::Content:
            if (f.Depth == 0) {
                VarContent(*var, f);
            } else if (f.Depth == 1) {
                if (f.Attr != TAttr::None)
                    f.Dirty = true;
                VarAttribute(*var, f);
                f.Attr = TAttr::None;
            }
            break;
        default:
            break;
        }
    }

    // The end of the variable on top: its count applied, when anything
    // read since may change it.
    void CloseVar()
    {
        TFrame& f = FStack.back();
        if (f.Dirty || f.Applied != f.Pending)
            ApplyCount(*static_cast<TDbVar*>(f.Node), f.Pending);
        FStack.pop_back();
    }

    // What the start tag, the content and the end tag of an attribute
    // element do to the variable, told at once.
    void VarTextElement()
    {
        TFrame& f = FStack.back();
        f.Attr = AttrOf(FScanner.Name());
        if (f.Attr != TAttr::None) {
            f.Dirty = true;
            VarAttribute(*static_cast<TDbVar*>(f.Node), f);
        }
        f.Attr = TAttr::None;
    }

    void VarContent(TDbVar& var, TFrame& f)
    {
        if (!FWithData) {
            var.SetValue(FScanner.TakeContent());
            return;
        }
        const std::string_view text = FScanner.ContentView();
        std::size_t pos = 0;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
        // The variable is sized first and the claim settled after its bytes
        // are read, so that the hex digits present pay for what they fill:
        // until then the fresh block is untouched beyond them.
        const std::int64_t bytes = CountBytes(var, f.Pending);
        if (bytes > kXmlMaxVariableBytes)
            Claim("Variable", var.Name(), bytes);
        const std::int64_t growth = std::max<std::int64_t>(bytes - var.Size(), 0);
        // Refused before anything is taken when even a text of nothing but
        // hex digits could not pay.
        CheckRoom(growth - std::min<std::int64_t>(growth, static_cast<std::int64_t>(text.size() - pos) / 2));
        var.SetCount(f.Pending);
        f.Applied = f.Pending;
        f.Dirty = false;
        const std::int64_t size = var.Size();
        std::int64_t filled = 0;
        if (static_cast<std::int64_t>(text.size() - pos) >= 2 * size) {
            std::uint8_t* data = var.Data();
            for (; filled < size && data; ++filled) {
                const int hi = HexDigitValue(text[pos + 2 * static_cast<std::size_t>(filled)]);
                const int lo = HexDigitValue(text[pos + 2 * static_cast<std::size_t>(filled) + 1]);
                if (hi < 0 || lo < 0)
                    break;
                data[filled] = static_cast<std::uint8_t>(hi << 4 | lo);
            }
            var.SetUndefined(false);
        }
        Claim("Variable", var.Name(), growth, filled, true);
    }

    void VarAttribute(TDbVar& var, TFrame& f)
    {
        // Numbers are read where they stand; texts are kept as strings.
        const std::string_view text = FScanner.ContentView();
        switch (f.Attr) {
        // Texts go from the scanner's view into the variable: one copy each.
        case TAttr::Name:
            var.SetName(text);
            break;
        case TAttr::Type:
            var.SetType(text);
            break;
        case TAttr::Hint:
            var.SetHint(text);
            break;
        case TAttr::Units:
            var.SetUnits(text);
            break;
        case TAttr::Format:
            var.SetFormat(text);
            break;
        case TAttr::Enum:
            var.SetEnum(text);
            break;
        case TAttr::Visible:
            var.SetVisible(ReadFlagsValue(text));
            break;
        case TAttr::Editable:
            var.SetEditable(ReadFlagsValue(text));
            break;
        case TAttr::Min:
            var.SetMin(Number(text));
            break;
        case TAttr::Max:
            var.SetMax(Number(text));
            break;
        case TAttr::Gain:
            var.SetGain(Number(text));
            break;
        case TAttr::Offset:
            var.SetOffset(Number(text));
            break;
        case TAttr::Exp:
            var.SetExp(Number(text));
            break;
        case TAttr::Inv:
            var.SetInv(StrToIntDef(text, 0) != 0);
            break;
        case TAttr::Array:
            f.Pending = StrToIntDef(text, 0);
            break;
        case TAttr::None:
            break;
        }
    }

    void TablePart()
    {
        TFrame& f = FStack.back();
        auto* table = static_cast<TDbTable*>(f.Node);
        switch (FScanner.Part()) {
        case TXmlPart::StartTag:
            if (f.Depth > 0) {
                ++f.Depth;
            } else if (XmlTagIs(FScanner.Name(), "NAME")) {
                f.Attr = TAttr::Name;
                f.Depth = 1;
            } else if (XmlTagIs(FScanner.Name(), "ARRAY")) {
                f.Attr = TAttr::Array;
                f.Depth = 1;
            } else {
                OpenElement(table);
            }
            break;
        case TXmlPart::EndTag:
            if (f.Depth > 0) {
                if (--f.Depth == 0)
                    f.Attr = TAttr::None;
            } else {
                FStack.pop_back();
                FinishTable(table);
            }
            break;
        case TXmlPart::Content:
            if (f.Depth == 0) {
                table->SetValue(FScanner.TakeContent());
            } else if (f.Depth == 1) {
                if (f.Attr == TAttr::Name)
                    table->SetName(FScanner.ContentView());
                else if (f.Attr == TAttr::Array)
                    table->SetRepeat(StrToIntDef(FScanner.ContentView(), 1));
                f.Attr = TAttr::None;
            }
            break;
        default:
            break;
        }
    }

    // With ExpandTables, a table of ARRAY n > 1 is replaced by n copies named
    // name[0] ... name[n-1], each of ARRAY 1.
    //
    // The copies are claimed whole, with the data of every variable they
    // hold at any depth: the layout's repeats (ClaimRepeats) see only the
    // variables and tables right below the table, so a variable below a
    // plain node was copied into every copy unclaimed.
    void FinishTable(TDbTable* table)
    {
        const int repeat = table->Repeat();
        if (!FTree.ExpandTables() || repeat <= 1) {
            ClaimRepeats(*table);
            return;
        }
        const TSubtreeSize size = SubtreeSize(table);
        const long long added = size.Nodes * repeat;
        if (added > kXmlMaxExpandedNodes - FExpanded)
            throw EReadError("The tables of the text expand to more than " + std::to_string(kXmlMaxExpandedNodes) +
                             " nodes.");
        // The copies are made from a count, not from bytes of the text: the
        // memory they take is claimed like a variable's.
        const std::int64_t copies =
            size.Bytes > (kXmlMaxVariableBytes + 1) / repeat ? kXmlMaxVariableBytes + 1 : size.Bytes * repeat;
        Claim("Table", table->Name(), copies);
        FExpanded += added;
        TDbNode* parent = table->Parent();
        const std::string name = table->Name();
        for (int i = 0; i < repeat; ++i) {
            std::unique_ptr<TDbNode> copy(table->Clone());
            copy->SetName(name + "[" + std::to_string(i) + "]");
            static_cast<TDbTable*>(copy.get())->SetRepeat(1);
            if (parent->Add(copy.get()))
                copy.release();
        }
        table->Delete();
    }
};

} // namespace

namespace xml_detail {

void ReadTreeText(TDbTree& tree, std::string_view text, bool withData, std::int64_t carriedBytes,
                  std::int64_t& claimed, std::int64_t& unpaid)
{
    TXmlTreeReader reader(tree, text, withData, carriedBytes);
    try {
        reader.Read();
    } catch (...) {
        claimed = reader.Claimed();
        unpaid = reader.Unpaid();
        throw;
    }
    claimed = reader.Claimed();
    unpaid = reader.Unpaid();
}

} // namespace xml_detail
