// The script stores of the network configuration files ("/SCRIPTS/NETWORK"
// and "/SCRIPTS/ECU" of a config*.dat), kept per file once read.
//
// The workspace reads every configuration file at start; the network, on
// each load, and every module document opened without scripts of its own
// need the scripts of one of those files again. They were read whole each
// time, every network configuration of the file with them: a file of 25,000
// networks was read four times on the way to one document. The workspace now
// keeps what it reads (LoadAndKeep), and the others take a shared copy (Of).
// A file whose bytes changed since is read again.
//
// Any thread: the network loads on the main thread, documents open on the
// main thread and on the threads of scripts.
#pragma once

#include <memory>
#include <string>

class TDbNode;
class TDbTreeDocument;

struct TConfigurationScripts {
    // Copies of the file's script stores; null when the file has none.
    std::unique_ptr<TDbNode> Network;
    std::unique_ptr<TDbNode> Ecu;
};

namespace ConfigurationScripts {

// The script stores of the configuration file at `path` (a full path); null
// when the file cannot be read.
std::shared_ptr<const TConfigurationScripts> Of(const std::string& path);
// Reads the configuration file at `path` into `file` (LoadFromFile) and,
// when it loads, keeps its script stores as that file's.
bool LoadAndKeep(const std::string& path, TDbTreeDocument& file);

} // namespace ConfigurationScripts
