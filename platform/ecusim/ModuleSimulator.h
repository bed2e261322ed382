// A set of simulated modules on one bus, as the "ecusim" program and the
// tests run them.
#pragma once

#include "platform/ecusim/SimModule.h"

#include <memory>
#include <string>
#include <vector>

namespace ecusim {

class TModuleSimulator {
public:
    TModuleSimulator() = default;
    ~TModuleSimulator() { Stop(); }
    TModuleSimulator(const TModuleSimulator&) = delete;
    TModuleSimulator& operator=(const TModuleSimulator&) = delete;

    // Loads the definition file and joins the bus; false with a reason.
    bool Load(const std::string& definitionFile, std::shared_ptr<simbus::TCanBus> bus, std::string& error);
    bool LoadText(const std::string& definitionText, std::shared_ptr<simbus::TCanBus> bus, std::string& error);
    // Starts every module; false with a reason (and none running) when one
    // cannot be started.
    bool Start(std::string* error = nullptr);
    void Stop();

    TSimModule* Module(const std::string& name) const;
    const std::vector<std::unique_ptr<TSimModule>>& Modules() const { return modules_; }

private:
    void Make(std::vector<TModuleDefinition> defs, std::shared_ptr<simbus::TCanBus> bus);
    std::shared_ptr<simbus::TCanBus> bus_;
    std::vector<std::unique_ptr<TSimModule>> modules_;
};

} // namespace ecusim
