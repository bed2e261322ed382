/*
 * Keeps the registry of dashboard item kinds in one static vector. Its first 32 entries follow
 * kKindRows in factory order and start as placeholders; registering a product name swaps only the
 * creator at its fixed index, while other names are added or replaced after those 32.
 * FindCanvasKind scans the whole vector by exact name, and CreateCanvasItem builds an item through
 * the kind's creator and then calls Init. A placeholder item is a frame that reports the row's
 * class name, keeps its Source kind and minimum-size rule, and loads and saves nothing of its own.
 */
#include "views/dashboard/CanvasKinds.h"

#include "views/dashboard/FrameCanvas.h"

#include <QtGlobal>

#include <algorithm>

namespace {

// One product kind: its class name, "Add" menu group and caption, Source kind, and whether it may
// shrink below the frame's minimum size.
struct TKindRow {
    const char* ClassName;
    const char* Group;
    const char* Caption;
    std::uint8_t SourceKind;
    bool NoMinimumSize;
};

// Factory order: the order in which stored names are tested.
const TKindRow kKindRows[kCanvasKindCount] = {
    {"TFrameCanvasLED", "Graphic", "LED", 8, false},
    {"TFrameCanvasChart", "Graphic", "Chart", 8, false},
    {"TFrameCanvasGauge270", "Meters", "Gauge270", 8, false},
    {"TFrameCanvasGroupBox", "Standard", "GroupBox", 1, false},
    {"TFrameCanvasPanel", "Standard", "Panel", 0, false},
    {"TFrameCanvasButton", "Standard", "Button", 2, false},
    {"TFrameCanvasLabel", "Standard", "Label", 3, false},
    {"TFrameCanvasEdit", "Standard", "Edit", 3, true},
    {"TFrameCanvasComboBox", "Standard", "ComboBox", 3, true},
    {"TFrameCanvasRadioGroup", "Standard", "RadioGroup", 3, true},
    {"TFrameCanvasCheckBox", "Standard", "CheckBox", 7, false},
    {"TFrameCanvasVBar", "Meters", "VBar", 8, false},
    {"TFrameCanvasHBar", "Meters", "HBar", 8, false},
    {"TFrameCanvasVMeter", "Meters", "VMeter", 8, false},
    {"TFrameCanvasHMeter", "Meters", "HMeter", 8, false},
    {"TFrameCanvasVSlider", "Cursor", "VSlider", 7, false},
    {"TFrameCanvasHSlider", "Cursor", "HSlider", 7, false},
    {"TFrameCanvasCompass", "Meters", "Compass", 8, false},
    {"TFrameCanvasValueInd", "Meters", "Value Ind.", 3, false},
    {"TFrameCanvasBar", "Meters", "Bar", 8, false},
    {"TFrameCanvasDial", "Cursor", "Dial", 7, false},
    {"TFrameCanvasSwitch", "Cursor", "Switch", 7, false},
    {"TFrameCanvasTable", "Custom", "Table", 9, false},
    {"TFrameCanvasTree", "Custom", "Tree Values", 6, false},
    {"TFrameCanvasImage", "Graphic", "Image", 4, false},
    {"TFrameCanvasHotSpot", "Graphic", "HotSpot", 2, true},
    {"TFrameCanvasSpinEdit", "Standard", "SpinEdit", 3, false},
    {"TFrameCanvasPageControl", "Standard", "PageControl", 0, false},
    {"TFrameCanvasItemArray", "Custom", "Item Array (Orlix 3.0.2.10)", 6, false},
    {"TFrameCanvasItemsList", "Custom/Obsolete", "Items List", 6, false},
    {"TFrameCanvasHArray", "Custom/Obsolete", "HArray", 5, false},
    {"TFrameCanvasItemsValues", "Custom/Obsolete", "Items Values (Orlix 3.0.2.6)", 6, false},
};

// The stand-in of a kind not built yet: it loads and saves only the common
// properties, so the kind's own stay in the node as they were.
class TFrameCanvasPlaceholder final : public TFrameCanvas {
public:
    // The base is given the class name without its first character (pointer arithmetic on the
    // row's text).
    TFrameCanvasPlaceholder(QWidget* owner, const TKindRow& row)
        : TFrameCanvas(owner, row.ClassName + 1), FClassName(row.ClassName)
    {
        SourceKind = row.SourceKind;
        // Only rows flagged NoMinimumSize drop the minimum to 0 x 0; the others keep the one the
        // base sets.
        if (row.NoMinimumSize)
            setMinimumSize(0, 0);
    }
    // Reports the full row name, so nodes saved from a placeholder load as the same kind and
    // CreateCanvasItem's assertion holds.
    std::string ClassName() const override { return FClassName; }
    // Empty, so the kind's own properties stay in the node untouched.
    void LoadProperties() override {}
    void SaveProperties() override {}

private:
    std::string FClassName;
};

TCanvasKind PlaceholderKind(const TKindRow& row)
{
    TCanvasKind kind;
    kind.ClassName = row.ClassName;
    kind.Group = row.Group;
    kind.Caption = row.Caption;
    // Capturing the row by reference is sound because it is an element of the static kKindRows
    // array.
    kind.Create = [&row](QWidget* owner) -> TFrameCanvas* { return new TFrameCanvasPlaceholder(owner, row); };
    kind.SourceKind = row.SourceKind;
    kind.NoMinimumSize = row.NoMinimumSize;
    kind.Placeholder = true;
    return kind;
}

std::vector<TCanvasKind>& KindList()
{
    // Built once on first use, with one placeholder per product row.
    static std::vector<TCanvasKind> kinds = [] {
        std::vector<TCanvasKind> list;
        for (const TKindRow& row : kKindRows)
            list.push_back(PlaceholderKind(row));
        return list;
    }();
    return kinds;
}

// Exact, case-sensitive match against the product rows; -1 for any other name.
int ProductIndex(const std::string& className)
{
    for (int i = 0; i < kCanvasKindCount; ++i)
        if (className == kKindRows[i].ClassName)
            return i;
    return -1;
}

} // namespace

