// The module document: reading from and writing to a module through its
// services, the calibration checksum, saving and opening document files,
// importing, the calibration export and the range check. Modules here run
// small recording scripts; databases and configurations are written into a
// temporary program folder.
#include "modules/EcuDocument.h"

#include "modules/Ecu.h"
#include "modules/EcuScript.h"
#include "modules/HexS19.h"
#include "support/DialogRecorder.h"
#include "ScriptVar.h"
#include "TreeText.h"

#include "tree/AppInfo.h"
#include "tree/DbTable.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/DbXml.h"
#include "tree/Document.h"
#include "tree/ProgramFolder.h"
#include "tree/Stream.h"
#include "tree/TextUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The module engine of a simulated network module: every service leaves its
// name in Calls; ConnectFails and UploadFails make those services fail.
const char* const kModuleScript = R"(
string Calls = "";
bool ConnectFails = false;
bool UploadFails = false;
bool Connect() { Calls = Calls + "Connect;"; if (ConnectFails) throw "Connect failed."; return true; }
bool CheckCompatibility() { Calls = Calls + "CheckCompatibility;"; return true; }
bool Download() { Calls = Calls + "Download;"; return true; }
bool Upload() { Calls = Calls + "Upload;"; if (UploadFails) throw "Upload refused."; return true; }
bool Close() { Calls = Calls + "Close;"; return true; }
)";

// Loaded as the database scripts of every module that NewNetworkModule builds, beside
// kModuleScript.
const char* const kDatabaseScript = R"(
bool InDatabase() { return true; }
)";

// The document database: FILE-INFO/FILENAME, a calibration table of a
// level, three trims and a name, an information table and the options.
const char* const kDatabaseXml = R"(<ECU>
<FILE-INFO><FILENAME>DOC.edb</FILENAME></FILE-INFO>
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>CALIBRATION</NAME>
    <VAR><NAME>Level</NAME><TYPE>UINT8</TYPE><MIN>0</MIN><MAX>100</MAX></VAR>
    <VAR><NAME>Trim</NAME><TYPE>SINT8</TYPE><ARRAY>3</ARRAY><MIN>-10</MIN><MAX>10</MAX></VAR>
    <VAR><NAME>Label</NAME><TYPE>CHAR</TYPE><ARRAY>8</ARRAY></VAR>
  </TABLE>
  <TABLE><NAME>INFORMATION</NAME>
    <VAR><NAME>Serial</NAME><TYPE>CHAR</TYPE><ARRAY>8</ARRAY></VAR>
  </TABLE>
</TABLE>
</ECU>)";

// Splits a file at each CR LF. A last piece without CR LF gets "<no CR LF>" appended, so a missing
// terminator shows in comparisons: "old" becomes {"old<no CR LF>"}. A file ending in CR LF yields
// no empty last entry, and an empty file yields no lines.
std::vector<std::string> FileLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> lines;
    std::string all = text.str(), line;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(all.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(all.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Returns the raw image of the node at path so two modules can be compared byte for byte. A failed
// GetData gives the text "<no data>", which shows up in the comparison.
std::string Bytes(TECU& module, const std::string& path)
{
    TMemoryStream stream;
    if (!module.GetData(stream, path, -1))
        return "<no data>";
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

class EcuDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        // With the program folder pointed at the temporary folder, LoadDatabase and LoadFromFile
        // find DOC.edb under its Databases folder.
        SetProgramFolder(Folder.path());
        ASSERT_TRUE(QDir(Folder.path()).mkdir("Databases"));
        WriteTree(DatabasePath("DOC.edb"), kDatabaseXml, true);
        // A fixed user name lets the saved FILE-INFO/USERNAME be checked as "Technician".
        TEcuDocument::SetUserNameSource([] { return std::string("Technician"); });
    }
    void TearDown() override
    {
        // Both globals are put back so that later tests see neither this folder nor this name
        // source.
        TEcuDocument::SetUserNameSource(nullptr);
        SetProgramFolder(QString());
    }

    std::string Path(const std::string& name) const { return Folder.path().toStdString() + "/" + name; }
    std::string DatabasePath(const std::string& name) const { return Path("Databases/" + name); }

    // A stored tree document made from its text form.
    static void WriteTree(const std::string& path, const std::string& xml, bool withData,
                          void (*fill)(TDbTreeDocument&) = nullptr)
    {
        // The optional fill hook can change the tree after it is read from text and before it is
        // saved.
        TDbTreeDocument doc("ECU", 0);
        LoadTreeText(doc, xml);
        if (fill)
            fill(doc);
        ASSERT_TRUE(doc.SaveToFile(path, true, withData)) << doc.ErrorText();
    }

    // A module as the network builds it (one reference, the network's), with
    // its database tree and the recording scripts.
    TECU* NewNetworkModule(const std::string& elements)
    {
        // The module starts with one reference, standing for the network's; the caller must
        // Release it.
        auto* module = new TECU;
        module->AddRef();
        AddNodes(*module, elements);
        TDbNode cfg("SCRIPTS"), db("SCRIPTS");
        AddScript(cfg, "Module", kModuleScript);
        AddScript(db, "Db", kDatabaseScript);
        // EXPECT is used rather than ASSERT because ASSERT macros can only return from a function
        // returning void.
        EXPECT_TRUE(module->LoadScripts(&cfg, &db)) << module->ErrorText();
        return module;
    }
    // Gives the services called so far, in order, as kModuleScript records them.
    static std::string Calls(TECU& module) { return module.CfgScript->GetVariable("Calls").ToString(); }

    // The own module of a document filled from the database and given values.
    void FillFromDatabase(TEcuDocument& doc)
    {
        TECU& module = *doc.OwnEcu;
        // Loads the database into the document's own module, then sets values that the round trips
        // below compare.
        ASSERT_TRUE(module.LoadDatabase("DOC.edb", false)) << module.ErrorText();
        module.SetText("/DATA/CALIBRATION/Level", "42");
        module.SetText("/DATA/CALIBRATION/Trim[0]", "-3");
        module.SetText("/DATA/CALIBRATION/Trim[2]", "7");
        module.SetText("/DATA/CALIBRATION/Label", "ABC");
        module.SetText("/DATA/INFORMATION/Serial", "SN-1");
        // FILE-INFO/DATABASE is set from the loaded file name, here DOC.edb, so the document names
        // its database when saved or exported.
        module.FileInfo()->WriteString("DATABASE", module.DatabaseFileName, true);
    }

    QTemporaryDir Folder;
    TDialogRecorder Dialogs;
};

} // namespace

