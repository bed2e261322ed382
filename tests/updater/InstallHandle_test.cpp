// Folders of the installation reached from its handle one name at a time:
// links are followed by the walk only while they stay in the installation.
#include "UpdaterFixture.h"

#include "updater/InstallHandle.h"

#include <sys/stat.h>

namespace {

// One walk case: the links made before the walk, the names walked, the expected end and, only when
// the end is Found, the folder that must be open.
struct WalkCase {
    const char* name;
    // The link made as install + linkPath, leading to `target` ("@" stands
    // for the installation folder's path, "!" for the folder outside).
    std::vector<std::pair<const char*, const char*>> links;
    const char* walk; // the parts, separated by "/"
    TWalkEnd end;
    // Left null for cases that do not end Found; the test returns before reading it.
    const char* opened; // the folder expected open (below the installation), when found
};

// Each entry of kWalkCases runs as its own test, on a fresh fixture.
class InstallHandleTest : public UpdaterFixture, public ::testing::WithParamInterface<WalkCase> {};

// cleanPath drops the installation path's final separator, so a target such as "@/docs" gets
// exactly one separator before "docs".
QString Expand(const char* text, const QString& install, const QString& outside)
{
    QString result = QString::fromUtf8(text);
    result.replace(QLatin1Char('@'), QDir::cleanPath(install));
    result.replace(QLatin1Char('!'), outside);
    return result;
}

// Compares device and inode rather than paths, so a descriptor can be matched to a folder without
// knowing its path; a failing fstat or stat gives false.
bool SameFolder(int fd, const QString& path)
{
    struct stat a {};
    struct stat b {};
    return ::fstat(fd, &a) == 0 && ::stat(QFile::encodeName(path).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

TEST_P(InstallHandleTest, WalksStayInsideTheInstallation)
{
    const WalkCase& c = GetParam();
    const QString outside = OutsideFolder(false);
    // "deep" exists outside, so the walks through "Backup/deep" and "!/deep" would succeed if
    // followed; only the Outside check can stop them.
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/deep")));
    for (const char* folder : {"Databases/Old", "docs/inner", "Help"})
        ASSERT_TRUE(QDir().mkpath(install + QLatin1String(folder)));
    WriteFile(install + QStringLiteral("docs/file"), "a file");
    // QFile::link does not need its target to exist, which lets the dangling and looping cases be
    // built.
    for (const auto& [path, target] : c.links)
        ASSERT_TRUE(QFile::link(Expand(target, install, outside), install + QLatin1String(path))) << path;

    const TInstallationHandle installation(install);
    ASSERT_TRUE(installation.IsOpen());
    // Preset to Found, so a failing walk that never sets it fails the check below.
    TWalkEnd end = TWalkEnd::Found;
    // SkipEmptyParts turns "" into no parts at all, which must open the installation folder
    // itself.
    const TFileDescriptor fd(installation.OpenFolder(QString::fromUtf8(c.walk).split(QLatin1Char('/'), Qt::SkipEmptyParts), &end));
    EXPECT_EQ(end, c.end);
    // A walk that ends otherwise must hand back no descriptor.
    if (c.end != TWalkEnd::Found) {
        EXPECT_EQ(fd.Get(), -1);
        return;
    }
    ASSERT_GE(fd.Get(), 0);
    EXPECT_TRUE(SameFolder(fd.Get(), install + QLatin1String(c.opened))) << c.opened;
}

// "LinkLoop" must end Outside, not Missing, while a dangling link or a link to a file ends
// Missing.
const WalkCase kWalkCases[] = {
    {"RealFolder", {}, "Databases", TWalkEnd::Found, "Databases"},
    {"AnyCase", {}, "DATABASES/old", TWalkEnd::Found, "Databases/Old"},
    {"TheFolderItself", {}, "", TWalkEnd::Found, ""},
    {"MissingPart", {}, "Nothing/Old", TWalkEnd::Missing, nullptr},
    {"UpAndDownInside", {}, "Databases/../docs", TWalkEnd::Found, "docs"},
    {"UpOutOfTheFolder", {}, "..", TWalkEnd::Outside, nullptr},
    {"RelativeLinkInside", {{"Ecu Files", "docs/inner"}}, "Ecu Files", TWalkEnd::Found, "docs/inner"},
    {"RelativeLinkUpInside", {{"docs/inner/up", "../../Databases"}}, "docs/inner/up/Old", TWalkEnd::Found,
     "Databases/Old"},
    {"AbsoluteLinkInside", {{"Backup", "@/docs"}}, "Backup/inner", TWalkEnd::Found, "docs/inner"},
    {"LinkToTheFolderItself", {{"Backup", "@"}}, "Backup/Help", TWalkEnd::Found, "Help"},
    {"ChainInside", {{"a", "b"}, {"b", "@/docs/inner"}}, "a", TWalkEnd::Found, "docs/inner"},
    {"AbsoluteLinkOutside", {{"Backup", "!"}}, "Backup", TWalkEnd::Outside, nullptr},
    {"RelativeLinkOutside", {{"Backup", "../elsewhere"}}, "Backup/deep", TWalkEnd::Outside, nullptr},
    {"RelativeLinkClimbingOut", {{"docs/inner/out", "../../../elsewhere"}}, "docs/inner/out", TWalkEnd::Outside,
     nullptr},
    {"ChainLeadingOut", {{"a", "b"}, {"b", "!/deep"}}, "a", TWalkEnd::Outside, nullptr},
    {"LinkLoop", {{"a", "b"}, {"b", "a"}}, "a", TWalkEnd::Outside, nullptr},
    {"DanglingLink", {{"a", "nothing"}}, "a", TWalkEnd::Missing, nullptr},
    {"LinkToAFile", {{"a", "@/docs/file"}}, "a", TWalkEnd::Missing, nullptr},
};

// Test names come from each case's name, so those names must stay unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Links, InstallHandleTest, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

using InstallNamesTest = UpdaterFixture;

// The entry of a folder found without regard to case: the exact spelling
// first, else the first in name order.
TEST_F(InstallNamesTest, NamesAreFoundWithoutRegardToCase)
{
    // Three names differ only in case, so the search has to choose among them.
    for (const char* name : {"Readme.TXT", "README.txt", "readme.txt", "other"})
        WriteFile(install + QLatin1String(name), name);
    const TInstallationHandle installation(install);
    EXPECT_EQ(FindNameAt(installation.Fd(), QStringLiteral("readme.txt")), QStringLiteral("readme.txt"));
    // Not spelled exactly: by name order "README.txt" sorts before "Readme.TXT" because 'E' comes
    // before 'e'.
    EXPECT_EQ(FindNameAt(installation.Fd(), QStringLiteral("ReadMe.Txt")), QStringLiteral("README.txt"));
    EXPECT_EQ(FindNameAt(installation.Fd(), QStringLiteral("OTHER")), QStringLiteral("other"));
    EXPECT_EQ(FindNameAt(installation.Fd(), QStringLiteral("none")), QString());
    // A name holding a separator matches no entry, so it never leads out of the folder.
    EXPECT_EQ(FindNameAt(installation.Fd(), QStringLiteral("../install")), QString());
}

} // namespace
