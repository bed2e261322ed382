// End-to-end helpers on the demo installation: waiting while the event loop
// runs, the workspace's entry for the demo configuration, and reading the
// simulated module's memory with a request of our own.
#pragma once

#include "modules/EcuCan.h"
#include "modules/NetworkConfig.h"

#include "tree/DbTreeDocument.h"
#include "tree/Stream.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline bool WaitFor(const std::function<bool()>& done, int seconds, const std::function<void()>& step = {})
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (step)
            step();
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

// The entry of the demo configuration as the workspace makes it (with its
// FILENAME); null when config1.dat cannot be read.
inline std::unique_ptr<TDbNode> DemoConfigurationEntry(const std::string& bin)
{
    TDbTreeDocument configs;
    if (!configs.LoadFromFile(bin + "/config1.dat"))
        return nullptr;
    const auto networks = EnabledNetworks(configs);
    if (networks.size() != 1)
        return nullptr;
    std::unique_ptr<TDbNode> entry(networks[0]->Clone());
    entry->SetName(NetworkConfig::kConfigEntry);
    entry->AddNode(NetworkConfig::kFileName, bin + "/config1.dat");
    return entry;
}

// Bytes of the simulated module's memory (read by address); empty on failure.
inline std::vector<std::uint8_t> ReadMemory(TEcuCan& module, std::uint32_t address, int count)
{
    TMemoryStream request, answer;
    const std::uint8_t bytes[] = {0x23, std::uint8_t(address >> 16), std::uint8_t(address >> 8), std::uint8_t(address),
                                  std::uint8_t(count)};
    request.WriteBuffer(bytes, sizeof bytes);
    std::string error;
    if (!module.SendReceive(-1, request, error, answer) || answer.Size() != count + 1)
        return {};
    return std::vector<std::uint8_t>(answer.Bytes().begin() + 1, answer.Bytes().end());
}
