// The utility's window: its look, the run started by its timer, the silent end.
#include "UpdaterFixture.h"

#include "support/EventLoop.h"
#include "updater/MainForm.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

namespace {

using UpdaterMainFormTest = UpdaterFixture;

TEST_F(UpdaterMainFormTest, RunsOnceFromItsTimerAndKeepsTheLogOpen)
{
    WriteFile(package + QStringLiteral("Readme.txt"), "help");
    TMainForm form({QStringLiteral("/path:") + install}, package);
    form.State().DriverProbeMs = 0;
    int quits = 0;
    form.Quit = [&] { ++quits; };

    EXPECT_EQ(form.windowTitle(), QStringLiteral("KESTRUNE Update Manager"));
    EXPECT_EQ(form.size(), QSize(383, 391));
    EXPECT_EQ(form.ProgressBar->minimum(), 0);
    EXPECT_EQ(form.ProgressBar->maximum(), 100);
    EXPECT_EQ(form.ProgressBar->height(), 24);
    EXPECT_TRUE(form.Memo->isReadOnly());
    EXPECT_TRUE(form.Timer->isActive());
    EXPECT_EQ(form.Timer->interval(), 100);

    form.show();
    ASSERT_TRUE(SpinUntil([&] { return form.Finished(); }));
    EXPECT_TRUE(form.Result());
    EXPECT_FALSE(form.Timer->isActive());
    EXPECT_EQ(quits, 0); // without "/silent" the window stays open
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.ProgressBar->value(), 100);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const QString text = form.Memo->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Updating Files...\n  -Readme.txt\n  Ok\nChecking drivers...")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Removing obsoletes file...\n  Ok\nDone")));
    EXPECT_EQ(dialogs.Last().Text, QStringLiteral("Update completed"));
    EXPECT_EQ(ReadFile(install + QStringLiteral("Help/Readme.txt")), QByteArray("help"));

    QApplication::processEvents();
    const QString shot = QStringLiteral("/tmp/updater-main-form.png");
    EXPECT_TRUE(form.grab().save(shot));
}

TEST_F(UpdaterMainFormTest, SilentRunEndsTheProgramByItself)
{
    TMainForm form({QStringLiteral("/silent"), QStringLiteral("/path:") + install}, package);
    form.SilentEndMs = 0;
    int quits = 0;
    form.Quit = [&] { ++quits; };
    form.show();
    ASSERT_TRUE(SpinUntil([&] { return form.Finished(); }));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(dialogs.Count(), 0);
    EXPECT_FALSE(form.Memo->toPlainText().contains(QStringLiteral("Checking drivers...")));
}

TEST_F(UpdaterMainFormTest, MissingInstallationIsReportedInTheLog)
{
    TMainForm form({}, package);
    form.Quit = [] {};
    form.show();
    ASSERT_TRUE(SpinUntil([&] { return form.Finished(); }));
    EXPECT_FALSE(form.Result());
    EXPECT_EQ(form.Memo->toPlainText(), QStringLiteral("Cannot find KESTRUNE installation."));
    EXPECT_EQ(dialogs.Last().Text, QStringLiteral("Cannot find KESTRUNE installation."));
    const QString shot = QStringLiteral("/tmp/updater-no-installation.png");
    EXPECT_TRUE(form.grab().save(shot));
}

} // namespace