// ---- Read and write ----------------------------------------------------------

TEST_F(EcuDocumentTest, AFailedReadLeavesTheDocumentEmptyAndDetached)
{
    TECU* module = NewNetworkModule("<DATA></DATA>");
    // Connect then throws, and its text becomes the document's ErrorText.
    module->CfgScript->SetVariable("ConnectFails", cscript::Variant(true));
    {
        TEcuDocument doc;
        // A node left in the own module shows that the failed Read resets it.
        doc.OwnEcu->AddNode("LEFTOVER");
        EXPECT_FALSE(doc.Read(module));
        EXPECT_EQ(doc.ErrorText, "Connect failed.");
        EXPECT_EQ(doc.AttachedEcu, nullptr);
        EXPECT_EQ(doc.GetEcu(), doc.OwnEcu.get());
        EXPECT_EQ(doc.OwnEcu->Count(), 0); // reset
        EXPECT_EQ(module->RefCount, 1);    // only the network's reference is left
        EXPECT_FALSE(module->Opened);
        // Close ran once, after the failed connect; nothing else was tried.
        EXPECT_EQ(Calls(*module), "Connect;Close;");
    }
    EXPECT_EQ(Calls(*module), "Connect;Close;"); // the empty document closes nothing
    // The network's reference is given back last.
    module->Release();
}

TEST_F(EcuDocumentTest, ReadingAgainClosesTheModuleFirstEvenWhenTheDocumentHoldsItsLastReference)
{
    TECU* module = NewNetworkModule("<DATA></DATA>");
    TEcuDocument doc;
    ASSERT_TRUE(doc.Read(module)) << doc.ErrorText;
    EXPECT_EQ(doc.AttachedEcu, module);
    // Two references: the network's and the one the document took.
    EXPECT_EQ(module->RefCount, 2);
    EXPECT_TRUE(module->Opened);
    // Read runs Connect, CheckCompatibility and Download in that order, and stamps
    // FILE-INFO/VERSION as "1.0".
    EXPECT_EQ(Calls(*module), "Connect;CheckCompatibility;Download;");
    EXPECT_EQ(module->FileInfo()->ReadString("VERSION", ""), "1.0");

    // The network lets its modules go: the document now holds the last reference.
    module->Release();
    EXPECT_EQ(module->RefCount, 1);
    module->CfgScript->SetVariable("Calls", cscript::Variant(std::string()));
    // The second Read closes the module before connecting again. The module survives even though
    // the document held its only reference while doing so.
    ASSERT_TRUE(doc.Read(module)) << doc.ErrorText;
    EXPECT_EQ(Calls(*module), "Close;Connect;CheckCompatibility;Download;");
    EXPECT_EQ(module->RefCount, 1);
    EXPECT_EQ(doc.AttachedEcu, module);
    doc.Reset(); // closes and destroys the module
    EXPECT_EQ(doc.AttachedEcu, nullptr);
}

