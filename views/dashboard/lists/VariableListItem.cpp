/*
 * Builds and drives a scrolling list of variable rows for the dashboard. The constructor puts a
 * plain row container in a scroll area and adds a one-second highlight timer and a "Force
 * Value..." popup entry. StartItem clears all rows and lets the kind's BuildRows add each one
 * through AddRow. AddRow lays the row out by the current options, makes its controls and wires
 * their signals to the kind's hooks or to ActivateRow and DeactivateRow. RefreshItem updates only
 * lamps, monitor boxes and enabled states from RowText. Rows are placed by the running
 * RunningTop/RunningLeft, so they must be added after ClearRows and in display order.
 */
#include "views/dashboard/lists/VariableListItem.h"

#include "modules/Ecu.h"
#include "tree/DbNode.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "tree/WidgetUtils.h"
#include "views/dashboard/instruments/Led.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace variable_list_detail {

// A script result counts only when it is neither empty nor null; FillChoices drops any other
// result.
bool HasValue(const cscript::Variant& value)
{
    return !value.IsEmpty() && !value.IsNull();
}

// Alphabetical, without regard to letter case; ties in byte order.
bool NameBefore(const std::string& a, const std::string& b)
{
    // Compares the shared prefix letter by letter after tolower, so "abc" vs "ABD" is decided at
    // 'c' < 'd'. On a tied prefix the shorter name comes first ("ab" before "abc"). Names equal
    // but for case fall back to byte order, so "Ab" comes before "ab".
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

// Lamp colours: red for a value outside Min..Max, green otherwise.
const QColor kLampRed(255, 0, 0);
const QColor kLampGreen(0, 255, 0);

} // namespace variable_list_detail

TVariableListItem::TVariableListItem(QWidget* owner, const char* formName, bool listRules)
    : TFrameCanvas(owner, formName), FListRules(listRules), FScrollBox(new QScrollArea), FRows(new QWidget),
      FTimerHide(new QTimer(this))
{
    SourceKind = 6;
    FScrollBox->setFrameShape(QFrame::NoFrame);
    // Only vertical scrolling: vertical rows are sized to the item's width, less the 20 pixels
    // RowWidth keeps for the vertical bar.
    FScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScrollBox->verticalScrollBar()->setTracking(true);
    FScrollBox->verticalScrollBar()->setSingleStep(6);
    FScrollBox->setWidget(FRows);
    // The container stays empty until rows are added; ScrollBoxResize sizes it to them afterwards.
    FRows->resize(0, 0);
    // RowMouseMove restarts this timer on each move, so the caption underline goes one second
    // after the last move over a row.
    FTimerHide->setInterval(1000);
    connect(FTimerHide, &QTimer::timeout, this, [this] { Guarded([this] { TimerHideTimer(); }); });
    FForceValue1 = PopupMenu()->addAction(QStringLiteral("Force Value..."));
    connect(FForceValue1, &QAction::triggered, this, [this] { Guarded([this] { ForceValue1Click(); }); });
    SetInnerControl(FScrollBox);
}

// ---- Rows --------------------------------------------------------------------------------

void TVariableListItem::ClearRows()
{
    // The timer is stopped first so that no pending timeout reaches a Highlighted row freed below.
    FTimerHide->stop();
    // Highlighted points into FRowList and would dangle once the rows are deleted.
    Highlighted = nullptr;
    for (TItemPanel* row : FRowList)
        delete row;
    FRowList.clear();
    // The header is not in FRowList and is freed on its own; deleting null is harmless when there
    // was none.
    delete FHeader;
    FHeader = nullptr;
    FHeaderCommand = nullptr;
    FHeaderMonitor = nullptr;
    // Running positions go back to zero so that the next AddRow starts at the top left.
    RunningTop = 0;
    RunningLeft = 0;
    FRows->resize(0, 0);
}

void TVariableListItem::StartItem()
{
    // Order matters: BuildRows adds rows through AddRow from a cleared state, and only then is the
    // container sized to the final RunningTop/RunningLeft.
    ClearRows();
    BuildRows();
    ScrollBoxResize();
}

