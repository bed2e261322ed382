/*
 * Implements the single-account editor. Every edit change and the remove tick run EditChange,
 * which enables OK only while both password fields match and the nick name is non-empty. Each show
 * runs FormShow to load entry UserIndex of UserList, or an empty node when the index is out of
 * range. BitBtnOKClick re-checks that rule, asks before removing a password, writes the names,
 * sets the password through TUsers::SetPassword and accepts.
 */
#include "shell/FormUser.h"

#include "shell/UserPassword.h"
#include "shell/Users.h"
#include "tree/DbNode.h"
#include "tree/TextCodec.h"

#include "tree/Dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormUser* FormUser = nullptr;

namespace {

constexpr const char* kKeepHint = "Empty keeps the present password";
constexpr const char* kRemoveQuestion =
    "Remove the password of this account? It will then log on without a password.";

QLineEdit* NewEdit(QWidget* parent, const char* name, bool masked)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // Every field, names and passwords alike, is capped at the same length from UserKeys.
    edit->setMaxLength(UserKeys::kMaxFieldLength);
    if (masked) {
        edit->setEchoMode(QLineEdit::Password);
        // Character code 42 is the asterisk, so masked fields echo * whatever the style's default
        // mask character is.
        edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    }
    return edit;
}

} // namespace

TFormUser::TFormUser(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("User Information"));
    setModal(true);

    EditNickName = NewEdit(this, "EditNickName", false);
    EditFirstName = NewEdit(this, "EditFirstName", false);
    EditLastName = NewEdit(this, "EditLastName", false);
    EditPassword = NewEdit(this, "EditPassword", true);
    EditConfirmPassword = NewEdit(this, "EditConfirmPassword", true);
    EditNickName->setMinimumWidth(220);

    auto* fields = new QGridLayout;
    const std::pair<const char*, QLineEdit*> rows[] = {{"Nick Name:", EditNickName},
                                                       {"First Name:", EditFirstName},
                                                       {"Last Name:", EditLastName},
                                                       {"Password:", EditPassword},
                                                       {"Confirm Password:", EditConfirmPassword}};
    int row = 0;
    for (const auto& [caption, edit] : rows) {
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setBuddy(edit);
        fields->addWidget(label, row, 0);
        fields->addWidget(edit, row, 1);
        ++row;
    }
    // Taking a password away is a choice of its own, never the side effect
    // of two empty fields.
    CheckRemovePassword = new QCheckBox(QStringLiteral("&Remove the password"), this);
    CheckRemovePassword->setObjectName(QStringLiteral("CheckRemovePassword"));
    fields->addWidget(CheckRemovePassword, row, 1);

    BitBtnOK = new QPushButton(QStringLiteral("&OK"), this);
    BitBtnOK->setObjectName(QStringLiteral("BitBtnOK"));
    BitBtnOK->setDefault(true);
    BitBtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));
    BitBtnCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtnOK);
    buttons->addWidget(BitBtnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (QLineEdit* edit : {EditNickName, EditFirstName, EditLastName, EditPassword, EditConfirmPassword})
        connect(edit, &QLineEdit::textChanged, this, [this] { EditChange(); });
    // Ticking clears and disables both password fields, so a typed password is never saved
    // together with a removal; unticking re-enables them empty.
    connect(CheckRemovePassword, &QCheckBox::toggled, this, [this](bool remove) {
        for (QLineEdit* edit : {EditPassword, EditConfirmPassword}) {
            if (remove)
                edit->clear();
            edit->setEnabled(!remove);
        }
        EditChange();
    });
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TFormUser::~TFormUser()
{
    if (FormUser == this)
        FormUser = nullptr;
}

TDbNode* TFormUser::Entry() const
{
    // Null when there is no list or UserIndex is outside 0..Count()-1, for example index 3 in a
    // list of 3 entries; callers then read EmptyNode or write nothing.
    if (!UserList || UserIndex < 0 || UserIndex >= UserList->Count())
        return nullptr;
    return UserList->Items(UserIndex);
}

void TFormUser::FormShow()
{
    const TDbNode* entry = Entry();
    const TDbNode& e = entry ? *entry : EmptyNode;
    EditNickName->setText(ToQt(e.ReadString(UserKeys::kName, std::string())));
    EditFirstName->setText(ToQt(e.ReadString(UserKeys::kFirstName, std::string())));
    EditLastName->setText(ToQt(e.ReadString(UserKeys::kLastName, std::string())));
    // The stored password is never shown; both fields start empty.
    const bool hasPassword = !e.ReadString(UserKeys::kPassword, std::string()).empty();
    CheckRemovePassword->setChecked(false);
    // The remove option is offered only when a password is stored, and it is unticked on every
    // show, so a removal is never carried over to the next opening.
    CheckRemovePassword->setVisible(hasPassword);
    for (QLineEdit* edit : {EditPassword, EditConfirmPassword}) {
        edit->clear();
        edit->setEnabled(true);
        edit->setPlaceholderText(hasPassword ? QString::fromLatin1(kKeepHint) : QString());
    }
    // textChanged fires only when a text actually changes, so OK's state is set here explicitly
    // for the freshly loaded values.
    EditChange();
}

void TFormUser::EditChange()
{
    BitBtnOK->setEnabled(EditPassword->text() == EditConfirmPassword->text() && !EditNickName->text().isEmpty());
}

void TFormUser::BitBtnOKClick()
{
    // Re-checks the rule instead of relying on the button state, since this public method can be
    // called directly.
    EditChange();
    if (!BitBtnOK->isEnabled())
        return;
    TDbNode* entry = Entry();
    const std::string stored = entry ? entry->ReadString(UserKeys::kPassword, std::string()) : std::string();
    // A tick counts only when a password is stored; with none stored, no question is asked and
    // nothing is removed.
    const bool remove = CheckRemovePassword->isChecked() && !stored.empty();
    if (remove && !AskYesNo(kRemoveQuestion))
        return;
    // With no entry (index out of range), nothing is written, but the dialog still closes with OK.
    if (entry) {
        entry->WriteString(UserKeys::kName, FromQt(EditNickName->text()), true);
        entry->WriteString(UserKeys::kFirstName, FromQt(EditFirstName->text()), true);
        entry->WriteString(UserKeys::kLastName, FromQt(EditLastName->text()), true);
        const std::string typed = FromQt(EditPassword->text());
        // Removal wins, then a typed password. With both fields empty, the stored value is passed
        // back through SetPassword only when it is not yet hashed; a hashed value is left
        // untouched.
        if (remove)
            TUsers::SetPassword(entry, std::string());
        else if (!typed.empty())
            TUsers::SetPassword(entry, typed);
        else if (!stored.empty() && !UserPassword::IsHashed(stored))
            TUsers::SetPassword(entry, stored); // an older clear password
    }
    // Clears the typed passwords so they do not stay in the hidden dialog until the next show.
    EditPassword->clear();
    EditConfirmPassword->clear();
    accept();
}

void TFormUser::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
    EditNickName->setFocus();
}
