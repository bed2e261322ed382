// The definition of the simulated bus: where its shared state lives, its bit
// rate and the simulated adapters, read from a small INI-style text file.
//
//   [bus]
//   folder = simbus          ; relative paths start at the file's folder
//   bitrate = 500
//   [adapter usblink1]
//   family = RP1210
//   library = NXULNK32.dll   ; the stand-in library that serves it
//   vendor = NEXIQ
//   name = USB LINK CAN #1
//   extra =
//   serial = UL-004711
//   devices = 111:250 112:500 ; device id : bit rate in kbit/s
//   present = yes
//   dllversion = 3.1
//   apiversion = 2.0
//
// Every "name = value" of an adapter section is also kept by its lower-case
// name in `values`, so that a family's stand-in can read settings of its own
// (board number, controller count, USB ids, ...).
//
// Nothing in the file is dropped in silence: a setting outside a section, a
// name or section this reader does not know, and an entry the shared bus
// cannot hold (more adapters than its table, a key longer than its slot, a
// device id or a controller count outside the stand-ins' range) are errors
// naming their line. Only
// a regular file of modest size is read.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace simbus {

// What the shared bus holds: adapters in its table, and the length of an
// adapter key in its slot.
inline constexpr int kMaxAdapters = 32;
inline constexpr std::size_t kMaxAdapterKey = 47;
// Device ids are 16-bit numbers in the adapters' interface.
inline constexpr int kMaxDeviceId = 32767;
// A VCI 2 board reports its CAN controllers in a byte; its stand-in makes
// them all when the board is acquired.
inline constexpr int kMaxVci2Controllers = 255;
// A definition holds a few dozen lines; larger files are refused unread.
inline constexpr long kMaxDefinitionBytes = 1 << 20;

struct TDeviceId {
    int id = 0;
    int bitRateKbit = 0;
};

struct TAdapterDefinition {
    std::string key; // the section's name, unique
    std::string family;
    std::string library;
    std::string vendor, name, extra, serial;
    std::string dllVersion = "1.0", apiVersion = "1.0";
    std::vector<TDeviceId> devices;
    bool present = true;
    std::map<std::string, std::string> values; // every setting of the section

    // The setting of that (lower-case) name, or the fallback.
    std::string Value(const std::string& name, const std::string& fallback = "") const
    {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
};

struct TBusDefinition {
    std::string path;   // the file it was read from
    std::string folder; // absolute
    int bitRateKbit = 500;
    std::vector<TAdapterDefinition> adapters;

    // Reads the file; false with a readable reason in error.
    bool Load(const std::string& file, std::string& error);
    const TAdapterDefinition* Adapter(const std::string& key) const;
};

// Name of the environment variable that names the definition file.
inline constexpr const char* kDefinitionVariable = "KESTRUNE_SIMBUS";

// The definition file in use: the environment variable, else "simbus.ini"
// in the folder of the running program.
std::string DefinitionPath();

// Folder of the running program (no trailing slash).
std::string ExecutableFolder();

// Letter case does not matter when comparing library file names.
bool SameFileName(const std::string& a, const std::string& b);

} // namespace simbus
