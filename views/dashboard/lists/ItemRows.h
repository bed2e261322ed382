// The rows of the dashboard's variable list items (FrameCanvasItemsValues.h,
// FrameCanvasItemsList.h) and the model that places their controls.
//
// A row is a frame holding a caption panel (left, filling) and a right panel
// of small controls: an editor (edit box, choice box or check box), command
// controls (force value box, force check box, push button), monitor
// indicators (lamp, read-only value box) and the units label. Which controls
// a row gets and where they sit follow from the item's options alone
// (ComputeRowLayout), so the placing is tested without widgets.
//
// Main thread only. The rows belong to their item's scroll box.
#pragma once

#include <QComboBox>
#include <QFrame>

#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDbVar;
class TLed;

// A choice box that tells its owner about pointer moves over it, after its
// own handling (the closed box of some styles swallows them).
class TMyComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TMyComboBox(QWidget* parent = nullptr);
    // None at creation.
    std::function<void(TMyComboBox* sender, QMouseEvent* event)> OnMouseMove;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

// One row of an ItemsValues item: one element of a variable.
class TItemPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaxChoices = 256;
    // Pixels between the right panel's edge and its controls.
    static constexpr int kPanelBorder = 3;

    explicit TItemPanel(QWidget* parent = nullptr);

    std::string Caption;
    TDbVar* Var = nullptr;
    int Index = 0;
    TDbVar* MonitorVar = nullptr;
    int MonitorIndex = 0;
    // The user changed the editor since the last commit: only such rows are
    // written, so values scripts set meanwhile survive an edit elsewhere.
    bool Changed = false;

    QLabel* CaptionPanel = nullptr;
    QFrame* RightPanel = nullptr;
    QLineEdit* EditBox = nullptr;
    TMyComboBox* ChoiceBox = nullptr;
    std::array<int, kMaxChoices> ChoiceValues{};
    int ChoiceCount = 0;
    QCheckBox* CheckBox = nullptr;
    QLineEdit* ForceValueBox = nullptr;
    QCheckBox* ForceCheckBox = nullptr;
    QPushButton* PushButton = nullptr;
    TLed* Lamp = nullptr;
    QLineEdit* MonitorBox = nullptr;
    QLabel* UnitsLabel = nullptr;

    // Selects the first entry of the choice box whose value is `value`; none
    // when no entry has it.
    void SelectChoice(int value);
    // The value of the selected entry; false without a selection.
    bool SelectedChoice(int& value) const;
    // What the row's editor holds, as the text a commit writes: the chosen
    // value, the typed text, or onValue / offValue by the check box. False
    // when the row has no editor or its choice box no valid choice.
    bool EditorText(int onValue, int offValue, std::string& text) const;
    // The caption panel fills the row left of the right panel, which keeps
    // its width at the row's right edge.
    void LayOut();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// One row of an ItemsList item: one name, about element 0 of its variable.
class TMyPanel : public TItemPanel {
    Q_OBJECT
public:
    explicit TMyPanel(QWidget* parent = nullptr);
    // The name the row was listed under, and the child of Source it came
    // from when that is a variable.
    std::string Name;
    TDbVar* SourceVar = nullptr;
};

// What decides a row's controls.
struct TRowOptions {
    bool IsEditor = false;
    bool IsCommand = false;
    bool IsMonitor = false;
    bool IsButtonList = false;
    bool IsBinary = false;
    bool IsChoice = false;
    bool ShowUnits = false;
    int EditWidth = 150;
    int ComboWidth = 150;
    int UnitsWidth = 45;
    int OnValue = 1;
    int OffValue = 0;
    // The ItemsList rules: check box without the OnValue/OffValue condition,
    // lamp for non-binary rows with ShowBinaryInd, value box widths below.
    bool ListRules = false;
    bool ShowBinaryInd = true;
    int ValueBoxWidth = 45;
};

struct TRowSlot {
    bool Present = false;
    int Left = 0;
    int Width = 0;
};

// Left edges inside the right panel's client area; each edge is the one
// before it plus the width of the control before it (when present) and the
// gap after it.
struct TRowLayout {
    TRowSlot Edit;
    TRowSlot Choice;
    TRowSlot Check;
    TRowSlot ForceValue;
    TRowSlot ForceCheck;
    TRowSlot Button;
    TRowSlot Lamp;
    TRowSlot Monitor;
    TRowSlot Units;
    // The right panel's width.
    int Width = 0;
};

TRowLayout ComputeRowLayout(const TRowOptions& options);

// A text to be put between double quotes in a command: the command language
// has no escape, so double quotes are dropped.
std::string QuotedField(const std::string& text);
