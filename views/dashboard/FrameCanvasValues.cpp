/*
 * Reads and writes an item's stored properties as named child nodes of its Node, and applies the
 * common ones: position, size, ratios, docking, Source and Tag. LoadCommon places a sub-item from
 * its ratios or stored pixels, re-docks its siblings unless the parent is starting, binds Source
 * to a document variable and resizes. SaveCommon writes the same values back. The typed readers
 * all go through ReadText, which returns the default for a missing or empty value. The writers all
 * go through WriteText, which creates the node when it is missing; both hold TGlobalLock. Colours,
 * alignment and tab captions are converted between stored text and Qt here.
 */
#include "views/dashboard/FrameCanvas.h"

#include "modules/Ecu.h"
#include "tree/DbFormat.h"
#include "tree/DbNode.h"
#include "tree/DbNumbers.h"
#include "tree/DbXml.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "tree/WidgetUtils.h"
#include "views/dashboard/CanvasKinds.h"
#include "views/dashboard/CanvasModule.h"
#include "views/dashboard/FrameCanvasPrivate.h"
#include "views/dashboard/TabSheet.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTabWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

using namespace canvas_detail;

void TFrameCanvas::LoadCommon()
{
    // Without a Node nothing is read, but the item is still resized at the end.
    if (Node) {
        // Only sub-items read placement; a top item keeps its current geometry.
        if (ParentItem) {
            Align = AlignFromText(ReadText("Align", std::string()));
            if (Align != alClient) {
                TopRatio = static_cast<float>(ReadReal("TopRatio", 0.0f));
                LeftRatio = static_cast<float>(ReadReal("LeftRatio", 0.0f));
                WidthRatio = static_cast<float>(ReadReal("WidthRatio", 0.0f));
                HeightRatio = static_cast<float>(ReadReal("HeightRatio", 0.0f));
                int top = y(), left = x(), w = width(), h = height();
                // A coordinate with an active ratio keeps its current value; the parent's
                // ApplyRatios sets it. E.g. WidthRatio 25 leaves w as it is, while WidthRatio 0
                // takes the stored Width.
                if (static_cast<double>(TopRatio) < 0.1)
                    top = ReadInt("Top", top);
                if (static_cast<double>(LeftRatio) < 0.1)
                    left = ReadInt("Left", left);
                if (static_cast<double>(WidthRatio) < 0.1)
                    w = ReadInt("Width", w);
                if (static_cast<double>(HeightRatio) < 0.1)
                    h = ReadInt("Height", h);
                // Positions are clamped to 0..kMaxCoordinate, so a stored Left of -20 becomes 0.
                top = std::clamp(top, 0, static_cast<int>(kMaxCoordinate));
                left = std::clamp(left, 0, static_cast<int>(kMaxCoordinate));
                // Sizes under 5 become 0 and are raised to the kind's minimum below. E.g. a stored
                // Width of 3 with minimum width 40 gives 40.
                w = w < 5 ? 0 : std::min(w, QWIDGETSIZE_MAX);
                h = h < 5 ? 0 : std::min(h, QWIDGETSIZE_MAX);
                // The minimum size of the kind applies.
                setGeometry(left, top, std::max(w, minimumWidth()), std::max(h, minimumHeight()));
            } else {
                // Docked to the whole area: stored positions and ratios do
                // not apply.
                TopRatio = LeftRatio = WidthRatio = HeightRatio = 0.0f;
            }
            // An item reloaded on its own puts its docked siblings in place
            // again. While its parent starts, the parent does that once
            // after all its items: once per item would cost the items
            // squared.
            const bool parentStarting = ParentItem->Busy && parentWidget() == ParentItem->ItemContainer();
            if (parentWidget() && !parentStarting)
                AlignChildren(parentWidget());
        }
        Source = ReadText("Source", std::string());
        // Source must be read before BindSource, which looks it up in Document.
        BindSource();
        // Editable is the opposite of design mode at the time of loading.
        Editable = !IsEditing();
        Tag = ReadText("Tag", std::string());
    }
    FrameResize();
}

