#include "modules/ConfigurationScripts.h"

#include "modules/NetworkConfig.h"
#include "tree/CRC32.h"
#include "tree/DbNode.h"
#include "tree/DbTreeDocument.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// What tells one version of a file from the next: its bytes, by their
// length and CRC. A modification time may stay the same across two saves in
// quick succession.
struct TStamp {
    std::uintmax_t Size = 0;
    std::uint32_t Crc = 0;
    bool operator==(const TStamp&) const = default;
};

struct TKept {
    TStamp Stamp;
    std::shared_ptr<const TConfigurationScripts> Scripts;
};

std::mutex KeptLock;
std::map<std::string, TKept> Kept;

// The key and stamp of the file; false when it cannot be read. Symbolic
// links are followed, so that each path to one file finds the same entry.
bool StampOf(const std::string& path, std::string& key, TStamp& stamp)
{
    std::error_code error;
    const fs::path canonical = fs::canonical(fs::path(path), error);
    if (error)
        return false;
    std::ifstream file(canonical, std::ios::binary);
    if (!file)
        return false;
    TCRC32 crc;
    char buffer[65536];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        crc.Update(buffer, file.gcount());
        stamp.Size += static_cast<std::uintmax_t>(file.gcount());
    }
    if (file.bad())
        return false;
    stamp.Crc = crc.Value();
    key = canonical.string();
    return true;
}

// Found in the tree read as the callers found them in the whole file.
std::shared_ptr<const TConfigurationScripts> ScriptsOf(TDbTreeDocument& file)
{
    auto scripts = std::make_shared<TConfigurationScripts>();
    if (const TDbNode* network = file.Find(NetworkConfig::kScriptsNetwork, false))
        scripts->Network.reset(network->Clone());
    if (const TDbNode* ecu = file.Find(NetworkConfig::kScriptsEcu, false))
        scripts->Ecu.reset(ecu->Clone());
    return scripts;
}

} // namespace

namespace ConfigurationScripts {

std::shared_ptr<const TConfigurationScripts> Of(const std::string& path)
{
    std::string key;
    TStamp stamp;
    if (!StampOf(path, key, stamp))
        return nullptr;
    {
        const std::lock_guard<std::mutex> lock(KeptLock);
        const auto found = Kept.find(key);
        if (found != Kept.end() && found->second.Stamp == stamp)
            return found->second.Scripts;
    }
    TDbTreeDocument document(std::string(), 512);
    if (!document.LoadFromFile(path))
        return nullptr;
    auto scripts = ScriptsOf(document);
    const std::lock_guard<std::mutex> lock(KeptLock);
    Kept[key] = TKept{stamp, scripts};
    return scripts;
}

bool LoadAndKeep(const std::string& path, TDbTreeDocument& file)
{
    // Stamped before the read: a file changed while it is read is read
    // again by the next caller.
    std::string key;
    TStamp stamp;
    const bool stamped = StampOf(path, key, stamp);
    if (!file.LoadFromFile(path))
        return false;
    if (stamped) {
        auto scripts = ScriptsOf(file);
        const std::lock_guard<std::mutex> lock(KeptLock);
        Kept[key] = TKept{stamp, std::move(scripts)};
    }
    return true;
}

} // namespace ConfigurationScripts
