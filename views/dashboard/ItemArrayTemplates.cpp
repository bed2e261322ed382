/*
 * Turns three XML texts into built-in row templates and rewrites a copy of a template for one
 * entry. Each text is parsed once into a node that stays alive for the program. BindCopy and
 * BindChild call each other: BindCopy visits the direct children, and BindChild rewrites one child
 * by its tag, then hands it back to BindCopy, so nested items at every depth are reached.
 * EntryBinding gathers the entry's name, hint and path once for that walk. BindBuiltInValue points
 * a built-in row's value item at its entry, and TemplateExtent measures the size a row needs.
 */
#include "views/dashboard/ItemArrayTemplates.h"

#include "tree/DbNode.h"
#include "tree/DbVar.h"
#include "tree/DbXml.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace itemarray {

namespace {

constexpr std::int64_t kMaxExtent = 16777215; // QWIDGETSIZE_MAX

// Every item of a template carries its position, an empty Tag, zero ratios,
// its docking and an empty Source, after its own properties.
#define KESTRUNE_ITEM_COMMON(L, T, W, H, ALIGN)                                                                   \
    "<Left>" L "</Left><Top>" T "</Top><Width>" W "</Width><Height>" H "</Height><Tag></Tag>"                     \
    "<TopRatio>0</TopRatio><LeftRatio>0</LeftRatio><HeightRatio>0</HeightRatio><WidthRatio>0</WidthRatio>"        \
    "<Align>" ALIGN "</Align><Source></Source>"

// The caption is the placeholder "Caption", which BindChild replaces because it matches "caption"
// without regard to case; only the height differs between templates.
#define KESTRUNE_TEMPLATE_LABEL(H)                                                                                \
    "<TFrameCanvasLabel><Caption>Caption</Caption><Alignment>taLeftJustify</Alignment>"                          \
    KESTRUNE_ITEM_COMMON("0", "0", "118", H, "alLeft") "</TFrameCanvasLabel>"

// The label comes first and the edit second among the panel's TFrameCanvas children, so
// BindBuiltInValue writes the edit's Source. Horizontally the row needs 125 + 108 = 233.
const char* const kValueBoxText =
    "<ROOT><TFrameCanvasPanel><Caption></Caption>" KESTRUNE_ITEM_COMMON("227", "502", "239", "30", "alNone")
    KESTRUNE_TEMPLATE_LABEL("24")
    "<TFrameCanvasEdit><ReadOnly>false</ReadOnly>" KESTRUNE_ITEM_COMMON("125", "0", "108", "24", "alRight")
    "</TFrameCanvasEdit></TFrameCanvasPanel></ROOT>";

// The LED's empty Hint is not the placeholder "hint", so BindChild leaves it empty.
const char* const kLampText =
    "<ROOT><TFrameCanvasPanel><Caption></Caption>" KESTRUNE_ITEM_COMMON("10", "17", "171", "27", "alNone")
    KESTRUNE_TEMPLATE_LABEL("21")
    "<TFrameCanvasLED><Caption></Caption><Hint></Hint><ValueOn></ValueOn><ValueOff></ValueOff>"
    KESTRUNE_ITEM_COMMON("146", "0", "19", "21", "alRight") "</TFrameCanvasLED></TFrameCanvasPanel></ROOT>";

// OnCheck and OnUncheck are empty, and BindChild appends the entry name only to non-empty
// commands, so they stay empty.
const char* const kCheckBoxText =
    "<ROOT><TFrameCanvasPanel><Caption></Caption>" KESTRUNE_ITEM_COMMON("227", "500", "165", "28", "alNone")
    KESTRUNE_TEMPLATE_LABEL("22")
    "<TFrameCanvasCheckBox><Caption></Caption><OnCheck></OnCheck><OnUncheck></OnUncheck><ValueOn></ValueOn>"
    "<ValueOff></ValueOff>" KESTRUNE_ITEM_COMMON("143", "0", "16", "22", "alRight")
    "</TFrameCanvasCheckBox></TFrameCanvasPanel></ROOT>";

#undef KESTRUNE_TEMPLATE_LABEL
#undef KESTRUNE_ITEM_COMMON

// Only ASCII letters are folded; every other byte, including non-ASCII text, is kept as it is.
std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    // rfind from position 0 can only match at the start, so this is a prefix test; an empty prefix
    // always matches.
    return text.rfind(prefix, 0) == 0;
}

