/*
 * Checks the widget helpers on real Qt widgets. FillItemsFromEnum fills combo boxes and radio
 * groups from "value:text|…" or "[value]text" lists. TRadioGroup keeps one checked item and
 * signals each change. The status-text helpers write to, and restore, the first panel of the main
 * status bar. GridToImage draws a table into an image. The status bar is shared between tests, so
 * those tests reset it with SetMainStatusBar(nullptr). When KESTRUNE_SCREENSHOT_DIR is set,
 * SaveShot keeps pictures of the drawn widgets for a visual check.
 */
#include "tree/WidgetUtils.h"

#include "tree/Controls.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Saves a picture for a look when KESTRUNE_SCREENSHOT_DIR names a folder.
void SaveShot(const QImage& image, const char* name)
{
    const QString dir = qEnvironmentVariable("KESTRUNE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(dir + "/" + name);
}

// Collects the item texts in order, so a whole list can be compared with one EXPECT_EQ.
QStringList ComboItems(const QComboBox& combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

QStringList RadioItems(const TRadioGroup& group)
{
    QStringList items;
    for (int i = 0; i < group.ItemCount(); ++i)
        items << group.ItemText(i);
    return items;
}

} // namespace

TEST(FillItemsFromEnum, BothFormsOnAComboBox)
{
    struct TCase {
        const char* text;
        int maxCount;
        QStringList items;
        std::vector<int> values;
    };
    // Each row gives the list text, the most items to take, and the items and values expected.
    // "$10" and "0x0A" are hexadecimal (16 and 10), and a value that can't be read, such as "x",
    // becomes 0. Blanks around values and texts are dropped. A maxCount of 1 keeps only the first
    // item, and 0 keeps none.
    const TCase cases[] = {
        {"0:Off|1:On", 16, {"Off", "On"}, {0, 1}},
        {"[3]Low[7]High", 16, {"Low", "High"}, {3, 7}},
        {"0:Off|1:On", 1, {"Off"}, {0}},
        {"[3]Low[7]High", 1, {"Low"}, {3}},
        {" 2 : Two | $10:Sixteen|x:Bad", 16, {"Two", "Sixteen", "Bad"}, {2, 16, 0}},
        {"[ 1 ] One [0x0A]Ten", 16, {"One", "Ten"}, {1, 10}},
        {"5:Five|", 16, {"Five"}, {5}},
        {"1:|2:", 16, {"", ""}, {1, 2}},
        {"[[", 16, {}, {}},            // nothing readable: stops at once
        {"[4]Four[", 16, {"Four"}, {4}}, // a dangling "[" ends the list
        {"", 16, {}, {}},
        {"0:Off|1:On", 0, {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        QComboBox combo;
        // The stale "old" entry must be gone afterwards, even when nothing is added, which shows
        // the control is cleared before filling.
        combo.addItem("old");
        // Twenty slots are preset to -99, so a write past the last expected value shows up in the
        // check after the loop.
        std::vector<int> values(20, -99);
        const int n = FillItemsFromEnum(&combo, c.text, values.data(), c.maxCount);
        EXPECT_EQ(n, static_cast<int>(c.items.size()));
        EXPECT_EQ(ComboItems(combo), c.items);
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(values[i], c.values[i]) << "item " << i;
        EXPECT_EQ(values[c.values.size()], -99); // nothing written past the items
    }
}

TEST(FillItemsFromEnum, RadioGroupAndOtherControls)
{
    TRadioGroup group("Mode");
    group.AddItem("stale");
    int values[4] = {-1, -1, -1, -1};
    // The byte 0xB0 in the list comes back as the degree sign U+00B0. With maxCount 4, only the
    // first two value slots are written.
    EXPECT_EQ(FillItemsFromEnum(&group, "[1]Manual[2]Auto \xB0" "C", values, 4), 2);
    EXPECT_EQ(RadioItems(group), (QStringList{"Manual", QString::fromUtf8("Auto \u00B0C")}));
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], -1);
    // Checking the second item makes the screenshot show a selection.
    group.SetItemIndex(1);
    group.resize(group.sizeHint());
    SaveShot(group.grab().toImage(), "radio-group.png");

    QLineEdit edit("unchanged");
    // A control that is neither a combo box nor a radio group keeps its text and yields 0, and so
    // does a null control.
    EXPECT_EQ(FillItemsFromEnum(&edit, "0:Off|1:On", values, 4), 0);
    EXPECT_EQ(edit.text(), "unchanged");
    EXPECT_EQ(FillItemsFromEnum(nullptr, "0:Off", values, 4), 0);

    QComboBox combo;
    // With a null values pointer, the items are still added and counted.
    EXPECT_EQ(FillItemsFromEnum(&combo, "0:Off|1:On", nullptr, 4), 2); // values may be left out
}

TEST(RadioGroup, OneCheckedItem)
{
    TRadioGroup group;
    group.AddItem("A");
    group.AddItem("B");
    // A new group has nothing checked, so ItemIndex is -1.
    EXPECT_EQ(group.ItemIndex(), -1);
    std::vector<int> changes;
    QObject::connect(&group, &TRadioGroup::ItemIndexChanged, [&](int i) { changes.push_back(i); });
    group.SetItemIndex(1);
    EXPECT_EQ(group.ItemIndex(), 1);
    // A click on a button moves ItemIndex just as SetItemIndex does.
    group.Item(0)->click();
    EXPECT_EQ(group.ItemIndex(), 0);
    group.SetItemIndex(-1);
    EXPECT_EQ(group.ItemIndex(), -1);
    // One signal per change: 1, then 0 from the click, then -1 when all are unchecked.
    EXPECT_EQ(changes, (std::vector<int>{1, 0, -1}));
    group.ClearItems();
    EXPECT_EQ(group.ItemCount(), 0);
    // An index past the items gives an empty text rather than failing.
    EXPECT_EQ(group.ItemText(0), "");
}

TEST(StatusText, SetAndRestoreOnTheMainWindowsBar)
{
    // Clears any bar an earlier test left, so the calls below are checked with no status bar at
    // all.
    SetMainStatusBar(nullptr);
    SetStatusText("nobody listens"); // no status bar: nothing happens
    RestoreStatusText();

    QMainWindow window;
    // setStatusBar hands the bar to the window, which deletes it with itself.
    auto* bar = new TStatusBar;
    window.setStatusBar(bar);
    bar->AddPanel(200);
    bar->AddPanel();
    bar->SetPanelText(0, "Ready");
    bar->SetPanelText(1, "User");

    // SetMainStatusBar was given nullptr, yet the bar is still found through the main window.
    EXPECT_EQ(FindStatusBar(), bar); // found on the main window
    // Only panel 0 takes the text, while panel 1 keeps "User"; the byte 0xB0 again becomes the
    // degree sign.
    SetStatusText("Execute Read \xB0");
    EXPECT_EQ(bar->PanelText(0), QString::fromUtf8("Execute Read \u00B0"));
    EXPECT_EQ(bar->PanelText(1), "User");
    window.resize(400, 80);
    SaveShot(window.grab().toImage(), "status-bar.png");
    // Restoring brings back the text panel 0 had before SetStatusText, here "Ready", shown as
    // plain text rather than rich text.
    RestoreStatusText();
    EXPECT_EQ(bar->PanelText(0), "Ready");
    EXPECT_EQ(bar->Panel(0)->textFormat(), Qt::PlainText);

    // The window and its bar go away at the end of this scope, so the shared bar is reset for the
    // tests that follow.
    SetMainStatusBar(nullptr);
}

TEST(StatusText, ABarWithoutPanelsIsLeftAlone)
{
    TStatusBar bar;
    SetMainStatusBar(&bar);
    SetStatusText("x");
    RestoreStatusText();
    // A bar with no panels has nowhere to write, and SetStatusText adds none.
    EXPECT_EQ(bar.PanelCount(), 0);
    SetMainStatusBar(nullptr);
}

TEST(GridToImage, CellsShareTheirBordersAndAreWhiteInside)
{
    // The image starts grey, so any pixel the grid leaves alone can be told apart.
    QImage image(80, 50, QImage::Format_RGB32);
    image.fill(QColor(0x80, 0x80, 0x80));
    QTableWidget grid(2, 2);
    grid.setItem(0, 0, new QTableWidgetItem("Name"));
    grid.setItem(0, 1, new QTableWidgetItem("Val"));
    grid.setItem(1, 0, new QTableWidgetItem("x"));
    grid.setItem(1, 1, new QTableWidgetItem("1"));
    GridToImage(grid, image);
    // Scaled four times for viewing only; the checks below use the unscaled image.
    SaveShot(image.scaled(320, 200), "grid-image.png");

    // By these checks each cell is 35 pixels wide and 20 high. Border lines run at x = 0, 35, 70
    // and y = 0, 20, 40 and are shared by neighbouring cells, so a 2 × 2 grid covers 71 × 41
    // pixels.
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    for (int y = 0; y <= 40; ++y) {
        EXPECT_EQ(image.pixel(0, y), black) << "left border y=" << y;
        EXPECT_EQ(image.pixel(35, y), black) << "shared border y=" << y;
        EXPECT_EQ(image.pixel(70, y), black) << "right border y=" << y;
    }
    for (int x = 0; x <= 70; ++x) {
        EXPECT_EQ(image.pixel(x, 0), black) << "top border x=" << x;
        EXPECT_EQ(image.pixel(x, 20), black) << "shared border x=" << x;
        EXPECT_EQ(image.pixel(x, 40), black) << "bottom border x=" << x;
    }
    // Inside, away from the text (the inset margin): white.
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r) {
            // Points one or two pixels inside a cell's corners, such as (36, 21) for cell (1, 1),
            // lie in the margin that no text reaches.
            EXPECT_EQ(image.pixel(35 * c + 1, 20 * r + 1), white);
            EXPECT_EQ(image.pixel(35 * c + 2, 20 * r + 18), white);
            EXPECT_EQ(image.pixel(35 * c + 34, 20 * r + 2), white);
        }
    // Outside the grid the image is untouched.
    EXPECT_EQ(image.pixel(75, 45), qRgb(0x80, 0x80, 0x80));
    // x = 71 is the first column right of the last border, so nothing is painted beyond x = 70.
    EXPECT_EQ(image.pixel(71, 10), qRgb(0x80, 0x80, 0x80));
}

