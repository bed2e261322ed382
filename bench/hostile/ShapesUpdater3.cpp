// Shapes of the update utility that once cost far more than their size: a
// compressed package database of a hundred kilobytes holding 78 MB of tree
// text in 1.3 million nodes, dated by the date rule (its date first, and its
// date past all of that text), and a "/d:" file 1,100 folders deep moved into
// "Backup" (each folder on the way once held a handle of its own).
#include "Shapes.h"

#include "tree/Document.h"
#include "updater/ObsoleteFiles.h"
#include "updater/DocumentDate.h"
#include "updater/UpdateRun.h"
#include "updater/UpdateState.h"

#include <QString>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

constexpr int kNodes = 1300000;
constexpr int kDepth = 1100;

const char* const kDate = "<FILE-INFO><DATE>2024-05-06</DATE></FILE-INFO>";

// 1.3 million plain nodes of about 63 bytes of text each, the date before or
// after them.
void MakeLargeDatabase(const std::string& folder, bool dateFirst)
{
    std::string xml = "<ECU>";
    if (dateFirst)
        xml += kDate;
    const std::string value(40, '0');
    for (int i = 0; i < kNodes; ++i)
        xml += "<NODE" + std::to_string(i % 1000) + ">" + value + "</NODE" + std::to_string(i % 1000) + ">";
    if (!dateFirst)
        xml += kDate;
    xml += "</ECU>";
    TDocument database;
    database.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
    if (!database.SaveToFile(folder + "/CA12.edb", true))
        throw std::runtime_error(database.ErrorText);
    WriteText(folder + "/content-bytes", std::to_string(xml.size()));
}

void DateOfLargeDatabase(const std::string& folder, TMeasure& measure)
{
    const std::string path = folder + "/CA12.edb";
    std::int64_t content = 0;
    std::ifstream(folder + "/content-bytes") >> content;
    measure.Begin(FileBytes(path), content);
    const QString date = DocumentDate(QString::fromStdString(path));
    measure.End(date.isEmpty() ? "no date (past the bound)" : "dated " + date.toStdString());
}

std::string DeepName()
{
    std::string relative;
    for (int i = 0; i < kDepth; ++i)
        relative += "d/";
    return relative + "old.txt";
}

void MakeDeepFile(const std::string& folder)
{
    const std::string path = folder + "/install/" + DeepName();
    // One level at a time: a library call that makes the whole path at
    // once may refuse a path this deep.
    std::string made = folder + "/install";
    std::filesystem::create_directories(made);
    for (int i = 0; i < kDepth; ++i) {
        made += "/d";
        std::filesystem::create_directory(made);
    }
    WriteText(path, "deep");
    std::filesystem::create_directories(folder + "/install/Backup");
}

void MoveDeepFile(const std::string& folder, TMeasure& measure)
{
    TUpdateState state;
    ReadArguments(state, {QStringLiteral("/d:") + QString::fromStdString(DeepName())});
    state.InstallFolder = QString::fromStdString(folder + "/install/");
    const std::string relative = DeepName();
    measure.Begin(static_cast<std::int64_t>(relative.size()), static_cast<std::int64_t>(relative.size()));
    RemoveObsoleteFiles(state);
    const bool moved = std::filesystem::exists(folder + "/install/Backup/" + relative);
    measure.End((moved ? "moved, " : "not moved, ") + std::to_string(state.LeftUndone) + " left");
}

} // namespace

static TShapeGroup kUpdaterLargeShapes({
    {"updater-date-first-82mb", "update date of a 1.3-million-node database (78 MB of tree text), its date first",
     [](const std::string& folder) { MakeLargeDatabase(folder, true); }, DateOfLargeDatabase},
    {"updater-date-last-82mb", "update date of a 1.3-million-node database (78 MB of tree text), its date last",
     [](const std::string& folder) { MakeLargeDatabase(folder, false); }, DateOfLargeDatabase},
    {"updater-deep-removal", "a \"/d:\" file 1,100 folders deep moved into Backup", MakeDeepFile, MoveDeepFile},
});
