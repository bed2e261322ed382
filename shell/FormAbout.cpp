/*
 * Shows the program's version texts in a two-column grid. The constructor sets only the window's
 * title, flags and fixed size. Build, run through FBuild, makes the grid and the OK button the
 * first time the dialog becomes visible, the form is filled, or a TBuiltOnUse member is reached.
 * Each showing refills the grid from AppInfo and then centres the box on its owner's top-level
 * window. Escape closes it as a rejection.
 */
#include "shell/FormAbout.h"

#include "tree/AppInfo.h"

#include <QKeyEvent>
#include <QPushButton>

#include <string>

namespace {

const int kRowHeight = 22;

} // namespace

TFormAbout::TFormAbout(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(390, 219);
}

void TFormAbout::Build()
{
    ValueList = new TStringGrid(this);
    ValueList->setObjectName(QStringLiteral("ValueList"));
    ValueList->SetColCount(2);
    ValueList->SetFixedRows(0);
    ValueList->SetFixedCols(0);
    ValueList->SetDefaultRowHeight(kRowHeight);
    ValueList->SetOption(goEditing, false);
    ValueList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ValueList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ValueList->setFocusPolicy(Qt::NoFocus);
    // The height fits exactly the seven rows FormShow adds: 7 * 22 = 154 pixels plus the frame at
    // top and bottom. With the scroll bars off, every row shows without scrolling.
    ValueList->setGeometry(8, 8, 374, 7 * kRowHeight + 2 * ValueList->frameWidth());
    Manager.Attach(ValueList);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    OKButton->setGeometry(307, 186, 75, 25);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

TFormAbout::~TFormAbout() = default;

void TFormAbout::setVisible(bool visible)
{
    // Builds the widgets before Qt shows the dialog, so showEvent and FormShow find ValueList and
    // Manager attached.
    if (visible)
        FBuild.Run();
    QDialog::setVisible(visible);
}

void TFormAbout::FormShow()
{
    FBuild.Run();
    Manager.Clear();
    const TAppInfo* info = AppInfo;
    // Calls one TAppInfo getter through a member pointer. While AppInfo is null every row still
    // appears, with an empty value.
    auto value = [info](std::string (TAppInfo::*get)() const) { return info ? (info->*get)() : std::string(); };
    Manager.AddRow("Product:", value(&TAppInfo::GetProductName));
    Manager.AddRow("Description:", value(&TAppInfo::GetFileDescription));
    Manager.AddRow("Version:", value(&TAppInfo::GetFileVersion));
    Manager.AddRow("Company:", value(&TAppInfo::GetCompanyName));
    Manager.AddRow("Copyright:", value(&TAppInfo::GetLegalCopyright));
    Manager.AddRow("Trademarks:", value(&TAppInfo::GetLegalTrademarks));
    Manager.AddRow("Comments:", value(&TAppInfo::GetComments));
    Manager.AutoSizeColumns(3);
}

void TFormAbout::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
    // Centres after the base showEvent, on the owner's top-level window rather than the owning
    // widget itself; without an owner, Qt's own placement stands.
    if (parentWidget()) {
        QRect frame = frameGeometry();
        frame.moveCenter(parentWidget()->window()->frameGeometry().center());
        move(frame.topLeft());
    }
}

void TFormAbout::keyPressEvent(QKeyEvent* event)
{
    // Escape rejects at once and is not passed on to QDialog.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}
