// The interface information dialog: the current board's five texts, empty
// without a board, and Escape closing with Cancel.
#include "shell/FormVCI.h"

#include "modules/BoardProxy.h"
#include "modules/Network.h"
#include "modules/NetworkEntries.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

std::vector<std::pair<std::string, std::string>> Rows(const TFormVCI& form)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (int row = 0; row < form.StringGridInfo->RowCount(); ++row)
        rows.emplace_back(form.StringGridInfo->Cell(0, row).toStdString(), form.StringGridInfo->Cell(1, row).toStdString());
    return rows;
}

} // namespace

TEST(FormVCI, ShowsTheCurrentBoardsTexts)
{
    TNetwork network(QString("/nonexistent/network.dll")); // offline: no library
    TNetworkEntries entries{};
    TBoard board(entries, 0);
    board.Vendor = "Kestrune";
    board.Name = "USB LINK CAN #1";
    board.Extra = "Simulated";
    network.CurrentBoard = &board;

    TFormVCI form;
    form.FormShow();
    using R = std::vector<std::pair<std::string, std::string>>;
    // Serial and version not read yet: empty cells.
    EXPECT_EQ(Rows(form), (R{{"Manufacturer", "Kestrune"}, {"Name", "USB LINK CAN #1"}, {"Info", "Simulated"},
                             {"Hardware Id", ""}, {"Version Info", ""}}));
    board.Serial = "SN-7";
    board.Version = "2.1";
    form.FormShow();
    EXPECT_EQ(Rows(form)[3].second, "SN-7");
    EXPECT_EQ(Rows(form)[4].second, "2.1");
    EXPECT_EQ(form.windowTitle(), "Communication Interface");
    network.CurrentBoard = nullptr;

    // Escape ends the dialog with Cancel, OK with OK.
    QTimer::singleShot(0, &form, [&form] { QTest::keyClick(&form, Qt::Key_Escape); });
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    QTimer::singleShot(0, &form, [&form] { form.Button1->click(); });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
}
