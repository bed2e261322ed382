// The choice of CAN controller on an IXXAT VCI 2 interface with several:
// a small modal dialog listing "#1" to "#n".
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

// Asks the user for one of `count` controllers, modally, when a
// QApplication runs and this is its thread; otherwise (no application, a
// worker thread, a single controller) controller 0 is taken without asking.
// Never call it with a lock held that another thread may need meanwhile.
int ChooseController(int count);

} // namespace netlib
