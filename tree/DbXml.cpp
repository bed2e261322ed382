#include "tree/DbXml.h"
#include "tree/TextUtils.h"

#include "tree/DbFormat.h"
#include "tree/DbNumbers.h"
#include "tree/DbTable.h"
#include "tree/DbTree.h"
#include "tree/DbVar.h"
#include "tree/FileLookup.h"
#include "tree/FileSave.h"
#include "tree/Stream.h"
#include "tree/StreamHelpers.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "tree/XmlScanner.h"

#include <QByteArray>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string_view kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
const std::string_view kNumberPattern = "0.0####E-0";
const std::string kVarTag = "VAR";
const std::string kTableTag = "TABLE";
const std::string kRootTag = "ROOT";

// Bytes written as they are in texts (A-Z, a-z, 0-9, blank, "_", "-") and
// bytes kept in element names (the same without the blank): one table
// look-up per byte of the whole text.
enum : std::uint8_t { kPlainTextByte = 1, kNameByte = 2 };

constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || c == '_' || c == '-')
            classes[static_cast<std::size_t>(c)] = kPlainTextByte | kNameByte;
    }
    classes[' '] = kPlainTextByte;
    return classes;
}();

bool IsPlainTextByte(unsigned char c)
{
    return (kByteClasses[c] & kPlainTextByte) != 0;
}

bool IsNameByte(unsigned char c)
{
    return (kByteClasses[c] & kNameByte) != 0;
}

void AppendEscaped(std::string& out, std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs of plain bytes go out in one piece.
        std::size_t end = pos;
        while (end < text.size() && IsPlainTextByte(static_cast<unsigned char>(text[end])))
            ++end;
        out.append(text.data() + pos, end - pos);
        if (end == text.size())
            return;
        const auto c = static_cast<unsigned char>(text[end]);
        char buffer[8] = {'&', '#'};
        int n = 2;
        if (c >= 100)
            buffer[n++] = static_cast<char>('0' + c / 100);
        if (c >= 10)
            buffer[n++] = static_cast<char>('0' + c / 10 % 10);
        buffer[n++] = static_cast<char>('0' + c % 10);
        buffer[n++] = ';';
        out.append(buffer, static_cast<std::size_t>(n));
        pos = end + 1;
    }
}

void AppendSanitized(std::string& out, std::string_view name)
{
    // Names are nearly always clean already: then they go out in one piece.
    std::size_t clean = 0;
    while (clean < name.size() && IsNameByte(static_cast<unsigned char>(name[clean])))
        ++clean;
    out.append(name.data(), clean);
    for (std::size_t i = clean; i < name.size(); ++i)
        out.push_back(IsNameByte(static_cast<unsigned char>(name[i])) ? name[i] : '_');
}

void AppendStartTag(std::string& out, std::string_view name, std::string_view value)
{
    out.push_back('<');
    AppendSanitized(out, name);
    out.push_back('>');
    AppendEscaped(out, value);
}

void AppendEndTag(std::string& out, std::string_view name)
{
    out.append("</");
    AppendSanitized(out, name);
    out.push_back('>');
}

void AppendElement(std::string& out, std::string_view name, std::string_view content)
{
    if (content.empty()) {
        out.push_back('<');
        AppendSanitized(out, name);
        out.append("/>");
        return;
    }
    AppendStartTag(out, name, content);
    AppendEndTag(out, name);
}

// The tags of an attribute element whose name is a clean literal, made once.
struct TKnownTag {
    explicit TKnownTag(std::string_view name)
        : Open("<" + std::string(name) + ">"), Close("</" + std::string(name) + ">"),
          Empty("<" + std::string(name) + "/>")
    {
    }
    std::string Open;
    std::string Close;
    std::string Empty;
};

// AppendElement for such a name.
void AppendKnownElement(std::string& out, const TKnownTag& tag, std::string_view content)
{
    if (content.empty()) {
        out.append(tag.Empty);
        return;
    }
    out.append(tag.Open);
    AppendEscaped(out, content);
    out.append(tag.Close);
}

const TKnownTag kNameElement("NAME");
const TKnownTag kTypeElement("TYPE");
const TKnownTag kHintElement("HINT");
const TKnownTag kVisibleElement("VISIBLE");
const TKnownTag kEditableElement("EDITABLE");
const TKnownTag kArrayElement("ARRAY");
const TKnownTag kUnitsElement("UNITS");
const TKnownTag kFormatElement("FORMAT");
const TKnownTag kEnumElement("ENUM");
const TKnownTag kInvElement("INV");

// ---- Writer ---------------------------------------------------------------------

