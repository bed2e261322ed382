// The script console: log lines from other threads into the display and the
// log file, the timers of the selected engine on a real timer thread, the
// engine list following the script lists' hooks from any thread, and a
// stress run in which threads log while engines come and go and the window
// is destroyed.
#include "shell/ChildRealTime.h"

#include "modules/Ecu.h"
#include "modules/ScriptList.h"
#include "modules/ScriptVar.h"
#include "modules/ThreadedScript.h"
#include "shell/WorkSpace.h"
#include "support/DialogRecorder.h"
#include "support/EventLoop.h"
#include "tree/DbFormat.h"
#include "tree/DbNode.h"
#include "tree/ThreadSafe.h"
#include "views/FilenameEdit.h"
#include "views/FrameEditScripts.h"

#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each test gets a new global thread-safety object and a shown console window. The fixture owns
// the script lists and loose engines it hands to the window, so the test decides when they are
// destroyed.
class ChildRealTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made before the window and deleted last in TearDown, so it outlives the window, the
        // lists and every engine.
        GlobalThreadSafe = new TThreadSafe;
        Window = std::make_unique<TChildRealTime>();
        Window->resize(900, 560);
        Window->show();
    }
    void TearDown() override
    {
        // The window goes first, while the lists and engines it hooked still exist. The global
        // object goes last, after everything that could use it.
        Window.reset();
        Lists.clear();
        Loose.clear();
        delete GlobalThreadSafe;
        GlobalThreadSafe = nullptr;
    }

    // A list with a configuration and a "Db" engine, as a module has.
    TScriptList* NewList(const std::string& prefix)
    {
        // The list takes the raw engines. The tests rely on the configuration being Items(0) and
        // the Db engine Items(1), named with the prefix followed by "Cfg" and "Db".
        Lists.push_back(std::make_unique<TScriptList>());
        TScriptList* list = Lists.back().get();
        auto* cfg = new TCppScript;
        cfg->Name = prefix + "Cfg";
        auto* db = new TCppScript;
        db->Name = prefix + "Db";
        list->Add(cfg, -1);
        list->Add(db, 0);
        return list;
    }
    TThreadedScript* NewEngine(const std::string& name)
    {
        // Engines in no list are kept here so that they stay alive until TearDown has destroyed
        // the window.
        Loose.push_back(std::make_unique<TThreadedScript>());
        Loose.back()->Name = name;
        return Loose.back().get();
    }
    QStringList Listed() const
    {
        // Names are collected in row order, as the list box shows them, so tests can compare the
        // whole list at once.
        QStringList names;
        for (int i = 0; i < Window->ListBoxScripts->count(); ++i)
            names << Window->ListBoxScripts->item(i)->text();
        return names;
    }
    void Tick(QCheckBox* box, bool on)
    {
        // The box is set first and the click handler is then called directly, so the handler reads
        // the new state.
        box->setChecked(on);
        Window->CheckBoxClick();
    }
    QStringList MemoLines() const
    {
        const QString text = Window->Memo->toPlainText();
        // An empty display gives an empty list, not the one empty string that split returns for
        // empty text.
        return text.isEmpty() ? QStringList() : text.split('\n');
    }
    // Selects the engine in the list box as a click does.
    void Select(TThreadedScript* engine)
    {
        // Row i of the list box is taken to be Engines()[i]. An engine that is not listed selects
        // nothing.
        const std::vector<TThreadedScript*> engines = Window->Engines();
        for (std::size_t i = 0; i < engines.size(); ++i)
            if (engines[i] == engine) {
                Window->ListBoxScripts->setCurrentRow(static_cast<int>(i));
                // The current row is set before the handler is called, as a real click leaves it.
                Window->ListBoxScriptsClick(static_cast<int>(i));
            }
    }
    // Rows and Cell read the timer table that the window fills from the selected engine.
    int Rows() const { return Window->ListViewThreads->topLevelItemCount(); }
    QString Cell(int row, int column) const { return Window->ListViewThreads->topLevelItem(row)->text(column); }

    // Records message and file dialogs instead of showing them. Tests script answers with Press
    // and ChooseFile, and an unscripted message box is answered as Enter would answer it.
    TDialogRecorder Dialogs;
    std::vector<std::unique_ptr<TThreadedScript>> Loose; // destroyed after the window
    std::vector<std::unique_ptr<TScriptList>> Lists;
    std::unique_ptr<TChildRealTime> Window;
};

} // namespace

