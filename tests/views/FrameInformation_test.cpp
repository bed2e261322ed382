// The information view: the module, database and document grids and the
// comments kept in the document header.
#include "views/FrameInformation.h"
#include "tree/DbNumbers.h"

#include "ViewModules.h"

#include "tree/TextCodec.h"

#include <QApplication>
#include <QGroupBox>
#include <QPainter>
#include <QPicture>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace frameviews;

// A module with a complete file header and a nested information table. PartNumber and Hours carry
// a HINT and Voltage does not, so the grid expectations show which label the view picks. Hours
// sits in a table inside a GROUP inside INFORMATION, which checks that the walk goes through both
// levels.
const char* const kModuleTree = R"(
<FILE-INFO>
  <FILENAME>CA12-TEST.edb</FILENAME><AUTHOR>Workshop</AUTHOR><DATE>2026-01-02</DATE>
  <CLIENT>Fleet</CLIENT><VERSION>3</VERSION><COMMENTS>Bench database</COMMENTS>
</FILE-INFO>
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>INFORMATION</NAME>
    <VAR><NAME>PartNumber</NAME><TYPE>CHAR</TYPE><ARRAY>8</ARRAY><HINT>Part number</HINT></VAR>
    <GROUP>
      <VAR><NAME>Voltage</NAME><TYPE>UINT8</TYPE><GAIN>0.1</GAIN><UNITS>V</UNITS></VAR>
      <TABLE><NAME>Inner</NAME>
        <VAR><NAME>Hours</NAME><TYPE>UINT16</TYPE><ARRAY>3</ARRAY><UNITS>h</UNITS><HINT>Operating hours</HINT></VAR>
      </TABLE>
    </GROUP>
  </TABLE>
</TABLE>)";

using TRows = std::vector<std::pair<std::string, std::string>>;

// Reads only the first two columns of every row and converts each cell with FromQt, so tests
// compare plain std::string pairs; a grid with no rows gives an empty vector.
TRows GridRows(TStringGrid* grid)
{
    TRows rows;
    for (int r = 0; r < grid->RowCount(); ++r)
        rows.emplace_back(FromQt(grid->Cell(0, r)), FromQt(grid->Cell(1, r)));
    return rows;
}

// Each test gets a module filled with known values and header strings, plus a fresh, unbound frame
// of fixed size; tests bind it themselves with SetDocument and Rebuild.
class InformationView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected texts are written with a point, whatever the machine's language.
        SetDecimalSeparator('.');
        // The ASSERT stops SetUp when the tree cannot be built, so the VarAt calls below never run
        // on a null module.
        Module = NewModule(kModuleTree);
        ASSERT_TRUE(Module);
        VarAt(*Module, "/DATA/INFORMATION/PartNumber")->SetText("PN-77", 0);
        VarAt(*Module, "/DATA/INFORMATION/GROUP/Voltage")->SetFloat(0, 13.8, false);
        // Hours gets 100, 101 and 102, but the grid expects only "100 h", the value of element 0.
        for (int i = 0; i < 3; ++i)
            VarAt(*Module, "/DATA/INFORMATION/GROUP/Inner/Hours")->SetFloat(i, 100 + i, false);
        TDbNode* header = Module->FileInfo();
        header->WriteString("VERSION", "1.0", true);
        header->WriteString("AGENT", "Kestrune - V1.0.0", true);
        header->WriteString("DATABASE", "CA12-TEST.edb", true);
        header->WriteString("USERNAME", "tech", true);
        // The C++ literal holds a backslash followed by n, the escaped form kept in the header;
        // the memo is expected to show a real line break instead.
        header->WriteString("COMMENTS", "first\\nsecond", true);
        // Zeroed after all the writes above, so a later non-zero count can only come from the
        // view.
        Module->SetDataChangeCount(0);
        Frame = std::make_unique<TFrameInformation>();
        // The width matters: the module box is expected at 9/16 of it, 540 of 960.
        Frame->resize(960, 600);
    }

    TModulePtr Module;
    std::unique_ptr<TFrameInformation> Frame;
};