// The most a variable's text takes up to its numbers besides its escaped
// texts: "<VAR>", the ten attribute elements' tags (at most
// "<EDITABLE></EDITABLE>" each) and three integers of at most 11 characters.
constexpr std::size_t kVarFixedRoom = 5 + 10 * 21 + 3 * 11;
// An escaped byte takes at most "&#255;".
constexpr std::size_t kEscapedByteRoom = 6;
constexpr std::string_view kVarEndTag = "</VAR>";

// Writes at the end of a string into room made beforehand; Finish cuts the
// string back to what was written. The numbers, whose length is not known
// ahead, ask for room of their own, and so does what follows them.
class TVarText {
public:
    TVarText(std::string& out, std::size_t room) : FOut(out)
    {
        const std::size_t start = out.size();
        out.resize(start + room);
        FAt = out.data() + start;
        FEnd = out.data() + out.size();
    }

    void Finish() { FOut.resize(static_cast<std::size_t>(FAt - FOut.data())); }

    void Put(std::string_view bytes)
    {
        if (!bytes.empty())
            std::memcpy(FAt, bytes.data(), bytes.size());
        FAt += bytes.size();
    }

    void PutEscaped(std::string_view text)
    {
        for (const char byte : text) {
            const auto c = static_cast<unsigned char>(byte);
            if (IsPlainTextByte(c)) {
                *FAt++ = byte;
                continue;
            }
            *FAt++ = '&';
            *FAt++ = '#';
            if (c >= 100)
                *FAt++ = static_cast<char>('0' + c / 100);
            if (c >= 10)
                *FAt++ = static_cast<char>('0' + c / 10 % 10);
            *FAt++ = static_cast<char>('0' + c % 10);
            *FAt++ = ';';
        }
    }

    void PutKnown(const TKnownTag& tag, std::string_view content)
    {
        if (content.empty()) {
            Put(tag.Empty);
            return;
        }
        Put(tag.Open);
        PutEscaped(content);
        Put(tag.Close);
    }

    // The decimal digits, as std::to_string gives them.
    void PutKnownInteger(const TKnownTag& tag, std::int64_t value)
    {
        char digits[24];
        char* end = digits + sizeof digits;
        char* p = end;
        std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        do {
            *--p = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0)
            *--p = '-';
        Put(tag.Open);
        Put(std::string_view(p, static_cast<std::size_t>(end - p)));
        Put(tag.Close);
    }

    // Numbers go out as they are: "1.0E-1", or "1,0E-1" with a comma
    // separator.
    void PutNumber(std::string_view name, std::string_view number)
    {
        Room(2 * name.size() + 5 + number.size());
        *FAt++ = '<';
        Put(name);
        *FAt++ = '>';
        Put(number);
        *FAt++ = '<';
        *FAt++ = '/';
        Put(name);
        *FAt++ = '>';
    }

    void PutHex(const std::uint8_t* data, int size)
    {
        static const char kDigits[] = "0123456789ABCDEF";
        for (int i = 0; i < size; ++i) {
            *FAt++ = kDigits[data[i] >> 4];
            *FAt++ = kDigits[data[i] & 15];
        }
    }

    // At least `bytes` of room left, whatever the pieces before took.
    void Room(std::size_t bytes)
    {
        if (static_cast<std::size_t>(FEnd - FAt) >= bytes)
            return;
        const std::size_t at = static_cast<std::size_t>(FAt - FOut.data());
        FOut.resize(at + bytes);
        FAt = FOut.data() + at;
        FEnd = FOut.data() + FOut.size();
    }

private:
    std::string& FOut;
    char* FAt = nullptr;
    char* FEnd = nullptr;
};

// Writes the text into a string; with a stream, the string is handed on to it
// in pieces as it grows.
class TXmlTreeWriter {
public:
    TXmlTreeWriter(std::string& out, bool withData, TStream* stream = nullptr)
        : FOut(out), FWithData(withData), FStream(stream)
    {
    }

    void WriteTree(const TDbTree& tree)
    {
        FOut.append(kProlog);
        const std::string& rootName = tree.Name().empty() ? kRootTag : tree.Name();
        AppendStartTag(FOut, rootName, tree.Value());
        WriteChildren(tree);
        AppendEndTag(FOut, rootName);
        Flush(0);
    }

private:
    static constexpr std::size_t kChunk = 1 << 16;
    static constexpr std::size_t kCacheSize = 1024;

    std::string& FOut;
    bool FWithData;
    TStream* FStream;
    // Scales and limits repeat across a database: their texts are kept
    // (for one write, so the separator cannot change meanwhile).
    struct TCachedNumber {
        bool Used = false;
        float Value = 0;
        std::string Text;
    };
    std::vector<TCachedNumber> FNumbers = std::vector<TCachedNumber>(kCacheSize);

