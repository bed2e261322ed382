/*
 * Tests the About dialog: its seven label and value rows filled from the program's version
 * information, its fixed size with the columns spanning the viewport, a fresh fill on each show,
 * the results of Escape and OK, and empty values when no version object exists.
 */
#include "PictureHelpers.h"

#include "shell/FormAbout.h"
#include "tree/AppInfo.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QString Cell(const TFormAbout& about, int row, int column)
{
    // The list's Cell takes the column first, so this helper turns it into the row, column order
    // the tests read in.
    return about.ValueList->Cell(column, row);
}

TEST(FormAbout, ListsTheProgramsVersionTexts)
{
    TAppInfo info;
    ASSERT_TRUE(info.LoadProgramVersionInfo()) << "the test program carries the program's block";
    TFormAbout about;
    EXPECT_EQ(about.windowTitle(), "About");
    about.show();
    ASSERT_EQ(about.ValueList->RowCount(), 7);
    const char* labels[] = {"Product:", "Description:", "Version:", "Company:", "Copyright:", "Trademarks:", "Comments:"};
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(Cell(about, row, 0), labels[row]);
    EXPECT_EQ(Cell(about, 0, 1), "Kestrune");
    EXPECT_EQ(Cell(about, 2, 1).toStdString(), info.GetFileVersion());
    EXPECT_EQ(Cell(about, 4, 1).toStdString(), info.GetLegalCopyright());
    EXPECT_EQ(about.ValueList->DefaultRowHeight(), 22);
    EXPECT_EQ(about.size(), QSize(390, 219));
    // The values take the spare width.
    EXPECT_EQ(about.ValueList->columnWidth(0) + about.ValueList->columnWidth(1), about.ValueList->viewport()->width());
    Screenshot(about, "about");

    // Shown again: filled afresh, not appended to.
    about.hide();
    // A path without version information empties the texts, so the next show must read them anew
    // rather than keep the earlier rows.
    info.LoadVersionInfo("/nonexistent");
    about.show();
    ASSERT_EQ(about.ValueList->rowCount(), 7);
    EXPECT_EQ(Cell(about, 0, 1), "") << "a program without version information gives empty texts";
    EXPECT_EQ(Cell(about, 2, 1), "");
}

TEST(FormAbout, EscapeCancelsAndOkAccepts)
{
    TAppInfo info;
    TFormAbout about;
    // A zero timer fires only once exec has started its modal loop, so the key press reaches a
    // shown dialog.
    QTimer::singleShot(0, &about, [&about] { QTest::keyClick(&about, Qt::Key_Escape); });
    EXPECT_EQ(about.exec(), QDialog::Rejected);
    QTimer::singleShot(0, &about, [&about] { about.OKButton->click(); });
    EXPECT_EQ(about.exec(), QDialog::Accepted);
    EXPECT_TRUE(about.OKButton->isDefault());
}

TEST(FormAbout, WithoutVersionObjectShowsEmptyValues)
{
    // Holds only while no version object exists.
    ASSERT_EQ(AppInfo, nullptr);
    TFormAbout about;
    about.show();
    ASSERT_EQ(about.ValueList->rowCount(), 7);
    EXPECT_EQ(Cell(about, 0, 1), "");
}

} // namespace
