// The logon dialog: the technician picks a user name and types the password
// (compared without regard to case). At start-up the program ends unless it
// closes with OK; an account without a password logs on by itself shortly
// after the dialog shows with it preselected. Created once at start-up and
// shown modally; main thread only.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;

class TFormLogin : public QDialog {
    Q_OBJECT
public:
    // Period of the timer that performs the automatic logon.
    static constexpr int kTimerMs = 100;

    explicit TFormLogin(QWidget* parent = nullptr);
    ~TFormLogin() override;

    // The entry preselected when the dialog shows.
    int InitialIndex = 0;
    // Set when the dialog shows with an account without a password; the
    // timer then logs on once.
    bool AutoLogon = false;

    QComboBox* ComboBoxUser = nullptr;
    QLineEdit* EditPassword = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnCancel = nullptr;
    QTimer* Timer = nullptr;

    // Fills the list with the user names, preselects InitialIndex, empties
    // the password and decides on the automatic logon.
    void FormShow();
    // Performs the automatic logon once when it is due.
    void TimerTimer();
    // Checks the password of the selected user: OK and the workspace's
    // SelectUser when it matches, else an "Input Error" box.
    void BitBtnOKClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
};

// The program's logon dialog; null until the start-up creates it.
extern TFormLogin* FormLogin;
