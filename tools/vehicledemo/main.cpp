// vehicledemo: what the program does when a technician reads and writes a
// module, without windows. It takes the first enabled network configuration
// beside the program, lets the network object acquire the board and build
// the modules, connects the first KWP2000 module (identification, database,
// compatibility) by reading it into a module document ("Download"), changes
// the idle speed, writes it back with its checksum ("Upload"), reads it again
// and saves the document in "Ecu Files".
//
//   vehicledemo [BOARD NAME] [IDLE SPEED]
//
// Message boxes are printed instead of shown. The exit code is 0 when every
// step succeeded.
#include "modules/EcuCan.h"
#include "modules/EcuDocument.h"
#include "modules/EcuScript.h"
#include "modules/Network.h"
#include "modules/NetworkConfig.h"
#include "tree/DbTreeDocument.h"
#include "tree/Dialogs.h"
#include "tree/FileList.h"
#include "tree/ProgramFolder.h"
#include "tree/TextCodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Boxes become lines on the console, answered with their default.
class TConsoleDialogs : public TDialogService {
public:
    QMessageBox::StandardButton Message(const TMessageRequest& request) override
    {
        std::printf("[%s] %s\n", FromQt(request.Caption).c_str(), FromQt(request.Text).c_str());
        return request.DefaultButton != QMessageBox::NoButton ? request.DefaultButton : QMessageBox::Ok;
    }
    bool Input(const TInputRequest&, QString&) override { return false; }
};

int Fail(const std::string& step, const std::string& reason)
{
    std::printf("%s failed: %s\n", step.c_str(), reason.c_str());
    return 1;
}

void ShowValues(TECU& module)
{
    for (const char* path : {"/DATA/INFORMATION/PartNumber", "/DATA/INFORMATION/SerialNumber",
                             "/DATA/CALIBRATION/IdleSpeed", "/DATA/CALIBRATION/MaxSpeed",
                             "/DATA/CALIBRATION/FanMode", "/DATA/CALIBRATION/Limits/TempLimit",
                             "/DATA/FAULTS/NbOfDTC"})
        std::printf("  %-36s %s\n", path, module.GetTextWithUnits(path).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TConsoleDialogs dialogs;
    SetDialogService(&dialogs);
    const std::string boardName = argc > 1 ? argv[1] : "USB LINK CAN #1";
    const double idleSpeed = argc > 2 ? std::atof(argv[2]) : 950;

    // The first enabled configuration of the config*.dat files beside the program.
    TFileList files;
    files.Search(FromQt(ProgramFolder()), NetworkConfig::kFileMask);
    std::unique_ptr<TDbNode> entry;
    for (int i = 0; i < files.Count && !entry; ++i) {
        TDbTreeDocument document;
        const std::string path = files.Folder + files.Names[std::size_t(i)];
        if (!document.LoadFromFile(path))
            continue;
        const auto networks = EnabledNetworks(document);
        if (networks.empty())
            continue;
        entry.reset(networks[0]->Clone());
        entry->SetName(NetworkConfig::kConfigEntry);
        entry->AddNode(NetworkConfig::kFileName, path);
        std::printf("Configuration \"%s\" from %s\n", TNetworkConfigView(*entry).Name().c_str(), path.c_str());
    }
    if (!entry)
        return Fail("Finding a configuration", "no enabled network in config*.dat");

    int result = 0;
    {
        TNetwork network;
        if (!network.Loaded())
            return Fail("Loading the communication library", "Network.dll not loaded");
        network.AutoAcquire = true;
        network.BoardName = boardName;
        network.Load(entry.get());
        network.Started = true;
        const int expected = int(TNetworkConfigView(*entry).Ecus().size());
        QElapsedTimer clock;
        clock.start();
        while (network.Count() < expected && clock.elapsed() < 30000)
            app.processEvents(QEventLoop::AllEvents, 50);
        if (!network.CurrentBoard || network.Count() < expected)
            return Fail("Building the network", "no board or not every module built");
        std::printf("Board \"%s\" acquired, %d modules built:\n", network.CurrentBoard->Name.c_str(), network.Count());
        TEcuKwp2000* engine = nullptr;
        for (int i = 0; i < network.Count(); ++i) {
            TECU* module = network.Items(i);
            std::printf("  %s (%s)\n", EcuCaption(*module, i).c_str(), module->TypeName.c_str());
            if (!engine)
                engine = dynamic_cast<TEcuKwp2000*>(module);
        }
        if (!engine)
            return Fail("Finding a KWP2000 module", "none in the configuration");

        // What a document window does: read the module into a document,
        // change a value, write it back and save the document.
        TEcuDocument document;
        if (!document.Read(engine))
            return Fail("Read", document.ErrorText);
        std::printf("Read: database %s\n", engine->DatabaseFileName.c_str());
        ShowValues(*engine);
        engine->SetFloat("/DATA/CALIBRATION/IdleSpeed", idleSpeed);
        std::printf("IdleSpeed set to %s\n", engine->GetTextWithUnits("/DATA/CALIBRATION/IdleSpeed").c_str());
        if (!document.Write())
            return Fail("Write", document.ErrorText);
        std::printf("Written, calibration checksum %s\n", engine->GetText("ChecksumCalibration").c_str());
        if (!engine->RunCommand("Download"))
            return Fail("Download", engine->ErrorText());
        std::printf("Read again:\n");
        ShowValues(*engine);
        const std::string saved = FromQt(ProgramPath("Ecu Files/vehicledemo.ecu"));
        if (!document.SaveToFile(saved))
            return Fail("Save", document.ErrorText);
        std::printf("Document saved as %s\n", saved.c_str());
        const cscript::Variant tests = engine->CfgScript->GetVariable("TestCount");
        if (tests.IsInteger())
            std::printf("Test command runs so far: %lld\n", static_cast<long long>(tests.RawInt()));
    }
    SetDialogService(nullptr);
    return result;
}