TEST_F(ChildRealTimeTest, LayoutAndStartState)
{
    EXPECT_EQ(Window->windowTitle(), "Real Time");
    // The global ChildRealTime points at the window while it exists. The end of this test checks
    // that it is reset to null.
    EXPECT_EQ(ChildRealTime, Window.get());
    EXPECT_EQ(Window->PageControl->tabText(0), "Logging");
    EXPECT_EQ(Window->PageControl->tabText(1), "Scripts");
    EXPECT_EQ(Window->PageScripts->tabText(0), "Timers");
    EXPECT_EQ(Window->PageScripts->tabText(1), "Sources");
    EXPECT_FALSE(Window->CheckBoxDisplay->isChecked());
    EXPECT_FALSE(Window->CheckBoxThreads->isChecked());
    EXPECT_TRUE(Window->Memo->isReadOnly());
    EXPECT_EQ(Window->Memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(Window->EditDelay->text(), "0");
    EXPECT_EQ(Window->EditCount->text(), "-1");
    EXPECT_EQ(Window->EditHandle->text(), "0");
    EXPECT_EQ(Window->EditFileName->DefaultExt, "txt");
    EXPECT_EQ(Window->EditFileName->Filter, "Text|*.txt");
    EXPECT_TRUE(Window->EditFileName->OverwritePrompt);
    {
        // What the user sees of a fixed font: every digit, letter and the
        // blank one advance wide (some mono fonts do not declare a fixed pitch).
        const QFontMetrics metrics(Window->Memo->font());
        // The width of '0' is the reference that every character in the string below must match.
        const int width = metrics.horizontalAdvance(QLatin1Char('0'));
        EXPECT_GT(width, 0);
        for (const char c : std::string("0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz:.-"))
            EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char(c)), width) << c;
    }
    EXPECT_EQ(Window->ButtonStartStop->text(), "&Start");
    EXPECT_EQ(Window->ButtonClear->text(), "&Clear Display");
    EXPECT_EQ(Window->ButtonExec->text(), "Execute");
    EXPECT_EQ(Window->ButtonAdd->text(), "Add");
    EXPECT_EQ(Window->ButtonDelete->text(), "Delete");
    // A 10 ms tick moves queued lines into the display. It stays off while nothing has been
    // queued.
    EXPECT_EQ(Window->Timer->interval(), 10);
    EXPECT_FALSE(Window->Timer->isActive()); // no line yet: nothing to move
    EXPECT_FALSE(Window->TimerList->isActive()); // no engine selected
    EXPECT_EQ(Window->PageScripts->widget(1), Window->FrameEditScripts);
    const QStringList columns{"Handle", "Command", "Period", "Count", "FrameRate", "NbFrames", "TimeStamp"};
    // The widths are pixels, in the same order as the column titles above.
    const int widths[] = {60, 200, 70, 70, 90, 90, 90};
    ASSERT_EQ(Window->ListViewThreads->columnCount(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Window->ListViewThreads->headerItem()->text(i), columns[i]);
        EXPECT_EQ(Window->ListViewThreads->columnWidth(i), widths[i]);
    }
    Window.reset();
    EXPECT_EQ(ChildRealTime, nullptr);
}

TEST_F(ChildRealTimeTest, DisplayHookOnlyWhileEnabled)
{
    // The engine is added while Display is off, so it gets no log hook.
    TThreadedScript* engine = NewEngine("E");
    Window->AddScriptEngine(engine);
    EXPECT_FALSE(static_cast<bool>(engine->OnLog));
    // The line is logged and the thread joined before the ticks, so a queued line would already be
    // waiting. None reaches the display.
    std::thread([engine] { engine->Log("unseen"); }).join();
    for (int i = 0; i < 5; ++i)
        Window->TimerTimer();
    EXPECT_TRUE(MemoLines().isEmpty());

    Tick(Window->CheckBoxDisplay, true);
    EXPECT_TRUE(static_cast<bool>(engine->OnLog));
    std::thread([engine] {
        for (int i = 0; i < 50; ++i)
            engine->Log("line " + std::to_string(i));
    }).join();
    // Lines from the thread reach the display only through the main thread's timer, so the test
    // waits rather than reading at once.
    ASSERT_TRUE(SpinUntil([&] { return MemoLines().size() == 50; }));
    const QStringList lines = MemoLines();
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(lines[i].endsWith("> line " + QString::number(i))) << lines[i].toStdString();

    // An engine added later is hooked at once; unticking unhooks them all.
    TThreadedScript* later = NewEngine("L");
    // Ticking Display hooks every engine known at that moment, and an engine added later is hooked
    // on arrival.
    Window->AddScriptEngine(later);
    EXPECT_TRUE(static_cast<bool>(later->OnLog));
    Tick(Window->CheckBoxDisplay, false);
    EXPECT_FALSE(static_cast<bool>(engine->OnLog));
    EXPECT_FALSE(static_cast<bool>(later->OnLog));
    Window->ButtonClearClick();
    EXPECT_TRUE(MemoLines().isEmpty());
}

