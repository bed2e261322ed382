/*
 * Implements the dialog that shows the network's current communication board. Its widgets are
 * built on first use through FBuild, and each show refills a two-column grid of label and value
 * rows from GlobalNetwork->CurrentBoard.
 */
#include "shell/FormVCI.h"

#include "modules/BoardProxy.h"
#include "modules/Network.h"

#include <QPushButton>

TFormVCI* FormVCI = nullptr;

TFormVCI::TFormVCI(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Communication Interface");
    setFixedSize(377, 235);
    // The first dialog made becomes the global one, and only that dialog clears the pointer when
    // it is destroyed.
    if (!FormVCI)
        FormVCI = this;
}

void TFormVCI::Build()
{
    StringGridInfo = new TStringGrid(this);
    StringGridInfo->setObjectName("StringGridInfo");
    StringGridInfo->setGeometry(0, 0, 375, 201);
    StringGridInfo->SetColCount(2);
    StringGridInfo->SetRowCount(2);
    StringGridInfo->SetFixedRows(0);
    StringGridInfo->SetFixedCols(0);
    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(300, 208, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    FManager.Attach(StringGridInfo);
}

void TFormVCI::setVisible(bool visible)
{
    if (visible)
        FBuild.Run();
    QDialog::setVisible(visible);
}

TFormVCI::~TFormVCI()
{
    if (FormVCI == this)
        FormVCI = nullptr;
}

void TFormVCI::showEvent(QShowEvent* event)
{
    // The grid is refilled before the base show handling runs.
    FormShow();
    QDialog::showEvent(event);
}

void TFormVCI::FormShow()
{
    const TBoard* board = GlobalNetwork ? GlobalNetwork->CurrentBoard : nullptr;
    // With no network or no current board, every value is an empty string, but all five labels are
    // still shown.
    auto text = [board](std::string TBoard::*field) { return board ? board->*field : std::string(); };
    FBuild.Run();
    FManager.Clear();
    FManager.AddRow("Manufacturer", text(&TBoard::Vendor));
    FManager.AddRow("Name", text(&TBoard::Name));
    FManager.AddRow("Info", text(&TBoard::Extra));
    FManager.AddRow("Hardware Id", text(&TBoard::Serial));
    FManager.AddRow("Version Info", text(&TBoard::Version));
    FManager.AutoSizeColumns(3);
}