std::vector<std::string> TVariableListItem::SplitNames(const std::string& text)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    // The loop runs while start <= size, so the text after the last comma is also read. Example "
    // a, ,b,": "a" is kept, " " has no non-blank and is dropped, "b" is kept, and the empty tail
    // is dropped. An empty text gives no names.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string name = text.substr(start, comma - start);
        const auto first = name.find_first_not_of(" \t");
        const auto last = name.find_last_not_of(" \t");
        if (first != std::string::npos)
            names.push_back(name.substr(first, last - first + 1));
        start = comma + 1;
    }
    return names;
}

std::vector<std::string> TVariableListItem::ListedChildren(TDbNode* node) const
{
    std::vector<std::string> names;
    if (!node)
        return names;
    {
        // The node is read with TGlobalLock held; sorting happens after the lock's scope ends.
        TGlobalLock lock;
        const int count = node->Count();
        // The window is [first, first + ItemsCount) only when ItemsCount is positive and fits;
        // otherwise it runs to the end. Example: 10 children, ItemsIndex 2: ItemsCount 3 gives
        // 2..4, ItemsCount 9 gives 2..9. A first index past the end gives no names.
        const int first = std::max(ItemsIndex, 0);
        int last = count;
        if (ItemsCount > 0 && first <= count - ItemsCount)
            last = first + ItemsCount;
        for (int i = first; i < last; ++i)
            names.push_back(node->Items(i)->Name());
    }
    if (Sorted)
        std::stable_sort(names.begin(), names.end(), variable_list_detail::NameBefore);
    return names;
}

int TVariableListItem::RowLeft() const
{
    return FListRules ? 3 : 0;
}

int TVariableListItem::RowWidth() const
{
    // This can go negative on a very narrow item; ScrollBoxResize clamps the container width at
    // zero.
    return width() - Border - 20;
}

void TVariableListItem::AddRow(TItemPanel* row, const std::string& tooltip)
{
    // The layout is recomputed from the current properties for every row.
    const TRowLayout layout = ComputeRowLayout(RowOptions());
    const bool horizontal = Horizontal && !FListRules;
    // A header row comes only before the first row of a vertical list that both commands and
    // monitors and is not a button list.
    if (!horizontal && FRowList.empty() && IsCommand && IsMonitor && !IsButtonList)
        AddHeader(layout);

    row->setParent(FRows);
    if (ShowBevel) {
        // List-rules rows are sunken and others raised, but only with ShowBevel.
        row->setFrameStyle(QFrame::Panel | (FListRules ? QFrame::Sunken : QFrame::Raised));
        row->setLineWidth(1);
    } else {
        row->setFrameStyle(QFrame::NoFrame);
    }
    auto* right = new QFrame(row);
    right->setFrameStyle(QFrame::NoFrame);
    right->resize(layout.Width, kRowHeight);
    row->RightPanel = right;
    // The caption label exists only in vertical lists with ShowLabel and shows the caption
    // followed by ":"; the tooltip goes on it when one is given.
    if (ShowLabel && !horizontal) {
        auto* caption = new QLabel(row);
        caption->setTextFormat(Qt::PlainText);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        caption->setText(ToQt(row->Caption + ":"));
        if (!tooltip.empty())
            caption->setToolTip(ToQt(tooltip));
        row->CaptionPanel = caption;
    }
    // Horizontal rows sit side by side at top 0, each layout.Width wide; vertical rows stack
    // kRowHeight apart at the full row width.
    if (horizontal) {
        row->setGeometry(RunningLeft, 0, layout.Width, kRowHeight);
        RunningLeft += layout.Width;
    } else {
        row->setGeometry(RowLeft(), RunningTop, RowWidth(), kRowHeight);
        RunningTop += kRowHeight;
    }
    // LayOut runs after the panels and geometry are set, and MakeControls then fills the right
    // panel; the row joins FRowList only once its controls exist.
    row->LayOut();
    MakeControls(row, layout);
    FRowList.push_back(row);
    row->show();
}

void TVariableListItem::HeaderTexts(const TRowLayout& layout, std::string& command, std::string& monitor) const
{
    (void)layout;
    // Fixed texts; the method is virtual, so a kind may give its own.
    command = "Cmd";
    monitor = "Mon";
}