TEST_F(EcuDocumentTest, WriteStoresTheCalibrationChecksumFirst)
{
    // 256 bytes 0x00..0xFF, then the checksum: a 258-byte image.
    const std::string data = "<TABLE><NAME>DATA</NAME><TABLE><NAME>CALIBRATION</NAME>"
                             "<VAR><NAME>Bytes</NAME><TYPE>UINT8</TYPE><ARRAY>256</ARRAY></VAR>"
                             "<VAR><NAME>ChecksumCalibration</NAME><TYPE>UINT16</TYPE></VAR>"
                             "</TABLE></TABLE>";
    struct TCase {
        const char* Options;
        bool WithChecksum;
        const char* Expected;
    };
    // UpdateChecksum is on when absent and is compared without regard to case, so "FALSE" turns it
    // off and the stored 1 stays.
    const TCase cases[] = {
        {"", true, "47827"}, // CRC-16/ARC of 00..FF is 0xBAD3
        {"<OPTIONS><UpdateChecksum>true</UpdateChecksum></OPTIONS>", true, "47827"},
        {"<OPTIONS><UpdateChecksum>FALSE</UpdateChecksum></OPTIONS>", true, "1"},
        {"", false, nullptr}, // no checksum variable: written without one
    };
    for (const TCase& c : cases) {
        std::string elements = data;
        // Without the checksum variable the image is 256 bytes, and Write goes ahead with nothing
        // to update.
        if (!c.WithChecksum)
            elements.replace(elements.find("<VAR><NAME>ChecksumCalibration"),
                             std::string("<VAR><NAME>ChecksumCalibration</NAME><TYPE>UINT16</TYPE></VAR>").size(), "");
        TECU* module = NewNetworkModule(elements + c.Options);
        for (int i = 0; i < 256; ++i)
            module->SetInteger("/DATA/CALIBRATION/Bytes[" + std::to_string(i) + "]", i);
        if (c.WithChecksum)
            module->SetText("ChecksumCalibration", "1");
        // Sets a pending count that a successful Write must bring back to 0.
        module->SetDataChangeCount(5);

        TEcuDocument doc;
        // Attach takes the module without a Read, so no Connect appears: Write checks
        // compatibility and then uploads.
        doc.Attach(module);
        ASSERT_TRUE(doc.Write()) << doc.ErrorText;
        EXPECT_EQ(Calls(*module), "CheckCompatibility;Upload;") << c.Options;
        EXPECT_EQ(module->DataChangeCount(), 0);
        if (c.Expected) {
            EXPECT_EQ(module->GetText("ChecksumCalibration"), c.Expected) << c.Options;
        }
        // The document lets go before the network's reference is released.
        doc.Reset();
        module->Release();
    }
}

TEST_F(EcuDocumentTest, AFailedWriteKeepsTheChangesPending)
{
    TECU* module = NewNetworkModule("<DATA></DATA>");
    module->CfgScript->SetVariable("UploadFails", cscript::Variant(true));
    // Sets three pending changes that the failed upload must leave in place.
    module->SetDataChangeCount(3);
    TEcuDocument doc;
    doc.Attach(module);
    EXPECT_FALSE(doc.Write());
    EXPECT_EQ(doc.ErrorText, "Upload refused.");
    EXPECT_EQ(module->DataChangeCount(), 3);
    doc.Reset();
    module->Release();
}

// ---- Save, open and import -----------------------------------------------------------

TEST_F(EcuDocumentTest, SaveAndOpenRoundTrip)
{
    // Supplies the file version that the AGENT entry is expected to end with.
    TAppInfo info;
    info.LoadProgramVersionInfo();
    const std::string file = Path("t.ecu");
    {
        TEcuDocument doc;
        FillFromDatabase(doc);
        // Saving must bring both counts back to 0.
        doc.OwnEcu->SetChangeCount(4);
        doc.OwnEcu->SetDataChangeCount(4);
        ASSERT_TRUE(doc.SaveToFile(file)) << doc.ErrorText;
        EXPECT_EQ(doc.FileName, file);
        EXPECT_EQ(doc.OwnEcu->ChangeCount(), 0);
        EXPECT_EQ(doc.OwnEcu->DataChangeCount(), 0);
    }

    // What the file says about itself.
    TDbTreeDocument stored("", 0);
    // The saved file is read back as a plain tree so FILE-INFO can be checked directly.
    ASSERT_TRUE(stored.LoadFromFile(file)) << stored.ErrorText();
    EXPECT_EQ(stored.ReadString("/FILE-INFO/VERSION", ""), "1.0");
    EXPECT_EQ(stored.ReadString("/FILE-INFO/DATABASE", ""), "DOC.edb");
    EXPECT_EQ(stored.ReadString("/FILE-INFO/FILENAME", ""), "t.ecu");
    EXPECT_EQ(stored.ReadString("/FILE-INFO/USERNAME", ""), "Technician");
    EXPECT_EQ(stored.ReadString("/FILE-INFO/AGENT", ""), "Kestrune - V" + info.GetFileVersion());
    // DATE and TIME only need to be present, since their values depend on the clock.
    EXPECT_NE(stored.ReadString("/FILE-INFO/DATE", ""), "");
    EXPECT_NE(stored.ReadString("/FILE-INFO/TIME", ""), "");
    EXPECT_EQ(stored.Find("/FILE-INFO/VCINAME", false), nullptr); // offline
    EXPECT_EQ(stored.Find("/FILE-INFO/VCINUM", false), nullptr);

    // A second document filled the same way gives the images that the opened file must match.
    TEcuDocument reference;
    FillFromDatabase(reference);
    TEcuDocument opened;
    ASSERT_TRUE(opened.LoadFromFile(file)) << opened.ErrorText;
    EXPECT_EQ(opened.FileName, file);
    TECU& module = *opened.OwnEcu;
    // The opened module takes its database from the file's FILE-INFO/DATABASE.
    EXPECT_EQ(module.DatabaseFileName, "DOC.edb");
    EXPECT_EQ(module.FileInfo()->ReadString("USERNAME", ""), "Technician");
    for (const char* path : {"/DATA/CALIBRATION", "/DATA/INFORMATION"})
        EXPECT_EQ(Bytes(module, path), Bytes(*reference.OwnEcu, path)) << path;
    EXPECT_EQ(module.GetText("/DATA/CALIBRATION/Trim[2]"), "7");
    EXPECT_EQ(module.GetText("/DATA/CALIBRATION/Label"), "ABC");
    // A freshly opened document starts with no changes.
    EXPECT_EQ(module.ChangeCount(), 0);
}

