#include "modules/EcuDocument.h"

#include "modules/ConfigurationScripts.h"
#include "modules/Ecu.h"
#include "modules/EcuLayout.h"
#include "modules/HexS19.h"
#include "modules/Network.h"
#include "modules/NetworkConfig.h"

#include "tree/AppInfo.h"
#include "tree/DbTable.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/Dialogs.h"
#include "tree/Document.h"
#include "tree/FileLookup.h"
#include "tree/ProgramFolder.h"
#include "tree/Stream.h"
#include "tree/TextCodec.h"
#include "tree/TextUtils.h"
#include "tree/ThreadSafe.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kDifferentDatabase =
    "Importing data from a different database version. Do you want to proceed anyway?";
constexpr const char* kImportWarning =
    "You are about to change the calibration. Verify all parameters before writing to the module.";
constexpr const char* kExportFailed = "Function ExportCalibToS19 failed.";
constexpr const char* kInvalidContent = "Invalid Document Content";

// The variables a document named but did not hold whole, as the open tells
// the user; a long list is cut after its first names.
std::string NotFilledText(const std::vector<std::string>& paths)
{
    constexpr std::size_t kNamed = 10;
    std::string text = "The document does not hold the whole value of " + std::to_string(paths.size()) +
                       (paths.size() == 1 ? " variable" : " variables") +
                       "; they were left as they were, not read from the document:";
    for (std::size_t i = 0; i < paths.size() && i < kNamed; ++i)
        text += "\n" + paths[i];
    if (paths.size() > kNamed)
        text += "\n... and " + std::to_string(paths.size() - kNamed) + " more.";
    return text;
}

// Fills the module's variables from a document's data sections under the
// global lock; the warning naming what the document did not hold whole is
// shown after the lock is given back.
void FillFromDocument(TECU& module, TDocument& document)
{
    std::vector<std::string> notFilled;
    {
        TGlobalLock lock;
        module.LoadFromDocument(document, false, true, -1);
        notFilled = module.NotFilled();
    }
    if (!notFilled.empty())
        ShowWarning(NotFilledText(notFilled));
}

std::mutex UserNameLock;
TEcuDocument::TUserNameSource UserNameSource;

std::string LoggedOnUserName()
{
    std::lock_guard<std::mutex> lock(UserNameLock);
    return UserNameSource ? UserNameSource() : std::string();
}

// "<product> - V<version>" of the running program.
std::string Agent()
{
    if (AppInfo)
        return AppInfo->GetProductName() + " - V" + AppInfo->GetFileVersion();
    // No program-wide object yet: read the running program's values once.
    TAppInfo info;
    info.LoadProgramVersionInfo();
    return info.GetProductName() + " - V" + info.GetFileVersion();
}

// The packed image of one record of a table; taken under the global lock,
// since script threads may be writing the table's variables.
std::string TableImage(TDbTable& table)
{
    TMemoryStream image;
    {
        TGlobalLock lock;
        table.SaveData(image);
    }
    const auto& bytes = image.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

// With the option "/OPTIONS/UpdateChecksum" (default true), before the
// calibration leaves the document (written or exported): the variable
// "ChecksumCalibration" becomes the CRC-16 of the packed calibration table
// but its last 2 bytes. Nothing without either of the two.
void UpdateChecksum(TECU& module)
{
    if (!ReadOption(module, EcuLayout::kOptUpdateChecksum))
        return;
    // The checksum variable is optional: looked up without reporting it as
    // missing.
    TDbTable* calibration = AsTable(module.Find(EcuLayout::kCalibration, false));
    TDbVar* checksum = AsVar(module.Find(EcuLayout::kChecksumCalibration, false));
    if (calibration && checksum) {
        TGlobalLock lock;
        const std::string image = TableImage(*calibration);
        const std::size_t covered = image.size() >= 2 ? image.size() - 2 : 0;
        checksum->SetText(std::to_string(Crc16(image.data(), covered)), 0);
    }
}

} // namespace

void TEcuDocument::SetUserNameSource(TUserNameSource source)
{
    std::lock_guard<std::mutex> lock(UserNameLock);
    UserNameSource = std::move(source);
}

TEcuDocument::TEcuDocument() : OwnEcu(std::make_unique<TECU>())
{
}

TEcuDocument::~TEcuDocument()
{
    TEcuDocument::Close();
}

TECU* TEcuDocument::GetEcu() const
{
    return AttachedEcu ? AttachedEcu : OwnEcu.get();
}