TEST_F(InformationView, GridsShowModuleDatabaseAndHeader)
{
    Frame->SetDocument(Module.get());
    Frame->Rebuild();
    // Depth first, plain nodes and tables walked into, only element 0 of an
    // array, units after a blank.
    EXPECT_EQ(GridRows(Frame->ModuleGrid()),
              (TRows{{"Part number", "PN-77"}, {"Voltage", "13.8 V"}, {"Operating hours", "100 h"}}));
    // The database grid has eight fixed rows in a fixed order; tags absent from FILE-INFO, such as
    // the technical contact and the description, give empty values.
    EXPECT_EQ(GridRows(Frame->DatabaseGrid()),
              (TRows{{"File name", "CA12-TEST.edb"}, {"Author", "Workshop"}, {"Technical contact", ""},
                     {"Date", "2026-01-02"}, {"Client", "Fleet"}, {"Version", "3"}, {"Description", ""},
                     {"Comments", "Bench database"}}));
    // Date, Time and the two VCI rows stay empty because SetUp writes no such header values.
    EXPECT_EQ(GridRows(Frame->DocumentGrid()),
              (TRows{{"Version", "1.0"}, {"Date", ""}, {"Time", ""}, {"Application", "Kestrune - V1.0.0"},
                     {"Database", "CA12-TEST.edb"}, {"User name", "tech"}, {"VCI name", ""}, {"VCI number", ""}}));
    EXPECT_EQ(Frame->Comments()->toPlainText(), "first\nsecond");
    EXPECT_FALSE(Frame->ModuleBox()->isHidden());
    // Filling the memo is no edit.
    EXPECT_EQ(Module->DataChangeCount(), 0);
}

// A database description of any length: the cell keeps the whole text, but
// only its first characters are measured and drawn (no screen shows more),
// so that a description of megabytes costs what one of a few pages does.
TEST_F(InformationView, ALongDescriptionIsMeasuredAndDrawnOnlyAsFarAsItCanBeSeen)
{
    // The bound comes from the grid manager, so the lengths below fall on either side of it
    // however it is set.
    constexpr int kShown = TStringGridManager::kMaxShownChars;
    const auto descriptionOf = [](int length) {
        std::string text;
        for (int i = 0; i < length; ++i)
            text += static_cast<char>('a' + i % 26);
        return text;
    };
    struct TLook {
        int Width = 0;        // of the value column
        int PictureBytes = 0; // what drawing the grid records
    };
    const auto lookOf = [&](int length) {
        SCOPED_TRACE(length);
        const std::string description = descriptionOf(length);
        // DESCRIPTION lands in row 6 of the database grid, after file name, author, technical
        // contact, date, client and version.
        Module->Find("/FILE-INFO", false)->WriteString("DESCRIPTION", description, true);
        Frame->SetDocument(Module.get());
        // Every read and write rebuilds the view.
        Frame->Rebuild();
        Frame->Rebuild();
        TStringGrid* grid = Frame->DatabaseGrid();
        EXPECT_EQ(FromQt(grid->Cell(1, 6)), description);
        // Scrolls so that the description row is inside the viewport, otherwise rendering would
        // not draw its cell at all.
        grid->scrollTo(grid->model()->index(6, 0));
        // A QPicture records the paint commands, and its byte size grows with the text drawn; that
        // size is how the drawing is measured.
        QPicture picture;
        {
            QPainter painter(&picture);
            grid->viewport()->render(&painter);
        }
        return TLook{grid->ColWidth(1), static_cast<int>(picture.size())};
    };
    // The frame is shown and exposed before any measuring, so widths and rendering come from a
    // laid-out window.
    Frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    // Lengths at half the bound, at the bound, 500 past it and far past it; the first two must
    // differ in width, the last two must not.
    const TLook normal = lookOf(kShown / 2);
    const TLook full = lookOf(kShown);
    const TLook longer = lookOf(kShown + 500);
    const TLook huge = lookOf(400000);
    // Texts up to the bound are measured whole: the column grows with them.
    EXPECT_GT(full.Width, normal.Width);
    EXPECT_GT(full.PictureBytes, normal.PictureBytes);
    // Past it the column and the drawing stay as they are.
    EXPECT_EQ(huge.Width, longer.Width);
    // Past the bound, the column may be at most 1% plus 50 pixels wider than at the bound itself.
    EXPECT_LE(longer.Width, full.Width + full.Width / 100 + 50);
    EXPECT_EQ(huge.PictureBytes, longer.PictureBytes);
    // At 400000 characters, a drawing that included the whole text would exceed this byte limit.
    EXPECT_LT(huge.PictureBytes, 100000) << "the drawing recorded the whole text";
}