TEST_F(EcuDocumentTest, OpenFailures)
{
    const std::string file = Path("t.ecu");
    {
        TEcuDocument doc;
        FillFromDatabase(doc);
        ASSERT_TRUE(doc.SaveToFile(file)) << doc.ErrorText;
    }

    // A document without VERSION: written by the data export alone.
    const std::string noVersion = Path("noversion.ecu");
    {
        TEcuDocument doc;
        FillFromDatabase(doc);
        // LoadFromFile rejects such a file with a fixed text rather than a reader error.
        ASSERT_TRUE(doc.OwnEcu->ExportData(noVersion, "/DATA")) << doc.OwnEcu->ErrorText();
    }
    TEcuDocument invalid;
    EXPECT_FALSE(invalid.LoadFromFile(noVersion));
    EXPECT_EQ(invalid.ErrorText, "Invalid Document Content");

    // A database named with a folder part is never followed out of the
    // database folder.
    const std::string escaping = Path("escaping.ecu");
    {
        TEcuDocument doc;
        FillFromDatabase(doc);
        // WriteFileInfo gives the file a VERSION, so opening it gets as far as the database
        // lookup.
        doc.WriteFileInfo();
        // A real DOC.edb now sits one level above Databases, so "../DOC.edb" would resolve to a
        // file. The open still fails and names the database as written.
        ASSERT_TRUE(QFile::copy(QString::fromStdString(DatabasePath("DOC.edb")), QString::fromStdString(Path("DOC.edb"))));
        doc.OwnEcu->FileInfo()->WriteString("DATABASE", "../DOC.edb", true);
        ASSERT_TRUE(doc.OwnEcu->ExportData(escaping, "/DATA"));
    }
    TEcuDocument outside;
    EXPECT_FALSE(outside.LoadFromFile(escaping));
    EXPECT_EQ(outside.ErrorText, "Database ../DOC.edb not found");

    TEcuDocument missingFile;
    EXPECT_FALSE(missingFile.LoadFromFile(Path("absent.ecu")));
    EXPECT_NE(missingFile.ErrorText, "");

    // A document the reader refuses: the reason reaches the user.
    const std::string claiming = Path("claiming.ecu");
    {
        // Two CHAR arrays of 50000000 each make the reader refuse the XML section. The message
        // joins "Cannot open", the path and XmlClaimRefusal().
        std::string xml = "<ECU>";
        for (int i = 0; i < 2; ++i)
            xml += "<VAR><NAME>V" + std::to_string(i) + "</NAME><TYPE>CHAR</TYPE><ARRAY>50000000</ARRAY></VAR>";
        xml += "</ECU>";
        TDocument document;
        document.AddSectionData("XML", xml.data(), static_cast<std::int64_t>(xml.size()));
        ASSERT_TRUE(document.SaveToFile(claiming, true));
    }
    TEcuDocument refused;
    EXPECT_FALSE(refused.LoadFromFile(claiming));
    EXPECT_EQ(refused.ErrorText, "Cannot open " + claiming + ". " + XmlClaimRefusal());

    // Without its database.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(DatabasePath("DOC.edb"))));
    TEcuDocument orphan;
    EXPECT_FALSE(orphan.LoadFromFile(file));
    EXPECT_EQ(orphan.ErrorText, "Database DOC.edb not found");
}