void TVariableListItem::AddHeader(const TRowLayout& layout)
{
    // The header is shaped like a row but kept out of FRowList, so Refresh skips it and RowOf
    // returns null for it. It still advances RunningTop like a row.
    auto* header = new TItemPanel(FRows);
    header->setFrameStyle(QFrame::NoFrame);
    auto* right = new QFrame(header);
    right->resize(layout.Width, kRowHeight);
    header->RightPanel = right;
    header->setGeometry(RowLeft(), RunningTop, RowWidth(), kRowHeight);
    header->LayOut();
    RunningTop += kRowHeight;
    std::string command;
    std::string monitor;
    HeaderTexts(layout, command, monitor);
    const int border = TItemPanel::kPanelBorder;
    const auto label = [&](const std::string& text, int left) {
        auto* l = new QLabel(ToQt(text), right);
        l->setTextFormat(Qt::PlainText);
        l->adjustSize();
        l->move(border + left, border);
        return l;
    };
    // The labels sit over the force value and lamp slots so that they head those columns.
    FHeaderCommand = label(command, layout.ForceValue.Left);
    FHeaderMonitor = label(monitor, layout.Lamp.Left);
    FHeader = header;
    header->show();
}

void TVariableListItem::MakeControls(TItemPanel* row, const TRowLayout& layout)
{
    QFrame* panel = row->RightPanel;
    const int border = TItemPanel::kPanelBorder;
    // Controls fill the right panel's height less its border on both sides; the push button is
    // inset 3 more pixels top and bottom.
    const int height = kRowHeight - 2 * border;
    const auto place = [&](QWidget* control, const TRowSlot& slot) {
        control->setGeometry(border + slot.Left, border, slot.Width, height);
    };
    if (layout.Edit.Present) {
        row->EditBox = new QLineEdit(panel);
        place(row->EditBox, layout.Edit);
    }
    if (layout.Choice.Present) {
        row->ChoiceBox = new TMyComboBox(panel);
        place(row->ChoiceBox, layout.Choice);
        row->ChoiceBox->OnMouseMove = [this](TMyComboBox* sender, QMouseEvent*) { RowMouseMove(sender); };
    }
    if (layout.Check.Present) {
        row->CheckBox = new QCheckBox(panel);
        place(row->CheckBox, layout.Check);
    }
    if (layout.ForceValue.Present) {
        // The force value box starts at "0"; ActivateRow sends whatever text it holds.
        row->ForceValueBox = new QLineEdit(QStringLiteral("0"), panel);
        place(row->ForceValueBox, layout.ForceValue);
    }
    if (layout.ForceCheck.Present) {
        row->ForceCheckBox = new QCheckBox(panel);
        place(row->ForceCheckBox, layout.ForceCheck);
    }
    if (layout.Button.Present) {
        row->PushButton = new QPushButton(panel);
        row->PushButton->setGeometry(border + layout.Button.Left, border + 3, layout.Button.Width, height - 6);
    }
    if (layout.Lamp.Present) {
        row->Lamp = new TLed(panel);
        row->Lamp->SetColor(variable_list_detail::kLampGreen);
        row->Lamp->SetCaption("");
        place(row->Lamp, layout.Lamp);
    }
    if (layout.Monitor.Present) {
        row->MonitorBox = new QLineEdit(panel);
        place(row->MonitorBox, layout.Monitor);
        // A list-rules monitor box stays selectable but read-only; in the other kind it is
        // disabled outright.
        if (FListRules)
            row->MonitorBox->setReadOnly(true);
        else
            row->MonitorBox->setEnabled(false);
    }
    if (layout.Units.Present) {
        row->UnitsLabel = new QLabel(panel);
        row->UnitsLabel->setTextFormat(Qt::PlainText);
        // Units text comes from the row's variable only when the row has one; the label is enabled
        // only for list-rules items.
        if (row->Var)
            row->UnitsLabel->setText(ToQt(row->Var->UnitsText(0)));
        row->UnitsLabel->setEnabled(FListRules);
        place(row->UnitsLabel, layout.Units);
    }
    // Signals are connected last, once every control the layout asked for exists.
    ConnectRowEvents(row);
}