TEST_F(InformationView, ModuleBoxHiddenWithoutInformation)
{
    // Only a file header and no DATA table, so there is nothing to put in the module grid.
    auto bare = NewModule("<FILE-INFO><FILENAME>x.edb</FILENAME></FILE-INFO>");
    Frame->SetDocument(bare.get());
    Frame->Rebuild();
    EXPECT_TRUE(Frame->ModuleBox()->isHidden());
    EXPECT_EQ(GridRows(Frame->DatabaseGrid()).front(), (std::pair<std::string, std::string>{"File name", "x.edb"}));
    // The left side takes the whole width.
    EXPECT_EQ(Frame->DocumentBox()->width(), Frame->width());

    Frame->SetDocument(Module.get());
    Frame->Rebuild();
    EXPECT_FALSE(Frame->ModuleBox()->isHidden());
    // Binding a full module again brings the box back at its share of the width: 960 * 9 / 16 =
    // 540.
    EXPECT_EQ(Frame->ModuleBox()->width(), Frame->width() * 9 / 16);
}

TEST_F(InformationView, DatabaseGridEmptyWithoutFileInfo)
{
    // Without FILE-INFO the database grid falls back to one empty row, while the document grid
    // keeps its eight labelled rows.
    auto bare = NewModule("<OPTIONS/>");
    Frame->SetDocument(bare.get());
    Frame->Rebuild();
    EXPECT_EQ(GridRows(Frame->DatabaseGrid()), (TRows{{"", ""}}));
    EXPECT_EQ(GridRows(Frame->DocumentGrid()).size(), 8u);
}

TEST_F(InformationView, TypedCommentsMarkModifiedAndReachTheHeaderOnCommit)
{
    Frame->SetDocument(Module.get());
    Frame->Rebuild();
    Frame->show();
    Frame->Comments()->setFocus();
    Frame->Comments()->clear();
    // Zeroed after clear(), so the count checked below reflects the typing alone.
    Module->SetDataChangeCount(0);
    QTest::keyClicks(Frame->Comments(), "one");
    QTest::keyClick(Frame->Comments(), Qt::Key_Return);
    QTest::keyClicks(Frame->Comments(), "two");
    QTest::keyClick(Frame->Comments(), Qt::Key_Return);
    QTest::keyClicks(Frame->Comments(), "three");
    EXPECT_GT(Module->DataChangeCount(), 0);
    // Typing marks the module as modified but leaves the header untouched; only CommitEdits writes
    // it.
    EXPECT_EQ(Module->FileInfo()->ReadString("COMMENTS", ""), "first\\nsecond");

    Frame->CommitEdits();
    // The three memo lines are joined with the escaped break, and a rebuild reads back three
    // blocks.
    EXPECT_EQ(Module->FileInfo()->ReadString("COMMENTS", ""), "one\\ntwo\\nthree");
    Frame->Rebuild();
    EXPECT_EQ(Frame->Comments()->blockCount(), 3);
    EXPECT_EQ(Frame->Comments()->toPlainText(), "one\ntwo\nthree");
}

TEST_F(InformationView, CommitCreatesTheCommentsValue)
{
    // Clearing the header removes COMMENTS, so the commit must create the value rather than
    // overwrite it.
    Module->FileInfo()->Clear();
    Frame->SetDocument(Module.get());
    Frame->Rebuild();
    EXPECT_EQ(Frame->Comments()->toPlainText(), "");
    Frame->Comments()->setPlainText("note");
    Frame->CommitEdits();
    EXPECT_EQ(Module->FileInfo()->ReadString("COMMENTS", ""), "note");
}

