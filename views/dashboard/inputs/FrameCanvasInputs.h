// The check box, edit box and spin edit items of the dashboard.
//
// Properties, in the order written (defaults: texts empty, booleans false,
// Min 0, Max 100, Increment 1):
//   CheckBox Caption, OnCheck, OnUncheck, ValueOn, ValueOff
//   Edit     ReadOnly
//   SpinEdit Min, Max, Increment
//
// CheckBox: every refresh shows the bound variable (its text without ENUM
// labels compared with ValueOn, or with ValueOff, or else its value truncated
// against 0); a click writes ValueOn/ValueOff ("1"/"0" when both are empty)
// when Editable, runs OnCheck or OnUncheck, and refreshes the page.
// Edit: shows the variable's text on full refreshes (an edit pending keeps
// the user's text), and on every refresh when read-only; typing marks an
// edit pending, which Enter, leaving the box or any commit writes.
// SpinEdit: reads its position by path at Start and on full refreshes (not
// over a change of the user's that waits for its commit); its commit writes
// the position by path only after the user changed it (typing or the
// arrows) since Start or the last commit, then shows the value read back.
// The up-down range is the low 16 bits of Min and Max as signed numbers.
// Nothing is written in editing mode. Main thread only.
#pragma once

#include "views/dashboard/FrameCanvas.h"

#include <QSpinBox>

class QCheckBox;
class QLineEdit;

class TFrameCanvasCheckBox : public TFrameCanvas {
    Q_OBJECT
public:
    explicit TFrameCanvasCheckBox(QWidget* owner = nullptr);
    QCheckBox* CheckBox() const { return FCheckBox; }
    void LoadProperties() override;
    void SaveProperties() override;
    // The click handler (user clicks only reach it).
    void CheckBoxClick();

    std::string Caption;
    std::string OnCheck;
    std::string OnUncheck;
    std::string ValueOn;
    std::string ValueOff;

protected:
    void RefreshItem(std::uint64_t stamp) override;

private:
    QCheckBox* FCheckBox;
};

class TFrameCanvasEdit : public TFrameCanvas {
    Q_OBJECT
public:
    explicit TFrameCanvasEdit(QWidget* owner = nullptr);
    QLineEdit* Edit() const { return FEdit; }
    void LoadProperties() override;
    void SaveProperties() override;
    void CommitEdits() override;
    void EditChange();

    bool ReadOnly = false;

protected:
    void RefreshItem(std::uint64_t stamp) override;

private:
    QLineEdit* FEdit;
};

// The spin box of the spin edit: it reports the user's changes (typing, the
// arrows, the keys and the wheel) apart from the program's.
class TSpinEditBox : public QSpinBox {
    Q_OBJECT
public:
    explicit TSpinEditBox(QWidget* parent = nullptr);
    void stepBy(int steps) override;

signals:
    void UserChanged();
};

class TFrameCanvasSpinEdit : public TFrameCanvas {
    Q_OBJECT
public:
    explicit TFrameCanvasSpinEdit(QWidget* owner = nullptr);
    TSpinEditBox* SpinBox() const { return FSpin; }
    void LoadProperties() override;
    void SaveProperties() override;
    void CommitEdits() override;

    int Min = 0;
    int Max = 100;
    int Increment = 1;
    // The user changed the position since Start or the last commit.
    bool UserChanged = false;

    // A stored bound as the up-down takes it: its low 16 bits, signed.
    static int UpDownBound(int value);

protected:
    void StartItem() override;
    void RefreshItem(std::uint64_t stamp) override;

private:
    TSpinEditBox* FSpin;
};
