#include "views/EcuFormUpdate.h"

#include "modules/Ecu.h"
#include "tree/CRC32.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/Dialogs.h"
#include "tree/Stream.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "tree/WidgetUtils.h"

#include <QByteArray>
#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cctype>
#include <cstdint>

TFormUpdate* FormUpdate = nullptr;

namespace {

constexpr const char* kFiles = "/FILES";
constexpr const char* kUpdateType = "UPDATE";
// A variable counts its elements in an int.
constexpr std::int64_t kMaxFileSize = 0x7FFFFFFF;

bool IsTempNode(const TDbNode* node)
{
    return node->Name() == TFormUpdate::kTempName || node->DisplayName() == TFormUpdate::kTempName;
}

// Removes the temporary variable this dialog made, and nothing else, when it
// goes out of scope, also on an exception. Armed as soon as the variable is
// in the tree, so that a failure while it is typed, sized or filled takes it
// away too.
class TTempVarGuard {
public:
    explicit TTempVarGuard(TECU& module) : FModule(module) {}
    ~TTempVarGuard()
    {
        if (!FVar)
            return;
        TGlobalLock lock;
        // The node may have gone with its parent meanwhile (a script
        // reloading the tree): only a node still in place is deleted.
        if (FModule.Find(kFiles, false) == FFiles && FFiles->IndexOf(FVar) >= 0)
            FVar->Delete();
    }
    TTempVarGuard(const TTempVarGuard&) = delete;
    TTempVarGuard& operator=(const TTempVarGuard&) = delete;

