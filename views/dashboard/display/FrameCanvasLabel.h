// The label item of the dashboard: a word-wrapping text that shows, when
// bound, the variable's value in display units.
//
// Properties, in the order written: Caption (default "Caption"), Alignment
// ("taLeftJustify", "taCenter" or "taRightJustify"; read in any letter case,
// anything else is left).
//
// Every refresh of a bound label shows the value converted to the user's unit
// system, as general float text (not the variable's own format); unbound, the
// caption stays. The caption saved is the text shown, so a bound label saved
// in design mode stores the number it showed.
#pragma once

#include "views/dashboard/FrameCanvas.h"

#include <string>

class QLabel;

class TFrameCanvasLabel : public TFrameCanvas {
    Q_OBJECT
public:
    explicit TFrameCanvasLabel(QWidget* owner = nullptr);
    QLabel* Label() const { return FLabel; }
    void LoadProperties() override;
    void SaveProperties() override;

    static Qt::Alignment AlignmentFromText(const std::string& text);
    static std::string AlignmentText(Qt::Alignment alignment);

protected:
    void RefreshItem(std::uint64_t stamp) override;

private:
    QLabel* FLabel;
};
