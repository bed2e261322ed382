// The radio group and combo box items of the dashboard: a choice among the
// entries of "Items" (FillItemsFromEnum's "v:label|..." or "[v]label..."
// forms, at most 256), or, with "Items" empty, of the bound variable's ENUM
// text.
//
// Properties, in the order written (defaults: texts empty, ReadOnly false):
//   RadioGroup Caption, ReadOnly, Items, OnChange
//   ComboBox   ReadOnly, Items, OnChange
//
// Refresh: a full refresh rebuilds the entries, except the one the item itself
// asked for (its RefreshingAll), so a list just used is not reset under the
// mouse; then on a full refresh, and on every refresh when read-only, the
// value truncated selects the first entry of that value (none when no entry
// has it). The radio group reads the value by the Source path, the combo box
// from the bound variable.
// A user's choice: nothing unbound or without an entry; when Editable (and
// for the combo box not read-only) the entry's value is stored in the bound
// variable (display units) and, with OnChange set, the command OnChange + " "
// + the entry's index (from 0) runs; then the page is refreshed.
// Main thread only.
#pragma once

#include "tree/Controls.h"
#include "views/dashboard/FrameCanvas.h"

#include <array>
#include <functional>

class QComboBox;

// A radio group that passes every mouse move on to its owner after its own
// handling (the dashboard's design mode follows the mouse over it).
class TMyRadioGroup : public TRadioGroup {
    Q_OBJECT
public:
    using TMouseMove = std::function<void(QWidget* sender, Qt::MouseButtons buttons, int x, int y)>;
    explicit TMyRadioGroup(QWidget* parent = nullptr);
    void SetMouseMove(TMouseMove callback) { FMouseMove = std::move(callback); }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    TMouseMove FMouseMove;
};

// What the two kinds share: the entries and their values.
class TFrameCanvasChoice : public TFrameCanvas {
    Q_OBJECT
public:
    static constexpr int MaxValues = 256;

    std::string Items;
    std::string OnChange;
    bool ReadOnly = false;
    // The value of each entry.
    std::array<int, MaxValues> Values{};
    int ValueCount = 0;

    // The first entry whose value is the given one; -1 when none.
    int EntryOfValue(int value) const;

protected:
    TFrameCanvasChoice(QWidget* owner, const char* formName);
    // Rebuilds the entries of `control` from Items or the ENUM text.
    void FillEntries(QWidget* control);
    // Stores the entry's value and runs the change command; then refreshes.
    void Choose(int index);
};

class TFrameCanvasRadioGroup : public TFrameCanvasChoice {
    Q_OBJECT
public:
    explicit TFrameCanvasRadioGroup(QWidget* owner = nullptr);
    TMyRadioGroup* RadioGroup() const { return FGroup; }
    void LoadProperties() override;
    void SaveProperties() override;
    // The click handler (user clicks only reach it).
    void RadioGroupClick();

    std::string Caption;

protected:
    void RefreshItem(std::uint64_t stamp) override;

private:
    TMyRadioGroup* FGroup;
};

class TFrameCanvasComboBox : public TFrameCanvasChoice {
    Q_OBJECT
public:
    explicit TFrameCanvasComboBox(QWidget* owner = nullptr);
    QComboBox* ComboBox() const { return FCombo; }
    void LoadProperties() override;
    void SaveProperties() override;
    // The change handler (user choices only reach it).
    void ComboBoxChange();

protected:
    void RefreshItem(std::uint64_t stamp) override;

private:
    QComboBox* FCombo;
};