    void Arm(TDbNode* files, TDbVar* var)
    {
        FFiles = files;
        FVar = var;
    }

private:
    TECU& FModule;
    TDbNode* FFiles = nullptr;
    TDbVar* FVar = nullptr;
};

// ---- What the database says of an update file's data ----

// A CRC32 as the databases write it: hexadecimal digits, "0x" or "$" allowed
// before them, blanks around ignored.
bool ParseCrc32(std::string text, std::uint32_t& value)
{
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    else if (!text.empty() && text[0] == '$')
        text.erase(0, 1);
    if (text.empty() || text.size() > 8)
        return false;
    value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// Eight upper-case hexadecimal digits, as the databases write a CRC32.
std::string Crc32Text(std::uint32_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (std::size_t i = 8; i-- > 0; value >>= 4)
        text[i] = digits[value & 0xF];
    return text;
}

} // namespace

TFormUpdate::TFormUpdate(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormUpdate"));
    setWindowTitle(QStringLiteral("Control Module Updates "));
    resize(800, 340);
}

void TFormUpdate::Build()
{
    auto* layout = new QVBoxLayout(this);

    FGrid = new TStringGrid(this);
    FGrid->setObjectName(QStringLiteral("StringGrid"));
    FGrid->SetColCount(6);
    FGrid->SetRowCount(2);
    FGrid->SetFixedCols(0);
    FGrid->SetFixedRows(1);
    FGrid->SetOptions(goLines | goRowSelect | goColSizing);
    layout->addWidget(FGrid, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    FSelectFile = new QPushButton(QStringLiteral("Select Update &File..."), this);
    FSelectFile->setObjectName(QStringLiteral("ButtonSelectFile"));
    FApply = new QPushButton(QStringLiteral("Apply &Selected"), this);
    FApply->setObjectName(QStringLiteral("ButtonApply"));
    FClose = new QPushButton(QStringLiteral("&Close"), this);
    FClose->setObjectName(QStringLiteral("ButtonClose"));
    for (QPushButton* button : {FSelectFile, FApply, FClose}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    // A display grid: the selection colours and Ctrl+C, but no store of any
    // kind, so that a pasted name cannot change what is sent.
    FManager.Attach(FGrid);
    FManager.Editable = true;
    FManager.EditAllowed = false;
    FManager.OnValidateEdit = [](TStringGrid*, int, bool& allow, std::string&, int) { allow = false; };

    connect(FSelectFile, &QPushButton::clicked, this, [this] { SelectUpdateFile(); });
    connect(FApply, &QPushButton::clicked, this, [this] { ApplySelected(); });
    connect(FClose, &QPushButton::clicked, this, &QDialog::reject);

    Rebuild();
}

void TFormUpdate::setVisible(bool visible)
{
    if (visible)
        FBuild.Run();
    QDialog::setVisible(visible);
}

TFormUpdate::~TFormUpdate()
{
    FManager.Attach(nullptr);
}

void TFormUpdate::SetDocument(TECU* module)
{
    FModule = module;
}

void TFormUpdate::showEvent(QShowEvent* event)
{
    Updated = false;
    QDialog::showEvent(event);
}

void TFormUpdate::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The spare width goes to the description, as at the rebuild.
    FManager.AutoSizeColumns(3);
}

void TFormUpdate::Rebuild()
{
    if (!FBuild.Done()) {
        FBuild.Run(); // which rebuilds
        return;
    }
    FManager.Clear();
    FRowFiles.clear();
    FManager.AddRow("Name", "Date", "Author", "Size", "CRC32", "Description");
    FSelectFile->setVisible(FModule != nullptr);
    FApply->setEnabled(false);
    if (FModule) {
        TGlobalLock lock;
        if (TDbNode* files = FModule->Find(kFiles, false)) {
            for (int i = 0; i < files->Count(); ++i) {
                TDbNode* file = files->Items(i);
                if (file->Name() != "FILE" || file->ReadString("TYPE", std::string()) != kUpdateType)
                    continue;
                FManager.AddRow(file->ReadString("NAME", std::string()), file->ReadString("DATE", std::string()),
                                file->ReadString("AUTHOR", std::string()), file->ReadString("SIZE", std::string()),
                                file->ReadString("CRC32", std::string()),
                                file->ReadString("DESCRIPTION", std::string()));
                FRowFiles.push_back(file);
                FApply->setEnabled(true);
            }
        }
    }
    FManager.AutoSizeColumns(3);
}

TDbNode* TFormUpdate::FileOfRow(int row) const
{
    const int index = row - FGrid->FixedRows();
    if (!FModule || index < 0 || index >= static_cast<int>(FRowFiles.size()))
        return nullptr;
    TDbNode* file = FRowFiles[static_cast<std::size_t>(index)];
    TDbNode* files = FModule->Find(kFiles, false);
    return files && files->IndexOf(file) >= 0 ? file : nullptr;
}

bool TFormUpdate::RunUpdate(const std::string& command)
{
    bool ok;
    {
        TWaitCursor hourglass;
        ok = CommandRunner ? CommandRunner(*FModule, command) : FModule->RunCommand(command);
    }
    if (ok)
        Updated = true;
    else
        ShowError(FModule->ErrorText());
    return ok;
}

void TFormUpdate::ApplySelected()
{
    FBuild.Run();
    std::string name, sizeText, crcText;
    {
        TGlobalLock lock;
        TDbNode* file = FileOfRow(FGrid->Row());
        if (!file)
            return;
        // The name comes from the document, never from the grid's text.
        name = file->ReadString("NAME", std::string());
        sizeText = file->ReadString("SIZE", std::string());
        crcText = file->ReadString("CRC32", std::string());
    }
    if (!DataMatchesDescription(name, sizeText, crcText))
        return;
    // The command text has no escape for a double quote.
    if (name.find('"') != std::string::npos) {
        ShowError("Invalid update name: " + name);
        return;
    }
    if (!AskYesNoDefaultNo("Are you sure that you want to update the ECU with " + name + "?"))
        return;
    RunUpdate("UpdateEcu \"/FILES/" + name + "/DATA\"");
}

bool TFormUpdate::DataMatchesDescription(const std::string& name, const std::string& sizeText,
                                         const std::string& crcText)
{
    // Older databases describe no size or CRC: nothing to compare then.
    if (sizeText.empty() && crcText.empty())
        return true;
    // The bytes the update service reads: the variable's data, taken the
    // way the service's own image loader takes it.
    const std::string path = "/FILES/" + name + "/DATA";
    TMemoryStream data;
    {
        TGlobalLock lock;
        if (FModule->Find(path, false))
            FModule->GetData(data, path, -1);
    }
    TCRC32 crc;
    const std::uint32_t dataCrc = crc.Update(data.Memory(), data.Size());
    std::int64_t size = 0;
    std::uint32_t expectedCrc = 0;
    const bool sizeMatches = sizeText.empty() || (TryStrToInt64(sizeText, size) && size == data.Size());
    const bool crcMatches = crcText.empty() || (ParseCrc32(crcText, expectedCrc) && expectedCrc == dataCrc);
    if (sizeMatches && crcMatches)
        return true;
    // A damaged image that still parses would be sent whole, and the update
    // would end as if it had gone well.
    ShowError("The update file " + name + " does not match its description, and was not sent.\n" +
              "Database: SIZE " + (sizeText.empty() ? std::string("(none)") : sizeText) + ", CRC32 " +
              (crcText.empty() ? std::string("(none)") : crcText) + ".\n" + "Its data: SIZE " +
              std::to_string(data.Size()) + ", CRC32 " + Crc32Text(dataCrc) + ".");
    return false;
}

void TFormUpdate::SelectUpdateFile()
{
    FBuild.Run();
    if (!FModule)
        return;
    TFileRequest request;
    request.Filter = QStringLiteral("S19 (*.mff *.s19)");
    request.DefaultSuffix = QStringLiteral("mff");
    QString path;
    int filterIndex = 1;
    if (!DialogService().ChooseFile(request, path, filterIndex) || path.isEmpty())
        return;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowError("Cannot open file \"" + FromQt(path) + "\".\n" + FromQt(file.errorString()));
        return;
    }
    if (file.size() > kMaxFileSize) {
        ShowError("File too large: \"" + FromQt(path) + "\"");
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() != file.size()) {
        ShowError("Cannot open file \"" + FromQt(path) + "\".\n" + FromQt(file.errorString()));
        return;
    }
    file.close();

    TMemoryStream stream;
    stream.Write(bytes.constData(), bytes.size());
    stream.Seek(0, 0);

    TTempVarGuard guard(*FModule);
    {
        TGlobalLock lock;
        TDbNode* files = FModule->Find(kFiles, true);
        if (!files)
            return;
        // A node of that name left by a document or an earlier run would be
        // the one the path finds: the module would get its old bytes.
        for (int i = files->Count() - 1; i >= 0; --i)
            if (TDbNode* child = files->Items(i); child && IsTempNode(child))
                child->Delete();
        auto* temp = new TDbVar(kTempName);
        files->Add(temp);
        guard.Arm(files, temp);
        temp->SetType("UINT8");
        temp->SetCount(bytes.size());
        temp->LoadData(stream);
    }
    if (!AskYesNoDefaultNo("Are you sure that you want to update the ECU?"))
        return;
    RunUpdate(std::string("UpdateEcu \"/FILES/") + kTempName + "\"");
}
