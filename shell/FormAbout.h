// The "About" box: the program's version texts in a two-column grid.
#pragma once

#include "views/StringGridManager.h"

#include <QDialog>

class QPushButton;

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* owner = nullptr);
    ~TFormAbout() override;

    TStringGrid* ValueList = nullptr;
    QPushButton* OKButton = nullptr;
    TStringGridManager Manager; // drives ValueList

    // Fills the grid from the program's version information (AppInfo);
    // runs each time the box is shown.
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
