// Stand-in for the IXXAT hardware registry library "Xat11reg.dll": it lists
// the VCI 2 interfaces of the simulated bus (Vci2Devices.h) and answers the
// hardware selection without a window, with what a test chose. Built once
// more without XAT_CheckProductVersion, as an installation too old for the
// binding. Every call goes to the call log.
#include "platform/canbus/SimControl.h"
#include "platform/vci11/Vci2Api.h"
#include "platform/vci11/Vci2Devices.h"


#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

// Gives each exported function C linkage and default visibility, so a loader finds the registry
// functions by their plain, unmangled names.
#define XAT_EXPORT extern "C" __attribute__((visibility("default")))

using namespace vci2;

namespace {

// Computed on first use and then kept in a function-local static. Every call-log entry and
// forced-failure lookup in this file uses it, and XAT_CheckProductVersion compares the caller's
// library name with it.
const std::string& MyName()
{
    static const std::string name = simbus::LibraryFileName(reinterpret_cast<const void*>(&MyName), "Xat11reg.dll");
    return name;
}

// Writes the call text and its result to the call log and returns the result unchanged, so each
// exported function can log and return in one expression.
TResult Logged(const std::string& call, TResult result)
{
    simbus::LogCall(MyName(), call, result);
    return result;
}

std::string N(std::int64_t v) { return std::to_string(v); }

// Guards gSelection only. The test controls write it, and XAT_SelectHardware reads it, possibly
// from other threads.
std::mutex gMutex;
// The test's chosen answer for XAT_SelectHardware: the result code to return and the hardware key
// to report. When empty, the first present entry is selected instead.
std::optional<std::pair<TResult, std::uint32_t>> gSelection;

// The present interfaces.
std::vector<vci2sim::TInterface> Entries()
{
    std::vector<vci2sim::TInterface> out;
    // With no current bus the list stays empty. Only interfaces whose adapter is present right now
    // are kept, in the order vci2sim::Interfaces gives them.
    if (auto bus = simbus::CurrentBus())
        for (auto& i : vci2sim::Interfaces(*bus))
            if (bus->AdapterPresent(i.key)) out.push_back(i);
    return out;
}

void Fill(const vci2sim::TInterface& i, TXatConfig& config)
{
    // Zeroing the whole record first leaves every field not set below at zero and pads the text
    // fields with zeros.
    config = TXatConfig{};
    config.boardNumber = i.number;
    config.boardType = i.type;
    // snprintf truncates a text longer than its field and always terminates it, so a long name
    // cannot overrun the record.
    std::snprintf(config.name, sizeof config.name, "%s", i.name.c_str());
    std::snprintf(config.info, sizeof config.info, "%s", i.info.c_str());
    std::snprintf(config.additionalInfo, sizeof config.additionalInfo, "%s", i.addInfo.c_str());
    // The length is measured on the text as stored, after any truncation, not on the source
    // string.
    config.additionalInfoLength = static_cast<std::uint32_t>(std::strlen(config.additionalInfo));
}

} // namespace

XAT_EXPORT TResult XAT_GetProductVersion(const char* library, char* version, std::uint32_t size)
{
    // A null buffer or zero size skips the copy, but the call still returns 0 whatever library is
    // named.
    if (version && size > 0) std::snprintf(version, size, "%s", kRegistryVersion);
    return Logged(std::string("XAT_GetProductVersion(\"") + (library ? library : "") + "\")", 0);
}

#ifndef XAT_WITHOUT_VERSION_CHECK
XAT_EXPORT TResult XAT_CheckProductVersion(const char* library, const char* version)
{
    std::string call = std::string("XAT_CheckProductVersion(\"") + (library ? library : "") + "\", \"" +
                       (version ? version : "") + "\")";
    // A failure that a test has set up for this function wins over every check below and becomes
    // the result.
    if (auto forced = simbus::TakeFailure(MyName(), "XAT_CheckProductVersion")) return Logged(call, TResult(*forced));
    // Returns -1 for a missing argument or for a library name other than this one, compared
    // without regard to case. Otherwise returns 0 for an exact version match with kRegistryVersion
    // and 1 for any other version.
    if (!library || !version || strcasecmp(library, MyName().c_str()) != 0) return Logged(call, -1);
    return Logged(call, std::strcmp(version, kRegistryVersion) == 0 ? 0 : 1);
}
#endif

XAT_EXPORT TResult XAT_EnumHwEntry(TXatEnumCallback callback, std::int32_t flags)
{
    std::string call = "XAT_EnumHwEntry(callback, " + N(flags) + ")";
    // The forced failure is taken before the callback is checked, so it is returned even for a
    // null callback.
    if (auto forced = simbus::TakeFailure(MyName(), "XAT_EnumHwEntry")) return Logged(call, TResult(*forced));
    if (!callback) return Logged(call, -1);
    // The entries are copied before the first callback runs, so the callbacks walk a fixed list.
    auto entries = Entries();
    // The call is logged as successful before any callback runs. A nonzero return from a callback
    // stops the walk early, and the result is 0 either way.
    Logged(call, 0);
    for (const auto& i : entries)
        if (callback(i.flags, i.hwKey) != 0) break;
    return 0;
}