void TFrameCanvas::SaveCommon()
{
    // Sizes under 2 are raised to 2 even without a Node, so a collapsed item never keeps a size of
    // 0 or 1.
    if (width() < 2 || height() < 2)
        resize(std::max(width(), 2), std::max(height(), 2));
    if (!Node)
        return;
    // One TGlobalLock is held across all the writes below.
    TGlobalLock lock;
    // Pixel values are stored even when ratios are active; LoadCommon ignores them when the ratio
    // is 0.1 or more.
    WriteInt("Left", x());
    WriteInt("Top", y());
    WriteInt("Width", width());
    WriteInt("Height", height());
    WriteText("Tag", Tag);
    WriteReal("TopRatio", TopRatio);
    WriteReal("LeftRatio", LeftRatio);
    WriteReal("HeightRatio", HeightRatio);
    WriteReal("WidthRatio", WidthRatio);
    WriteText("Align", AlignText(Align));
    WriteText("Source", Source);
}

void TFrameCanvas::LoadProperties()
{
    TabCaption = ReadText("TabCaption", std::string());
    // A missing or empty caption becomes Canvas, which SaveProperties then writes.
    if (TabCaption.empty())
        TabCaption = "Canvas";
    ShowTabCaption();
}

void TFrameCanvas::SaveProperties()
{
    WriteText("TabCaption", TabCaption);
}

void TFrameCanvas::ShowTabCaption()
{
    // MenuText doubles each & so the tab shows it instead of taking it as a mnemonic; the dialog
    // title below uses the raw text.
    const QString caption = MenuText(TabCaption);
    QWidget* parent = parentWidget();
    TTabSheet* sheet = nullptr;
    // The parent or the grandparent may be a tab sheet; that sheet's tab in its page control gets
    // the caption.
    if (TTabSheet::IsTabSheet(parent))
        sheet = static_cast<TTabSheet*>(parent);
    else if (parent && TTabSheet::IsTabSheet(parent->parentWidget()))
        sheet = static_cast<TTabSheet*>(parent->parentWidget());
    if (sheet) {
        if (QTabWidget* tabs = sheet->PageControl())
            tabs->setTabText(tabs->indexOf(sheet), caption);
        return;
    }
    // A host that shows the page (or the widget around it) as a tab.
    for (QWidget* page : {static_cast<QWidget*>(this), parent}) {
        if (!page)
            continue;
        for (QWidget* w = page->parentWidget(); w; w = w->parentWidget()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
                if (const int index = tabs->indexOf(page); index >= 0) {
                    tabs->setTabText(index, caption);
                    return;
                }
                break;
            }
        }
    }
    // The page viewer's window.
    if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && static_cast<QWidget*>(dialog) != this)
        dialog->setWindowTitle(ToQt(TabCaption));
}

void TFrameCanvas::BindSource()
{
    // The binding is cleared first, so an empty Source or a missing document leaves the item
    // unbound.
    BoundVar = nullptr;
    BoundIndex = 0;
    if (!Document || Source.empty())
        return;
    if (IsLoudSource(SourceKind)) {
        Document->FindVar(Source, BoundVar, BoundIndex);
        return;
    }
    // A service, file, table or map is no variable: that is no miss to record.
    const bool quiet = Document->Quiet.exchange(true);
    Document->FindVar(Source, BoundVar, BoundIndex);
    Document->Quiet = quiet;
}

// ---- Property values -------------------------------------------------------------------

TDbNode* TFrameCanvas::PropertyNode(const std::string& name, bool create) const
{
    // The first child with the exact name wins, so a later duplicate is never read or written; a
    // node is appended only when none matches.
    if (!Node || name.empty())
        return nullptr;
    for (int i = 0; i < Node->Count(); ++i)
        if (TDbNode* child = Node->Items(i); child && child->Name() == name)
            return child;
    return create ? Node->AddNode(name) : nullptr;
}

std::string TFrameCanvas::ReadText(const std::string& name, const std::string& def) const
{
    TGlobalLock lock;
    const TDbNode* node = PropertyNode(name, false);
    // An empty stored value counts as missing, so no property reads back as empty text.
    if (!node || node->Value().empty())
        return def;
    return node->Value();
}

int TFrameCanvas::ReadInt(const std::string& name, int def) const
{
    return StrToIntDef(ReadText(name, std::string()), def);
}

double TFrameCanvas::ReadReal(const std::string& name, float def) const
{
    return StrToFloatAny(ReadText(name, std::string()), def);
}