const char* CanvasKindName(int index)
{
    return index >= 0 && index < kCanvasKindCount ? kKindRows[index].ClassName : "";
}

void RegisterCanvasKind(const TCanvasKind& kind)
{
    auto& kinds = KindList();
    // A product name keeps its slot: only Create and Placeholder are copied, so Group, Caption,
    // SourceKind and NoMinimumSize stay the row's. RegisterCanvasKind("TFrameCanvasLED", creator)
    // fills entry 0 and clears Placeholder, because a freshly built TCanvasKind has it false.
    if (const int index = ProductIndex(kind.ClassName); index >= 0) {
        TCanvasKind& entry = kinds[std::size_t(index)];
        if (kind.Create) {
            entry.Create = kind.Create;
            // A copy of an entry taken earlier puts that entry back as it was.
            entry.Placeholder = kind.Placeholder;
        } else {
            // A product name with no creator turns the slot back into its placeholder.
            entry = PlaceholderKind(kKindRows[index]);
        }
        return;
    }
    // An empty name skips the search, so every entry without a name is appended.
    if (!kind.ClassName.empty()) {
        auto it = std::find_if(kinds.begin() + kCanvasKindCount, kinds.end(),
                               [&](const TCanvasKind& k) { return k.ClassName == kind.ClassName; });
        if (it != kinds.end()) {
            *it = kind;
            return;
        }
    }
    // New names and nameless entries go to the end, in registration order.
    kinds.push_back(kind);
}

void RegisterCanvasKind(const std::string& className, TCanvasCreator create)
{
    TCanvasKind kind;
    kind.ClassName = className;
    kind.Create = std::move(create);
    RegisterCanvasKind(kind);
}

void UnregisterCanvasKind(const std::string& className)
{
    if (className.empty())
        return;
    auto& kinds = KindList();
    if (const int index = ProductIndex(className); index >= 0) {
        // Product slots are reset, never erased, so indices 0-31 stay aligned with kKindRows for
        // ProductIndex and the placeholder rows.
        kinds[std::size_t(index)] = PlaceholderKind(kKindRows[index]);
        return;
    }
    // Removes every entry of that name after the product's 32.
    kinds.erase(std::remove_if(kinds.begin() + kCanvasKindCount, kinds.end(),
                               [&](const TCanvasKind& k) { return k.ClassName == className; }),
                kinds.end());
}

const std::vector<TCanvasKind>& CanvasKinds()
{
    return KindList();
}

const TCanvasKind* FindCanvasKind(const std::string& className)
{
    // An empty name finds nothing, even when an entry has an empty class name.
    if (className.empty())
        return nullptr;
    // The first match wins, and the product's slots come first.
    for (const TCanvasKind& kind : KindList())
        if (kind.ClassName == className)
            return &kind;
    return nullptr;
}

TFrameCanvas* CreateCanvasItem(const std::string& className, QWidget* owner)
{
    const TCanvasKind* kind = FindCanvasKind(className);
    // Entries without a creator yield no item.
    if (!kind || !kind->Create)
        return nullptr;
    TFrameCanvas* item = kind->Create(owner);
    if (!item)
        return nullptr;
    // An item writes its class name into the node it creates: a kind that
    // reports another name would store nodes that load as something else.
    Q_ASSERT(item->ClassName() == className);
    item->Init();
    return item;
}
