/*
 * Checks the workspace's lifetime and logon. Building a TWorkSpace sets the shared globals, and
 * destroying it clears them. It finds or creates the data folders in the fixture's folder and
 * lists the enabled networks of the configuration files. Selecting a user applies that user's
 * configuration and settings and saves those of the user left, and shutdown writes users.dat. Each
 * test writes its files before Start, since the workspace reads them while it is built, and the
 * dialogs it raises are checked through the fixture's Dialogs by count, caption and text.
 */
#include "ShellFixture.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "modules/Network.h"
#include "modules/NetworkConfig.h"
#include "shell/Users.h"
#include "shell/WorkSpace.h"
#include "tree/AppInfo.h"
#include "tree/DbTreeConfig.h"
#include "tree/DbUnits.h"
#include "tree/Document.h"
#include "tree/ThreadSafe.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

// Admin has a full set of settings, CONFIG 1 and a board name, with booleans in mixed case and a
// refresh rate above the limit; Plain has only a name, so selecting it shows the defaults.
const char* const kTwoUsers = "<USERS>"
                              "<USER><NAME>Admin</NAME><PASSWORD></PASSWORD><CONFIG>1</CONFIG>"
                              "<BOARD_NAME>USB LINK CAN #1</BOARD_NAME>"
                              "<VIEW><TOOLBAR>false</TOOLBAR><STATUSBAR>TRUE</STATUSBAR><RAWVALUES>false</RAWVALUES>"
                              "<DOCSHORTCUTS>false</DOCSHORTCUTS></VIEW>"
                              "<OPTION><IMPERIAL>true</IMPERIAL><REFRESHRATE>500</REFRESHRATE></OPTION></USER>"
                              "<USER><NAME>Plain</NAME></USER>"
                              "</USERS>";

// Holds the workspace in a member so a test can destroy it at a chosen point and then check what
// its shutdown did.
class WorkSpaceTest : public TShellFolderTest {
protected:
    void TearDown() override
    {
        // The workspace goes first, so its shutdown, with its saving and clearing of globals, runs
        // before the base fixture tears down.
        Space.reset();
        TShellFolderTest::TearDown();
    }

    // Construction reads the folder, so every file a test relies on must be written before this
    // call.
    void Start() { Space = std::make_unique<TWorkSpace>(); }