bool TFrameCanvas::ReadBoolean(const std::string& name, bool def) const
{
    const std::string text = ReadText(name, std::string());
    // Only true and false, in any letter case, are recognised; text such as 1 or yes returns def.
    if (text.size() == 4 && QString::fromLatin1(text.c_str()).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.size() == 5 && QString::fromLatin1(text.c_str()).compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

std::uint32_t TFrameCanvas::ReadColor(const std::string& name, std::uint32_t def) const
{
    // The 64-bit reader takes "0x8000000F" whole, where a 32-bit one would
    // overflow; the bit pattern is the colour.
    std::int64_t value = 0;
    // E.g. -1 passes and becomes 0xFFFFFFFF, while 0x100000000 is above UINT32_MAX and gives def.
    if (!TryStrToInt64(ReadText(name, std::string()), value) || value < INT32_MIN || value > UINT32_MAX)
        return def;
    return static_cast<std::uint32_t>(value);
}

void TFrameCanvas::WriteText(const std::string& name, const std::string& value)
{
    TGlobalLock lock;
    if (TDbNode* node = PropertyNode(name, true))
        node->SetValue(value);
}

void TFrameCanvas::WriteInt(const std::string& name, int value)
{
    WriteText(name, std::to_string(value));
}

void TFrameCanvas::WriteReal(const std::string& name, double value)
{
    WriteText(name, FloatToStr(value));
}

void TFrameCanvas::WriteBoolean(const std::string& name, bool value)
{
    WriteText(name, value ? "true" : "false");
}

void TFrameCanvas::WriteColor(const std::string& name, std::uint32_t value)
{
    char text[16];
    // At least six hex digits are written, so 0x8000000F keeps all eight; 16 bytes hold the
    // prefix, eight digits and the terminator.
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(value));
    WriteText(name, text);
}

QColor TFrameCanvas::ToColor(std::uint32_t value)
{
    // With the top bit set, the low byte picks a palette role and any unlisted index keeps Window.
    // Otherwise the bytes are red, green and blue from low to high, e.g. 0x0000FF gives pure red.
    if (value & 0x80000000u) {
        // The system colours, by their index, as the palette shows them.
        QPalette::ColorRole role = QPalette::Window;
        switch (value & 0xFFu) {
        case 5: // window
            role = QPalette::Base;
            break;
        case 7: // menu text
        case 8: // window text
            role = QPalette::WindowText;
            break;
        case 9: // caption text
        case 14: // highlight text
            role = QPalette::HighlightedText;
            break;
        case 13: // highlight
            role = QPalette::Highlight;
            break;
        case 16: // button shadow
            role = QPalette::Dark;
            break;
        case 17: // grey text
            // Grey text needs the disabled colour group, so it returns here instead of falling
            // through to the role lookup.
            return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        case 18: // button text
            role = QPalette::ButtonText;
            break;
        case 20: // button highlight
            role = QPalette::Light;
            break;
        case 21: // 3D dark shadow
            role = QPalette::Shadow;
            break;
        case 22: // 3D light
            role = QPalette::Midlight;
            break;
        case 23: // tooltip text
            role = QPalette::ToolTipText;
            break;
        case 24: // tooltip background
            role = QPalette::ToolTipBase;
            break;
        case 15: // button face
            role = QPalette::Button;
            break;
        default:
            break;
        }
        return QApplication::palette().color(role);
    }
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

std::string TFrameCanvas::AlignText(TAlign align)
{
    switch (align) {
    case alTop:
        return "alTop";
    case alBottom:
        return "alBottom";
    case alLeft:
        return "alLeft";
    case alRight:
        return "alRight";
    case alClient:
        return "alClient";
    default:
        // Any value not listed, alNone included, is written as alNone.
        return "alNone";
    }
}

TAlign TFrameCanvas::AlignFromText(const std::string& text)
{
    std::string lower = text;
    // Only ASCII capitals are lowered, so matching ignores letter case without depending on
    // locale; unknown or empty text gives alNone.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (lower == "alclient")
        return alClient;
    if (lower == "alleft")
        return alLeft;
    if (lower == "alright")
        return alRight;
    if (lower == "altop")
        return alTop;
    if (lower == "albottom")
        return alBottom;
    return alNone;
}