    void Flush(std::size_t above)
    {
        if (FStream && FOut.size() > above) {
            FStream->WriteBuffer(FOut.data(), static_cast<std::int64_t>(FOut.size()));
            FOut.clear();
        }
    }

    const std::string& NumberText(float value)
    {
        std::uint32_t bits = 0;
        static_assert(sizeof bits == sizeof value);
        std::memcpy(&bits, &value, sizeof bits);
        TCachedNumber& slot = FNumbers[(bits ^ bits >> 13 ^ bits >> 23) % kCacheSize];
        std::uint32_t slotBits = 0;
        std::memcpy(&slotBits, &slot.Value, sizeof slotBits);
        if (!slot.Used || slotBits != bits) {
            slot.Used = true;
            slot.Value = value;
            slot.Text = XmlNumberText(value);
        }
        return slot.Text;
    }

    // Every child in order, in the form of its kind, depth first without
    // recursion.
    void WriteChildren(const TDbNode& top)
    {
        struct TItem {
            const TDbNode* Node;
            int Next;
        };
        std::vector<TItem> stack{{&top, 0}};
        while (!stack.empty()) {
            TItem& item = stack.back();
            if (item.Next < item.Node->Count()) {
                const TDbNode* child = item.Node->Items(item.Next++);
                if (Open(*child))
                    stack.push_back({child, 0});
                Flush(kChunk);
                continue;
            }
            if (item.Node != &top)
                Close(*item.Node);
            stack.pop_back();
        }
    }

    // Writes what comes before the children; false when the node is written
    // whole (a variable).
    // The kind tells the class (variables and tables are made only with
    // theirs): no dynamic_cast for each node.
    bool Open(const TDbNode& node)
    {
        if (node.Kind() == TDbNode::KindVar) {
            WriteVar(static_cast<const TDbVar&>(node));
            return false;
        }
        if (node.Kind() == TDbNode::KindTable) {
            const auto& table = static_cast<const TDbTable&>(node);
            FOut.append("<TABLE>");
            AppendEscaped(FOut, table.Value());
            AppendKnownElement(FOut, kNameElement, table.Name());
            if (table.Repeat() != 1)
                AppendKnownElement(FOut, kArrayElement, std::to_string(table.Repeat()));
            return true;
        }
        AppendStartTag(FOut, node.Name(), node.Value());
        return true;
    }

    void Close(const TDbNode& node)
    {
        if (node.Kind() == TDbNode::KindTable)
            FOut.append("</TABLE>");
        else
            AppendEndTag(FOut, node.Name());
    }

    // A variable is many short pieces: they go into room made once for it,
    // not each through the string's own checks.
    void WriteVar(const TDbVar& var)
    {
        std::size_t texts = var.Name().size() + var.Type().size() + var.Hint().size() + var.Units().size() +
                            var.Format().size() + var.Enum().size();
        if (!FWithData)
            texts += var.Value().size();
        const bool withHex = FWithData && !var.Undefined() && var.Data() && var.Size() > 0;
        // Room for all up to the numbers: they and what follows them ask
        // for their own.
        TVarText out(FOut, kVarFixedRoom + kEscapedByteRoom * texts);
        out.Put("<VAR>");
        if (!FWithData)
            out.PutEscaped(var.Value());
        out.PutKnown(kNameElement, var.Name());
        out.PutKnown(kTypeElement, var.Type());
        if (!var.Hint().empty())
            out.PutKnown(kHintElement, var.Hint());
        if (var.Visible() != -1)
            out.PutKnownInteger(kVisibleElement, static_cast<std::uint32_t>(var.Visible()));
        if (var.Editable() != -1)
            out.PutKnownInteger(kEditableElement, static_cast<std::uint32_t>(var.Editable()));
        if (var.ArrayCount() != 1)
            out.PutKnownInteger(kArrayElement, var.ArrayCount());
        if (!var.Units().empty())
            out.PutKnown(kUnitsElement, var.Units());
        if (!var.Format().empty())
            out.PutKnown(kFormatElement, var.Format());
        if (!var.Enum().empty())
            out.PutKnown(kEnumElement, var.Enum());
        if (var.Inv())
            out.PutKnown(kInvElement, "1");
        if (var.IsNumeric()) {
            // Each text is used before the next is asked for: a kept text
            // may give way to the next.
            if (var.Max() > var.Min()) {
                out.PutNumber("MIN", NumberText(var.Min()));
                out.PutNumber("MAX", NumberText(var.Max()));
            }
            if (var.Gain() != 1)
                out.PutNumber("GAIN", NumberText(var.Gain()));
            if (var.Offset() != 0)
                out.PutNumber("OFFSET", NumberText(var.Offset()));
            if (var.Exp() != 0)
                out.PutNumber("EXP", NumberText(var.Exp()));
        }
        const std::size_t hexRoom = withHex ? 2 * static_cast<std::size_t>(var.Size()) : 0;
        out.Room(hexRoom + kVarEndTag.size());
        if (withHex)
            out.PutHex(var.Data(), var.Size());
        out.Put(kVarEndTag);
        out.Finish();
    }
};

