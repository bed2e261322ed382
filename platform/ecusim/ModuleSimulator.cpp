#include "platform/ecusim/ModuleSimulator.h"

namespace ecusim {

void TModuleSimulator::Make(std::vector<TModuleDefinition> defs, std::shared_ptr<simbus::TCanBus> bus)
{
    Stop();
    modules_.clear();
    bus_ = bus;
    // Each definition moves into its module: its memory is held once.
    for (auto& d : defs) modules_.push_back(MakeModule(std::move(d), bus));
}

bool TModuleSimulator::Load(const std::string& definitionFile, std::shared_ptr<simbus::TCanBus> bus, std::string& error)
{
    std::vector<TModuleDefinition> defs;
    if (!LoadModules(definitionFile, defs, error)) return false;
    Make(std::move(defs), std::move(bus));
    return true;
}

bool TModuleSimulator::LoadText(const std::string& definitionText, std::shared_ptr<simbus::TCanBus> bus, std::string& error)
{
    std::vector<TModuleDefinition> defs;
    if (!LoadModulesFromText(definitionText, defs, error)) return false;
    Make(std::move(defs), std::move(bus));
    return true;
}

bool TModuleSimulator::Start(std::string* error)
{
    for (auto& m : modules_)
        if (!m->Start(error)) {
            Stop();
            return false;
        }
    return true;
}

void TModuleSimulator::Stop()
{
    // All are told first and woken once, so that the modules end together
    // rather than one after the other (and each wake-up of the bus does not
    // wake all the others again).
    for (auto& m : modules_) m->RequestStop();
    if (bus_) bus_->WakeWaiters();
    for (auto& m : modules_) m->Join();
}

TSimModule* TModuleSimulator::Module(const std::string& name) const
{
    for (const auto& m : modules_)
        if (m->Name() == name) return m.get();
    return nullptr;
}

} // namespace ecusim