TEST_F(EcuDocumentTest, OpenLoadsTheModuleScriptsOfTheDocumentOrItsConfiguration)
{
    // A configuration beside the program with the module scripts; the
    // document names it by the full path of the machine that made it.
    {
        TDbTreeDocument config("", 0);
        // Find with true creates /SCRIPTS/ECU, where the configuration keeps the module scripts.
        TDbNode* ecu = config.Find("/SCRIPTS/ECU", true);
        AddScript(*ecu, "Module", "int FromConfiguration = 1;\n");
        ASSERT_TRUE(config.SaveToFile(Path("config7.dat"), true, true)) << config.ErrorText();
    }
    struct TCase {
        const char* Configuration;
        bool Loaded;
    };
    // Only the file name of CONFIGURATION counts, looked up beside the program without regard to
    // case. A Windows path and "CONFIG7.DAT" both find config7.dat, while ".." and the absent
    // config8.dat load no scripts. Opening succeeds in every case.
    const TCase cases[] = {
        {"C:\\Program Files\\Kestrune\\config7.dat", true},
        {"/opt/elsewhere/CONFIG7.DAT", true},
        {"..", false},
        {"config8.dat", false},
    };
    for (const TCase& c : cases) {
        const std::string file = Path("c.ecu");
        {
            TEcuDocument doc;
            FillFromDatabase(doc);
            doc.WriteFileInfo();
            doc.OwnEcu->FileInfo()->WriteString("CONFIGURATION", c.Configuration, true);
            ASSERT_TRUE(doc.OwnEcu->ExportData(file, "/DATA"));
        }
        TEcuDocument opened;
        ASSERT_TRUE(opened.LoadFromFile(file)) << opened.ErrorText;
        const cscript::Variant loaded = opened.OwnEcu->CfgScript->GetVariable("FromConfiguration");
        // FromConfiguration exists only if the configuration's scripts were loaded.
        EXPECT_EQ(!loaded.IsNull() && loaded.ToInt32() == 1, c.Loaded) << c.Configuration;
    }
}