TEST_F(ChildRealTimeTest, TheLineTimerRunsOnlyWhileLinesArrive)
{
    TThreadedScript* engine = NewEngine("E");
    Window->AddScriptEngine(engine);
    Tick(Window->CheckBoxDisplay, true);
    EXPECT_FALSE(Window->Timer->isActive());

    // Two rounds are run so that a restart after a quiet stop is covered as well as the first
    // start.
    for (int round = 1; round <= 2; ++round) {
        std::thread([engine, round] { engine->Log("round " + std::to_string(round)); }).join();
        ASSERT_TRUE(SpinUntil([&] { return MemoLines().size() == round; }));
        // A quiet tick stops it; the next line starts it again.
        ASSERT_TRUE(SpinUntil([&] { return !Window->Timer->isActive(); }));
    }
    EXPECT_TRUE(MemoLines()[1].endsWith("> round 2"));
}

TEST_F(ChildRealTimeTest, TheDisplayKeepsTheNewestLinesAndTheFileKeepsAll)
{
    // The display holds at most this many blocks, dropping the oldest. The file keeps every line.
    constexpr int kBound = TChildRealTime::kDisplayLines;
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    Tick(Window->CheckBoxDisplay, true);
    Window->EditFileName->SetFileName(path);
    Window->ButtonStartStopClick();
    // The file and the display both receive the lines added below.
    ASSERT_TRUE(Window->LogFileOpen());

    // Batches of several sizes: small ones that fill the display, and one
    // larger than the display on its own.
    int written = 0;
    // After the kBound + 7 batch alone, the display still shows exactly kBound lines, the first
    // being "line (written - kBound)". The final 5 lines push out 5 more.
    for (const int batch : {3000, 3000, 3000, 3000, kBound + 7, 5}) {
        for (int i = 0; i < batch; ++i)
            Window->AddLogLine("line " + std::to_string(written++));
        // AddLogLine only queues the lines. One tick moves a whole batch, however large, into the
        // display and the file.
        Window->TimerTimer();
        // Example: after the first batch of 3000, expected = min(3000, kBound), and the first line
        // shown is "line (3000 - expected)".
        const int expected = std::min(written, kBound);
        ASSERT_EQ(Window->Memo->blockCount(), expected) << "after " << written << " lines";
        const QStringList lines = MemoLines();
        EXPECT_EQ(lines.front(), "line " + QString::number(written - expected));
        EXPECT_EQ(lines.back(), "line " + QString::number(written - 1));
    }

    // Clearing keeps the bound.
    Window->ButtonClearClick();
    // kBound + 1 lines after a clear push "again 0" out, so the display starts at "again 1".
    for (int i = 0; i < kBound + 1; ++i)
        Window->AddLogLine("again " + std::to_string(i));
    Window->TimerTimer();
    EXPECT_EQ(Window->Memo->blockCount(), kBound);
    EXPECT_EQ(MemoLines().front(), "again 1");

    Window->ButtonStartStopClick();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> fileLines = file.readAll().split('\n');
    // Clearing the display leaves the file alone. It holds the written lines, then kBound + 1
    // more, and split adds one empty piece after the final '\n'.
    ASSERT_EQ(fileLines.size(), written + kBound + 1 + 1);
    // Lines end in CRLF, and splitting on '\n' leaves the '\r' on each piece.
    EXPECT_EQ(fileLines[0], "line 0\r");
    EXPECT_EQ(fileLines[written - 1], "line " + QByteArray::number(written - 1) + "\r");
}

TEST_F(ChildRealTimeTest, LogFileGetsTheBytesWithCrLf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    TThreadedScript* engine = NewEngine("E");
    Window->AddScriptEngine(engine);
    Tick(Window->CheckBoxDisplay, true);
    Window->EditFileName->SetFileName(path);
    Window->ButtonStartStopClick();
    ASSERT_TRUE(Window->LogFileOpen());
    // The button reads "Stop" while logging. Its Start text carries an accelerator ampersand,
    // which is removed before comparing.
    EXPECT_EQ(Window->ButtonStartStop->text(), "Stop");
    std::thread([engine] {
        engine->Log("one");
        // The string holds a single byte 0xB0 between the blank and 'C'. The file must receive
        // that byte unchanged.
        engine->Log("20 \xB0" "C");
    }).join();
    ASSERT_TRUE(SpinUntil([&] { return MemoLines().size() == 2; }));
    Window->ButtonStartStopClick();
    EXPECT_FALSE(Window->LogFileOpen());
    EXPECT_EQ(Window->ButtonStartStop->text().remove('&'), "Start");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Two lines plus the empty piece after the final line feed.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("> one\r"));
    EXPECT_TRUE(lines[1].endsWith("> 20 \xB0" "C\r"));
    EXPECT_TRUE(lines[2].isEmpty());
    // The display shows the same text through the codec.
    EXPECT_TRUE(MemoLines()[1].endsWith(QString::fromUtf8("> 20 \xC2\xB0" "C")));
}

