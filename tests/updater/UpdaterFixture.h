// A temporary installation, package, registry and program files folder for
// the update utility's steps, with the stand-in installer programs.
#pragma once

#include "support/DialogRecorder.h"
#include "platform/installer/StandInInstall.h"
#include "tree/DbTreeDocument.h"
#include "updater/UpdateState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

class UpdaterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        install = root.path() + QStringLiteral("/install/");
        package = root.path() + QStringLiteral("/package/");
        programFiles = root.path() + QStringLiteral("/programs");
        journal = root.path() + QStringLiteral("/journal.txt");
        ASSERT_TRUE(QDir().mkpath(install));
        ASSERT_TRUE(QDir().mkpath(package));
        qputenv("KESTRUNE_REGISTRY", QFile::encodeName(root.path() + QStringLiteral("/registry.reg")));
        qputenv("KESTRUNE_PROGRAM_FILES", QFile::encodeName(programFiles));
        qputenv("KESTRUNE_SYSTEM_DIR", KESTRUNE_TEST_SYSTEM_DIR);
        qputenv("KESTRUNE_INSTALLER_JOURNAL", QFile::encodeName(journal));

        state.PackageFolder = package;
        state.Log = [this](const QString& text, int position) {
            log << text;
            if (position >= 0)
                positions.push_back(position);
        };
        state.DriverProbeMs = 0;
    }

    void TearDown() override
    {
        for (const char* name : {"KESTRUNE_REGISTRY", "KESTRUNE_PROGRAM_FILES", "KESTRUNE_SYSTEM_DIR",
                                 "KESTRUNE_INSTALLER_JOURNAL"})
            qunsetenv(name);
    }

    // A folder outside the installation for a link to lead to: an unrelated
    // one, or a sibling whose name begins with the installation folder's own
    // ("<installation>-old"), which a bare prefix test would take for inside.
    QString OutsideFolder(bool sibling) const
    {
        return sibling ? QDir::cleanPath(install) + QStringLiteral("-old") : root.path() + QStringLiteral("/elsewhere");
    }

    // The default installation folder of this fixture, ending in "/".
    QString DefaultFolder() const { return programFiles + QStringLiteral("/Marwenth/KESTRUNE/"); }

    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }

    // Swaps two entries of a folder at once, whatever they are, as another
    // process may do while the utility runs.
    static bool ExchangeEntries(const QString& a, const QString& b)
    {
        return ::syscall(SYS_renameat2, AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD,
                         QFile::encodeName(b).constData(), RENAME_EXCHANGE) == 0;
    }

    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // A tree document whose "/FILE-INFO/DATE" is `date` (none when null),
    // with a marker to tell copies apart.
    static void MakeDocument(const QString& path, const char* date, const char* marker)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        TDbTreeDocument document;
        if (date)
            document.WriteString("FILE-INFO/DATE", date, true);
        document.WriteString("FILE-INFO/MARKER", marker, true);
        ASSERT_TRUE(document.SaveToFile(path.toStdString(), true, true)) << document.ErrorText();
    }

    static std::string Marker(const QString& path)
    {
        TDbTreeDocument document;
        if (!document.LoadFromFile(path.toStdString()))
            return "<unreadable>";
        return document.ReadString("/FILE-INFO/MARKER", "");
    }

    // The stand-in installer as the package's "KESTRUNE <version>.exe".
    QString PutInstaller(const QString& version, const QString& folder = QStringLiteral("KESTRUNE/"))
    {
        const QString path = package + folder + QStringLiteral("KESTRUNE ") + version + QStringLiteral(".exe");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_TEST_SETUP), path));
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }

    QStringList Journal() const
    {
        QStringList lines = QString::fromUtf8(ReadFile(journal)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines == QStringList{QStringLiteral("<missing>")})
            lines.clear();
        return lines;
    }

    QTemporaryDir root;
    QString install;
    QString package;
    QString programFiles;
    QString journal;
    TUpdateState state;
    QStringList log;
    std::vector<int> positions;
    TDialogRecorder dialogs;
};

// Names the cases of a test whose parameter says whether the outside folder
// is the installation's sibling (OutsideFolder).
inline std::string OutsideKindName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Sibling" : "Elsewhere";
}

// Counts the listings of a folder. Reading a folder's entries is an access
// event of the folder itself; the reads of one listing follow each other and
// merge into one event, while the opening of the next listing parts them.
class TFolderListings {
public:
    explicit TFolderListings(const QString& folder)
        : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          FWatch(::inotify_add_watch(FFd, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS | IN_ONLYDIR))
    {
    }
    ~TFolderListings() { ::close(FFd); }
    bool IsWatching() const { return FFd >= 0 && FWatch >= 0; }

    // The listings since the last call.
    int Count()
    {
        int listings = 0;
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t size = ::read(FFd, buffer, sizeof buffer);
            if (size <= 0)
                return listings;
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->wd == FWatch && event->len == 0 && (event->mask & IN_ACCESS))
                    ++listings;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int FFd;
    int FWatch;
};
