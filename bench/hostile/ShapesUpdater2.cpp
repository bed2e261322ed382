// Shapes of the update utility: a package of many new files for one folder
// of the installation, copied in by the package-file step. The time of 8,000
// against that of 2,000 tells whether each new file costs the same whatever
// the folder already holds (at most four times as long).
#include "Shapes.h"

#include "updater/PackageFiles.h"
#include "updater/UpdateRun.h"
#include "updater/UpdateState.h"

#include <QString>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// `count` new release notes in the package, all for the installation's "Help".
void MakeNewFiles(const std::string& folder, int count)
{
    std::filesystem::create_directories(folder + "/package/KESTRUNE");
    std::filesystem::create_directories(folder + "/install/Help");
    for (int i = 0; i < count; ++i) {
        const std::string name = "Notes-" + std::to_string(i) + ".txt";
        std::ofstream out(folder + "/package/KESTRUNE/" + name, std::ios::binary);
        out << name;
        if (!out)
            throw std::runtime_error("cannot write " + name);
    }
}

void CopyNewFiles(const std::string& folder, TMeasure& measure)
{
    std::int64_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/package/KESTRUNE"))
        bytes += static_cast<std::int64_t>(entry.file_size());
    TUpdateState state;
    ReadArguments(state, {});
    state.Silent = true;
    state.PackageFolder = QString::fromStdString(folder + "/package/");
    state.InstallFolder = QString::fromStdString(folder + "/install/");
    int logged = 0;
    state.Log = [&logged](const QString& text, int) {
        if (text.startsWith(QLatin1String("  -")))
            ++logged;
    };
    measure.Begin(bytes, bytes);
    UpdateFiles(state);
    measure.End("loaded: " + std::to_string(logged) + " copied, " + std::to_string(state.LeftUndone) + " left");
}

} // namespace

static TShapeGroup kUpdaterCopyShapes({
    {"updater-new-files-2000", "2,000 new files copied into one folder of the installation",
     [](const std::string& folder) { MakeNewFiles(folder, 2000); }, CopyNewFiles},
    {"updater-new-files-8000", "8,000 new files copied into one folder of the installation",
     [](const std::string& folder) { MakeNewFiles(folder, 8000); }, CopyNewFiles},
});
