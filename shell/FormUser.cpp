#include "shell/FormUser.h"

#include "shell/UserPassword.h"
#include "shell/Users.h"
#include "tree/DbNode.h"
#include "tree/TextCodec.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormUser* FormUser = nullptr;

namespace {

// Fills a password field while the account keeps its stored password; a
// character no keyboard gives, dropped as soon as the field is edited.
constexpr char16_t kStandIn = 0xE000;
constexpr int kStandInLength = 8;

QLineEdit* NewEdit(QWidget* parent, const char* name, bool masked)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(UserKeys::kMaxFieldLength);
    if (masked) {
        edit->setEchoMode(QLineEdit::Password);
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
    for (QLineEdit* edit : {EditPassword, EditConfirmPassword})
        connect(edit, &QLineEdit::textEdited, this, [this] { PasswordEdit(); });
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
    if (!UserList || UserIndex < 0 || UserIndex >= UserList->Count())
        return nullptr;
    return UserList->Items(UserIndex);
}

void TFormUser::FormShow()
{
    const TDbNode* entry = Entry();
    const TDbNode& e = entry ? *entry : EmptyNode;
    FPasswordEdited = false;
    EditNickName->setText(ToQt(e.ReadString(UserKeys::kName, std::string())));
    EditFirstName->setText(ToQt(e.ReadString(UserKeys::kFirstName, std::string())));
    EditLastName->setText(ToQt(e.ReadString(UserKeys::kLastName, std::string())));
    const bool hasPassword = !e.ReadString(UserKeys::kPassword, std::string()).empty();
    const QString standIn = hasPassword ? QString(kStandInLength, QChar(kStandIn)) : QString();
    EditPassword->setText(standIn);
    EditConfirmPassword->setText(standIn);
    EditChange();
}

void TFormUser::PasswordEdit()
{
    if (FPasswordEdited)
        return;
    FPasswordEdited = true;
    // The stand-in goes from both fields: what is left is what was typed.
    for (QLineEdit* edit : {EditPassword, EditConfirmPassword}) {
        QString text = edit->text();
        if (text.contains(QChar(kStandIn)))
            edit->setText(text.remove(QChar(kStandIn)));
    }
}

void TFormUser::EditChange()
{
    BitBtnOK->setEnabled(EditPassword->text() == EditConfirmPassword->text() && !EditNickName->text().isEmpty());
}

void TFormUser::BitBtnOKClick()
{
    EditChange();
    if (!BitBtnOK->isEnabled())
        return;
    if (TDbNode* entry = Entry()) {
        entry->WriteString(UserKeys::kName, FromQt(EditNickName->text()), true);
        entry->WriteString(UserKeys::kFirstName, FromQt(EditFirstName->text()), true);
        entry->WriteString(UserKeys::kLastName, FromQt(EditLastName->text()), true);
        const std::string stored = entry->ReadString(UserKeys::kPassword, std::string());
        if (FPasswordEdited)
            TUsers::SetPassword(entry, FromQt(EditPassword->text()));
        else if (!stored.empty() && !UserPassword::IsHashed(stored))
            TUsers::SetPassword(entry, stored); // an older clear password
    }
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
