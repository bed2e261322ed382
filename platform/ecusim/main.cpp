// ecusim: runs simulated control modules on the simulated CAN bus, and plugs
// or pulls simulated adapters.
//
//   ecusim [--bus FILE] run MODULES.xml [--inject MODULE=FAULT]...
//   ecusim [--bus FILE] plug ADAPTER | unplug ADAPTER
//   ecusim [--bus FILE] stamp ADAPTER VALUE
//   ecusim [--bus FILE] status
//
// The bus definition is FILE, else the one KESTRUNE_SIMBUS names, else
// "simbus.ini" beside the program. "run" prints "ecusim: ready" once its
// modules listen, and stops on SIGTERM or SIGINT.
#include "platform/canbus/CanBus.h"
#include "platform/ecusim/ModuleSimulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: ecusim [--bus FILE] run MODULES.xml [--inject MODULE=FAULT]...\n"
                 "       ecusim [--bus FILE] plug|unplug ADAPTER\n"
                 "       ecusim [--bus FILE] stamp ADAPTER VALUE\n"
                 "       ecusim [--bus FILE] status\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--bus") {
        simbus::UseDefinition(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return Usage();

    std::string error;
    auto bus = simbus::CurrentBus(&error);
    if (!bus) {
        std::fprintf(stderr, "ecusim: %s\n", error.c_str());
        return 1;
    }
    const std::string& cmd = args[0];

    if ((cmd == "plug" || cmd == "unplug") && args.size() == 2) {
        if (!bus->SetAdapterPresent(args[1], cmd == "plug")) {
            std::fprintf(stderr, "ecusim: no adapter \"%s\" in %s\n", args[1].c_str(), bus->Definition().path.c_str());
            return 1;
        }
        std::printf("%s %s\n", args[1].c_str(), cmd == "plug" ? "plugged in" : "pulled out");
        return 0;
    }
    if (cmd == "stamp" && args.size() == 3) {
        char* end = nullptr;
        unsigned long v = std::strtoul(args[2].c_str(), &end, 0);
        if (*end || v > 0xFFFFFFFFul || !bus->PresetAdapterTimeStamp(args[1], static_cast<std::uint32_t>(v))) {
            std::fprintf(stderr, "ecusim: cannot preset the time stamp of \"%s\"\n", args[1].c_str());
            return 1;
        }
        return 0;
    }
    if (cmd == "status" && args.size() == 1) {
        const auto& def = bus->Definition();
        std::printf("bus %s at %d kbit/s, %llu frames so far\n", def.folder.c_str(), def.bitRateKbit,
                    static_cast<unsigned long long>(bus->FrameCount()));
        for (const auto& a : def.adapters)
            std::printf("  %-10s %-8s %-14s %-22s %s\n", a.key.c_str(), a.family.c_str(), a.library.c_str(),
                        a.name.c_str(), bus->AdapterPresent(a.key) ? "present" : "absent");
        return 0;
    }
    if (cmd != "run" || args.size() < 2) return Usage();

    ecusim::TModuleSimulator sim;
    if (!sim.Load(args[1], bus, error)) {
        std::fprintf(stderr, "ecusim: %s\n", error.c_str());
        return 1;
    }
    for (std::size_t i = 2; i < args.size(); ++i) {
        std::string spec = i + 1 < args.size() && args[i] == "--inject" ? args[++i] : "";
        std::size_t eq = spec.find('=');
        ecusim::TInject inject;
        ecusim::TSimModule* m = eq == std::string::npos ? nullptr : sim.Module(spec.substr(0, eq));
        if (!m || !ecusim::ParseInject(spec.substr(eq + 1), inject)) {
            std::fprintf(stderr, "ecusim: bad fault \"%s\"\n", spec.c_str());
            return Usage();
        }
        m->SetInject(inject);
    }

    std::signal(SIGPIPE, SIG_IGN); // whoever started us may stop reading
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // module threads inherit the mask
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "ecusim: %s\n", error.c_str());
        return 1;
    }
    std::printf("ecusim: ready (%zu module%s on %s)\n", sim.Modules().size(), sim.Modules().size() == 1 ? "" : "s",
                bus->Definition().folder.c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    sim.Stop();
    return 0;
}