TEST_F(EcuDocumentTest, ImportAsksWhenTheDatabaseDiffers)
{
    const std::string file = Path("other.ecu");
    {
        TEcuDocument doc;
        FillFromDatabase(doc);
        ASSERT_TRUE(doc.SaveToFile(file)) << doc.ErrorText;
    }
    const char* question = "Importing data from a different database version. Do you want to proceed anyway?";
    const char* notice = "You are about to change the calibration. Verify all parameters before writing to the module.";

    TEcuDocument doc;
    ASSERT_TRUE(doc.OwnEcu->LoadDatabase("DOC.edb", false));
    TECU& module = *doc.OwnEcu;

    // Same database, other letter case: no question.
    module.FileInfo()->WriteString("DATABASE", "doc.EDB", true);
    EXPECT_TRUE(doc.ImportFromFile(file)) << doc.ErrorText;
    EXPECT_EQ(Dialogs.Count(), 0);
    EXPECT_EQ(module.GetText("/DATA/CALIBRATION/Level"), "42");

    // Another database: Cancel imports nothing and still succeeds.
    module.SetText("/DATA/CALIBRATION/Level", "5");
    module.FileInfo()->WriteString("DATABASE", "DOC_B.edb", true);
    // The recorder answers the next box with Cancel.
    Dialogs.Press(QMessageBox::Cancel);
    EXPECT_TRUE(doc.ImportFromFile(file));
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Warning");
    EXPECT_EQ(Dialogs.Last().Text, question);
    EXPECT_EQ(Dialogs.Last().Icon, QMessageBox::Warning);
    EXPECT_EQ(Dialogs.Last().Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(module.GetText("/DATA/CALIBRATION/Level"), "5");

    // OK imports; with the option set the notice follows.
    AddNodes(module, "<OPTIONS><ShowImportWarning>true</ShowImportWarning></OPTIONS>");
    Dialogs.Clear();
    Dialogs.Press(QMessageBox::Ok);
    EXPECT_TRUE(doc.ImportFromFile(file));
    ASSERT_EQ(Dialogs.Count(), 2);
    EXPECT_EQ(Dialogs.Entries()[1].Text, notice);
    EXPECT_EQ(Dialogs.Entries()[1].Caption, "Warning");
    EXPECT_EQ(Dialogs.Entries()[1].Icon, QMessageBox::Warning);
    // OK imported the saved Level of 42 over the 5.
    EXPECT_EQ(module.GetText("/DATA/CALIBRATION/Level"), "42");

    // A missing file fails the import with a nonempty error.
    EXPECT_FALSE(doc.ImportFromFile(Path("absent.ecu")));
    EXPECT_NE(doc.ErrorText, "");
}

// ---- Calibration export -----------------------------------------------------------

TEST_F(EcuDocumentTest, CalibrationExportFormats)
{
    TEcuDocument doc;
    TECU& module = *doc.OwnEcu;
    AddNodes(module, "<TABLE><NAME>DATA</NAME><TABLE><NAME>CALIBRATION</NAME>"
                     "<VAR><NAME>B</NAME><TYPE>UINT8</TYPE><ARRAY>4</ARRAY></VAR></TABLE></TABLE>");
    for (int i = 0; i < 4; ++i)
        module.SetInteger("/DATA/CALIBRATION/B[" + std::to_string(i) + "]", (const int[]){0xAA, 0xBB, 0x01, 0x02}[i]);

    // Without a memory map there is nothing to export, and the map is made.
    module.SetChangeCount(0);
    ASSERT_TRUE(doc.ExportCalibToS19(Path("EMPTY.s19"), 1));
    EXPECT_NE(module.Find("/MEMORY-MAP", false), nullptr);
    EXPECT_GT(module.ChangeCount(), 0);
    EXPECT_EQ(FileLines(Path("EMPTY.s19")).size(), 1u); // the header alone

    module.Find("/MEMORY-MAP", false)->Delete();
    // Offset 2 with SIZE 0 takes the rest of the 4-byte image, bytes 01 02, placed at 0x1000.
    AddNodes(module, "<MEMORY-MAP><SECTION><SOURCE>/DATA/CALIBRATION</SOURCE><SOURCE-OFFSET>2</SOURCE-OFFSET>"
                     "<ADDRESS>0x1000</ADDRESS><SIZE>0</SIZE></SECTION></MEMORY-MAP>");
    ASSERT_TRUE(doc.ExportCalibToS19(Path("CAL.s19"), 1)) << doc.ErrorText;
    // Format 1 writes S-records. The S1 record has length 05, then address 1000, data 01 02 and a
    // checksum: 05+10+00+01+02 = 0x18, whose ones' complement is E7.
    EXPECT_EQ(FileLines(Path("CAL.s19")),
              (std::vector<std::string>{"S00F000043414C00000000000000000020", "S10510000102E7"}));
    ASSERT_TRUE(doc.ExportCalibToS19(Path("CAL.hex"), 3)) << doc.ErrorText;
    // Format 3 writes Intel HEX: 02+10+00+00+01+02 = 0x15, whose two's complement is EB, followed
    // by the end-of-file record.
    EXPECT_EQ(FileLines(Path("CAL.hex")), (std::vector<std::string>{":020000040000FA", ":021000000102EB", ":00000001FF"}));
    // Format 2 writes a file that THexS19 reads back as one 2-byte section at 0x1000.
    ASSERT_TRUE(doc.ExportCalibToS19(Path("CAL.s37"), 2)) << doc.ErrorText;
    THexS19 back;
    {
        TFileStream in(Path("CAL.s37"), fmOpenRead);
        ASSERT_TRUE(back.LoadFromStream(in, true));
    }
    ASSERT_EQ(back.SectionCount(), 1);
    EXPECT_EQ(back.Sections(0).Address, 0x1000u);
    EXPECT_EQ(back.Sections(0).Size(), 2);

    // Any other format writes nothing and succeeds.
    EXPECT_TRUE(doc.ExportCalibToS19(Path("CAL.x"), 7));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("CAL.x"))));

    // When the file cannot be created, the error is a fixed text.
    EXPECT_FALSE(doc.ExportCalibToS19(Path("no/such/folder/CAL.s19"), 1));
    EXPECT_EQ(doc.ErrorText, "Function ExportCalibToS19 failed.");
}

