// The built UpdateKestrune program run in a process of its own, on the
// fixture's installation, registry and package, as a package ships it.
#pragma once

#include "UpdaterFixture.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <functional>

#include <sys/stat.h>

// The folder the programs of this build are in.
inline QString BinFolder()
{
    const QString given = qEnvironmentVariable("KESTRUNE_BIN_DIR");
    return given.isEmpty() ? QStringLiteral(KESTRUNE_TEST_BIN_DIR) : given;
}

inline constexpr const char* kIgnoredLine = "     Ignored: not a file of the installation folder";

inline QStringList EntriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline mode_t ModeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 07777;
    return info.st_mode & 0777;
}

class UpdateProgramTest : public UpdaterFixture {
protected:
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("KESTRUNE_REGISTRY"), root.path() + QStringLiteral("/registry.reg"));
        environment.insert(QStringLiteral("KESTRUNE_PROGRAM_FILES"), programFiles);
        environment.insert(QStringLiteral("KESTRUNE_SYSTEM_DIR"), QStringLiteral(KESTRUNE_TEST_SYSTEM_DIR));
        environment.insert(QStringLiteral("KESTRUNE_INSTALLER_JOURNAL"), journal);
        return environment;
    }

    // Runs a program to its end (a modal box nobody answers would hang it:
    // it is then killed and the test fails). Its standard output, by lines.
    // `inChild` runs in the new process before the program starts.
    QStringList Run(const QString& program, const QStringList& arguments, int& exitCode,
                    const std::function<void()>& inChild = {}) const
    {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setReadChannel(QProcess::StandardOutput);
        if (inChild)
            process.setChildProcessModifier(inChild);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted(30000)) << program.toStdString();
        const bool ended = process.waitForFinished(180000);
        EXPECT_TRUE(ended) << program.toStdString() << " did not end";
        if (!ended) {
            process.kill();
            process.waitForFinished(10000);
        }
        const QByteArray errors = process.readAllStandardError();
        if (!errors.isEmpty())
            std::fprintf(stderr, "%s", errors.constData());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString();
        exitCode = process.exitCode();
        return QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};
