// The simulated hardware's definitions: module files of a few KB that ask
// for gigabytes of module memory, thousands of modules each with a thread,
// identification texts longer than one answer, and bus definitions with more
// adapters than the bus holds. Each module file is loaded onto a bus of its
// own, its modules started and stopped again, or refused. The traffic shapes
// run their modules for two seconds of bus time and give the simulator's
// processor time per second of bus time: one module talking alone, the same
// beside 255 idle modules, 256 modules each sending a periodic frame.
#include "Shapes.h"

#include "platform/canbus/BusDefinition.h"
#include "platform/canbus/CanBus.h"
#include "platform/ecusim/ModuleSimulator.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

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

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The modules run for two seconds of bus time once started.
void RunTraffic(const std::string& folder, TMeasure& measure)
{
    const std::string path = folder + "/modules.xml";
    simbus::TBusDefinition definition;
    std::string error;
    std::shared_ptr<simbus::TCanBus> bus;
    ecusim::TModuleSimulator sim;
    if (!definition.Load(folder + "/simbus.ini", error) || !(bus = simbus::TCanBus::Open(definition, error)) ||
        !sim.Load(path, bus, error) || !sim.Start(&error)) {
        measure.Begin(FileBytes(path), FileBytes(path));
        measure.End("refused: " + error);
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1)); // every module has started and reached its wait
    measure.Begin(FileBytes(path), FileBytes(path));
    const std::uint64_t frames = bus->FrameCount();
    const double cpu = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double busSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double spent = ProcessCpuSeconds() - cpu;
    const std::uint64_t sent = bus->FrameCount() - frames;
    sim.Stop();
    char text[160];
    std::snprintf(text, sizeof text, "%zu modules, %.0f frames/s: %.1f ms of processor time per second of bus time",
                  sim.Modules().size(), double(sent) / busSeconds, 1000.0 * spent / busSeconds);
    measure.End(text);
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

const std::string kTalker = "<MODULE><NAME>Talker</NAME><KIND>CAN</KIND><RX-ID>0x600</RX-ID><TX-ID>0x601</TX-ID>"
                            "<PERIODIC><ID>0x100</ID><PERIOD>1</PERIOD><DATA>00 11 22 33</DATA><COUNTER>0</COUNTER>"
                            "</PERIODIC></MODULE>\n";

// One module sending a frame every millisecond, alone: the reference.
void MakeTalker(const std::string& folder)
{
    WriteBus(folder);
    WriteText(folder + "/modules.xml", "<ECUSIM>\n" + kTalker + "</ECUSIM>\n");
}

// The same beside 255 idle modules, which its frames need not wake.
void MakeFlood(const std::string& folder)
{
    WriteBus(folder);
    std::string text = Modules(255, "");
    text.insert(text.size() - std::string("</ECUSIM>\n").size(), kTalker);
    WriteText(folder + "/modules.xml", text);
}

// 256 raw CAN modules, each sending a frame every 100 ms.
void MakePeriodic(const std::string& folder)
{
    WriteBus(folder);
    std::string text = "<ECUSIM>\n";
    for (int i = 0; i < 256; ++i)
        text += "<MODULE><NAME>P" + std::to_string(i) + "</NAME><KIND>CAN</KIND><PERIODIC><ID>" +
                std::to_string(0x100 + i) + "</ID><PERIOD>100</PERIOD><DATA>00 11</DATA></PERIODIC></MODULE>\n";
    WriteText(folder + "/modules.xml", text + "</ECUSIM>\n");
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
    {"ecusim-talker", "1 module sending a frame every millisecond, alone (the reference)", MakeTalker, RunTraffic},
    {"ecusim-flood", "1 module sending a frame every millisecond beside 255 idle modules", MakeFlood, RunTraffic},
    {"ecusim-periodic", "256 modules each sending a frame every 100 ms", MakePeriodic, RunTraffic},
    {"simbus-adapters", "1,150 adapter sections in a bus definition", MakeManyAdapters, LoadBus},
    {"simbus-long-line", "a bus definition line of 100 KB", MakeLongLine, LoadBus},
});
