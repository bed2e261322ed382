// The "About" box: the program's version texts in a two-column grid.
#pragma once

#include "tree/BuildOnUse.h"
#include "views/StringGridManager.h"

#include <QDialog>

class QPushButton;

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* owner = nullptr);
    ~TFormAbout() override;

private:
    // Declared before the widgets it makes.
    TWidgetTreeBuild FBuild{[this] { Build(); }};

public:
    // Made when first reached or shown (tree/BuildOnUse.h).
    TBuiltOnUse<TStringGrid> ValueList{FBuild};
    TBuiltOnUse<QPushButton> OKButton{FBuild};
    TStringGridManager Manager; // drives ValueList

    // Fills the grid from the program's version information (AppInfo);
    // runs each time the box is shown.
    void FormShow();
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build();
};