void TEcuDocument::Attach(TECU* ecu)
{
    // The reference on the new module comes first: when it is the module
    // attached already and this document holds its last reference, closing
    // and releasing the old one must not destroy it.
    if (ecu)
        ecu->AddRef();
    if (TECU* old = AttachedEcu) {
        AttachedEcu = nullptr;
        old->Close();
        old->Release();
    }
    AttachedEcu = ecu;
}

void TEcuDocument::Close()
{
    Reset();
}

void TEcuDocument::Reset()
{
    Attach(nullptr);
    OwnEcu->Clear();
    FileName.clear();
}

void TEcuDocument::WriteFileInfo()
{
    TECU* ecu = GetEcu();
    TDbNode* info = ecu->FileInfo();
    const QLocale locale = QLocale::system();
    info->WriteString("VERSION", EcuLayout::kDocumentVersion, true);
    info->WriteString("DATE", FromQt(locale.toString(QDate::currentDate(), QLocale::ShortFormat)), true);
    info->WriteString("TIME", FromQt(locale.toString(QTime::currentTime(), QLocale::LongFormat)), true);
    info->WriteString("AGENT", Agent(), true);
    info->WriteString("DATABASE", ecu->DatabaseFileName, true);
    std::string configuration;
    if (GlobalNetwork && GlobalNetwork->Config)
        configuration = GlobalNetwork->Config->ReadString(NetworkConfig::kFileName, "");
    info->WriteString("CONFIGURATION", configuration, true);
    info->WriteString("FILENAME", BareFileName(FileName), true);
    info->WriteString("USERNAME", LoggedOnUserName(), true);
    if (GlobalNetwork && GlobalNetwork->IsOnline() && GlobalNetwork->CurrentBoard) {
        info->WriteString("VCINAME", GlobalNetwork->CurrentBoard->Name, true);
        info->WriteString("VCINUM", GlobalNetwork->CurrentBoard->Serial, true);
    }
}

bool TEcuDocument::Read(TECU* ecu)
{
    FileName.clear();
    if (ecu)
        Attach(ecu);
    TECU* module = GetEcu();

    bool result = module->Connect();
    if (result)
        result = module->CheckCompatibility();
    if (result) {
        module->DatabaseChanged = false;
        result = module->RunCommand(EcuLayout::kCmdDownload);
        // A database loaded while downloading brings its own scripts.
        if (module->DatabaseChanged)
            module->LoadScripts(nullptr, module->Find(EcuLayout::kScripts, false));
    }

    WriteFileInfo();
    module->SetChangeCount(0);
    module->SetDataChangeCount(0);
    module->Opened = result;

    if (!result) {
        // Reset runs the module's "Close", which may change its error text.
        ErrorText = module->ErrorText();
        Reset();
    }
    return result;
}

bool TEcuDocument::Write()
{
    TECU* module = GetEcu();
    UpdateChecksum(*module);

    bool result = module->CheckCompatibility();
    if (result)
        result = module->RunCommand(EcuLayout::kCmdUpload);

    if (result)
        module->SetDataChangeCount(0);
    else
        ErrorText = module->ErrorText();
    return result;
}

bool TEcuDocument::ReadDocumentFile(const std::string& fileName, TDocument& document, TDbTreeDocument& tree)
{
    bool read = false;
    try {
        read = document.LoadFromFile(fileName);
    } catch (const std::exception& e) {
        if (document.ErrorText.empty())
            document.ErrorText = e.what();
    }
    if (!read) {
        ErrorText = document.ErrorText;
        return false;
    }
    try {
        tree.LoadFromDocument(document, true, true, -1);
    } catch (const std::exception& e) {
        // The reader's own reason goes with the file's name.
        ErrorText = "Cannot open " + fileName + ". " + e.what();
        return false;
    }
    return true;
}

bool TEcuDocument::LoadFromFile(const std::string& fileName)
{
    FileName = fileName;
    TDocument document;
    TDbTreeDocument file("", 0);
    if (!ReadDocumentFile(fileName, document, file))
        return false;

    TECU* module = GetEcu();
    TDbNode* info = module->FileInfo();
    if (TDbNode* stored = file.Find(EcuLayout::kFileInfo, false))
        info->Assign(stored);
    else
        info->Clear();
    info->SetName("FILE-INFO");
    const std::string database = info->ReadString("DATABASE", "");

    // The very database the document was made with, not the newest one.
    if (!module->LoadDatabase(database, false)) {
        ErrorText = "Database " + database + " not found";
        return false;
    }

    FillFromDocument(*module, document);

    // The module engine's scripts: carried by the document, else those of
    // the network configuration it was made with. Script errors show when
    // commands run; they do not fail the open.
    TDbNode* scripts = file.Find(EcuLayout::kConfigScripts, false);
    if (!scripts)
        scripts = file.Find(EcuLayout::kConfig, false);
    if (scripts)
        module->LoadScripts(scripts, module->Find(EcuLayout::kScripts, false));
    else
        LoadConfigurationScripts(*module, file.ReadString("/FILE-INFO/CONFIGURATION", ""));

    if (info->ReadString("VERSION", "").empty()) {
        ErrorText = kInvalidContent;
        return false;
    }
    return true;
}

