// "Communication Interface": the five descriptive texts of the current
// interface board (manufacturer, name, information text, hardware id and
// version) in a two-column grid, filled anew every time it shows. Created
// once at start-up and shown modally. Main thread only.
#pragma once

#include "views/StringGridManager.h"

#include <QDialog>

class QPushButton;

class TFormVCI : public QDialog {
    Q_OBJECT
public:
    explicit TFormVCI(QWidget* parent = nullptr);
    ~TFormVCI() override;

    TStringGrid* StringGridInfo = nullptr;
    QPushButton* Button1 = nullptr;

    // Fills the grid from the current board (empty texts without one).
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TStringGridManager FManager;
};

// The program's interface information dialog; null until the start-up creates it.
extern TFormVCI* FormVCI;