// An earlier log is not emptied without a question: Enter or No leave it
// byte for byte and the console not logging; Yes starts the log in its
// place. A name chosen in the browse button's save dialog was asked about
// there, once.
TEST_F(ChildRealTimeTest, StartingOverAnExistingLogAsksFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("console.txt");
    // This earlier content must survive each refusal byte for byte.
    const QByteArray earlier = "12:00:00.000 > earlier line\r\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    // The file is read anew on each call. An unreadable file gives a marker that cannot equal the
    // earlier content.
    const auto content = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    };
    Window->EditFileName->SetFileName(path);
    struct TRefusal {
        const char* How;
        bool Scripted; // false: the box is answered as Enter would
    };
    // The first refusal is left unscripted, so the recorder answers as Enter. With No as the
    // default button, that is a refusal too.
    for (const TRefusal refusal : {TRefusal{"Enter", false}, TRefusal{"No", true}}) {
        SCOPED_TRACE(refusal.How);
        Dialogs.Clear();
        if (refusal.Scripted)
            Dialogs.Press(QMessageBox::No);
        Window->ButtonStartStopClick();
        ASSERT_EQ(Dialogs.Count(), 1);
        EXPECT_EQ(Dialogs.Last().Caption, "Warning");
        EXPECT_EQ(Dialogs.Last().Text, "console.txt already exists.\nDo you want to replace it?");
        EXPECT_EQ(Dialogs.Last().Buttons, QMessageBox::Yes | QMessageBox::No);
        // No is the default button, which is why Enter refuses.
        EXPECT_EQ(Dialogs.Last().DefaultButton, QMessageBox::No);
        EXPECT_FALSE(Window->LogFileOpen());
        EXPECT_EQ(Window->ButtonStartStop->text().remove('&'), "Start");
        EXPECT_EQ(content(), earlier);
    }

    // Yes: the log starts again in its place.
    Dialogs.Clear();
    Dialogs.Press(QMessageBox::Yes);
    Window->ButtonStartStopClick();
    EXPECT_EQ(Dialogs.Count(), 1);
    ASSERT_TRUE(Window->LogFileOpen());
    EXPECT_EQ(Window->ButtonStartStop->text(), "Stop");
    Window->ButtonStartStopClick();
    EXPECT_EQ(content(), QByteArray());

    // Chosen with the browse button: its save dialog asked; the start after
    // that one asks again.
    Dialogs.Clear();
    // ChooseFile scripts the save dialog's answer. That dialog is the only one counted before the
    // start, which then asks nothing.
    Dialogs.ChooseFile(path);
    Window->EditFileName->Browse();
    Window->ButtonStartStopClick();
    EXPECT_EQ(Dialogs.Count(), 1) << Dialogs.Last().Text.toStdString(); // the file dialog only
    EXPECT_TRUE(Window->LogFileOpen());
    Window->ButtonStartStopClick();
    // After stopping, a new start over the same file asks again. The scripted No refuses it,
    // giving the second dialog.
    Dialogs.Press(QMessageBox::No);
    Window->ButtonStartStopClick();
    EXPECT_EQ(Dialogs.Count(), 2);
    EXPECT_FALSE(Window->LogFileOpen());
}

TEST_F(ChildRealTimeTest, LogFileThatCannotBeCreatedOrWritten)
{
    QTemporaryDir dir;
    // The folder does not exist, so the file cannot be created. Start fails without a dialog and
    // without creating the file.
    const QString missing = dir.filePath("no such folder/log.txt");
    Window->EditFileName->SetFileName(missing);
    Window->ButtonStartStopClick();
    EXPECT_FALSE(Window->LogFileOpen());
    EXPECT_EQ(Window->ButtonStartStop->text().remove('&'), "Start");
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(Dialogs.Count(), 0);

    // A write that fails closes the file and says so.
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    Window->EditFileName->SetFileName("/dev/full");
    Window->ButtonStartStopClick();
    ASSERT_TRUE(Window->LogFileOpen());
    // The write happens at the tick, so the failure shows after TimerTimer: the file is closed,
    // the button resets and an Error box appears.
    Window->AddLogLine("lost");
    Window->TimerTimer();
    EXPECT_FALSE(Window->LogFileOpen());
    EXPECT_EQ(Window->ButtonStartStop->text().remove('&'), "Start");
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    EXPECT_EQ(Dialogs.Last().Text, "Cannot write the log file \"/dev/full\".");
}