void TVariableListItem::ConnectRowEvents(TItemPanel* row)
{
    // Each lambda keeps the raw row pointer. The controls are children of the row, so their
    // connections end when the row is deleted; `this` as context ends them with the item.
    if (row->EditBox) {
        // textEdited: the user's typing only, never the program's setText.
        connect(row->EditBox, &QLineEdit::textEdited, this, [this, row] { Guarded([&] { ValueChanged(row, true); }); });
        connect(row->EditBox, &QLineEdit::returnPressed, this, [this, row] { Guarded([&] { EditEnter(row); }); });
    }
    if (row->ChoiceBox)
        connect(row->ChoiceBox, &QComboBox::activated, this, [this, row] { Guarded([&] { ValueChanged(row, false); }); });
    if (row->CheckBox)
        connect(row->CheckBox, &QCheckBox::clicked, this, [this, row] { Guarded([&] { ValueChanged(row, false); }); });
    if (row->PushButton) {
        // The push button is momentary: pressing activates and releasing deactivates.
        connect(row->PushButton, &QPushButton::pressed, this, [this, row] { Guarded([&] { ActivateRow(row); }); });
        connect(row->PushButton, &QPushButton::released, this, [this, row] { Guarded([&] { DeactivateRow(row); }); });
    }
    if (row->ForceCheckBox) {
        // The force check box activates when checked and deactivates when unchecked.
        connect(row->ForceCheckBox, &QCheckBox::clicked, this, [this, row](bool checked) {
            Guarded([&] {
                if (checked)
                    ActivateRow(row);
                else
                    DeactivateRow(row);
            });
        });
    }
    // Enter in the force value box activates the row with the box's text as the value.
    if (row->ForceValueBox)
        connect(row->ForceValueBox, &QLineEdit::returnPressed, this, [this, row] { Guarded([&] { ActivateRow(row); }); });
}

void TVariableListItem::FillChoices(TItemPanel* row)
{
    if (!row->ChoiceBox)
        return;
    // Values are zeroed first so that slots past ChoiceCount hold 0. The static Choices list fills
    // up to kMaxChoices and gives the count.
    row->ChoiceValues.fill(0);
    row->ChoiceCount = FillItemsFromEnum(row->ChoiceBox, Choices, row->ChoiceValues.data(), TItemPanel::kMaxChoices);
    if (OnGetChoices.empty() || !Document)
        return;
    cscript::Variant result;
    std::string error;
    // The script gets the row's ChoicesArgument in double quotes. A failed call, an empty or null
    // result, or a result that cannot become text leaves only the Choices entries.
    if (!CallScript(OnGetChoices + " \"" + QuotedField(ChoicesArgument(row)) + "\"", result, error) ||
        !variable_list_detail::HasValue(result))
        return;
    std::string text;
    try {
        text = result.ToString();
    } catch (...) {
        return;
    }
    const int room = TItemPanel::kMaxChoices - row->ChoiceCount;
    if (room <= 0)
        return;
    // The script's entries are read by themselves and follow those of
    // Choices.
    QComboBox scratch;
    std::array<int, TItemPanel::kMaxChoices> values{};
    // The script text is parsed into a scratch combo box with only the free room, then appended.
    // Example: with 3 entries from Choices, the script's entries land at indices 3, 4 and so on,
    // and their values land at the same indices in ChoiceValues.
    const int added = FillItemsFromEnum(&scratch, text, values.data(), room);
    for (int i = 0; i < added; ++i) {
        row->ChoiceBox->addItem(scratch.itemText(i));
        row->ChoiceValues[std::size_t(row->ChoiceCount + i)] = values[std::size_t(i)];
    }
    row->ChoiceCount += added;
}

int TVariableListItem::ConvertInteger(const std::string& text)
{
    std::int32_t value = 0;
    // Only texts that TryStrToInt reads into 32 bits are accepted; the exception text quotes the
    // input.
    if (!TryStrToInt(text, value))
        throw std::runtime_error("'" + text + "' is not a valid integer value");
    return value;
}

void TVariableListItem::ShowEditorValue(TItemPanel* row, int value)
{
    if (row->ChoiceBox)
        row->SelectChoice(value);
    if (row->CheckBox)
        row->CheckBox->setChecked(value != OffValue);
}

// ---- Refresh -------------------------------------------------------------------------------