std::string TreeText(const TDbTree& tree, bool withData)
{
    std::string out;
    TXmlTreeWriter(out, withData).WriteTree(tree);
    return out;
}

// ---- Reader ---------------------------------------------------------------------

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

// The nodes of a subtree and about the memory they take besides their
// variables' data (the objects, their names and values), which each copy of
// it takes again.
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
        size.Bytes += static_cast<std::int64_t>(object + n->Name().size() + n->Value().size());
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
                } else if (!OpenElement(&FTree)) {
                    break;
                }
                continue;
            }
            bool go = true;
            switch (FStack.back().Kind) {
            case TFrameKind::Plain:
                go = PlainPart();
                break;
            case TFrameKind::Var:
                VarPart();
                break;
            case TFrameKind::Table:
                go = TablePart();
                break;
            }
            if (!go)
                break;
        }
        // The text ended inside elements (or went too deep): they stay as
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

    // The element whose start tag the scanner stands on, below parent; false
    // when the nesting is too deep (the rest of the text is not read).
    bool OpenElement(TDbNode* parent)
    {
        if (FStack.size() >= static_cast<std::size_t>(kXmlMaxDepth))
            return false;
        const std::string_view name = FScanner.Name();
        // The nodes themselves: a compressed document's tree text may be
        // hundreds of megabytes of short elements that each make a node of a
        // few hundred bytes.
        const TFrameKind kind = XmlTagIs(name, "TABLE") ? TFrameKind::Table
                                : XmlTagIs(name, "VAR") ? TFrameKind::Var
                                                        : TFrameKind::Plain;
        FNodeBytes += static_cast<std::int64_t>(name.size()) +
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
        return true;
    }

    bool PlainPart()
    {
        TDbNode* node = FStack.back().Node;
        switch (FScanner.Part()) {
        case TXmlPart::StartTag:
            return OpenElement(node);
        case TXmlPart::Content:
            node->SetValue(FScanner.Content());
            break;
        case TXmlPart::EndTag:
            FStack.pop_back();
            break;
        default:
            break;
        }
        return true;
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
            var.SetValue(FScanner.Content());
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

    bool TablePart()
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
                return OpenElement(table);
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
                table->SetValue(FScanner.Content());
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
        return true;
    }

    // With ExpandTables, a table of ARRAY n > 1 is replaced by n copies named
    // name[0] ... name[n-1], each of ARRAY 1.
    void FinishTable(TDbTable* table)
    {
        ClaimRepeats(*table);
        const int repeat = table->Repeat();
        if (!FTree.ExpandTables() || repeat <= 1)
            return;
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

// The whole content of a memory stream, or of a window onto one; an empty
// view with a null data pointer for any other stream. (A window onto a bare
// block is copied: the block might be a variable's bytes in the very tree
// that is about to be cleared.)
std::string_view BytesInMemory(TStream& stream)
{
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream))
        return {reinterpret_cast<const char*>(memory->Memory()), static_cast<std::size_t>(memory->Size())};
    auto* window = dynamic_cast<TVirtualStream*>(&stream);
    if (!window || window->WindowSize() < 0 || window->WindowOffset() < 0)
        return {};
    auto* source = dynamic_cast<TMemoryStream*>(window->Source());
    if (!source || window->WindowOffset() > source->Size() - window->WindowSize())
        return {};
    return {reinterpret_cast<const char*>(source->Memory()) + window->WindowOffset(),
            static_cast<std::size_t>(window->WindowSize())};
}

} // namespace

std::string XmlClaimRefusal()
{
    return "The variables of the text claim more than " + std::to_string(kXmlClaimCeiling >> 20) +
           " MiB beyond the data they hold.";
}

// ---- Free writing functions ---------------------------------------------------------

std::string XmlNumberText(double value)
{
    return FormatFloat(kNumberPattern, value);
}

void WriteXmlText(TStream& stream, const std::string& text, bool escape, bool sanitize)
{
    std::string out;
    if (sanitize)
        AppendSanitized(out, text);
    else if (escape)
        AppendEscaped(out, text);
    else
        out = text;
    stream.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
}