TEST_F(ChildRealTimeTest, AddedTimerIsListedAndItsRateSettles)
{
    TThreadedScript* engine = NewEngine("E");
    Window->AddScriptEngine(engine);
    Select(engine);
    ASSERT_EQ(Window->SelectedEngine(), engine);
    Window->EditCmd->setText("X");
    Window->EditDelay->setText("100");
    Window->EditCount->setText("-1");
    // The list timer runs because an engine is now selected.
    EXPECT_TRUE(Window->TimerList->isActive());
    Window->ButtonAddClick();
    // Refreshed every 250 ms while an engine is selected.
    ASSERT_TRUE(SpinUntil([&] { return Rows() == 1; }));
    // The first timer added gets handle 0.
    EXPECT_EQ(Cell(0, 0), "0");
    EXPECT_EQ(Cell(0, 1), "X");
    EXPECT_EQ(Cell(0, 2), "100");
    EXPECT_EQ(Cell(0, 3), "-1");
    // After a second or so of fires the rate reads 10.00 (within 9.5..10.5).
    auto rate = [&] {
        QString text = Cell(0, 4);
        text.replace(',', '.');
        return text.toDouble();
    };
    ASSERT_TRUE(SpinUntil([&] { return rate() >= 9.5 && rate() <= 10.5; }, 60000)) << Cell(0, 4).toStdString();
    // Two decimals, whatever the rate settled at ("9.80" as well as "10.00").
    EXPECT_TRUE(QRegularExpression("^\\d+[.,]\\d\\d$").match(Cell(0, 4)).hasMatch()) << Cell(0, 4).toStdString();

    // Text that is no number counts as 500 for both boxes.
    Window->EditDelay->setText("abc");
    Window->EditCount->setText("");
    Window->ButtonAddClick();
    ASSERT_TRUE(SpinUntil([&] { return Rows() == 2; }));
    // "abc" as the period and empty text as the count each fall back to 500.
    EXPECT_EQ(Cell(1, 2), "500");
    // The count is checked loosely, not as 500, leaving room for fires before the row is read.
    EXPECT_EQ(Cell(1, 3).toInt() > 400, true);
}

TEST_F(ChildRealTimeTest, DeleteByHandleAndByTheDeleteKey)
{
    TThreadedScript* engine = NewEngine("E");
    Window->AddScriptEngine(engine);
    Select(engine);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(engine->NewTimer("T" + std::to_string(i), 1000, -1, true), i);
    Window->EditHandle->setText("1");
    // Deleting handle 1 leaves rows with handles 0 and 2. The table shows this at its next
    // refresh.
    Window->ButtonDeleteClick();
    ASSERT_TRUE(SpinUntil([&] { return Rows() == 2; }));
    EXPECT_EQ(Cell(0, 0), "0");
    EXPECT_EQ(Cell(1, 0), "2");

    // Making a row current copies its handle into EditHandle, which the Delete button then uses.
    Window->ListViewThreads->setCurrentItem(Window->ListViewThreads->topLevelItem(1));
    EXPECT_EQ(Window->EditHandle->text(), "2");
    Window->ButtonDeleteClick();
    ASSERT_TRUE(SpinUntil([&] { return Rows() == 1; }));
    EXPECT_EQ(Cell(0, 0), "0");

    // A handle that is no number is -1: nothing is deleted.
    Window->EditHandle->setText("x");
    Window->ButtonDeleteClick();
    // The text "x" reads as -1, so the one remaining timer stays.
    EXPECT_EQ(engine->TimerCount(), 1);

    Window->ListViewThreads->setFocus();
    Window->ListViewThreads->setCurrentItem(Window->ListViewThreads->topLevelItem(0));
    // The Delete key removes the current row's timer from the engine at once. Its row goes at the
    // next refresh.
    QTest::keyClick(Window->ListViewThreads, Qt::Key_Delete);
    EXPECT_EQ(engine->TimerCount(), 0);
    ASSERT_TRUE(SpinUntil([&] { return Rows() == 0; }));
}