    // Two enabled configurations, one disabled, and a file that is no document.
    void WriteConfigs()
    {
        // Only First counts here: Off is disabled, and the NETWORK under SCRIPTS has no ENABLED
        // and is not listed.
        WriteDocument("config1.dat", "<CONFIGURATION>"
                                     "<NETWORK><ENABLED>true</ENABLED><NAME>First</NAME></NETWORK>"
                                     "<NETWORK><ENABLED>FALSE</ENABLED><NAME>Off</NAME></NETWORK>"
                                     "<SCRIPTS><NETWORK/></SCRIPTS>"
                                     "</CONFIGURATION>");
        // Found despite its upper-case name; ENABLED True in mixed case counts, while 1 is not
        // read as true, so NotTrue is left out.
        WriteDocument("CONFIG2.DAT", "<CONFIGURATION><NETWORK><ENABLED>True</ENABLED><NAME>Second</NAME></NETWORK>"
                                     "<NETWORK><ENABLED>1</ENABLED><NAME>NotTrue</NAME></NETWORK></CONFIGURATION>");
        // Plain bytes rather than a document, so loading this file fails and yields exactly one
        // error dialog.
        QFile broken(Folder.filePath("config3.dat"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a document");
    }

    std::unique_ptr<TWorkSpace> Space;
};

// Each global is set while the workspace lives and reset to null once it is destroyed, without any
// dialog.
TEST_F(WorkSpaceTest, CreatesAndClearsTheGlobals)
{
    Start();
    EXPECT_EQ(WorkSpace, Space.get());
    ASSERT_NE(AppInfo, nullptr);
    EXPECT_TRUE(AppInfo->Loaded);
    EXPECT_FALSE(AppInfo->GetFileVersion().empty());
    EXPECT_NE(GlobalThreadSafe, nullptr);
    ASSERT_NE(GlobalNetwork, nullptr);
    EXPECT_TRUE(GlobalNetwork->AutoAcquire);
    EXPECT_FALSE(GlobalNetwork->Loaded()) << "no library in this folder";
    EXPECT_NE(UserList, nullptr);
    ASSERT_NE(DocumentWindows, nullptr);
    EXPECT_TRUE(DocumentWindows->empty());
    ASSERT_NE(NetworkConfigs, nullptr);
    EXPECT_EQ(NetworkConfigs->Count(), 0) << "no configuration file";
    // Destroying the workspace must clear every global it set, including the network and the user
    // list.
    Space.reset();
    EXPECT_EQ(WorkSpace, nullptr);
    EXPECT_EQ(AppInfo, nullptr);
    EXPECT_EQ(GlobalThreadSafe, nullptr);
    EXPECT_EQ(GlobalNetwork, nullptr);
    EXPECT_EQ(UserList, nullptr);
    EXPECT_EQ(DocumentWindows, nullptr);
    EXPECT_EQ(NetworkConfigs, nullptr);
    EXPECT_EQ(Dialogs.Count(), 0);
}

TEST_F(WorkSpaceTest, CreatesTheDataFoldersOrUsesThoseThereAre)
{
    // A lower-case databases folder exists beforehand; the workspace adopts it and creates no
    // Databases beside it.
    ASSERT_TRUE(QDir(Folder.path()).mkdir("databases"));
    Start();
    const std::string app = Folder.path().toStdString() + "/";
    EXPECT_EQ(Space->AppFolder, app);
    EXPECT_EQ(Space->DatabaseFolder, app + "databases/") << "the folder there is, whatever its case";
    EXPECT_EQ(Space->EcuFolder, app + "Ecu Files/");
    EXPECT_EQ(Space->UpdateFolder, app + "Update Files/");
    EXPECT_TRUE(QFileInfo(Folder.filePath("Ecu Files")).isDir());
    EXPECT_TRUE(QFileInfo(Folder.filePath("Update Files")).isDir());
    EXPECT_FALSE(QFileInfo(Folder.filePath("Databases")).exists()) << "no second folder of another case";
}

// With a plain file named Ecu Files, the path is still set, the other folder is still created and
// no error is shown.
TEST_F(WorkSpaceTest, FolderThatCannotBeCreatedIsIgnored)
{
    // A file where a folder should be: creation fails quietly.
    QFile blocker(Folder.filePath("Ecu Files"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Start();
    EXPECT_EQ(Space->EcuFolder, Folder.path().toStdString() + "/Ecu Files/");
    EXPECT_TRUE(QFileInfo(Folder.filePath("Update Files")).isDir());
    EXPECT_EQ(Dialogs.Count(), 0);
}

// Two enabled networks from two files, config1 first, each entry named CONFIG with NAME and
// FILENAME, under a CONFIGS document.
TEST_F(WorkSpaceTest, ListsEveryEnabledNetworkOfTheConfigurationFiles)
{
    WriteConfigs();
    Start();
    ASSERT_EQ(NetworkConfigs->Count(), 2);
    const TDbNode* first = NetworkConfigs->Items(0);
    const TDbNode* second = NetworkConfigs->Items(1);
    EXPECT_EQ(first->Name(), "CONFIG");
    EXPECT_EQ(first->ReadString("NAME", ""), "First");
    EXPECT_EQ(first->ReadString("FILENAME", ""), Path("config1.dat"));
    EXPECT_EQ(second->ReadString("NAME", ""), "Second");
    EXPECT_EQ(second->ReadString("FILENAME", ""), Path("CONFIG2.DAT"));
    EXPECT_EQ(NetworkConfigs->Document()->Name(), "CONFIGS");
    // The file that is no document contributes nothing, and says so.
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    // The message is "Cannot open", the full path and a full stop, with no reason when the file is
    // no document at all.
    EXPECT_EQ(Dialogs.Last().Text.toStdString(), "Cannot open " + Path("config3.dat") + ".");
}

// config2 is a valid document whose XML declares two CHAR arrays of 50000000 each, 100000000 bytes
// in all, which is more than 64 MiB (67108864) beyond its text; the loader refuses it, its reason
// follows the message, and config1 is still listed.
TEST_F(WorkSpaceTest, ARefusedConfigurationShowsTheLoadersReason)
{
    WriteDocument("config1.dat", "<CONFIGURATION><NETWORK><ENABLED>true</ENABLED><NAME>First</NAME></NETWORK>"
                                 "</CONFIGURATION>");
    // Variables that claim far more than the file holds.
    std::string xml = "<CONFIGURATION>";
    for (int i = 0; i < 2; ++i)
        xml += "<VAR><NAME>V" + std::to_string(i) + "</NAME><TYPE>CHAR</TYPE><ARRAY>50000000</ARRAY></VAR>";
    xml += "<NETWORK><ENABLED>true</ENABLED><NAME>Second</NAME></NETWORK></CONFIGURATION>";
    TDocument claiming;
    // Saved through TDocument so the file opens as a document and only its content is refused.
    claiming.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
    ASSERT_TRUE(claiming.SaveToFile(Path("config2.dat"), true));

    Start();
    ASSERT_EQ(NetworkConfigs->Count(), 1);
    EXPECT_EQ(NetworkConfigs->Items(0)->ReadString("NAME", ""), "First");
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Text.toStdString(),
              "Cannot open " + Path("config2.dat") +
                  ". The variables of the text claim more than 64 MiB beyond the data they hold.");
}

TEST_F(WorkSpaceTest, ListsTheDemoConfiguration)
{
    CopyDemoFile("config1.dat");
    Start();
    ASSERT_EQ(NetworkConfigs->Count(), 1);
    const TDbNode* entry = NetworkConfigs->Items(0);
    // The view reads the entry's name, file, ECU list and baud rate; the demo file has two ECUs at
    // 500.
    const TNetworkConfigView view(*entry);
    EXPECT_EQ(view.Name(), "Demo vehicle");
    EXPECT_EQ(view.FileName(), Path("config1.dat"));
    EXPECT_EQ(view.Ecus().size(), 2u);
    EXPECT_EQ(view.Baud(), 500);
}

// Admin's CONFIG 1 selects the second listed configuration and hands it to the network, which is
// started with Admin's board name.
TEST_F(WorkSpaceTest, LogonSelectsTheUsersConfigurationAndSettings)
{
    WriteConfigs();
    WriteDocument("users.dat", kTwoUsers);
    Start();
    Space->SelectUser(0);
    EXPECT_EQ(UserList->CurrentIndex(), 0);
    EXPECT_EQ(NetworkConfigs->CurrentIndex(), 1);
    EXPECT_EQ(GlobalNetwork->Config, NetworkConfigs->Items(1));
    EXPECT_FALSE(ViewToolbar);
    EXPECT_TRUE(ViewStatusBar) << "booleans read in any case";
    EXPECT_FALSE(ViewRawValues);
    EXPECT_FALSE(ViewDocShortcuts);
    EXPECT_TRUE(ImperialUnits);
    // Stored 500 is cut to 200, the upper limit of the refresh rate.
    EXPECT_EQ(RefreshRate, 200) << "500 is more than the tool refreshes";
    EXPECT_EQ(GlobalNetwork->BoardName, "USB LINK CAN #1");
    EXPECT_TRUE(GlobalNetwork->Started);

    // A user without settings gets the defaults; the board name goes too.
    Space->SelectUser(1);
    EXPECT_TRUE(ViewToolbar);
    EXPECT_TRUE(ViewStatusBar);
    EXPECT_TRUE(ViewRawValues);
    EXPECT_TRUE(ViewDocShortcuts);
    EXPECT_FALSE(ImperialUnits);
    EXPECT_EQ(RefreshRate, 5);
    EXPECT_EQ(GlobalNetwork->BoardName, "");
    // Plain has no CONFIG, so index 0 is chosen and written back into the user's entry as "0".
    EXPECT_EQ(NetworkConfigs->CurrentIndex(), 0);
    EXPECT_EQ(UserList->Current()->ReadString("CONFIG", ""), "0");
}

// Values above 200 are cut to 200, values from 1 to 200 are kept, and 0, negatives or text fall
// back to the default 5.
TEST_F(WorkSpaceTest, RefreshRateIsKeptBetweenOneAndTwoHundred)
{
    struct TCase {
        const char* Stored;
        int Expected;
    };
    const TCase cases[] = {{"500", 200}, {"200", 200}, {"50", 50}, {"1", 1}, {"0", 5}, {"-3", 5}, {"fast", 5}};
    for (const TCase& c : cases) {
        WriteDocument("users.dat", std::string("<USERS><USER><NAME>A</NAME><OPTION><REFRESHRATE>") + c.Stored +
                                       "</REFRESHRATE></OPTION></USER></USERS>");
        // A fresh workspace each round so the users.dat just written is read again.
        Start();
        Space->SelectUser(0);
        EXPECT_EQ(RefreshRate, c.Expected) << c.Stored;
        // Destroyed before the next write, so this round's shutdown save lands before the next
        // users.dat replaces it.
        Space.reset();
    }
}

// CONFIG 3 with only two configurations listed selects the last, index 1, while the user's entry
// keeps 3.
TEST_F(WorkSpaceTest, ConfigurationBeyondTheListSelectsTheLast)
{
    WriteConfigs();
    WriteDocument("users.dat", "<USERS><USER><NAME>A</NAME><CONFIG>3</CONFIG></USER></USERS>");
    Start();
    Space->SelectUser(0);
    EXPECT_EQ(NetworkConfigs->Current(), NetworkConfigs->Items(1));
    EXPECT_EQ(GlobalNetwork->Config, NetworkConfigs->Items(1));
    EXPECT_EQ(UserList->Current()->ReadString("CONFIG", ""), "3") << "the user's choice is kept as made";
}

// With no configuration file, the network gets EmptyNode as its configuration and holds no items.
TEST_F(WorkSpaceTest, WithoutConfigurationsTheNetworkHasNone)
{
    WriteDocument("users.dat", kTwoUsers);
    Start();
    Space->SelectUser(0);
    EXPECT_EQ(GlobalNetwork->Config, &EmptyNode);
    EXPECT_EQ(GlobalNetwork->Count(), 0);
}

// Selecting the user already current must not read its settings again, so a change made meanwhile
// survives.
TEST_F(WorkSpaceTest, SelectingTheCurrentUserAgainReloadsNothing)
{
    WriteDocument("users.dat", kTwoUsers);
    Start();
    Space->SelectUser(0);
    ASSERT_FALSE(ViewToolbar);
    ViewToolbar = true; // changed in the main window, not yet saved
    Space->SelectUser(0);
    EXPECT_TRUE(ViewToolbar);
}

// Leaving Plain writes the current globals into its entry, defaults never changed such as TOOLBAR
// true included, but not BOARD_NAME.
TEST_F(WorkSpaceTest, SwitchingUsersSavesTheSettingsOfTheUserLeft)
{
    WriteDocument("users.dat", kTwoUsers);
    Start();
    Space->SelectUser(1);
    ViewRawValues = false;
    RefreshRate = 50;
    ImperialUnits = true;
    Space->SelectUser(0);
    const TDbNode* plain = UserList->Items(1);
    EXPECT_EQ(plain->ReadString("VIEW/RAWVALUES", ""), "false");
    EXPECT_EQ(plain->ReadString("VIEW/TOOLBAR", ""), "true");
    EXPECT_EQ(plain->ReadString("OPTION/REFRESHRATE", ""), "50");
    EXPECT_EQ(plain->ReadString("OPTION/IMPERIAL", ""), "true");
    EXPECT_EQ(plain->ReadString("BOARD_NAME", "none"), "none") << "the board name is written where it is chosen";
    // Coming back to Plain reads the saved values, not the defaults.
    Space->SelectUser(1);
    EXPECT_FALSE(ViewRawValues);
    EXPECT_EQ(RefreshRate, 50);
}

// At the end the last user's settings reach users.dat, written as a whole.
TEST_F(WorkSpaceTest, ShutDownSavesTheSettingsIntoUsersDat)
{
    WriteDocument("users.dat", kTwoUsers);
    Start();
    Space->SelectUser(1);
    ViewStatusBar = false;
    RefreshRate = 10;
    // Destruction saves the changed list to users.dat without any dialog.
    Space.reset();
    EXPECT_EQ(Dialogs.Count(), 0);

    // A new TUsers reads the saved users.dat back, so both entries must be there.
    TUsers users;
    ASSERT_EQ(users.Count(), 2);
    const TDbNode* plain = users.Items(1);
    EXPECT_EQ(plain->ReadString("VIEW/STATUSBAR", ""), "false");
    EXPECT_EQ(plain->ReadString("OPTION/REFRESHRATE", ""), "10");
    EXPECT_EQ(plain->ReadString("CONFIG", ""), "0");
    EXPECT_EQ(users.Items(0)->ReadString("BOARD_NAME", ""), "USB LINK CAN #1") << "other entries kept";
}

TEST_F(WorkSpaceTest, ShutDownWithoutChangesLeavesUsersDatAlone)
{
    WriteDocument("users.dat", kTwoUsers);
    // The bytes before start, compared byte for byte after a shutdown with no user selected.
    const QByteArray bytes = [&] {
        QFile f(Folder.filePath("users.dat"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    Start();
    Space.reset();
    QFile f(Folder.filePath("users.dat"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
}

// Selecting a user changes the list, and replacing users.dat with a folder makes the shutdown save
// fail, which must show an Error naming the file.
TEST_F(WorkSpaceTest, FailedSaveAtShutDownIsShown)
{
    WriteDocument("users.dat", kTwoUsers);
    Start();
    Space->SelectUser(1); // writes CONFIG and the settings: the list changed
    ASSERT_TRUE(QFile::remove(Folder.filePath("users.dat")));
    ASSERT_TRUE(QDir(Folder.path()).mkdir("users.dat"));
    Space.reset();
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    EXPECT_TRUE(Dialogs.Last().Text.contains("users.dat")) << Dialogs.Last().Text.toStdString();
}

// Documents record the logged-on user's name, and nobody's once the
// workspace is gone.
TEST_F(WorkSpaceTest, DocumentsRecordTheLoggedOnUser)
{
    WriteConfigs();
    WriteDocument("users.dat", kTwoUsers);
    Start();
    TEcuDocument document;
    // Before any logon the file info gets no USERNAME.
    document.WriteFileInfo();
    EXPECT_EQ(document.GetEcu()->FileInfo()->ReadString("USERNAME", "none"), "none") << "nobody logged on";
    Space->SelectUser(1);
    document.WriteFileInfo();
    EXPECT_EQ(document.GetEcu()->FileInfo()->ReadString("USERNAME", ""), "Plain");
    // Plain's CONFIG 0 selects config1.dat, which the file info records as its configuration.
    EXPECT_EQ(document.GetEcu()->FileInfo()->ReadString("CONFIGURATION", ""), Path("config1.dat"));
    Space->SelectUser(0);
    document.WriteFileInfo();
    EXPECT_EQ(document.GetEcu()->FileInfo()->ReadString("USERNAME", ""), "Admin");
    // Once the workspace is gone, the file info again records no user.
    Space.reset();
    document.WriteFileInfo();
    EXPECT_EQ(document.GetEcu()->FileInfo()->ReadString("USERNAME", "none"), "none");
}

} // namespace
