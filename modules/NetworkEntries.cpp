#include "modules/NetworkEntries.h"

#include "modules/ProxyError.h"

#include <cstring>

std::string TNetworkEntries::LastErrorText() const
{
    if (!GetLastErrorMsg)
        return {};
    // The library writes at most kErrorTextSize bytes; the spare zero keeps
    // the text terminated whatever it wrote.
    char buffer[NetworkAbi::kErrorTextSize + 2] = {};
    GetLastErrorMsg(buffer);
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

void CommunicationError(const TNetworkEntries& entries, std::string& text)
{
    const std::string& refused = ProxyError::Refusal();
    text = "Communication error (" + (refused.empty() ? entries.LastErrorText() : refused) + ")";
}