TEST_F(ChildRealTimeTest, DisableThreadsStopsEveryListedEngine)
{
    TScriptList* list = NewList("M");
    Window->AddScriptList(list);
    std::vector<TThreadedScript*> engines{list->Items(0), list->Items(1)};
    for (TThreadedScript* e : engines)
        ASSERT_GE(e->NewTimer("Nothing", 5, -1, true), 0);
    // NbFrames of the first timer row, or 0 when the engine has no timer.
    auto frames = [](TThreadedScript* e) {
        const std::vector<TTimerRow> rows = e->TimerRows();
        return rows.empty() ? std::uint64_t(0) : rows[0].NbFrames;
    };
    for (TThreadedScript* e : engines)
        ASSERT_TRUE(SpinUntil([&] { return frames(e) > 2; }));

    Tick(Window->CheckBoxThreads, true);
    for (TThreadedScript* e : engines) {
        EXPECT_FALSE(e->TimerThread()->Enabled.load());
        // Counts are taken only once the thread is no longer Busy, so a fire still in progress
        // cannot raise them afterwards.
        ASSERT_TRUE(SpinUntil([&] { return !e->TimerThread()->Busy.load(); }));
    }
    std::vector<std::uint64_t> stopped;
    for (TThreadedScript* e : engines)
        stopped.push_back(frames(e));
    // A plain 100 ms wait, after which no stopped count may have moved.
    SpinUntil([] { return false; }, 100);
    for (std::size_t i = 0; i < engines.size(); ++i)
        EXPECT_EQ(frames(engines[i]), stopped[i]);
    // An engine handed in while it is ticked is stopped too.
    TThreadedScript* later = NewEngine("L");
    Window->AddScriptEngine(later);
    EXPECT_FALSE(later->TimerThread()->Enabled.load());

    Tick(Window->CheckBoxThreads, false);
    for (std::size_t i = 0; i < engines.size(); ++i)
        ASSERT_TRUE(SpinUntil([&] { return frames(engines[i]) > stopped[i] + 2; }));
    EXPECT_TRUE(later->TimerThread()->Enabled.load());
}

TEST_F(ChildRealTimeTest, EnginesAreListedOnceAndFollowTheListHooks)
{
    TScriptList* list = NewList("M");
    TThreadedScript* cfg = list->Items(0);
    // The configuration engine is added alone, and then again through its list. The list is also
    // added twice; each counts once.
    Window->AddScriptEngine(cfg);
    Window->AddScriptList(list);
    Window->AddScriptList(list);
    EXPECT_EQ(Window->Engines().size(), 2u);
    EXPECT_EQ(Window->ListCount(), 1);
    ASSERT_TRUE(SpinUntil([&] { return Listed() == QStringList({"MCfg", "MDb"}); }));

    // NewThread adds an engine on a timer thread: the hook runs there.
    static std::atomic<bool> onMain{true};
    struct TAddOnTimer : TThreadedTimer {
        explicit TAddOnTimer(TScriptList* target) : TThreadedTimer(0, 1, false), Target(target) {}
        void Fire() override
        {
            auto* engine = new TCppScript;
            engine->Name = "Thread";
            // Fire runs on cfg's timer thread. Whether that is the main thread is recorded here
            // for the check after the list has updated.
            onMain = IsMainThread();
            Target->Add(engine, -1);
        }
        TScriptList* Target;
    };
    // The new "Thread" engine enters the list from the timer thread, and the list box still shows
    // it.
    ASSERT_GE(cfg->TimerThread()->Add(new TAddOnTimer(list)), 0);
    ASSERT_TRUE(SpinUntil([&] { return Listed() == QStringList({"MCfg", "MDb", "Thread"}); }));
    EXPECT_FALSE(onMain.load());
    EXPECT_EQ(Window->Engines().size(), 3u);

    // Selected and shown in the editor, then removed: the selection clears
    // and the editor lets go of it before it is destroyed.
    TThreadedScript* extra = list->Items(2);
    Select(extra);
    EXPECT_EQ(Window->ListBoxScripts->currentRow(), 2);
    EXPECT_EQ(Window->FrameEditScripts->ScriptEngine(), extra);
    ASSERT_GE(extra->NewTimer("Nothing", 1000, -1, true), 0);
    ASSERT_TRUE(SpinUntil([&] { return Rows() == 1; }));
    // Removed on another thread: its hook waits for the main thread.
    std::atomic<bool> deleted{false};
    // The main thread waits by spinning, not by join, so the hook that Delete waits for can run
    // there.
    std::thread remover([&] {
        list->Delete(2);
        deleted = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return deleted.load(); }));
    remover.join();
    EXPECT_EQ(Window->SelectedEngine(), nullptr);
    // The editor returns a TDbScriptEngine pointer, so the removed engine is cast to that type for
    // the comparison.
    EXPECT_NE(Window->FrameEditScripts->ScriptEngine(), static_cast<TDbScriptEngine*>(extra));
    ASSERT_TRUE(SpinUntil([&] { return Listed() == QStringList({"MCfg", "MDb"}); }));
    EXPECT_EQ(Window->ListBoxScripts->currentRow(), -1);
    // Its timers went with it: no row of them stays behind.
    EXPECT_EQ(Rows(), 0);

    // A destroyed list is forgotten after its engines left one by one.
    Lists.clear();
    EXPECT_EQ(Window->ListCount(), 0);
    EXPECT_TRUE(Window->Engines().empty());
    ASSERT_TRUE(SpinUntil([&] { return Listed().isEmpty(); }));
}