TEST_F(InformationView, UnboundViewIgnoresTheMemo)
{
    Frame->SetDocument(Module.get());
    Frame->Rebuild();
    // Unbinding after a rebuild must cut the memo off from the module: no change count and no
    // header write.
    Frame->SetDocument(nullptr);
    Module->SetDataChangeCount(0);
    Frame->Comments()->setPlainText("later");
    Frame->CommitEdits();
    EXPECT_EQ(Module->DataChangeCount(), 0);
    EXPECT_EQ(Module->FileInfo()->ReadString("COMMENTS", ""), "first\\nsecond");
}

TEST(InformationConversion, LineBreaksBothWays)
{
    // Each pair is checked in both directions. A trailing backslash and escapes other than n pass
    // through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a\\nb\\nc", "a\nb\nc"},
        {"\\n", "\n"},
        {"end\\", "end\\"},
        {"x\\ty", "x\\ty"},
    };
    for (const auto& [stored, memo] : cases) {
        EXPECT_EQ(TFrameInformation::CommentsToMemo(stored), memo) << stored;
        EXPECT_EQ(TFrameInformation::MemoToComments(memo), stored) << stored;
    }
    // Only one way: CR LF and a lone CR both become the escaped break, and this form never comes
    // back from CommentsToMemo.
    EXPECT_EQ(TFrameInformation::MemoToComments("a\r\nb\rc"), "a\\nb\\nc");
}

TEST(InformationViewDemo, DemoEngineInformation)
{
    // DemoEngineModule can return null, and the test then skips rather than fails.
    auto module = DemoEngineModule();
    if (!module)
        GTEST_SKIP() << "demo installation not built";
    module->GetVar("PartNumber")->SetText("CA12-0043", 0);
    module->GetVar("SerialNumber")->SetText("SN 20461", 0);
    module->GetVar("SoftwareVersion")->SetText("SW 1.4.2", 0);
    module->GetVar("Odometer")->SetText("123456", 0);
    TDbNode* header = module->FileInfo();
    header->WriteString("VERSION", "1.0", true);
    header->WriteString("DATE", "12/12/2026", true);
    header->WriteString("TIME", "22:30:00", true);
    header->WriteString("AGENT", "Kestrune - V1.0.0", true);
    header->WriteString("DATABASE", "CA12-ENGINE_A.edb", true);
    header->WriteString("USERNAME", "demo", true);
    header->WriteString("COMMENTS", "Idle adjusted\\nInjector 3 trimmed", true);

    TFrameInformation frame;
    frame.resize(1000, 560);
    frame.SetDocument(module.get());
    frame.Rebuild();
    // The "km" unit on Odometer comes from the demo module's definition; the test does not set it.
    EXPECT_EQ(GridRows(frame.ModuleGrid()), (TRows{{"Part number", "CA12-0043"},
                                                   {"Serial number", "SN 20461"},
                                                   {"Software version", "SW 1.4.2"},
                                                   {"Odometer", "123456 km"}}));
    // The author and description cells come from the demo database's own file header, not from the
    // values written above.
    EXPECT_EQ(FromQt(frame.DatabaseGrid()->Cell(1, 1)), "Demo vehicle engineering");
    EXPECT_EQ(FromQt(frame.DatabaseGrid()->Cell(1, 6)), "CA12 engine control module");
    EXPECT_EQ(FromQt(frame.DatabaseGrid()->Cell(1, 0)), "CA12-ENGINE_A.edb");
    EXPECT_EQ(FromQt(frame.DatabaseGrid()->Cell(1, 4)), "Demo vehicle");
    frame.show();
    QApplication::processEvents();
    // The frame is shown and its events processed before the shot, so the saved image shows the
    // laid-out view.
    SaveShot(frame, "information");
}

} // namespace
