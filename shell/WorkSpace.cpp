#include "shell/WorkSpace.h"

#include "modules/ConfigurationScripts.h"
#include "modules/EcuDocument.h"
#include "modules/Ecu.h"
#include "modules/Network.h"
#include "modules/NetworkConfig.h"
#include "shell/Users.h"
#include "views/UserSettings.h"
#include "tree/AppInfo.h"
#include "tree/DbTreeConfig.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbUnits.h"
#include "tree/Dialogs.h"
#include "tree/FileList.h"
#include "tree/ProgramFolder.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

TWorkSpace* WorkSpace = nullptr;
TDbTreeConfig* NetworkConfigs = nullptr;
TDocumentWindows* DocumentWindows = nullptr;
TSelectedModule SelectedModule;

namespace {

// The views find the logged-on user's entry and the "RAW values" choice
// through a hook of theirs; the shell answers it from its globals (whether a
// workspace exists or not, as the views always could).
[[maybe_unused]] const bool kUserSettingsHooked = [] {
    SetUserSettingsProvider(
        [] { return UserList ? UserList->Current() : nullptr; }, [] { return ViewRawValues; });
    return true;
}();

} // namespace

void TSelectedModule::Select(TECU* module, const std::string& name)
{
    if (module)
        module->AddRef();
    TECU* old = FModule;
    FModule = module;
    FName = module ? name : std::string();
    if (old)
        old->Release();
}

void TSelectedModule::Clear()
{
    Select(nullptr, std::string());
}

void TSelectedModule::Release()
{
    TECU* old = FModule;
    FModule = nullptr;
    if (old)
        old->Release();
}

bool ViewToolbar = true;
bool ViewStatusBar = true;
bool ViewRawValues = true;
bool ViewDocShortcuts = true;
int RefreshRate = UserSettingKeys::kDefaultRefreshRate;

namespace {

constexpr const char* kConfigList = "CONFIGS";

// The data folder `name` beside the program, found whatever the letter case
// of its name, created (one level) when missing; with a trailing "/".
std::string DataFolder(const char* name)
{
    const QString path = ProgramPath(QString::fromLatin1(name));
    if (!QFileInfo(path).isDir())
        QDir().mkdir(path); // a failure leaves the text as it is
    return FromQt(path) + "/";
}

// The current user's entry, null when no user is logged on.
TDbNode* CurrentUser()
{
    if (!UserList)
        return nullptr;
    TDbNode* user = UserList->Current();
    return user && user != &EmptyNode ? user : nullptr;
}

} // namespace

TWorkSpace::TWorkSpace()
{
    WorkSpace = this;
    (new TAppInfo)->LoadProgramVersionInfo(); // sets AppInfo
    GlobalThreadSafe = new TThreadSafe;
    auto* network = new TNetwork; // sets GlobalNetwork
    network->AutoAcquire = true;
    // The selection lets go of its module before the network frees it.
    network->OnModulesClearing = [] { SelectedModule.Release(); };
    UserList = new TUsers;
    DocumentWindows = new TDocumentWindows;
    NetworkConfigs = LoadNetworkConfigs();
    // Saved documents record who made them.
    TEcuDocument::SetUserNameSource([] {
        const TDbNode* user = CurrentUser();
        return user ? user->ReadString(UserKeys::kName, std::string()) : std::string();
    });

    AppFolder = FromQt(ProgramFolder()) + "/";
    DatabaseFolder = DataFolder("Databases");
    EcuFolder = DataFolder("Ecu Files");
    UpdateFolder = DataFolder("Update Files");
}

TWorkSpace::~TWorkSpace()
{
    TEcuDocument::SetUserNameSource(nullptr);
    SaveSettings();
    if (UserList && !UserList->SaveIfModified())
        ShowError(UserList->Document()->ErrorText());

    SelectedModule.Clear();
    if (GlobalNetwork)
        GlobalNetwork->OnModulesClearing = nullptr;
    delete DocumentWindows;
    DocumentWindows = nullptr;
    // The network keeps a pointer to its configuration entry: it must not
    // outlive the list it points into.
    if (GlobalNetwork)
        GlobalNetwork->Config = &EmptyNode;
    delete NetworkConfigs;
    NetworkConfigs = nullptr;
    delete GlobalNetwork; // clears GlobalNetwork
    GlobalNetwork = nullptr;
    delete UserList;
    UserList = nullptr;
    delete GlobalThreadSafe; // clears GlobalThreadSafe
    GlobalThreadSafe = nullptr;
    delete AppInfo; // clears AppInfo
    AppInfo = nullptr;
    if (WorkSpace == this)
        WorkSpace = nullptr;
}

