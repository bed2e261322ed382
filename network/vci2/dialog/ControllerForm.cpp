/*
 * Shows a fixed-size modal dialog for choosing one of several CAN controllers. It exports
 * NetChooseController, which opens the dialog only with more than one controller and on the
 * running QApplication's thread, and returns the 0-based choice, or 0 otherwise.
 */
#include "network/vci2/dialog/ControllerForm.h"


#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <algorithm>

namespace netlib {

TFormControler::TFormControler(int count, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName("FormControler");
    setWindowTitle("Select");
    setFixedSize(178, 71);
    Label1 = new QLabel("CAN controller:", this);
    Label1->setObjectName("Label1");
    // The label as wide as its text, the list in the rest of the row.
    const int labelWidth = Label1->fontMetrics().horizontalAdvance(Label1->text()) + 4;
    Label1->setGeometry(8, 12, labelWidth, 16);
    ComboBox = new QComboBox(this);
    ComboBox->setObjectName("ComboBox");
    ComboBox->setEditable(false);
    const int comboLeft = 8 + labelWidth + 4;
    // The list takes the rest of the 178-pixel row, but never less than 48. With a label 90 wide,
    // comboLeft is 102 and the width is 178 - 102 - 8 = 68.
    ComboBox->setGeometry(comboLeft, 8, std::max(48, 178 - comboLeft - 8), 22);
    for (int i = 1; i <= count; ++i) ComboBox->addItem("#" + QString::number(i));
    // With a count of 0 the list stays empty and nothing is selected (-1).
    ComboBox->setCurrentIndex(count > 0 ? 0 : -1);
    ButtonOk = new QPushButton("&OK", this);
    ButtonOk->setObjectName("ButtonOk");
    ButtonOk->setGeometry(51, 40, 75, 25);
    ButtonOk->setDefault(true);
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The dialog is centred on the primary screen's free area; without a screen it keeps its
        // default place.
        move(area.center() - rect().center());
    }
}

int TFormControler::Controller() const
{
    // Closing the dialog rejects it, which gives 0, the same answer as the first item.
    if (result() != QDialog::Accepted) return 0;
    return ComboBox->currentIndex() >= 0 ? ComboBox->currentIndex() : 0;
}

} // namespace netlib

// The dialog when a QApplication runs and this is its thread; otherwise 0.
extern "C" __attribute__((visibility("default"))) int NetChooseController(int count)
{
    using namespace netlib;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The checks come before any widget exists, since Qt widgets may only be created on the GUI
    // thread.
    if (count <= 1 || !app || QThread::currentThread() != app->thread()) return 0;
    TFormControler form(count, QApplication::activeWindow());
    form.exec();
    return form.Controller();
}
