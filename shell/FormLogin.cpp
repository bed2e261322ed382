/*
 * Builds the logon dialog in its constructor. On each showing, showEvent centres it on the screen
 * and FormShow refills the user names from UserList and decides on AutoLogon. Only when AutoLogon
 * is set does the 100 ms timer start; its first tick stops it and calls BitBtnOKClick once. A
 * correct password accepts the dialog and then passes the user's index to WorkSpace->SelectUser.
 * The combo box is filled in UserList order without sorting, so a combo index is also a UserList
 * index. Hiding or destroying the dialog stops the timer, so a pending automatic logon never runs
 * on a closed dialog.
 */
#include "shell/FormLogin.h"

#include "shell/Users.h"
#include "shell/WorkSpace.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

TFormLogin* FormLogin = nullptr;

namespace {

const char* const kSelectUser = "Select a username prior to log on.";
const char* const kInvalidPassword =
    "Invalid password. Re-enter your password again. Note that the password is not case sensitive.";

} // namespace

TFormLogin::TFormLogin(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Orlix Logon"));
    setModal(true);

    ComboBoxUser = new QComboBox(this);
    ComboBoxUser->setObjectName(QStringLiteral("ComboBoxUser"));
    ComboBoxUser->setEditable(false);
    ComboBoxUser->setToolTip(QStringLiteral("Select your username"));
    ComboBoxUser->setMinimumWidth(180);

    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setEchoMode(QLineEdit::Password);
    // The masking character is set by code point through the style sheet instead of the platform's
    // default.
    EditPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    EditPassword->setMaxLength(UserKeys::kMaxFieldLength);
    EditPassword->setToolTip(QStringLiteral("Enter your password"));

    auto* nameLabel = new QLabel(QStringLiteral("Name:"), this);
    nameLabel->setBuddy(ComboBoxUser);
    auto* passwordLabel = new QLabel(QStringLiteral("Password:"), this);
    passwordLabel->setBuddy(EditPassword);

    BitBtnOK = new QPushButton(QStringLiteral("&OK"), this);
    BitBtnOK->setObjectName(QStringLiteral("BitBtnOK"));
    BitBtnOK->setDefault(true);
    BitBtnOK->setToolTip(QStringLiteral("Logon Orlix"));
    BitBtnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));
    // Cancel does not become the default when focused, so Enter still presses OK.
    BitBtnCancel->setAutoDefault(false);
    BitBtnCancel->setToolTip(QStringLiteral("Exit Orlix"));

    auto* fields = new QGridLayout;
    fields->addWidget(nameLabel, 0, 0);
    fields->addWidget(ComboBoxUser, 0, 1);
    fields->addWidget(passwordLabel, 1, 0);
    fields->addWidget(EditPassword, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtnOK);
    buttons->addWidget(BitBtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Timer = new QTimer(this);
    Timer->setInterval(kTimerMs);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TFormLogin::~TFormLogin()
{
    Timer->stop();
    // Clears the global only when it refers to this dialog.
    if (FormLogin == this)
        FormLogin = nullptr;
}

void TFormLogin::FormShow()
{
    AutoLogon = false; // a logon left pending by an earlier showing does not carry over
    ComboBoxUser->clear();
    // A null UserList leaves the list empty with nothing selected, so AutoLogon stays false and OK
    // asks for a user.
    const int count = UserList ? UserList->Count() : 0;
    for (int i = 0; i < count; ++i)
        ComboBoxUser->addItem(ToQt(UserList->Items(i)->ReadString(UserKeys::kName, std::string())));
    // An out-of-range InitialIndex, for example 5 with three users, selects nothing rather than a
    // wrong entry.
    ComboBoxUser->setCurrentIndex(InitialIndex >= 0 && InitialIndex < count ? InitialIndex : -1);
    EditPassword->clear();
    const int selected = ComboBoxUser->currentIndex();
    // Only the preselected entry can log on by itself, and only if its stored password is empty.
    if (count > 0 && selected >= 0 &&
        UserList->Items(selected)->ReadString(UserKeys::kPassword, std::string()).empty())
        AutoLogon = true;
}

void TFormLogin::TimerTimer()
{
    // Stopping first makes the timer fire once. AutoLogon is cleared before the click, so the
    // logon cannot run twice.
    Timer->stop();
    if (!AutoLogon)
        return;
    AutoLogon = false;
    BitBtnOKClick();
}

void TFormLogin::BitBtnOKClick()
{
    const int index = ComboBoxUser->currentIndex();
    // The index is checked again against UserList, since the list may have changed since FormShow
    // filled the box.
    if (index < 0 || !UserList || index >= UserList->Count()) {
        ShowInputError(kSelectUser);
        ComboBoxUser->setFocus();
        return;
    }
    std::string refusal;
    // CheckPassword may fill refusal with its own reason; left empty, it means an ordinary
    // mismatch.
    if (!UserList->CheckPassword(index, FromQt(EditPassword->text()), &refusal)) {
        // An entry that can never be checked says why, rather than asking
        // for the password again.
        ShowInputError(refusal.empty() ? std::string(kInvalidPassword) : refusal);
        EditPassword->setFocus();
        EditPassword->selectAll();
        return;
    }
    EditPassword->clear(); // the typed password does not stay in the window
    // Accepting hides the dialog, which stops the timer, before the workspace switches to the
    // user.
    accept();
    if (WorkSpace)
        WorkSpace->SelectUser(index);
}

void TFormLogin::showEvent(QShowEvent* event)
{
    // In the middle of the screen rather than over the owner: at start-up the
    // owner is the frame window, not shown yet and standing in a corner.
    if (QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
    // FormShow runs after the base showEvent, and the timer is started only after FormShow has
    // decided on AutoLogon.
    FormShow();
    EditPassword->setFocus();
    // The timer only carries out the logon of an account without password:
    // a box waiting for a password does not wake the program ten times a
    // second.
    if (AutoLogon)
        Timer->start();
}

void TFormLogin::hideEvent(QHideEvent* event)
{
    // A hidden dialog drops its pending automatic logon; the next showing decides on it again.
    Timer->stop();
    QDialog::hideEvent(event);
}

bool TFormLogin::event(QEvent* event)
{
    // Puts the cursor back in the password field whenever the window regains activation, for
    // example after the error box closes.
    if (event->type() == QEvent::WindowActivate && EditPassword->isVisible())
        EditPassword->setFocus();
    return QDialog::event(event);
}