XAT_EXPORT TResult XAT_GetConfig(std::uint32_t hwKey, TXatConfig* config)
{
    std::string call = "XAT_GetConfig(" + N(hwKey) + ")";
    if (auto forced = simbus::TakeFailure(MyName(), "XAT_GetConfig")) return Logged(call, TResult(*forced));
    if (!config) return Logged(call, -1);
    // Only present interfaces are searched, so the key of an absent adapter gives -1 just like an
    // unknown key.
    for (const auto& i : Entries())
        if (i.hwKey == hwKey) {
            Fill(i, *config);
            return Logged(call, 0);
        }
    return Logged(call, -1);
}

// Without a window: the test's choice, else the first entry.
XAT_EXPORT TResult XAT_SelectHardware(void*, TXatConfig* config)
{
    // The choice is copied under the lock, and the lock is released before the bus is queried.
    std::optional<std::pair<TResult, std::uint32_t>> choice;
    {
        std::lock_guard lock(gMutex);
        choice = gSelection;
    }
    auto entries = Entries();
    // Checked only after the choice and the entries are read; a null config gives -1 whatever was
    // chosen.
    if (!config) return Logged("XAT_SelectHardware()", -1);
    if (!choice) {
        // No choice and no present interface gives kSelectionCancelled and leaves config
        // untouched.
        if (entries.empty()) return Logged("XAT_SelectHardware()", kSelectionCancelled);
        Fill(entries.front(), *config);
        return Logged("XAT_SelectHardware() -> " + N(entries.front().hwKey), kSelected);
    }
    // For any chosen result other than kSelected, config is left as it was; only the result and
    // the key are reported.
    if (choice->first == kSelected) {
        bool found = false;
        // Every interface of the bus is searched here, present or not, so a test can select an
        // adapter that is currently absent.
        if (auto bus = simbus::CurrentBus())
            for (const auto& i : vci2sim::Interfaces(*bus))
                if (i.hwKey == choice->second) {
                    Fill(i, *config);
                    found = true;
                }
        if (!found) {
            // An entry nobody listed: a number no board has.
            *config = TXatConfig{};
            // Only the low 16 bits of the key survive; for example, key 0x12345 becomes board
            // number 0x2345.
            config->boardNumber = static_cast<std::uint16_t>(choice->second);
        }
    }
    return Logged("XAT_SelectHardware() -> " + N(choice->second), choice->first);
}

// Fixes the answer of every later XAT_SelectHardware until it is cleared; a second call replaces
// the first choice.
XAT_EXPORT void SimXatSetSelection(TResult result, std::uint32_t hwKey)
{
    std::lock_guard lock(gMutex);
    gSelection = std::make_pair(result, hwKey);
}

// Restores the default answer: the first present interface, or kSelectionCancelled when there is
// none.
XAT_EXPORT void SimXatClearSelection()
{
    std::lock_guard lock(gMutex);
    gSelection.reset();
}

// Registry functions this system never calls: they fail.
#define XAT_UNUSED(name) \
    XAT_EXPORT TResult name() { return Logged(#name "()", -1); }
// Each line expands to an exported function with no parameters that logs its own name followed by
// "()" and returns -1.
XAT_UNUSED(XAT_GetXatRegKey)
XAT_UNUSED(XAT_GetRegKeyFromHwEntry)
XAT_UNUSED(XAT_CreateNewHwEntry)
XAT_UNUSED(XAT_DeleteHwEntry)
XAT_UNUSED(XAT_FindHwEntry)
XAT_UNUSED(XAT_GetHwEntryVar)
XAT_UNUSED(XAT_SetHwEntryVarString)
XAT_UNUSED(XAT_SetHwEntryVarDWORD)
XAT_UNUSED(XAT_SetDefaultHwEntry)
XAT_UNUSED(XAT_GetDefaultHwEntry)
XAT_UNUSED(XAT_GetNewCardType)
XAT_UNUSED(XAT_RegisterServer)
XAT_UNUSED(XAT_UnregisterServer)
XAT_UNUSED(XAT_RegisterDll)
XAT_UNUSED(XAT_UnregisterDll)
XAT_UNUSED(XAT_InstallHardware)
XAT_UNUSED(XAT_SetPCMCIASettings)
XAT_UNUSED(XAT_Get_LPT_Info)
XAT_UNUSED(XAT_Get_COM_Info)
XAT_UNUSED(XAT_SetISASettings)
XAT_UNUSED(XAT_DelISASettings)
XAT_UNUSED(XAT_CleanPCMCIASettings)
