// The IXXAT VCI 2 interfaces of the simulated bus, as both stand-in
// libraries read them from the bus definition. Every adapter section with
// "family = VCI2" is one installed interface:
//
//   [adapter ixxat-pci]
//   family = VCI2
//   name = iPC-I 320        ; board name of the configuration
//   extra = PCI slot 2      ; board information text
//   serial = 0815-4711
//   boardnumber = 3         ; optional, else the position among them
//   boardtype = 17          ; optional, 1
//   addinfo = PCI:2         ; additional information, passed to the driver
//   controllers = 2         ; CAN controllers (1 to 255), 1 when left out
//   versions = 0102 1A05 0005 0300  ; hardware, firmware, driver, software (hex)
//   hwkey = 0x2001          ; registry key, else 0x1000 + position
//   flags = 0               ; first argument of the registry's enumeration
//
// An interface is in the registry while its adapter is present on the bus.
#pragma once

#include "platform/canbus/CanBus.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

namespace vci2sim {

struct TInterface {
    std::string key;
    std::uint32_t hwKey = 0;
    std::int32_t flags = 0;
    std::uint16_t number = 0;
    std::uint16_t type = 1;
    std::string name, info, addInfo, serial;
    int controllers = 1;
    std::uint16_t versions[4] = {0x0100, 0x0100, 0x0100, 0x0100};
};

inline std::vector<TInterface> Interfaces(const simbus::TCanBus& bus)
{
    std::vector<TInterface> out;
    for (const auto& a : bus.Definition().adapters) {
        if (strcasecmp(a.family.c_str(), "VCI2") != 0) continue;
        TInterface i;
        const auto position = static_cast<std::uint32_t>(out.size());
        auto number = [&](const char* name, long fallback) {
            std::string v = a.Value(name);
            return v.empty() ? fallback : std::strtol(v.c_str(), nullptr, 0);
        };
        i.key = a.key;
        i.hwKey = static_cast<std::uint32_t>(number("hwkey", 0x1000 + position));
        i.flags = static_cast<std::int32_t>(number("flags", 0));
        i.number = static_cast<std::uint16_t>(number("boardnumber", position));
        i.type = static_cast<std::uint16_t>(number("boardtype", 1));
        i.controllers = static_cast<int>(number("controllers", 1));
        i.name = a.name;
        i.info = a.extra;
        i.addInfo = a.Value("addinfo");
        i.serial = a.serial;
        std::istringstream versions(a.Value("versions"));
        std::string v;
        for (int k = 0; k < 4 && versions >> v; ++k) i.versions[k] = static_cast<std::uint16_t>(std::strtoul(v.c_str(), nullptr, 16));
        out.push_back(i);
    }
    return out;
}

} // namespace vci2sim