TEST_F(ChildRealTimeTest, LimitsOfEnginesAndLists)
{
    Tick(Window->CheckBoxDisplay, true);
    for (int i = 0; i < TChildRealTime::kMaxEngines; ++i)
        Window->AddScriptEngine(NewEngine("E" + std::to_string(i)));
    TThreadedScript* extra = NewEngine("Extra");
    // One engine past kMaxEngines is neither listed nor hooked.
    Window->AddScriptEngine(extra);
    EXPECT_EQ(Window->Engines().size(), static_cast<std::size_t>(TChildRealTime::kMaxEngines));
    EXPECT_FALSE(static_cast<bool>(extra->OnLog));
    // The engines are detached before lists are added.
    Window->DetachAll();
    for (int i = 0; i < TChildRealTime::kMaxLists + 1; ++i)
        Window->AddScriptList(NewList("L" + std::to_string(i)));
    EXPECT_EQ(Window->ListCount(), TChildRealTime::kMaxLists);
    EXPECT_FALSE(static_cast<bool>(Lists.back()->OnAdd));
    EXPECT_TRUE(static_cast<bool>(Lists.front()->OnAdd));
}

// Execute and Enter in the command box run the text through the command
// runner of the module selected in the workspace window.
TEST_F(ChildRealTimeTest, ExecuteRunsTheCommandOnTheSelectedModule)
{
    TDbNode cfg("SCRIPTS");
    TDbNode db("SCRIPTS");
    AddScript(cfg, "Cfg", "int Unused = 0;\r\n");
    AddScript(db, "Db",
              "string Calls = \"\";\r\n"
              "bool Ping(variant a) { Calls = Calls + \"Ping(\" + a + \");\"; return true; }\r\n");
    auto* module = new TECU;
    // The reference taken here is given back by the Release at the end of the test.
    module->AddRef();
    ASSERT_TRUE(module->LoadScripts(&cfg, &db)) << module->ErrorText();
    // Reads the Db script's Calls variable, where Ping records each call it receives.
    auto calls = [&] { return module->DbScript->GetVariable("Calls").ToString(); };

    // Nothing selected in the workspace window: nothing happens.
    Window->EditExec->setText("Ping 1");
    Window->ButtonExecClick();
    // With no module selected, Return is still taken as handled, yet no command runs.
    EXPECT_TRUE(Window->EditExecKeyPress(Qt::Key_Return));
    EXPECT_EQ(calls(), "");

    SelectedModule.Select(module, "M");
    Window->ButtonExecClick();
    EXPECT_EQ(calls(), "Ping(1);");
    Window->EditExec->setText("Ping 2");
    // Any other key is not handled and runs nothing.
    EXPECT_FALSE(Window->EditExecKeyPress(Qt::Key_A));
    EXPECT_EQ(calls(), "Ping(1);");
    // A real key click reaches the same handler as the direct call.
    QTest::keyClick(Window->EditExec, Qt::Key_Return);
    EXPECT_EQ(calls(), "Ping(1);Ping(2);");
    Window->EditExec->setText("Ping(3)");
    // Enter works like Return, and the call form "Ping(3)" runs as well as "Ping 2" does.
    EXPECT_TRUE(Window->EditExecKeyPress(Qt::Key_Enter));
    EXPECT_EQ(calls(), "Ping(1);Ping(2);Ping(3);");
    EXPECT_EQ(Dialogs.Count(), 0);
    SelectedModule.Clear();
    module->Release();
}

