// Typed reading of a network configuration ("config*.dat" beside the
// program): top-level NETWORK nodes, each with its bus settings and one ECU
// child per module, and a top-level SCRIPTS node with the script stores
// NETWORK and ECU. The program only reads these files.
//
// The views below read a node with the documented defaults; they hold a
// reference to the node and copy nothing.
#pragma once

#include <string>
#include <vector>

class TDbNode;

namespace NetworkConfig {

inline constexpr const char* kNetwork = "NETWORK";
inline constexpr const char* kEcu = "ECU";
// The workspace keeps each enabled NETWORK renamed so, with the file's full
// path added as FILENAME.
inline constexpr const char* kConfigEntry = "CONFIG";
inline constexpr const char* kFileName = "FILENAME";
inline constexpr const char* kScriptsNetwork = "/SCRIPTS/NETWORK";
inline constexpr const char* kScriptsEcu = "/SCRIPTS/ECU";
// File names of configurations in the program folder.
inline constexpr const char* kFileMask = "config*.dat";
// The module type that makes a KWP2000 module (exact); any other a CAN module.
inline constexpr const char* kTypeKwp2000 = "KW2000";

inline constexpr int kDefaultBaud = 250;
inline constexpr int kDefaultIdLength = 11;
inline constexpr const char* kDefaultTest = "Test";

} // namespace NetworkConfig

// One configuration: a NETWORK node of a file, or its CONFIG copy.
class TNetworkConfigView {
public:
    explicit TNetworkConfigView(const TDbNode& node) : FNode(node) {}

    const TDbNode& Node() const { return FNode; }
    // ENABLED reads "TRUE" in any case; nothing else ("1", "yes") counts.
    bool Enabled() const;
    std::string Name() const;
    // VCI/BAUD in kbit/s, 250 when missing or not a number.
    int Baud() const;
    // VCI/ID-LEN in bits, 11 when missing or not a number.
    int IdLength() const;
    // The configuration file's full path (CONFIG copies only).
    std::string FileName() const;
    // The ECU children in child order.
    std::vector<const TDbNode*> Ecus() const;

private:
    const TDbNode& FNode;
};

// One module entry (an ECU child of a configuration).
class TEcuEntryView {
public:
    explicit TEcuEntryView(const TDbNode& node) : FNode(node) {}

    const TDbNode& Node() const { return FNode; }
    std::string Type() const;
    // TYPE is exactly "KW2000".
    bool IsKwp2000() const;
    std::string Hint() const;
    // VISIBLE, true unless it reads "false" (any case).
    bool Visible() const;
    // Addresses: decimal, or "0x"/"$" hexadecimal; 0 when missing or not a
    // number (a channel is then opened with identifier 0).
    int TargetAddress() const;
    int SourceAddress() const;
    int ExtSourceAddress() const;
    int ExtTargetAddress() const;
    // The command of the module's 1000 ms test timer, "Test" when empty.
    std::string Test() const;
    std::string DbSend() const;
    std::string DbMask() const;

private:
    const TDbNode& FNode;
};

// A NETWORK node that is enabled.
bool IsEnabledNetwork(const TDbNode& node);
// Every enabled NETWORK node of the configuration tree, in child order.
std::vector<const TDbNode*> EnabledNetworks(const TDbNode& configTree);
