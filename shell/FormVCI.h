// "Communication Interface": the five descriptive texts of the current
// interface board (manufacturer, name, information text, hardware id and
// version) in a two-column grid, filled anew every time it shows. Created
// once at start-up and shown modally. Main thread only.
#pragma once

#include "tree/BuildOnUse.h"
#include "views/StringGridManager.h"

#include <QDialog>

class QPushButton;

class TFormVCI : public QDialog {
    Q_OBJECT
public:
    explicit TFormVCI(QWidget* parent = nullptr);
    ~TFormVCI() override;

private:
    // Declared before the widgets it makes.
    TWidgetTreeBuild FBuild{[this] { Build(); }};

public:
    // Made when first reached or shown (tree/BuildOnUse.h).
    TBuiltOnUse<TStringGrid> StringGridInfo{FBuild};
    TBuiltOnUse<QPushButton> Button1{FBuild};

    // Fills the grid from the current board (empty texts without one).
    void FormShow();
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Build();

    TStringGridManager FManager;
};

// The program's interface information dialog; null until the start-up creates it.
extern TFormVCI* FormVCI;
