// The editor of one account: nick name, first and last name, and the password
// typed twice. OK stays disabled while the two passwords differ or the nick
// name is empty. The stored password is never shown: both password fields
// start empty, and empty keeps the present password; a new one is typed in
// both. Taking the password away needs "Remove the password" ticked and a
// Yes to the question that follows. Works on the entry UserIndex of the user
// list (its edit copy while the list is being edited). Main thread only.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TDbNode;

class TFormUser : public QDialog {
    Q_OBJECT
public:
    explicit TFormUser(QWidget* parent = nullptr);
    ~TFormUser() override;

    // The entry edited.
    int UserIndex = 0;

    QLineEdit* EditNickName = nullptr;
    QLineEdit* EditFirstName = nullptr;
    QLineEdit* EditLastName = nullptr;
    QLineEdit* EditPassword = nullptr;
    QLineEdit* EditConfirmPassword = nullptr;
    QCheckBox* CheckRemovePassword = nullptr; // shown while the account has a password
    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnCancel = nullptr;

    // Fills the fields from entry UserIndex.
    void FormShow();
    // OK enabled exactly when both passwords are equal and the nick name is
    // not empty.
    void EditChange();
    // Writes the fields back into the entry (a new password as its digest;
    // empty fields keep the present one) and closes with OK. Removing the
    // password asks first; No leaves the dialog open.
    void BitBtnOKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDbNode* Entry() const;
};

// The program's account editor; null until the start-up creates it.
extern TFormUser* FormUser;