void TEcuDocument::LoadConfigurationScripts(TECU& ecu, const std::string& configuration)
{
    // Documents record the configuration's full path on the machine that
    // made them; only its file name is used, and only in the program folder.
    const std::string name = BareFileName(configuration);
    std::shared_ptr<const TConfigurationScripts> scripts;
    if (!name.empty() && name.find("..") == std::string::npos) {
        const QString path = FindPathNoCase(ProgramPath(ToQt(name)));
        if (FileExistsNoCase(path))
            scripts = ConfigurationScripts::Of(FromQt(path));
    }
    ecu.LoadScripts(scripts ? scripts->Ecu.get() : nullptr, ecu.Find(EcuLayout::kScripts, false));
}

bool TEcuDocument::ImportFromFile(const std::string& fileName)
{
    TDocument document;
    TDbTreeDocument file("", 0);
    if (!ReadDocumentFile(fileName, document, file))
        return false;

    TECU* module = GetEcu();
    const std::string fileDatabase = AnsiLowerCase(file.ReadString("/FILE-INFO/DATABASE", ""));
    const std::string ownDatabase = AnsiLowerCase(module->FileInfo()->ReadString("DATABASE", ""));
    // The questions are asked without the global lock: script threads go on
    // while the box is open.
    if (fileDatabase != ownDatabase && !AskOkCancel(kDifferentDatabase))
        return true;
    if (ReadOption(*module, EcuLayout::kOptShowImportWarning))
        ShowWarning(kImportWarning);

    FillFromDocument(*module, document);
    return true;
}

bool TEcuDocument::SaveToFile(const std::string& fileName)
{
    FileName = fileName;
    WriteFileInfo();
    TECU* module = GetEcu();
    if (!module->ExportData(FileName, EcuLayout::kData)) {
        ErrorText = module->ErrorText();
        return false;
    }
    module->SetChangeCount(0);
    module->SetDataChangeCount(0);
    return true;
}

bool TEcuDocument::ExportCalibToS19(const std::string& fileName, int format)
{
    TECU* module = GetEcu();
    // The image carries the checksum of its own values, as a write would:
    // an edit not yet written would otherwise go out with the old one.
    UpdateChecksum(*module);
    THexS19 hex;
    TDbNode* map = module->Find(EcuLayout::kMemoryMap, true);

    for (int i = 0; map && i < map->Count(); ++i) {
        TDbNode* entry = map->Items(i);
        // Every entry starts from an empty image: a source that is not a
        // table contributes nothing.
        std::string image;
        const std::string source = entry->ReadString(EcuLayout::kMapSource, "");
        if (!source.empty())
            if (TDbTable* table = AsTable(module->Find(source, false)))
                image = TableImage(*table);

        const std::int64_t length = static_cast<std::int64_t>(image.size());
        const std::int64_t offset =
            std::clamp<std::int64_t>(entry->ReadInteger(EcuLayout::kMapSourceOffset, 0), 0, length);
        const auto address = static_cast<std::uint32_t>(entry->ReadInteger(EcuLayout::kMapAddress, 0));
        std::int64_t size = entry->ReadInteger(EcuLayout::kMapSize, 0);
        if (size == 0 || offset + size > length)
            size = length - offset;
        if (size < 0)
            size = 0;
        if (!hex.AddBytes(address, image.data() + offset, size)) {
            // Written out, the entry's addresses would wrap round to 0.
            char start[9];
            std::snprintf(start, sizeof start, "%08X", unsigned(address));
            ErrorText = std::string("Memory map entry at ") + start + " runs past address FFFFFFFF.";
            return false;
        }
    }

    bool written = true;
    switch (format) {
    case 1:
        written = hex.SaveS19(fileName, false);
        break;
    case 2:
        written = hex.SaveS19(fileName, true);
        break;
    case 3:
        written = hex.SaveHex(fileName);
        break;
    default:
        break;
    }
    if (!written)
        ErrorText = kExportFailed;
    return written;
}

bool TEcuDocument::CheckValuesRange(bool correct)
{
    FirstOutOfRange = nullptr;
    TECU* module = GetEcu();
    TGlobalLock lock;
    TDbTable* data = AsTable(module->Find(EcuLayout::kData, false));
    return data ? data->OutOfRange(correct) : false;
}
