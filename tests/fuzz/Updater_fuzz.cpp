// The update utility's command line and package file names: the fuzzer's
// lines (Windows-1252) as the arguments, as package file names and as the
// dates the date rule compares; then the obsolete-file step runs with these
// arguments on a small installation of its own.
// Properties: "/all" and "/silent" count only so written; a "/path:" that
// gives a folder gives an absolute one ending in "/"; a file the copy rules
// date is a file they copy; the date rule answers 0, 1 or 2, and judges
// (0 or 1) only a package date that is a day of the calendar; versions
// compare as an order (a version equals itself, swapping two turns the
// answer round, and of three in a row the first is not after the last when
// each is not after the next); a "/d:"
// argument never moves, creates or removes anything outside the
// installation folder; a file name read from its bytes is written back as
// the same bytes; the date read from a tree text as far as its date is the
// one the load of the whole text gives, when that load succeeds.
#include "FuzzSupport.h"

#include "tree/DbTreeDocument.h"
#include "tree/Stream.h"
#include "tree/TextCodec.h"
#include "updater/DocumentDate.h"
#include "updater/FileOps.h"
#include "updater/InstallFolder.h"
#include "updater/PackageFiles.h"
#include "updater/UpdateRun.h"
#include "updater/UpdateState.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <exception>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A folder of this process with an installation and a file beside it.
const QString& Root()
{
    static const QString root = [] {
        const QString shm = QStringLiteral("/dev/shm");
        const QString base = QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
        return base + QStringLiteral("/kestrune-fuzz-updater-") + QString::number(::getpid());
    }();
    return root;
}

void WriteFile(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x");
}

// The installation as it is before each run, and the files beside it.
void MakeInstallation()
{
    QDir(Root()).removeRecursively();
    QDir().mkpath(Root() + QStringLiteral("/install/Databases"));
    QDir().mkpath(Root() + QStringLiteral("/other"));
    WriteFile(Root() + QStringLiteral("/beside.txt"));
    WriteFile(Root() + QStringLiteral("/other/file.txt"));
    WriteFile(Root() + QStringLiteral("/install/notes.txt"));
    WriteFile(Root() + QStringLiteral("/install/config20260101.dat"));
    WriteFile(Root() + QStringLiteral("/install/config20261201.dat"));
    WriteFile(Root() + QStringLiteral("/install/Databases/CA12.edb"));
}

// "YYYY-MM-DD" of ASCII digits naming a day of the calendar, year 2006..3000.
bool IsJudgedDate(const QString& text)
{
    if (text.size() != 10)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != QLatin1Char('-') : (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')))
            return false;
    }
    const int year = text.left(4).toInt();
    return year >= 2006 && year <= 3000 && QDate(year, text.mid(5, 2).toInt(), text.mid(8, 2).toInt()).isValid();
}

// Every path below the root outside the installation folder.
QStringList Outside()
{
    QStringList paths;
    for (const QString& name : QDir(Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (name != QStringLiteral("install"))
            paths << name;
    for (const QString& name :
         QDir(Root() + QStringLiteral("/other")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        paths << QStringLiteral("other/") + name;
    paths.sort();
    return paths;
}

// The date of the whole tree text, as a load of all of it gives it; false
// when that load fails.
bool WholeTextDate(const QByteArray& text, QString& date)
{
    try {
        TMemoryStream stream;
        stream.WriteBuffer(text.constData(), text.size());
        stream.SetPosition(0);
        TDbTreeDocument document;
        document.ReindexSize(0);
        document.LoadFromStream(stream, true);
        document.Reindex();
        date = ToQt(document.ReadString("/FILE-INFO/DATE", std::string()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The date the update utility reads from the same text in a file.
QString DateAsFarAsNeeded(const QByteArray& text)
{
    QDir().mkpath(Root());
    const QString path = Root() + QStringLiteral("/dated.xml");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("<not written>");
    file.write(text);
    file.close();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const QString date = ReadDocumentDate(fd, true).Date;
    if (fd >= 0)
        ::close(fd);
    return date;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    FUZZ_CHECK(EncodeFileName(DecodeFileName(raw)) == raw);

    const std::string text = fuzz::Text(data, size);
    QStringList lines;
    for (const QString& line : ToQt(text).split(QLatin1Char('\n')))
        lines << line;

    TUpdateState state;
    ReadArguments(state, lines);
    FUZZ_CHECK(state.All == lines.contains(QStringLiteral("/all")));
    FUZZ_CHECK(state.Silent == lines.contains(QStringLiteral("/silent")));
    FUZZ_CHECK(state.Arguments == lines);
    if (state.PathGiven) {
        FUZZ_CHECK(state.InstallFolder.endsWith(QLatin1Char('/')));
        FUZZ_CHECK(QDir::isAbsolutePath(state.InstallFolder));
    } else {
        FUZZ_CHECK(state.InstallFolder.isEmpty());
    }

    for (const QString& line : lines) {
        const TCopyRule rule = CopyRuleFor(line);
        FUZZ_CHECK(!rule.DateRule || rule.Copied);
    }
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const int compared = CompareFileDates(lines[i], lines[i + 1]);
        FUZZ_CHECK(compared >= 0 && compared <= 2);
        FUZZ_CHECK((compared != 2) == IsJudgedDate(lines[i + 1]));
    }

    auto sign = [](int value) { return (value > 0) - (value < 0); };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(CompareVersions(lines[i], lines[i]) == 0);
        if (i + 1 >= lines.size())
            continue;
        const int forward = sign(CompareVersions(lines[i], lines[i + 1]));
        FUZZ_CHECK(forward == -sign(CompareVersions(lines[i + 1], lines[i])));
        if (i + 2 < lines.size() && forward <= 0 && CompareVersions(lines[i + 1], lines[i + 2]) <= 0)
            FUZZ_CHECK(CompareVersions(lines[i], lines[i + 2]) <= 0);
    }

    QString wholeDate;
    if (WholeTextDate(raw, wholeDate))
        FUZZ_CHECK(DateAsFarAsNeeded(raw) == wholeDate);

    MakeInstallation();
    const QStringList before = Outside();
    TUpdateState run;
    run.Arguments = lines;
    run.InstallFolder = Root() + QStringLiteral("/install/");
    RemoveObsoleteFiles(run);
    FUZZ_CHECK(Outside() == before);
    return 0;
}
