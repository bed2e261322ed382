// Shapes of the update utility: an installation folder whose many dated
// network configurations the obsolete-files step sorts out.
#include "Shapes.h"

#include "updater/ObsoleteFiles.h"
#include "updater/UpdateRun.h"
#include "updater/UpdateState.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

constexpr int kConfigurations = 5000;

// The name of the i-th dated configuration of a family: one day each.
std::string DatedName(const std::string& start, int i)
{
    char date[32];
    std::snprintf(date, sizeof date, "20%02d-%02d-%02d.dat", 10 + i / 336, 1 + (i / 28) % 12, 1 + i % 28);
    return start + date;
}

// 5,000 dated configurations, in four families (one spelled in capitals),
// beside the folder "Backup" they are moved into.
void MakeDatedConfigurations(const std::string& folder)
{
    std::filesystem::create_directories(folder + "/Backup");
    const char* const families[] = {"config", "configA_", "CONFIGB", "configc"};
    for (int i = 0; i < kConfigurations; ++i) {
        const std::string name = DatedName(families[i % 4], i / 4);
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out << name;
        if (!out)
            throw std::runtime_error("cannot write " + name);
    }
}

void RemoveObsoleteConfigurations(const std::string& folder, TMeasure& measure)
{
    std::int64_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += static_cast<std::int64_t>(entry.file_size());
    TUpdateState state;
    ReadArguments(state, {});
    state.InstallFolder = QString::fromStdString(folder + "/");
    int moved = 0;
    state.Log = [&moved](const QString& text, int) {
        if (text.startsWith(QLatin1String("  -")))
            ++moved;
    };
    measure.Begin(bytes, bytes);
    RemoveObsoleteFiles(state);
    measure.End("loaded: " + std::to_string(moved) + " superseded, " + std::to_string(state.LeftUndone) + " left");
}

} // namespace

static TShapeGroup kUpdaterShapes({
    {"updater-configs", "5,000 dated configurations in four families, sorted out into Backup",
     MakeDatedConfigurations, RemoveObsoleteConfigurations},
});
