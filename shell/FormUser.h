// The editor of one account: nick name, first and last name, and the password
// typed twice. OK stays disabled while the two passwords differ or the nick
// name is empty. The stored password is never shown: while the account has
// one, both password fields hold a stand-in that leaves it unchanged unless
// one of them is edited. Works on the entry UserIndex of the user list (its
// edit copy while the list is being edited). Main thread only.
#pragma once

#include <QDialog>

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
    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnCancel = nullptr;

    // Fills the fields from entry UserIndex.
    void FormShow();
    // OK enabled exactly when both passwords are equal and the nick name is
    // not empty.
    void EditChange();
    // Writes the fields back into the entry (a new password as its digest)
    // and closes with OK.
    void BitBtnOKClick();
    // Whether a password field was edited since the dialog showed.
    bool PasswordEdited() const { return FPasswordEdited; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDbNode* Entry() const;
    void PasswordEdit();

    bool FPasswordEdited = false;
};

// The program's account editor; null until the start-up creates it.
extern TFormUser* FormUser;