// Four threads log while engines come and go through a list on another
// thread, and the window is destroyed in the middle of it.
TEST_F(ChildRealTimeTest, StressLoggingWhileEnginesComeAndGo)
{
    TScriptList* list = NewList("S");
    Window->AddScriptList(list);
    Tick(Window->CheckBoxDisplay, true);
    std::atomic<bool> stop{false};
    std::atomic<long> logged{0};
    std::vector<std::thread> loggers;
    // Threads with even t log through the configuration engine, and those with odd t through the
    // Db engine.
    TThreadedScript* writers[2] = {list->Items(0), list->Items(1)};
    for (int t = 0; t < 4; ++t) {
        loggers.emplace_back([&, t] {
            TThreadedScript* engine = writers[t % 2];
            while (!stop.load()) {
                engine->Log("thread " + std::to_string(t));
                ++logged;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    std::thread churn([&] {
        while (!stop.load()) {
            auto* engine = new TCppScript;
            engine->Name = "Churn";
            // When Add refuses the engine, the thread deletes its own. Otherwise the new last
            // engine is removed again at once.
            if (list->Add(engine, -1))
                list->Delete(list->Count() - 1);
            else
                delete engine;
        }
    });
    // Logging and display must both be well under way before the window is destroyed in their
    // midst.
    ASSERT_TRUE(SpinUntil([&] { return logged.load() > 2000 && Window->Memo->blockCount() > 100; }));
    // The window is destroyed while four threads log and the churn thread adds and removes
    // engines.
    Window.reset();
    // Logging and churn continue after the window is gone. The wait is bounded, and its result is
    // not checked.
    SpinUntil([&] { return logged.load() > 4000; }, 30000);
    stop = true;
    for (std::thread& t : loggers)
        t.join();
    churn.join();
    // After destruction, no hook of the window remains on the list or on either writer engine.
    EXPECT_FALSE(static_cast<bool>(list->OnAdd));
    EXPECT_FALSE(static_cast<bool>(writers[0]->OnLog));
    EXPECT_FALSE(static_cast<bool>(writers[1]->OnLog));
}

TEST_F(ChildRealTimeTest, Screenshots)
{
    const QByteArray dir = qgetenv("KESTRUNE_SCREENSHOT_DIR");
    // Runs only when the variable names a folder for the pictures.
    if (dir.isEmpty())
        GTEST_SKIP() << "KESTRUNE_SCREENSHOT_DIR not set";
    const QString folder = QString::fromLocal8Bit(dir);
    TDbNode node("SCRIPTS");
    AddScript(node, "Main",
              "int Hits = 0;\r\nvoid Tick() {\r\n  Hits = Hits + 1;\r\n  LogLine(\"tick \" + Hits);\r\n}\r\n");
    TScriptList* list = NewList("ECU[0] ");
    TThreadedScript* cfg = list->Items(0);
    ASSERT_TRUE(cfg->LoadFromNode(&node));
    ASSERT_TRUE(cfg->Compile()) << TScriptEngine::GetLastError();
    Window->AddScriptEngine(NewEngine("Network"));
    Window->AddScriptList(list);
    Tick(Window->CheckBoxDisplay, true);
    QTemporaryDir logs;
    Window->EditFileName->SetFileName(logs.filePath("console.txt"));
    Window->ButtonStartStopClick();
    Select(cfg);
    cfg->NewTimer("Tick", 100, -1, true);
    // A second timer on the same command, every 250 ms, with a count of 40.
    cfg->NewTimer("Tick", 250, 40, false);
    ASSERT_TRUE(SpinUntil([&] { return Rows() == 2 && Window->Memo->blockCount() > 12; }));
    Window->EditCmd->setText("Tick");
    Window->EditDelay->setText("100");
    Window->PageControl->setCurrentIndex(0);
    // Events are processed so that the page switch is painted before the grab.
    QApplication::processEvents();
    EXPECT_TRUE(Window->grab().save(folder + "/console-logging.png"));
    Window->PageControl->setCurrentIndex(1);
    Window->PageScripts->setCurrentIndex(0);
    // A 600 ms wait, with no condition, for the table to refresh before the picture.
    SpinUntil([] { return false; }, 600);
    EXPECT_TRUE(Window->grab().save(folder + "/console-timers.png"));

    // The editor holding the timer's script.
    Window->PageScripts->setCurrentIndex(1);
    // A breakpoint is set, and the test waits until the engine is held at it.
    Window->FrameEditScripts->SetBreakPoint(0, 3);
    ASSERT_TRUE(SpinUntil([&] { return cfg->DebugHeld(); }));
    SpinUntil([] { return false; }, 600);
    EXPECT_TRUE(Window->grab().save(folder + "/console-editor-held.png"));
    // The breakpoint is removed so that the held engine can go on, and logging is then stopped.
    Window->FrameEditScripts->ActionDeleteBreakPointExecute();
    Window->ButtonStartStopClick();
}