void WriteXmlStartTag(TStream& stream, const std::string& name, const std::string& value)
{
    std::string out;
    AppendStartTag(out, name, value);
    stream.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
}

void WriteXmlEndTag(TStream& stream, const std::string& name)
{
    std::string out;
    AppendEndTag(out, name);
    stream.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
}

void WriteXmlElement(TStream& stream, const std::string& name, const std::string& content)
{
    std::string out;
    AppendElement(out, name, content);
    stream.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
}

// ---- Tree operations ------------------------------------------------------------------

void TDbTree::SaveToStream(TStream& stream, bool withData)
{
    std::string buffer;
    TXmlTreeWriter(buffer, withData, &stream).WriteTree(*this);
    FChangeCount = 0;
    FDataChangeCount = 0;
}

bool TDbTree::LoadFromStream(TStream& stream, bool withData)
{
    return LoadFromStream(stream, withData, 0);
}

bool TDbTree::LoadFromStream(TStream& stream, bool withData, std::int64_t carriedBytes)
{
    // Everything is read before the tree changes; bytes already in memory
    // are read where they are.
    const std::int64_t size = stream.Size();
    std::string copy;
    std::string_view text = BytesInMemory(stream);
    if (text.data() && static_cast<std::int64_t>(text.size()) == size) {
        stream.SetPosition(size);
    } else {
        copy.resize(static_cast<std::size_t>(size));
        stream.SetPosition(0);
        stream.ReadBuffer(copy.data(), size);
        text = copy;
    }

    Clear();
    FLoadClaimed = 0;
    FLoadUnpaid = 0;
    TXmlTreeReader reader(*this, text, withData, carriedBytes);
    try {
        reader.Read();
    } catch (...) {
        FLoadClaimed = reader.Claimed();
        FLoadUnpaid = reader.Unpaid();
        FChangeCount = 0;
        FDataChangeCount = 0;
        throw;
    }
    FLoadClaimed = reader.Claimed();
    FLoadUnpaid = reader.Unpaid();
    FChangeCount = 0;
    FDataChangeCount = 0;
    return true;
}

bool TDbTree::LoadFromXmlFile(const std::string& path)
{
    const QString file = FindPathNoCase(ToQt(path));
    bool ok = false;
    // Why a file that opened was refused: the user needs the reader's own
    // reason, not only that it failed.
    std::string reason;
    if (!QFileInfo(file).isDir()) {
        try {
            TFileStream stream(file, fmOpenRead | fmShareDenyWrite);
            ReindexSize(0);
            LoadFromStream(stream, true);
            ok = true;
        } catch (const EFOpenError&) {
        } catch (const std::exception& e) {
            reason = e.what();
        }
    }
    if (ok)
        Reindex();
    else
        FErrorText = "Cannot open file " + path + "." + (reason.empty() ? std::string() : " " + reason);
    FChangeCount = 0;
    FDataChangeCount = 0;
    return ok;
}

bool TDbTree::SaveToXmlFile(const std::string& path, bool withData)
{
    bool ok = false;
    try {
        const std::string text = TreeText(*this, withData);
        ok = SaveFileAtomic(ToQt(path), QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    } catch (const std::exception&) {
    }
    FDataChangeCount = 0;
    if (!ok) {
        FChangeCount = 1;
        FErrorText = "Cannot create file " + path + ".";
        return false;
    }
    FChangeCount = 0;
    return true;
}

// ---- Clipboard ----------------------------------------------------------------------

namespace {

QClipboard* MainThreadClipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !IsMainThread())
        return nullptr;
    return QGuiApplication::clipboard();
}

} // namespace

void CopyNodeToClipboard(const TDbNode* node)
{
    QClipboard* clipboard = MainThreadClipboard();
    if (!node || !clipboard)
        return;
    TDbTree temp(kRootTag, 0);
    temp.Add(node->Clone());
    clipboard->setText(ToQt(TreeText(temp, true)));
}

TDbNode* NodeFromClipboard()
{
    QClipboard* clipboard = MainThreadClipboard();
    return NodeFromText(clipboard ? FromQt(clipboard->text()) : std::string());
}

TDbNode* NodeFromText(const std::string& text)
{
    TDbTree temp(kRootTag, 0);
    try {
        TMemoryStream stream;
        stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
        temp.LoadFromStream(stream, true);
    } catch (const std::exception&) {
        // What was read until then is used.
    }
    if (temp.Count() > 0)
        return temp.Items(0)->Clone();
    return new TDbNode(std::string());
}