TEST_F(EcuDocumentTest, CalibrationExportKeepsEachEntryInsideItsOwnImage)
{
    TEcuDocument doc;
    TECU& module = *doc.OwnEcu;
    AddNodes(module, "<TABLE><NAME>DATA</NAME><TABLE><NAME>CALIBRATION</NAME>"
                     "<VAR><NAME>B</NAME><TYPE>UINT8</TYPE><ARRAY>4</ARRAY></VAR></TABLE>"
                     "<VAR><NAME>Plain</NAME><TYPE>UINT8</TYPE></VAR></TABLE>"
                     "<MEMORY-MAP>"
                     // A negative offset starts at the image's first byte.
                     "<S><SOURCE>/DATA/CALIBRATION</SOURCE><SOURCE-OFFSET>-2</SOURCE-OFFSET><ADDRESS>0x100</ADDRESS><SIZE>2</SIZE></S>"
                     // A size beyond the image takes the rest from the offset.
                     "<S><SOURCE>/DATA/CALIBRATION</SOURCE><SOURCE-OFFSET>3</SOURCE-OFFSET><ADDRESS>0x200</ADDRESS><SIZE>9</SIZE></S>"
                     // An offset beyond the image and a source that is no table give nothing.
                     "<S><SOURCE>/DATA/CALIBRATION</SOURCE><SOURCE-OFFSET>40</SOURCE-OFFSET><ADDRESS>0x300</ADDRESS></S>"
                     "<S><SOURCE>/DATA/Plain</SOURCE><ADDRESS>0x400</ADDRESS></S>"
                     "<S><SOURCE></SOURCE><ADDRESS>0x500</ADDRESS></S>"
                     "</MEMORY-MAP>");
    // The image bytes are 10 11 12 13. Offset -2 starts at byte 0 and takes 2 bytes (10 11);
    // offset 3 with SIZE 9 keeps only the last byte, 13.
    for (int i = 0; i < 4; ++i)
        module.SetInteger("/DATA/CALIBRATION/B[" + std::to_string(i) + "]", 0x10 + i);
    module.SetInteger("/DATA/Plain", 0x77);
    // Entries are read under the tag names S, SECTION and TOP alike.
    ASSERT_TRUE(doc.ExportCalibToS19(Path("MAP.s19"), 1)) << doc.ErrorText;

    THexS19 back;
    {
        TFileStream in(Path("MAP.s19"), fmOpenRead);
        ASSERT_TRUE(back.LoadFromStream(in, true));
    }
    // Only two sections appear: the offset of 40, the non-table Plain and the empty source produce
    // none.
    ASSERT_EQ(back.SectionCount(), 2);
    EXPECT_EQ(back.Sections(0).Address, 0x100u);
    EXPECT_EQ(back.Sections(0).Size(), 2);
    EXPECT_EQ(back.Sections(1).Address, 0x200u);
    EXPECT_EQ(back.Sections(1).Size(), 1);
    // Line checksums: 05+01+00+10+11 = 0x27 gives D8, and 04+02+00+13 = 0x19 gives E6.
    const auto lines = FileLines(Path("MAP.s19"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "S10501001011D8"); // 10 11 at 0x100
    EXPECT_EQ(lines[2], "S104020013E6");   // 13 at 0x200
}

TEST_F(EcuDocumentTest, CalibrationExportRefusesAnEntryRunningPastTheAddressSpace)
{
    TEcuDocument doc;
    TECU& module = *doc.OwnEcu;
    AddNodes(module, "<TABLE><NAME>DATA</NAME><TABLE><NAME>CALIBRATION</NAME>"
                     "<VAR><NAME>B</NAME><TYPE>UINT8</TYPE><ARRAY>48</ARRAY></VAR></TABLE></TABLE>"
                     "<MEMORY-MAP><TOP><SOURCE>/DATA/CALIBRATION</SOURCE><ADDRESS>0xFFFFFFF0</ADDRESS>"
                     "<SIZE>48</SIZE></TOP></MEMORY-MAP>");
    {
        // A file with earlier content shows that a refused export leaves it untouched.
        QFile old(QString::fromStdString(Path("TOP.s19")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // 48 bytes from 0xFFFFFFF0 would end at 0x10000001F, and only 16 fit up to FFFFFFFF. The entry
    // is refused before the file is opened.
    EXPECT_FALSE(doc.ExportCalibToS19(Path("TOP.s19"), 1));
    EXPECT_EQ(doc.ErrorText, "Memory map entry at FFFFFFF0 runs past address FFFFFFFF.");
    EXPECT_EQ(FileLines(Path("TOP.s19")), (std::vector<std::string>{"old<no CR LF>"}));
}

// An export carries the checksum of the very values it exports, computed as
// a write computes it: a value changed and not yet written does not go out
// beside the checksum of the value before. Without the option the stored
// checksum goes out as it is.
TEST_F(EcuDocumentTest, CalibrationExportCarriesTheChecksumOfItsOwnValues)
{
    // 256 bytes 0x00..0xFF, then the checksum (big-endian): a 258-byte image
    // exported whole at 0x2000.
    const std::string elements = "<TABLE><NAME>DATA</NAME><TABLE><NAME>CALIBRATION</NAME>"
                                 "<VAR><NAME>Bytes</NAME><TYPE>UINT8</TYPE><ARRAY>256</ARRAY></VAR>"
                                 "<VAR><NAME>ChecksumCalibration</NAME><TYPE>UINT16</TYPE></VAR>"
                                 "</TABLE></TABLE>"
                                 "<MEMORY-MAP><SECTION><SOURCE>/DATA/CALIBRATION</SOURCE>"
                                 "<ADDRESS>0x2000</ADDRESS></SECTION></MEMORY-MAP>";
    struct TCase {
        const char* Options;
        bool Updated;
    };
    const TCase cases[] = {
        {"", true},
        {"<OPTIONS><UpdateChecksum>true</UpdateChecksum></OPTIONS>", true},
        {"<OPTIONS><UpdateChecksum>FALSE</UpdateChecksum></OPTIONS>", false},
    };
    // The exported image: the 256 bytes and the checksum they went out with.
    const auto exported = [this](TEcuDocument& doc, const std::string& name, std::string& bytes) {
        bytes.clear();
        ASSERT_TRUE(doc.ExportCalibToS19(Path(name), 1)) << doc.ErrorText;
        THexS19 back;
        TFileStream in(Path(name), fmOpenRead);
        ASSERT_TRUE(back.LoadFromStream(in, true));
        ASSERT_EQ(back.SectionCount(), 1);
        ASSERT_EQ(back.Sections(0).Address, 0x2000u);
        const auto& image = back.Sections(0).Data()->Bytes();
        bytes.assign(image.begin(), image.end());
        ASSERT_EQ(bytes.size(), 258u);
    };
    const auto carried = [](const std::string& bytes) {
        // Reads the two bytes after the 256 data bytes, high byte first.
        return unsigned(std::uint8_t(bytes[256])) << 8 | std::uint8_t(bytes[257]);
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options);
        TEcuDocument doc;
        TECU& module = *doc.OwnEcu;
        AddNodes(module, elements + c.Options);
        for (int i = 0; i < 256; ++i)
            module.SetInteger("/DATA/CALIBRATION/Bytes[" + std::to_string(i) + "]", i);
        // A stored checksum of 1 shows whether the export replaced it.
        module.SetText("ChecksumCalibration", "1");

        std::string bytes;
        exported(doc, "FIRST.s19", bytes);
        // Fatal failures inside the lambda do not end the test, so it checks for them and stops
        // here.
        if (HasFatalFailure())
            return;
        // CRC-16/ARC of 00..FF is 0xBAD3 (47827), as a write stores it.
        EXPECT_EQ(carried(bytes), c.Updated ? 0xBAD3u : 1u);
        // The export also stores the updated checksum in the module, not only in the file.
        EXPECT_EQ(module.GetText("ChecksumCalibration"), c.Updated ? "47827" : "1");

        // A value changed and not written yet.
        module.SetInteger("/DATA/CALIBRATION/Bytes[7]", 0x7F);
        exported(doc, "CHANGED.s19", bytes);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(std::uint8_t(bytes[7]), 0x7F);
        if (c.Updated) {
            // The checksum covers the 256 data bytes as they are now, with Bytes[7] at 0x7F.
            EXPECT_EQ(carried(bytes), Crc16(bytes.data(), 256));
            EXPECT_NE(carried(bytes), 0xBAD3u);
        } else {
            EXPECT_EQ(carried(bytes), 1u);
        }
    }
}

// ---- Range check ---------------------------------------------------------------------

TEST_F(EcuDocumentTest, RangeCheckFindsAndCorrectsEveryValue)
{
    TEcuDocument doc;
    TECU& module = *doc.OwnEcu;
    ASSERT_TRUE(module.LoadDatabase("DOC.edb", false)) << module.ErrorText();
    module.SetText("/DATA/CALIBRATION/Level", "50");
    for (int i = 0; i < 3; ++i)
        module.SetText("/DATA/CALIBRATION/Trim[" + std::to_string(i) + "]", "0");
    // Cleared so that no earlier pointer passes as a finding. A false result means every value is
    // in range.
    FirstOutOfRange = nullptr;
    EXPECT_FALSE(doc.CheckValuesRange(false));

    // Raw bytes beyond the limits, as a module may send them.
    module.GetVar("/DATA/CALIBRATION/Level")->SetByte(0, 200);
    module.GetVar("/DATA/CALIBRATION/Trim")->SetByte(1, 0x80); // -128
    module.GetVar("/DATA/CALIBRATION/Trim")->SetByte(2, 50);
    FirstOutOfRange = module.GetVar("/DATA/INFORMATION/Serial"); // stale from before
    EXPECT_TRUE(doc.CheckValuesRange(false));
    // The first finding, Level, replaces the stale pointer; the Trim values found after it are not
    // reported.
    EXPECT_EQ(FirstOutOfRange.load(), module.GetVar("/DATA/CALIBRATION/Level"));
    EXPECT_EQ(module.GetText("/DATA/CALIBRATION/Level"), "200"); // only found

    // Correction clamps each value to its limit: Level 200 to MAX 100, Trim[1] -128 to MIN -10 and
    // Trim[2] 50 to MAX 10. The call still returns true because values were out of range.
    EXPECT_TRUE(doc.CheckValuesRange(true));
    EXPECT_EQ(module.GetText("/DATA/CALIBRATION/Level"), "100");
    EXPECT_EQ(module.GetText("/DATA/CALIBRATION/Trim[1]"), "-10");
    EXPECT_EQ(module.GetText("/DATA/CALIBRATION/Trim[2]"), "10");
    // Nothing is left out of range after the correction.
    EXPECT_FALSE(doc.CheckValuesRange(false));

    // "/DATA" must be a table.
    TEcuDocument plain;
    // Here DATA is a plain node rather than a TABLE, so X = 9 against MAX 1 is not reported.
    AddNodes(*plain.OwnEcu, "<DATA><VAR><NAME>X</NAME><TYPE>UINT8</TYPE><MAX>1</MAX></VAR></DATA>");
    plain.OwnEcu->SetText("/DATA/X", "9");
    EXPECT_FALSE(plain.CheckValuesRange(false));
}
