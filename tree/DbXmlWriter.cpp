#include "tree/DbXml.h"
#include "tree/DbXmlParts.h"

#include "tree/DbFormat.h"
#include "tree/DbTable.h"
#include "tree/DbTree.h"
#include "tree/DbVar.h"
#include "tree/Stream.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string_view kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
const std::string_view kNumberPattern = "0.0####E-0";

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

// Texts longer than this are written in pieces of this size, each into room
// of its own (and handed on to the stream, when there is one): a variable's
// room is not made six times as large as a text of megabytes, and the text
// is never held whole a second time.
constexpr std::size_t kTextPiece = std::size_t(1) << 14;

// Writes at the end of a string into room made beforehand; Finish cuts the
// string back to what was written. The numbers, whose length is not known
// ahead, ask for room of their own, and so do long texts and what follows
// them.
class TVarText {
public:
    TVarText(std::string& out, std::size_t room, TStream* stream) : FOut(out), FStream(stream)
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
        if (content.size() > kTextPiece) {
            PutLongKnown(tag, content);
            return;
        }
        Put(tag.Open);
        PutEscaped(content);
        Put(tag.Close);
    }

    // A text longer than a piece: the room made for the variable left it
    // out, so each piece makes its own, and the end tag and the room for
    // the rest of the variable (`rest`) come after it.
    void PutLongKnown(const TKnownTag& tag, std::string_view content)
    {
        Room(tag.Open.size());
        Put(tag.Open);
        PutLongText(content);
        Put(tag.Close);
    }

    // The same for a text without tags (the rest's room includes the tags).
    void PutLongText(std::string_view text)
    {
        while (!text.empty()) {
            const std::string_view piece = text.substr(0, kTextPiece);
            Room(kEscapedByteRoom * piece.size());
            PutEscaped(piece);
            text.remove_prefix(piece.size());
            HandOn();
        }
        Room(FRest);
    }

    // The room the rest of the variable needs after a long text.
    void SetRest(std::size_t rest) { FRest = rest; }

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
    TStream* FStream;
    char* FAt = nullptr;
    char* FEnd = nullptr;
    std::size_t FRest = 0;

    // What was written goes on to the stream, when there is one.
    void HandOn()
    {
        if (!FStream)
            return;
        Finish();
        FStream->WriteBuffer(FOut.data(), static_cast<std::int64_t>(FOut.size()));
        FOut.clear();
        FAt = FOut.data();
        FEnd = FAt;
    }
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
        const std::string& rootName = tree.Name().empty() ? xml_detail::kRootTag : tree.Name();
        AppendStartTag(FOut, rootName, {});
        AppendValue(tree.Value());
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
            AppendValue(table.Value());
            AppendKnownElement(FOut, kNameElement, table.Name());
            if (table.Repeat() != 1)
                AppendKnownElement(FOut, kArrayElement, std::to_string(table.Repeat()));
            return true;
        }
        AppendStartTag(FOut, node.Name(), {});
        AppendValue(node.Value());
        return true;
    }

    // A long value goes out in pieces, each handed on to the stream when
    // there is one.
    void AppendValue(std::string_view value)
    {
        while (value.size() > kTextPiece) {
            AppendEscaped(FOut, value.substr(0, kTextPiece));
            value.remove_prefix(kTextPiece);
            Flush(kChunk);
        }
        AppendEscaped(FOut, value);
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
        // Long texts make room of their own, piece by piece.
        const auto shortText = [](const std::string& text) { return text.size() > kTextPiece ? 0 : text.size(); };
        std::size_t texts = shortText(var.Name()) + shortText(var.Type()) + shortText(var.Hint()) +
                            shortText(var.Units()) + shortText(var.Format()) + shortText(var.Enum());
        if (!FWithData)
            texts += shortText(var.Value());
        const bool withHex = FWithData && !var.Undefined() && var.Data() && var.Size() > 0;
        // Room for all up to the numbers: they and what follows them ask
        // for their own.
        const std::size_t room = kVarFixedRoom + kEscapedByteRoom * texts;
        TVarText out(FOut, room, FStream);
        out.SetRest(room);
        out.Put("<VAR>");
        if (!FWithData) {
            if (var.Value().size() > kTextPiece)
                out.PutLongText(var.Value());
            else
                out.PutEscaped(var.Value());
        }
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

} // namespace

namespace xml_detail {

std::string TreeText(const TDbTree& tree, bool withData)
{
    std::string out;
    TXmlTreeWriter(out, withData).WriteTree(tree);
    return out;
}

void WriteTreeText(TStream& stream, const TDbTree& tree, bool withData)
{
    std::string buffer;
    TXmlTreeWriter(buffer, withData, &stream).WriteTree(tree);
}

} // namespace xml_detail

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