void TVariableListItem::RefreshItem(std::uint64_t stamp)
{
    if (!Document)
        return;
    const std::uint8_t connected = Document->Connected.load() ? 1 : 0;
    // A change in the connection state always refreshes everything and records the new state.
    // Otherwise, with a monitoring table, a periodic refresh (stamp not 0) runs only when the
    // table changed. Without a table, a periodic refresh runs only for monitor items.
    if (connected != LastConnected) {
        LastConnected = connected;
    } else if (!MonitoringTable.empty()) {
        // A full refresh goes on whatever the table did, and takes its count
        // so that the next periodic one sees only later changes.
        if (!Document->TableChanged(MonitoringTablePath(), MonitoringCount) && stamp != 0)
            return;
    } else if (stamp != 0 && !IsMonitor) {
        return;
    }
    for (TItemPanel* row : FRowList) {
        const std::string text = RowText(row);
        // The row text is read as a float, truncated toward zero and clamped into 64-bit range; a
        // non-finite value gives 0. Example: "3.7" gives n 3 and "-2.5" gives n -2.
        const float v = static_cast<float>(StrToFloatAny(text, 0));
        const double t = std::trunc(static_cast<double>(v));
        const std::int64_t n = std::isfinite(t) ? static_cast<std::int64_t>(std::clamp(t, -9.0e18, 9.0e18)) : 0;
        if (row->Lamp) {
            // A binary lamp is lit for any n other than OffValue and turns red when n is outside
            // Min..Max, even while unlit. A non-binary lamp is dark at OffValue; otherwise it is
            // lit and coloured by the float v. Example: Min 0, Max 250, text "250.5" gives n 250
            // but v above Max, so red.
            if (IsBinary) {
                row->Lamp->SetLit(n != OffValue);
                row->Lamp->SetColor(n < Min || n > Max ? variable_list_detail::kLampRed
                                                       : variable_list_detail::kLampGreen);
            } else if (n == OffValue) {
                row->Lamp->SetLit(false);
            } else {
                row->Lamp->SetLit(true);
                row->Lamp->SetColor(v < Min || v > Max ? variable_list_detail::kLampRed
                                                       : variable_list_detail::kLampGreen);
            }
        }
        // Binary items show no text. An unchanged box is left untouched, which keeps its cursor
        // and selection.
        if (row->MonitorBox && !IsBinary) {
            const QString shown = ToQt(text);
            if (row->MonitorBox->text() != shown)
                row->MonitorBox->setText(shown);
        }
        // Buttons and force check boxes work only while the document is connected.
        if (row->PushButton)
            row->PushButton->setEnabled(connected != 0);
        if (row->ForceCheckBox)
            row->ForceCheckBox->setEnabled(connected != 0);
    }
}

// ---- Row commands ----------------------------------------------------------------------------

void TVariableListItem::ActivateRow(TItemPanel* row)
{
    // The kind can drop row events through RowEventsOff.
    if (RowEventsOff())
        return;
    // After RunEvent or RefreshAll the row is touched only if both the item and the row still
    // exist.
    QPointer<TVariableListItem> self(this);
    QPointer<TItemPanel> alive(row);
    if (!OnActivate.empty()) {
        // The command is OnActivate followed by the quoted caption and the quoted value: the force
        // box's text, or else OnValue. A list-rules item without OnActivate refreshes instead.
        const std::string value = row->ForceValueBox ? FromQt(row->ForceValueBox->text()) : std::to_string(OnValue);
        RunEvent(OnActivate + " \"" + QuotedField(row->Caption) + "\" \"" + QuotedField(value) + "\"");
    } else if (FListRules) {
        RefreshAll();
    }
    if (!self || !alive)
        return;
    // The force check box is set to match, for instance after Enter in the force value box.
    if (row->ForceCheckBox)
        ShowForceState(row, true);
}

void TVariableListItem::DeactivateRow(TItemPanel* row)
{
    if (RowEventsOff())
        return;
    QPointer<TVariableListItem> self(this);
    QPointer<TItemPanel> alive(row);
    if (!OnDeactivate.empty())
        RunEvent(OnDeactivate + " \"" + QuotedField(row->Caption) + "\" ");
    else if (FListRules)
        RefreshAll();
    if (!self || !alive)
        return;
    if (row->ForceCheckBox)
        ShowForceState(row, false);
}

