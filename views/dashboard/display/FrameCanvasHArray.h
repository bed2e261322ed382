// The element array item of the dashboard: one control per element of an
// array variable, in a row.
//
// Properties, in the order written: IsMonitor (false), IsBinary (false),
// EditWidth (150), SpaceWidth (5), Min (0), Max (250), OnValue (1), OffValue
// (0).
//
// At Start the item looks Source up by path (no "[n]", no not-found record)
// and makes, for each element of the variable found:
//   - an edit box (EditWidth wide), editable, or read-only following the
//     value when IsMonitor;
//   - with IsBinary, a check box (15 wide) checked while the element is not
//     OffValue, or with IsMonitor too an LED (20 wide), lit while the element
//     (taken as 32 bits) is not OffValue, red outside Min..Max, else lime.
// The controls are children of the frame, Border from its top and left edge,
// 25 - 2 x Border high, SpaceWidth apart; each holds its element index in
// the property ElementIndexProperty. Sub-items are left alone.
//
// Typing raises change code 7 on the document; Enter writes the box's element
// at once. A commit writes the elements whose control the user changed since
// Start (a check box: OnValue or OffValue as decimal text), leaving alone the
// elements the variable no longer has and the ones nobody touched, whose
// values a script may have changed since. Nothing is written in editing mode.
#pragma once

#include "views/dashboard/FrameCanvas.h"

#include <QPointer>

#include <vector>

class QLineEdit;
class TDbVar;

class TFrameCanvasHArray : public TFrameCanvas {
    Q_OBJECT
public:
    static constexpr const char* ElementIndexProperty = "ElementIndex";

    explicit TFrameCanvasHArray(QWidget* owner = nullptr);
    void LoadProperties() override;
    void SaveProperties() override;
    void CommitEdits() override;

    // The element controls, element 0 first.
    std::vector<QWidget*> Elements() const;
    static int ElementIndex(const QWidget* control);

    // The handlers of the element controls.
    void ElementKeyPress(QLineEdit* edit, bool enter);
    void ElementChange(QWidget* control);

    bool IsMonitor = false;
    bool IsBinary = false;
    int EditWidth = 150;
    int SpaceWidth = 5;
    int Min = 0;
    int Max = 250;
    int OnValue = 1;
    int OffValue = 0;
    TDbVar* ArrayVar = nullptr;

protected:
    void StartItem() override;
    void RefreshItem(std::uint64_t stamp) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearElements();
    void AddElement(int index, int& left);
    void ShowElementText(QLineEdit* edit, int index);

    std::vector<QPointer<QWidget>> FElements;
};