// Text that goes between double quotes in a command: the script engine has
// no escape for a quote inside one, so quotes are dropped. (A "(" anywhere in
// the command still makes the engine read "(", ")", "," and ";" as blanks.)
std::string Unquoted(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

std::string ReplaceDoubleSlashes(const std::string& value, const std::string& name)
{
    std::string out;
    std::size_t from = 0;
    // The search resumes after the last match, so slashes already used are not matched again. With
    // name "Speed", "/DATA//X" gives "/DATA/Speed/X", and "///" gives "/Speed//".
    for (std::size_t at = value.find("//"); at != std::string::npos; at = value.find("//", from)) {
        out.append(value, from, at - from);
        out += "/" + name + "/";
        from = at + 2;
    }
    out.append(value, from, std::string::npos);
    return out;
}

void BindChild(TDbNode& child, const TEntryBinding& binding)
{
    // The tag and the placeholder values are compared in lower case, but the whole value must
    // match, so "Caption text" is left alone.
    const std::string tag = LowerAscii(child.Name());
    const std::string& value = child.Value();
    if (tag == "caption") {
        if (LowerAscii(value) == "caption")
            child.SetValue(binding.ShowHintAsName && !binding.Hint.empty() ? binding.Hint : binding.Name);
    } else if (tag == "hint") {
        if (LowerAscii(value) == "hint")
            child.SetValue(binding.Hint.empty() ? binding.Name : binding.Hint);
    } else if (tag == "onmousedown" || tag == "onmouseup" || tag == "oncheck" || tag == "onuncheck") {
        // With value Toggle and name Speed[1], the command becomes Toggle "Speed[1]".
        if (!value.empty())
            child.SetValue(value + " \"" + Unquoted(binding.Name) + "\"");
    } else if (tag == "source") {
        if (!value.empty() && binding.HasDocument) {
            if (LowerAscii(value) == "source") {
                // Kept as stored pages know it: for a variable entry this
                // names a path below the variable itself ("/DATA/A/Speed/
                // Speed[1]"), which does not resolve, so the item stays
                // unbound.
                child.SetValue(binding.DisplayPath + "/" + binding.Name);
            } else if (value.find("//") != std::string::npos) {
                child.SetValue(ReplaceDoubleSlashes(value, binding.Name));
            } else {
                // The value is known to be non-empty here, so back() is valid. "/DATA/A" and
                // "/DATA/A/" both give "/DATA/A/Speed".
                child.SetValue(value.back() == '/' ? value + binding.Name : value + "/" + binding.Name);
            }
        }
    }
    // Recursing after this child's own rewrite binds the items nested inside it as well.
    BindCopy(child, binding);
}

} // namespace

const char* TemplateText(TTemplateKind kind)
{
    // ValueBox, and any value not listed, falls through to the value box text.
    switch (kind) {
    case TTemplateKind::Lamp:
        return kLampText;
    case TTemplateKind::CheckBox:
        return kCheckBoxText;
    case TTemplateKind::ValueBox:
        break;
    }
    return kValueBoxText;
}

const TDbNode& BuiltInTemplate(TTemplateKind kind)
{
    // Read once: a row of each entry copies them.
    static const std::unique_ptr<TDbNode> nodes[3] = {
        std::unique_ptr<TDbNode>(NodeFromText(TemplateText(TTemplateKind::ValueBox))),
        std::unique_ptr<TDbNode>(NodeFromText(TemplateText(TTemplateKind::Lamp))),
        std::unique_ptr<TDbNode>(NodeFromText(TemplateText(TTemplateKind::CheckBox))),
    };
    // The index relies on the enum order ValueBox, Lamp, CheckBox matching the array order. The
    // static array is initialised once, even when first used from several threads.
    return *nodes[static_cast<int>(kind)];
}

TTemplateKind TemplateKindFor(const TDbVar& var, bool typeMonitor, bool typeBinary)
{
    // With typeBinary, every variable counts as binary, whatever its TYPE.
    if (var.Type() == "UINT1" || typeBinary)
        return typeMonitor ? TTemplateKind::Lamp : TTemplateKind::CheckBox;
    return TTemplateKind::ValueBox;
}

std::string EntryName(const TDbNode& entry, int index)
{
    const auto* var = entry.Kind() == TDbNode::KindVar ? static_cast<const TDbVar*>(&entry) : nullptr;
    // Non-variable nodes and single-element variables get the bare tag, and index is then ignored.
    if (var && var->ElementCount() >= 2)
        return entry.Name() + "[" + std::to_string(index) + "]";
    return entry.Name();
}

TEntryBinding EntryBinding(const TDbNode& entry, int index, bool showHintAsName, bool hasDocument)
{
    TEntryBinding binding;
    binding.Name = EntryName(entry, index);
    if (entry.Kind() == TDbNode::KindVar)
        binding.Hint = static_cast<const TDbVar&>(entry).Hint();
    binding.DisplayPath = entry.DisplayPath();
    binding.ShowHintAsName = showHintAsName;
    binding.HasDocument = hasDocument;
    return binding;
}

void BindCopy(TDbNode& node, const TEntryBinding& binding)
{
    for (int i = 0; i < node.Count(); ++i)
        if (TDbNode* child = node.Items(i))
            BindChild(*child, binding);
}

void BindBuiltInValue(TDbNode& row, const TDbNode& entry, int index)
{
    int items = 0;
    for (int i = 0; i < row.Count(); ++i) {
        TDbNode* child = row.Items(i);
        // Only TFrameCanvas children are counted, so the label is skipped and the second such
        // child is bound. Because of the early return, later items keep their Source.
        if (!child || !StartsWith(child->Name(), "TFrameCanvas") || ++items < 2)
            continue;
        const auto* var = entry.Kind() == TDbNode::KindVar ? static_cast<const TDbVar*>(&entry) : nullptr;
        std::string path = entry.Path();
        if (var && var->ElementCount() >= 2)
            path += "[" + std::to_string(index) + "]";
        child->WriteString("Source", path, true);
        return;
    }
}

int TemplateExtent(const TDbNode& node, bool horizontal)
{
    int extent = 0;
    for (int i = 0; i < node.Count(); ++i) {
        const TDbNode* child = node.Items(i);
        if (!child || !StartsWith(child->Name(), "TFrameCanvas"))
            continue;
        // Stored numbers: a sum past what a widget can be is taken as that.
        const std::int64_t edge =
            horizontal ? std::int64_t(child->ReadInteger("Left", 0)) + child->ReadInteger("Width", 0)
                       : std::int64_t(child->ReadInteger("Top", 0)) + child->ReadInteger("Height", 0);
        // Using extent as the lower bound keeps a running maximum, so a negative edge changes
        // nothing; the upper bound caps the result. Value box, horizontal: the label gives 118,
        // the edit 233, so 233.
        extent = static_cast<int>(std::clamp<std::int64_t>(edge, extent, kMaxExtent));
    }
    return extent;
}

} // namespace itemarray
