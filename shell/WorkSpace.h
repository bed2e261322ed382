// The application-wide workspace: it creates the global objects the rest of
// the program relies on (version information, global lock and main-thread queue, network object,
// user list, list of document windows, network configurations), creates the
// data folders beside the program, and loads and saves the logged-on user's
// view and option settings.
//
// main() creates one TWorkSpace after the QApplication and destroys it before
// the application object goes:
//     QApplication app(argc, argv);
//     TWorkSpace workspace;      // sets WorkSpace and the other globals
//     ...                        // logon, main window, app.exec()
// Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TChildDocument;
class TDbTreeConfig;
class TECU;

class TWorkSpace {
public:
    // Creates the globals in this order: the version information (loaded
    // with the running program's values), the global lock and main-thread
    // queue, the network object (AutoAcquire), the user list from
    // "users.dat", the list of document windows, the network configurations
    // from every enabled NETWORK of the "config*.dat" files; then the folder
    // texts, creating "Databases", "Ecu Files" and "Update Files" when they
    // are missing (failures are ignored). Module documents take the logged-on
    // user's NAME from the workspace while it exists.
    TWorkSpace();
    // Saves the current user's settings, saves users.dat when it changed
    // (a failed save is shown as an error), then frees the globals in the
    // reverse order and clears them.
    ~TWorkSpace();
    TWorkSpace(const TWorkSpace&) = delete;
    TWorkSpace& operator=(const TWorkSpace&) = delete;

    // Folders, Windows-1252 texts ending in "/". The data folders are the
    // existing ones whatever the letter case of their names.
    std::string AppFolder;
    std::string DatabaseFolder; // "Databases/"
    std::string EcuFolder;      // "Ecu Files/": first folder of the open and save dialogs
    std::string UpdateFolder;   // "Update Files/"

    // Makes user `index` current: nothing when it already is; otherwise saves
    // the settings of the user being left, selects the user, selects the
    // user's network configuration (its CONFIG, 0 when missing) and loads
    // the user's settings.
    void SelectUser(int index);
    // Clears SelectedModule, selects configuration `index` (clamped into the
    // list), hands it to the network object and records `index` as the
    // current user's CONFIG.
    void SelectConfig(int index);
    // Reads the current user's settings into the globals (defaults without a
    // user), hands the board name to the network object and starts it.
    void LoadSettings();
    // Writes the view and option settings to the current user's entry
    // (CONFIG and BOARD_NAME are written where they are chosen).
    void SaveSettings();

    // The configuration list built from the files "config*.dat" of the
    // program folder: a copy of every NETWORK node whose ENABLED reads "TRUE"
    // (any case), renamed "CONFIG", with FILENAME = the file's full path.
    static TDbTreeConfig* LoadNetworkConfigs();
};

// Keys of the per-user settings below a user's entry.
namespace UserSettingKeys {
inline constexpr const char* kViewToolbar = "VIEW/TOOLBAR";
inline constexpr const char* kViewStatusBar = "VIEW/STATUSBAR";
inline constexpr const char* kViewRawValues = "VIEW/RAWVALUES";
inline constexpr const char* kViewDocShortcuts = "VIEW/DOCSHORTCUTS";
inline constexpr const char* kImperial = "OPTION/IMPERIAL";
inline constexpr const char* kRefreshRate = "OPTION/REFRESHRATE";
inline constexpr int kDefaultRefreshRate = 5;
inline constexpr int kMaxRefreshRate = 200;
} // namespace UserSettingKeys

// The workspace; null while none exists.
extern TWorkSpace* WorkSpace;

// The network configurations ("CONFIGS" of "CONFIG" entries).
extern TDbTreeConfig* NetworkConfigs;

// The open document windows; each window adds and removes itself.
using TDocumentWindows = std::vector<TChildDocument*>;
extern TDocumentWindows* DocumentWindows;

// The module selected in the workspace window, held through the module's own
// reference count so that it stays valid while selected. When the network
// clears its modules the hold is let go and the module's name (its caption
// in the tree) is kept: the workspace window selects the module of that name
// again when it comes back. Main thread only.
class TSelectedModule {
public:
    TSelectedModule() = default;
    TSelectedModule(const TSelectedModule&) = delete;
    TSelectedModule& operator=(const TSelectedModule&) = delete;
    // Only the workspace lets go of a module (Clear before the network goes).
    ~TSelectedModule() = default;

    TECU* Get() const { return FModule; }
    operator TECU*() const { return FModule; }
    TECU* operator->() const { return FModule; }
    // Selects `module` (held) under `name`; null selects nothing.
    void Select(TECU* module, const std::string& name);
    // Nothing selected, and no name to come back to.
    void Clear();
    TSelectedModule& operator=(std::nullptr_t)
    {
        Clear();
        return *this;
    }
    // The network clears its modules: the module is let go, its name kept.
    void Release();
    // The name of the module selected, or of the one let go by Release.
    const std::string& Name() const { return FName; }

private:
    TECU* FModule = nullptr;
    std::string FName;
};
extern TSelectedModule SelectedModule;

// The logged-on user's view settings (ImperialUnits lives with the units).
extern bool ViewToolbar;
extern bool ViewStatusBar;
extern bool ViewRawValues;
extern bool ViewDocShortcuts;
// Refreshes per second of the document windows: 1 to 200.
extern int RefreshRate;
