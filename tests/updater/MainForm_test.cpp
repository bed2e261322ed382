// The utility's window: its look, the run started by its timer, the silent end.
#include "UpdaterFixture.h"

#include "support/EventLoop.h"
#include "updater/MainForm.h"

#include "tree/Pictures.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

#include <sys/stat.h>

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
    // Our own icon, not the toolkit's stock one.
    EXPECT_EQ(form.windowIcon().pixmap(32, 32).toImage(), ApplicationIcon().pixmap(32, 32).toImage());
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

// An upgrade whose installer fails: the window stays open with the whole
// log, which says so and ends with "Error"; the run counts as failed.
TEST_F(UpdaterMainFormTest, AFailedUpgradeEndsTheLogWithError)
{
    ASSERT_TRUE(StandInInstall(DefaultFolder(), QStringLiteral("3.0.2.9")));
    WriteFile(PutInstaller(QStringLiteral("3.0.2.10")), "#!/bin/sh\nexit 7\n");
    WriteFile(package + QStringLiteral("KESTRUNE/Readme.txt"), "help");
    TMainForm form({}, package);
    form.State().DriverProbeMs = 0;
    int quits = 0;
    form.Quit = [&] { ++quits; };
    form.show();
    ASSERT_TRUE(SpinUntil([&] { return form.Finished(); }));

    EXPECT_FALSE(form.Result());
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.ProgressBar->value(), 100);
    const QStringList lines = form.Memo->toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.mid(0, 8), (QStringList{QStringLiteral("Verifing KESTRUNE Installation..."),
                                            QStringLiteral("  Current version: 3.0.2.9"),
                                            QStringLiteral("  Package version: 3.0.2.10"),
                                            QStringLiteral("Upgrading KESTRUNE..."),
                                            QStringLiteral("  Uninstaller exit code: 0"),
                                            QStringLiteral("  Installer exit code: 7"),
                                            QStringLiteral("  Installation failed"), QStringLiteral("Updating Files...")}));
    EXPECT_EQ(lines.value(lines.size() - 1), QStringLiteral("Error"));
    EXPECT_EQ(ReadFile(DefaultFolder() + QStringLiteral("Help/Readme.txt")), QByteArray("help"));
    ASSERT_GE(dialogs.Count(), 1);
    EXPECT_EQ(dialogs.Last().Text, QStringLiteral("KESTRUNE installation failed."));
    bool completed = false;
    for (const auto& box : dialogs.Entries())
        completed = completed || box.Text == QStringLiteral("Update completed");
    EXPECT_FALSE(completed);

    QApplication::processEvents();
    EXPECT_TRUE(form.grab().save(QStringLiteral("/tmp/updater-failed-upgrade.png")));
}

// A run that is not silent ends with a box that says what its log says: a
// package holding a FIFO leaves a step undone (a configuration whose date
// cannot be read is kept by the user's answer, which leaves nothing undone),
// the log ends "Error", and the box is the error that counts them, never
// "Update completed". Before, the box titled "Completed" came all the same.
TEST_F(UpdaterMainFormTest, TheClosingBoxSaysWhatTheLogSays)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(package + QStringLiteral("pipe.dat")).constData(), 0644), 0);
    MakeDocument(install + QStringLiteral("config2012-01-01.dat"), "2012-01-01", "installed");
    WriteFile(package + QStringLiteral("config2012-01-01.dat"), "no document");
    dialogs.Press(QMessageBox::No); // the date cannot be read: keep the installed file
    TMainForm form({QStringLiteral("/path:") + install}, package);
    form.State().DriverProbeMs = 0;
    form.Quit = [] {};
    form.show();
    ASSERT_TRUE(SpinUntil([&] { return form.Finished(); }));

    EXPECT_FALSE(form.Result());
    const QStringList lines = form.Memo->toPlainText().split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("     Ignored: not a regular file")));
    EXPECT_EQ(lines.value(lines.size() - 1), QStringLiteral("Error"));
    ASSERT_GE(dialogs.Count(), 1);
    EXPECT_EQ(dialogs.Last().Caption, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.Last().Text,
              QStringLiteral("Update not completed: 1 step was left undone. The log says which."));
    for (const auto& box : dialogs.Entries())
        EXPECT_NE(box.Text, QStringLiteral("Update completed"));
    EXPECT_EQ(Marker(install + QStringLiteral("config2012-01-01.dat")), "installed");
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