TEST(GridToImage, TextIsDrawnInsideItsCell)
{
    QImage blank(80, 50, QImage::Format_RGB32), text(80, 50, QImage::Format_RGB32);
    blank.fill(Qt::gray);
    text.fill(Qt::gray);
    // One drawing with no text and one with "88" in cell (1, 1) isolate the pixels the text
    // changed.
    GridToImage(2, 2, [](int, int) { return QString(); }, blank);
    GridToImage(2, 2, [](int c, int r) { return (c == 1 && r == 1) ? QStringLiteral("88") : QString(); }, text);
    int changedInCell = 0, changedElsewhere = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            if (blank.pixel(x, y) != text.pixel(x, y)) {
                // Cell (1, 1) runs from x 35 to 70 and from y 20 to 40; this box keeps three
                // pixels in from each border.
                const bool inCell = x >= 38 && x <= 67 && y >= 23 && y <= 37;
                (inCell ? changedInCell : changedElsewhere)++;
            }
    EXPECT_GT(changedInCell, 0);
    EXPECT_EQ(changedElsewhere, 0);
}

// A text too wide for its cell whose wrapped lines would not fit the cell's
// height (the tables' corner "Y  \  X") stays on one line inside the cell
// instead of lines printed over each other and over the borders.
TEST(GridToImage, TextTooWideForItsCellStaysOneLineInside)
{
    // The line height of an 11-pixel Arial font is the bound: ink taller than one line would mean
    // the text wrapped.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    const int lineHeight = QFontMetrics(font).height();
    for (const QString& corner : {QStringLiteral("Y  \\  X"), QStringLiteral("Speed  \\  Load"),
                                  QStringLiteral("Injection")}) {
        QImage blank(80, 50, QImage::Format_RGB32), text(80, 50, QImage::Format_RGB32);
        blank.fill(Qt::gray);
        text.fill(Qt::gray);
        GridToImage(2, 2, [](int, int) { return QString(); }, blank);
        GridToImage(2, 2, [&](int c, int r) { return (c == 0 && r == 0) ? corner : QString(); }, text);
        int top = 50, bottom = -1, elsewhere = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 80; ++x)
                if (blank.pixel(x, y) != text.pixel(x, y)) {
                    // The inside of cell (0, 0), between its borders at x 0 and 35 and at y 0 and
                    // 20.
                    if (x >= 1 && x <= 34 && y >= 1 && y <= 19) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    } else {
                        ++elsewhere;
                    }
                }
        EXPECT_GE(bottom, top) << corner.toStdString(); // drawn at all
        // Ink shorter than one line height shows that the text was not wrapped into stacked lines.
        EXPECT_LT(bottom - top + 1, lineHeight) << corner.toStdString();
        EXPECT_EQ(elsewhere, 0) << corner.toStdString();
        // Pictures are named by the text's length (7, 14 and 9), so each corner text gets its own
        // file.
        SaveShot(text.scaled(320, 200), ("grid-corner-" + std::to_string(corner.size()) + ".png").c_str());
    }
}
