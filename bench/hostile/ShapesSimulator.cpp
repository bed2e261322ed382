// The simulated hardware's definitions: module files of a few KB that ask
// for gigabytes of module memory, thousands of modules each with a thread,
// identification texts longer than one answer, and bus definitions with more
// adapters than the bus holds. Each module file is loaded onto a bus of its
// own, its modules started and stopped again, or refused.
#include "Shapes.h"

#include "platform/canbus/BusDefinition.h"
#include "platform/canbus/CanBus.h"
#include "platform/ecusim/ModuleSimulator.h"

#include <string>

namespace {

// A bus definition of the folder's own, beside the module file.
void WriteBus(const std::string& folder, const std::string& adapters = "")
{
    WriteText(folder + "/simbus.ini", "[bus]\nfolder = .\nbitrate = 500\n" + adapters);
}

// `count` modules, each with its own name and address, and `body`.
std::string Modules(int count, const std::string& body)
{
    std::string text = "<ECUSIM>\n";
    for (int i = 0; i < count; ++i)
        text += "<MODULE><NAME>M" + std::to_string(i) + "</NAME><ADDRESS>" + std::to_string(i % 256) +
                "</ADDRESS>" + body + "</MODULE>\n";
    return text + "</ECUSIM>\n";
}

void LoadModules(const std::string& folder, TMeasure& measure)
{
    const std::string path = folder + "/modules.xml";
    measure.Begin(FileBytes(path), FileBytes(path));
    simbus::TBusDefinition definition;
    std::string error;
    if (!definition.Load(folder + "/simbus.ini", error)) {
        measure.End("refused: " + error);
        return;
    }
    auto bus = simbus::TCanBus::Open(definition, error);
    if (!bus) {
        measure.End("refused: " + error);
        return;
    }
    ecusim::TModuleSimulator sim;
    if (!sim.Load(path, bus, error)) {
        measure.End("refused: " + error);
        return;
    }
    if (!sim.Start(&error)) {
        measure.End("refused: " + error);
        return;
    }
    sim.Stop();
    measure.End("loaded, started and stopped: " + std::to_string(sim.Modules().size()) + " modules");
}

void LoadBus(const std::string& folder, TMeasure& measure)
{
    const std::string path = folder + "/simbus.ini";
    measure.Begin(FileBytes(path), FileBytes(path));
    simbus::TBusDefinition definition;
    std::string error;
    if (!definition.Load(path, error)) {
        measure.End("refused: " + error);
        return;
    }
    measure.End("loaded: " + std::to_string(definition.adapters.size()) + " adapters");
}

const std::string kMemory16MiB = "<MEMORY><SIZE>16777216</SIZE></MEMORY>";

// 1,000 modules of 16 MiB each: 92 KB for 16 GB.
void MakeMemoryModules(const std::string& folder)
{
    WriteBus(folder);
    WriteText(folder + "/modules.xml", Modules(1000, kMemory16MiB));
}

// 30 modules of 16 MiB: 2 KB for 480 MB.
void MakeFewMemoryModules(const std::string& folder)
{
    WriteBus(folder);
    WriteText(folder + "/modules.xml", Modules(30, kMemory16MiB));
}

// The most memory a file may give its modules: 4 of 16 MiB.
void MakeLargestMemory(const std::string& folder)
{
    WriteBus(folder);
    WriteText(folder + "/modules.xml", Modules(4, kMemory16MiB));
}

// 1,800 empty modules: 99 KB, beyond the 256 a file may define.
void MakeEmptyModules(const std::string& folder)
{
    WriteBus(folder);
    WriteText(folder + "/modules.xml", Modules(1800, ""));
}

// 256 empty modules, the most a file may define: a thread each.
void MakeMostModules(const std::string& folder)
{
    WriteBus(folder);
    WriteText(folder + "/modules.xml", Modules(256, ""));
}

// Identification texts of 9,000 bytes, longer than one answer carries: 88 KB.
void MakeLongIdentification(const std::string& folder)
{
    WriteBus(folder);
    const std::string text(9000, 'x');
    WriteText(folder + "/modules.xml",
              Modules(10, "<COMMON-ID><ID>0xF190</ID><TEXT>" + text + "</TEXT></COMMON-ID>"));
}

// 1,150 adapter sections: 99 KB, beyond the bus's 32.
void MakeManyAdapters(const std::string& folder)
{
    std::string adapters;
    for (int i = 0; i < 1150; ++i)
        adapters += "[adapter a" + std::to_string(i) + "]\nfamily = RP1210\nlibrary = NXULNK32.dll\nserial = S" +
                    std::to_string(i) + "\ndevices = " + std::to_string(i % 32768) + ":500\n";
    WriteBus(folder, adapters);
}

// One line of 100 KB: a key of that length.
void MakeLongLine(const std::string& folder)
{
    WriteBus(folder, "[adapter a]\n" + std::string(99 * 1000, 'k') + " = 1\n");
}

} // namespace

static TShapeGroup kSimulatorShapes({
    {"ecusim-memory", "1,000 modules of 16 MiB memory each (92 KB asking for 16 GB)", MakeMemoryModules, LoadModules},
    {"ecusim-memory-30", "30 modules of 16 MiB memory each (2 KB asking for 480 MB)", MakeFewMemoryModules,
     LoadModules},
    {"ecusim-memory-max", "4 modules of 16 MiB memory each, the most a file may have", MakeLargestMemory, LoadModules},
    {"ecusim-modules", "1,800 empty modules (refused)", MakeEmptyModules, LoadModules},
    {"ecusim-modules-most", "256 empty modules, the most a file may have, loaded, started and stopped", MakeMostModules,
     LoadModules},
    {"ecusim-long-id", "10 identification texts of 9,000 bytes", MakeLongIdentification, LoadModules},
    {"simbus-adapters", "1,150 adapter sections in a bus definition", MakeManyAdapters, LoadBus},
    {"simbus-long-line", "a bus definition line of 100 KB", MakeLongLine, LoadBus},
});
