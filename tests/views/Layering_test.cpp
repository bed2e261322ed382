// The views sit below the shell: no file of the views library includes a
// header of the shell (the program's windows reach the views, never the
// other way round).
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(ViewsLayering, NoFileOfTheViewsIncludesTheShell)
{
    const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
    ASSERT_TRUE(source && *source) << "KESTRUNE_SOURCE_DIR names the source tree";
    const QDir views(QDir(QString::fromLocal8Bit(source)).filePath("views"));
    ASSERT_TRUE(views.exists()) << views.path().toStdString();

    const QRegularExpression include(R"(^\s*#\s*include\s*["<]shell/)", QRegularExpression::MultilineOption);
    int files = 0;
    QStringList offenders;
    QDirIterator it(views.path(), {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++files;
        if (include.match(QString::fromLatin1(file.readAll())).hasMatch())
            offenders << views.relativeFilePath(file.fileName());
    }
    EXPECT_GT(files, 20) << "the views' sources were found";
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(", ").toStdString();
}