void TVariableListItem::ShowForceState(TItemPanel* row, bool checked)
{
    // setChecked sends no click: the event does not run again.
    row->ForceCheckBox->setChecked(checked);
}

// ---- Pointer tracking, popup, resizing -----------------------------------------------------

TItemPanel* TVariableListItem::RowOf(QWidget* part) const
{
    QWidget* w = part;
    // Looks at the part and at most three parents above it. The first row panel found decides: it
    // is returned only if it is one of this item's rows, so the header gives null.
    for (int level = 0; w && level <= 3; ++level, w = w->parentWidget()) {
        if (auto* row = qobject_cast<TItemPanel*>(w))
            return std::find(FRowList.begin(), FRowList.end(), row) != FRowList.end() ? row : nullptr;
    }
    return nullptr;
}

void TVariableListItem::RemoveHighlight()
{
    // Only the underline is undone; callers clear or replace Highlighted themselves.
    if (Highlighted && Highlighted->CaptionPanel) {
        QFont f = Highlighted->CaptionPanel->font();
        f.setUnderline(false);
        Highlighted->CaptionPanel->setFont(f);
    }
}

void TVariableListItem::RowMouseMove(QWidget* part)
{
    TItemPanel* row = RowOf(part);
    if (!row)
        return;
    RemoveHighlight();
    // Highlighted is updated even without ShowSelected; the underline and the timer apply only
    // with it and a caption.
    Highlighted = row;
    if (ShowSelected && row->CaptionPanel) {
        QFont f = row->CaptionPanel->font();
        f.setUnderline(true);
        row->CaptionPanel->setFont(f);
        FTimerHide->start();
    }
}

void TVariableListItem::TimerHideTimer()
{
    RemoveHighlight();
    Highlighted = nullptr;
    FTimerHide->stop();
}

bool TVariableListItem::eventFilter(QObject* watched, QEvent* event)
{
    // Combo boxes are left out here because they report moves through the OnMouseMove callback set
    // in MakeControls. The event always goes on to the base filter.
    if (event->type() == QEvent::MouseMove && watched->isWidgetType() && OwnsPart(watched) &&
        !qobject_cast<TMyComboBox*>(watched)) {
        auto* widget = static_cast<QWidget*>(watched);
        // A list item's row itself is left to design mode; its parts track.
        if (!(FListRules && qobject_cast<TItemPanel*>(widget)))
            RowMouseMove(widget);
    }
    return TFrameCanvas::eventFilter(watched, event);
}

void TVariableListItem::PopupMenuPopup()
{
    TFrameCanvas::PopupMenuPopup();
    // The entry shows only outside editing and only for command items.
    FForceValue1->setVisible(!IsEditing() && IsCommand);
}

void TVariableListItem::ForceValue1Click()
{
    std::string value = std::to_string(OnValue);
    // The query starts from OnValue. Cancel keeps OnValue, and a text that is not an integer gives
    // 1; for example "abc" sets 1.
    if (InputQuery("Force Value", "Enter force value", value))
        OnValue = StrToIntDef(value, 1);
}

void TVariableListItem::ScrollBoxResize()
{
    const bool horizontal = Horizontal && !FListRules;
    int right = RunningLeft;
    // Vertical rows and the header are stretched to the current RowWidth, and the container is
    // RowLeft plus that width by RunningTop. Example: with a width of 300 and a Border of 2, rows
    // are 278 wide and a list-rules container is 281. Horizontal lists are RunningLeft by one row.
    if (!horizontal) {
        const int w = RowWidth();
        for (TItemPanel* row : FRowList)
            row->resize(w, row->height());
        if (FHeader)
            FHeader->resize(w, FHeader->height());
        right = RowLeft() + w;
    }
    // Clamped at zero because RowWidth can be negative.
    FRows->resize(std::max(right, 0), horizontal ? kRowHeight : RunningTop);
}

void TVariableListItem::resizeEvent(QResizeEvent* event)
{
    // The base handles the resize first, so RowWidth already sees the new width.
    TFrameCanvas::resizeEvent(event);
    ScrollBoxResize();
}
