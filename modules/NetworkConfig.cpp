/*
 * Gives typed reads over a configuration tree. TNetworkConfigView reads a network node's enabled
 * flag, name, VCI baud and ID length, script file name and ECU children; TEcuEntryView reads one
 * ECU entry. Each getter reads its key afresh with a default, so a missing key gives kDefaultBaud,
 * VISIBLE true or address 0. EnabledNetworks keeps the top-level network nodes whose ENABLED text
 * is TRUE in any letter case.
 */
#include "modules/NetworkConfig.h"

#include "tree/DbNode.h"

#include <cctype>

namespace {

bool SameTextIgnoringCase(const std::string& a, const char* b)
{
    std::size_t i = 0;
    // The loop stops at the end of either string, and both must end together: "true" matches
    // "TRUE", but "TRU" and "TRUEX" do not.
    for (; i < a.size() && b[i]; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

} // namespace

bool TNetworkConfigView::Enabled() const
{
    return SameTextIgnoringCase(FNode.ReadString("ENABLED", std::string()), "TRUE");
}

std::string TNetworkConfigView::Name() const { return FNode.ReadString("NAME", std::string()); }

int TNetworkConfigView::Baud() const { return FNode.ReadInteger("VCI/BAUD", NetworkConfig::kDefaultBaud); }

int TNetworkConfigView::IdLength() const
{
    return FNode.ReadInteger("VCI/ID-LEN", NetworkConfig::kDefaultIdLength);
}

std::string TNetworkConfigView::FileName() const
{
    return FNode.ReadString(NetworkConfig::kFileName, std::string());
}

std::vector<const TDbNode*> TNetworkConfigView::Ecus() const
{
    std::vector<const TDbNode*> ecus;
    // Children are kept in tree order; null children and any not named kEcu are skipped.
    for (int i = 0; i < FNode.Count(); ++i)
        if (const TDbNode* child = FNode.Items(i); child && child->Name() == NetworkConfig::kEcu)
            ecus.push_back(child);
    return ecus;
}

std::string TEcuEntryView::Type() const { return FNode.ReadString("TYPE", std::string()); }

// Compared exactly, unlike ENABLED, so type text in another letter case is not KWP2000.
bool TEcuEntryView::IsKwp2000() const { return Type() == NetworkConfig::kTypeKwp2000; }

std::string TEcuEntryView::Hint() const { return FNode.ReadString("HINT", std::string()); }

bool TEcuEntryView::Visible() const { return FNode.ReadBool("VISIBLE", true); }

int TEcuEntryView::TargetAddress() const { return FNode.ReadInteger("TARGET-ADDRESS", 0); }

int TEcuEntryView::SourceAddress() const { return FNode.ReadInteger("SOURCE-ADDRESS", 0); }

int TEcuEntryView::ExtSourceAddress() const { return FNode.ReadInteger("EXT-SOURCE-ADDRESS", 0); }

int TEcuEntryView::ExtTargetAddress() const { return FNode.ReadInteger("EXT-TARGET-ADDRESS", 0); }

std::string TEcuEntryView::Test() const { return FNode.ReadString("TEST", NetworkConfig::kDefaultTest); }

std::string TEcuEntryView::DbSend() const { return FNode.ReadString("DB-SEND", std::string()); }

std::string TEcuEntryView::DbMask() const { return FNode.ReadString("DB-MASK", std::string()); }

bool IsEnabledNetwork(const TDbNode& node)
{
    return node.Name() == NetworkConfig::kNetwork && TNetworkConfigView(node).Enabled();
}

std::vector<const TDbNode*> EnabledNetworks(const TDbNode& configTree)
{
    std::vector<const TDbNode*> networks;
    for (int i = 0; i < configTree.Count(); ++i) {
        const TDbNode* child = configTree.Items(i);
        if (child && IsEnabledNetwork(*child))
            networks.push_back(child);
    }
    return networks;
}
