// The choice of CAN controller on an IXXAT VCI 2 interface with several:
// a small modal dialog listing "#1" to "#n". Built into a library of its own
// that exports one C function (ControllerChoice.h).
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace netlib {

class TFormControler : public QDialog {
public:
    // `count` items "#1" .. "#count", the first selected.
    explicit TFormControler(int count, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QComboBox* ComboBox = nullptr;
    QPushButton* ButtonOk = nullptr;

    // The chosen controller counted from 0: the selected item after OK,
    // otherwise 0.
    int Controller() const;
};

} // namespace netlib