TDbTreeConfig* TWorkSpace::LoadNetworkConfigs()
{
    auto configs = std::make_unique<TDbTreeConfig>(kConfigList, NetworkConfig::kConfigEntry, nullptr);
    TDbTreeDocument& list = *configs->Document();
    TFileList files;
    files.Search(std::string(), NetworkConfig::kFileMask);
    for (int i = 0; i < files.Count; ++i) {
        const std::string path = files.FileName(i, true);
        // The network and the module documents take their scripts from
        // what is kept of this read.
        TDbTreeDocument file;
        if (!ConfigurationScripts::LoadAndKeep(path, file)) {
            // It contributes nothing, but the user learns why: a refused file
            // otherwise looks like a configuration that was never there.
            const std::string& reason = file.ErrorText();
            ShowError(reason.find(path) != std::string::npos ? reason
                                                             : "Cannot open " + path + ". " + reason);
            continue;
        }
        // The enabled networks move from the file into the list, in their
        // order, each made an entry before it joins the list (a rename
        // inside the list would touch its index): a copy of thousands of
        // them held the file twice over.
        file.DeleteChildren([](const TDbNode& child) { return !IsEnabledNetwork(child); });
        while (file.Count() > 0) {
            TDbNode* entry = file.Items(0);
            entry->SetName(NetworkConfig::kConfigEntry);
            entry->WriteString(NetworkConfig::kFileName, path, true);
            if (!list.Add(entry))
                break;
        }
    }
    return configs.release();
}

void TWorkSpace::SelectUser(int index)
{
    if (!UserList || index == UserList->CurrentIndex())
        return;
    SaveSettings();
    UserList->Select(index);
    TDbNode* user = CurrentUser();
    SelectConfig(user ? user->ReadInteger(UserKeys::kConfig, 0) : 0);
    LoadSettings();
}

void TWorkSpace::SelectConfig(int index)
{
    SelectedModule = nullptr;
    if (NetworkConfigs) {
        NetworkConfigs->Select(index);
        if (GlobalNetwork)
            GlobalNetwork->Load(NetworkConfigs->Current());
    }
    if (TDbNode* user = CurrentUser())
        user->WriteString(UserKeys::kConfig, std::to_string(index), true);
}

void TWorkSpace::LoadSettings()
{
    using namespace UserSettingKeys;
    const TDbNode& user = CurrentUser() ? *CurrentUser() : EmptyNode;
    ViewToolbar = user.ReadBool(kViewToolbar, true);
    ViewStatusBar = user.ReadBool(kViewStatusBar, true);
    ViewRawValues = user.ReadBool(kViewRawValues, true);
    ViewDocShortcuts = user.ReadBool(kViewDocShortcuts, true);
    ImperialUnits = user.ReadBool(kImperial, false);
    int rate = user.ReadInteger(kRefreshRate, kDefaultRefreshRate);
    if (rate > kMaxRefreshRate)
        rate = kMaxRefreshRate;
    if (rate < 1) // the document windows divide 1000 by it
        rate = kDefaultRefreshRate;
    RefreshRate = rate;
    if (GlobalNetwork) {
        GlobalNetwork->BoardName = user.ReadString(UserKeys::kBoardName, std::string());
        GlobalNetwork->Started = true;
    }
}

void TWorkSpace::SaveSettings()
{
    using namespace UserSettingKeys;
    TDbNode* user = CurrentUser();
    if (!user)
        return;
    user->WriteBool(kViewToolbar, ViewToolbar, true);
    user->WriteBool(kViewStatusBar, ViewStatusBar, true);
    user->WriteBool(kViewRawValues, ViewRawValues, true);
    user->WriteBool(kViewDocShortcuts, ViewDocShortcuts, true);
    user->WriteBool(kImperial, ImperialUnits, true);
    user->WriteString(kRefreshRate, std::to_string(RefreshRate), true);
}
