/*
 * Builds the module's script engine: the constructor registers script functions whose handlers
 * forward to host operations held in std::function members. Those handlers share FBuffer, which
 * several functions rewind, clear or append to, and FImage, the S-record image that LoadS19
 * replaces and the Section functions read. The file dialog and the picture viewer are globals
 * shared by all engines and guarded by GSeamLock; they are copied under that lock and then called
 * on the main thread through GlobalThreadSafe. BeforeRun and AfterRun exchange the four module
 * variables only while SyncFlag is set.
 */
#include "modules/EcuScript.h"

#include "modules/ScriptArgs.h"
#include "modules/ScriptBytes.h"
#include "tree/ProgramFolder.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "tree/TimeUtils.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QFileDialog>

#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>

using cscript::Variant;

namespace {

using namespace ScriptArgs;

// Addresses: unsigned 32-bit, so 0x80000000 and above arrive unchanged.
std::uint32_t ArgAddress(std::span<Variant> args, std::size_t i)
{
    return ArgUInt32(args, i);
}

// The windows' seams.
std::mutex GSeamLock;
// One setting for every engine; readers copy it under GSeamLock, so the lock is not held while a
// dialog is open.
TEcuScript::TFileDialog GFileDialog;
TEcuScript::TPictureViewer GPictureViewer;

// Parented to the active window; cancelling or choosing no file gives "".
std::string DefaultFileDialog(bool save)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setNameFilter(QStringLiteral("ECU Files (*.ecu)"));
    dialog.setDefaultSuffix(QStringLiteral("ecu"));
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::string();
    return FromQt(dialog.selectedFiles().first());
}

// Asks for a file on the main thread and waits for the answer.
std::string AskFileName(bool save)
{
    TEcuScript::TFileDialog dialog;
    {
        std::lock_guard<std::mutex> lock(GSeamLock);
        // A copy is taken so that a SetFileDialog call during the dialog affects only later calls.
        dialog = GFileDialog ? GFileDialog : TEcuScript::TFileDialog(&DefaultFileDialog);
    }
    // Its address is the owner handed to TMethod::Make, the same on every call.
    static const int kDialogKey = 0;
    // The chosen name travels back as a QByteArray inside the QVariant and is turned into a
    // std::string below.
    const TMethod method = TMethod::Make(&kDialogKey, 1, [dialog](const QVariant* args) {
        const std::string name = dialog(args[0].toBool());
        return QVariant(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    });
    QVariant answer;
    if (IsMainThread()) {
        // The save flag sits in the first slot, which the lambda reads; the other slots stay
        // empty.
        const QVariant args[4] = {QVariant(save), {}, {}, {}};
        answer = method.Invoke(args);
    } else if (GlobalThreadSafe) {
        answer = GlobalThreadSafe->CallInMainThread(true, QVariant(save), method);
    } else {
        return std::string(); // no way to the main thread: as if cancelled
    }
    const QByteArray bytes = answer.toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Queues work for the main thread without waiting (at once on it).
void RunInMainThread(const void* owner, int key, std::function<void()> work)
{
    // With no GlobalThreadSafe the work runs only on the main thread; called from any other thread
    // it is dropped without notice.
    if (!GlobalThreadSafe) {
        if (IsMainThread())
            work();
        return;
    }
    GlobalThreadSafe->CallInMainThread(TMethod::Make(owner, key, [work](const QVariant*) {
        try {
            // An exception thrown by the work stops inside the queued call and does not reach the
            // thread that queued it.
            work();
        } catch (const std::exception&) {
            // a window that cannot be shown shows nothing
        }
        return QVariant(0);
    }));
}

// Script file names: ".\" is the program's folder; "\" separates folders.
std::string ScriptPath(std::string path)
{
    // Example: ".\pics\a.jpg" becomes the program folder, "/pics/a.jpg"; afterwards every
    // backslash, the folder's included, becomes "/".
    if (path.size() >= 2 && path[0] == '.' && (path[1] == '\\' || path[1] == '/'))
        path = FromQt(ProgramFolder()) + "/" + path.substr(2);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// The extension with its dot ("" when none).
std::string ExtensionOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last separator belongs to a folder: "dir.v1/file" gives "", while "a/b.jpg"
    // gives ".jpg".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return path.substr(dot);
}

double LocalNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Days since 1899-12-30 plus the elapsed fraction of the day: noon on 1899-12-31 gives 1.5.
    return double(QDate(1899, 12, 30).daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

} // namespace

// Takes effect for every engine, including dialogs that have not been opened yet.
void TEcuScript::SetFileDialog(TFileDialog dialog)
{
    std::lock_guard<std::mutex> lock(GSeamLock);
    GFileDialog = std::move(dialog);
}

void TEcuScript::SetPictureViewer(TPictureViewer viewer)
{
    std::lock_guard<std::mutex> lock(GSeamLock);
    GPictureViewer = std::move(viewer);
}

TEcuScript::TEcuScript()
{
    // Every operation starts unset, so until a host assigns them the functions return 0.
    ResetEcuCallbacks();
    Name = "Ecu";
    // The functions are registered while the lock returned by Lock(true) is held.
    TChainLock lock = Lock(true);
    RegisterFunctions();
}

TEcuScript::~TEcuScript()
{
    // Pending timer work is cleared before Reset and before the image is released.
    if (TimerThread())
        TimerThread()->Clear();
    Reset();
    FImage.reset();
}

void TEcuScript::ResetEcuCallbacks()
{
    LoadDatabaseOp = nullptr;
    LoadDatabaseFromStreamOp = nullptr;
    ImportOp = nullptr;
    ExportOp = nullptr;
    VarOffsetOp = nullptr;
    DataSizeOp = nullptr;
    DataFromStreamOp = nullptr;
    DataToStreamOp = nullptr;
    ValueTextOp = nullptr;
    SetValueTextOp = nullptr;
    ValueOp = nullptr;
    SetValueOp = nullptr;
    FormatOp = nullptr;
    NameOp = nullptr;
    NodeTextOp = nullptr;
    ReadCounterOp = nullptr;
    ChangeCounterOp = nullptr;
    ModuleErrorTextOp = nullptr;
    RefreshOp = nullptr;
    NewThreadOp = nullptr;
    ShowPageOp = nullptr;
    // A reset engine also loses its S-record image and any pending sync.
    FImage.reset();
    SyncFlag = false;
}

void TEcuScript::ResetCallbacks()
{
    ResetEcuCallbacks();
    TNetworkScript::ResetCallbacks();
}

bool TEcuScript::BeforeRun(const std::string& command)
{
    const bool run = TNetworkScript::BeforeRun(command);
    // The buffer is emptied whatever the base returned, so its contents never carry over from one
    // run to the next.
    FBuffer.Clear();
    // SyncFlag stays set here; AfterRun clears it after writing the shared values back.
    if (SyncFlag.load()) {
        TGlobalLock lock;
        // "HWSN" is set only when ReadAccess is set; otherwise the script keeps its last value.
        if (ReadAccess)
            GetScript()->SetVariable("HWSN", Variant(ReadAccess("HWSN")));
    }
    return run;
}

void TEcuScript::AfterRun()
{
    TNetworkScript::AfterRun();
    if (!SyncFlag.load())
        return;
    {
        TGlobalLock lock;
        if (WriteAccess) {
            // A script that stored something that is no boolean leaves the
            // shared values as they were.
            std::string caption, connected, locked;
            bool converted = true;
            try {
                // All three are converted before any is written, so a failed conversion writes
                // none of them.
                caption = GetScript()->GetVariable("Caption").ToString();
                connected = GetScript()->GetVariable("Connected").ToBool() ? "true" : "false";
                locked = GetScript()->GetVariable("Locked").ToBool() ? "true" : "false";
            } catch (const std::exception&) {
                converted = false;
            }
            if (converted) {
                WriteAccess("Caption", caption);
                WriteAccess("Connected", connected);
                WriteAccess("Locked", locked);
            }
        }
    }
    // Cleared even when WriteAccess is unset or the conversion failed, so a sync is tried once per
    // run.
    SyncFlag = false;
}

void TEcuScript::ModuleErrorToLastError()
{
    // With no ModuleErrorTextOp the last error is left as it was.
    if (ModuleErrorTextOp)
        SetLastError(ModuleErrorTextOp());
}

void TEcuScript::RegisterFunctions()
{
    // The base's functions come first; the ones added below join them in the categories given.
    TCppScript::RegisterFunctions();
    cscript::Interpreter* s = GetScript();
    const std::string utils = kCategoryUtils;
    const std::string system = kCategorySystem;
    const std::string forms = kCategoryForms;
    const std::string buffer = kCategoryBuffer;
    const std::string database = kCategoryDatabase;
    const std::string hex = kCategoryHexS19;
    using Args = std::span<Variant>;
    // Every handler captures this, so the engine must outlive the interpreter's calls.
    const auto add = [s](const char* declaration, cscript::Handler handler, const std::string& category) {
        s->AddMethod(declaration, std::move(handler), category, "");
    };

    // ---- Utils, System, Forms ---------------------------------------------------------
    add("procedure Refresh(All: boolean)",
        [this](const std::string&, Args a) {
            if (RefreshOp)
                RefreshOp(ArgBool(a, 0));
            return Variant(0);
        },
        utils);
    add("function NewThread(ScriptsPath:string; InitCmd:string):boolean",
        [this](const std::string&, Args a) {
            return NewThreadOp ? Variant(NewThreadOp(ArgText(a, 0), ArgText(a, 1))) : Variant(0);
        },
        system);
    add("procedure ShowPicture(PicPath:string; Ext:string='')",
        [this](const std::string&, Args a) {
            DoShowPicture(ArgText(a, 0), ArgText(a, 1));
            return Variant(0);
        },
        forms);
    add("procedure ShowCanvas(CanvasPath:string)",
        [this](const std::string&, Args a) {
            DoShowCanvas(ArgText(a, 0));
            return Variant(0);
        },
        forms);
    add("function LocaleToGmt(LocaleTime:TDateTime):TdateTime",
        [](const std::string&, Args a) { return Variant(LocalToUtc(ArgDouble(a, 0))); }, utils);
    add("function GmtToLocale(GmtTime:TDateTime):TdateTime",
        [](const std::string&, Args a) { return Variant(UtcToLocal(ArgDouble(a, 0))); }, utils);
    add("function GmtNow():TdateTime", [](const std::string&, Args) { return Variant(LocalToUtc(LocalNow())); },
        utils);

    // ---- Buffer ----------------------------------------------------------------------------
    add("procedure ClrBuffer()",
        [this](const std::string&, Args) {
            FBuffer.Clear();
            return Variant(0);
        },
        buffer);
    add("procedure BufferPos(Position:integer)",
        [this](const std::string&, Args a) {
            // Negative positions are clamped to 0.
            FBuffer.SetPosition(std::max<std::int64_t>(0, ArgInt64(a, 0)));
            return Variant(0);
        },
        buffer);
    add("function GetBuffer(Size:integer=-1):array",
        [this](const std::string&, Args a) {
            // Reads from the start whatever the position is, then rewinds again, so a following
            // ReadFromBuffer also starts at 0.
            FBuffer.SetPosition(0);
            Variant result = ScriptBytes::StreamToArray(FBuffer, ArgInt64(a, 0, -1));
            FBuffer.SetPosition(0);
            return result;
        },
        buffer);
    add("procedure SetBuffer(Data:array)",
        [this](const std::string&, Args a) {
            FBuffer.Clear();
            // Invalid input sets the last error; the buffer is rewound in either case.
            if (!ScriptBytes::ArrayToStream(Arg(a, 0), FBuffer))
                SetLastError(ScriptBytes::kInvalidByteArray);
            FBuffer.SetPosition(0);
            return Variant(0);
        },
        buffer);
    add("procedure WriteToBuffer(Data:array)",
        [this](const std::string&, Args a) {
            // Appends at the current position and leaves the position after the written bytes.
            if (!ScriptBytes::ArrayToStream(Arg(a, 0), FBuffer))
                SetLastError(ScriptBytes::kInvalidByteArray);
            return Variant(0);
        },
        buffer);
    // Reads from the current position onward, so successive calls walk through the buffer.
    add("function ReadFromBuffer(Size:integer):array",
        [this](const std::string&, Args a) { return ScriptBytes::StreamToArray(FBuffer, ArgInt64(a, 0)); }, buffer);
    add("procedure BufferToTable(TableName:string; TableIndex: integer=-1)",
        [this](const std::string&, Args a) {
            // The table is read from the start of the buffer, and the buffer is emptied afterwards
            // even when DataFromStreamOp is unset.
            FBuffer.SetPosition(0);
            if (DataFromStreamOp)
                DataFromStreamOp(FBuffer, ArgText(a, 0), ArgInt(a, 1, -1));
            FBuffer.Clear();
            return Variant(0);
        },
        buffer);
    add("procedure TableToBuffer(TableName:string; TableIndex: integer=-1)",
        [this](const std::string&, Args a) {
            // The buffer is replaced by the table's bytes and rewound, ready for ReadFromBuffer.
            FBuffer.Clear();
            if (DataToStreamOp)
                DataToStreamOp(FBuffer, ArgText(a, 0), ArgInt(a, 1, -1));
            FBuffer.SetPosition(0);
            return Variant(0);
        },
        buffer);

    // ---- Database --------------------------------------------------------------------------
    add("function GetDataSize(TableName: string; TableIndex: integer=-1):integer",
        [this](const std::string&, Args a) {
            return DataSizeOp ? Variant(DataSizeOp(ArgText(a, 0), ArgInt(a, 1, -1))) : Variant(0);
        },
        database);
    add("function GetData(TableName: string; TableIndex: integer=-1; Size: integer=-1):array",
        [this](const std::string&, Args a) {
            if (!DataToStreamOp)
                return Variant(0);
            // A private stream is used, so GetData leaves FBuffer and its position unchanged.
            TMemoryStream data;
            DataToStreamOp(data, ArgText(a, 0), ArgInt(a, 1, -1));
            data.SetPosition(0);
            return ScriptBytes::StreamToArray(data, ArgInt64(a, 2, -1));
        },
        database);
    add("procedure SetData(Data: array; TableName: string; TableIndex: integer=-1)",
        [this](const std::string&, Args a) {
            if (!DataFromStreamOp)
                return Variant(0);
            TMemoryStream data;
            // An invalid array sets the last error, and the host operation is never called.
            if (!ScriptBytes::ArrayToStream(Arg(a, 0), data)) {
                SetLastError(ScriptBytes::kInvalidByteArray);
                return Variant(0);
            }
            data.SetPosition(0);
            DataFromStreamOp(data, ArgText(a, 1), ArgInt(a, 2, -1));
            return Variant(0);
        },
        database);
    add("function GetValue(VarName: string):string",
        [this](const std::string&, Args a) { return ValueTextOp ? Variant(ValueTextOp(ArgText(a, 0))) : Variant(0); },
        database);
    add("procedure SetValue(VarName: string; Value: string)",
        [this](const std::string&, Args a) {
            if (SetValueTextOp)
                SetValueTextOp(ArgText(a, 0), ArgText(a, 1));
            return Variant(0);
        },
        database);
    add("function GetValueDouble(VarName: string;):double",
        [this](const std::string&, Args a) { return ValueOp ? Variant(ValueOp(ArgText(a, 0))) : Variant(0); },
        database);
    add("procedure SetValueDouble(VarName: string; Value: double)",
        [this](const std::string&, Args a) {
            if (SetValueOp)
                SetValueOp(ArgText(a, 0), ArgDouble(a, 1));
            return Variant(0);
        },
        database);
    add("function GetVarOffset(TableName: string, VarName: string):integer",
        [this](const std::string&, Args a) {
            return VarOffsetOp ? Variant(VarOffsetOp(ArgText(a, 0), ArgText(a, 1))) : Variant(0);
        },
        database);
    add("function GetFormat(VarName: string):string",
        [this](const std::string&, Args a) { return FormatOp ? Variant(FormatOp(ArgText(a, 0))) : Variant(0); },
        database);
    add("function GetName(VarName: string):string",
        [this](const std::string&, Args a) { return NameOp ? Variant(NameOp(ArgText(a, 0))) : Variant(0); },
        database);
    add("function GetText(VarName: string):string",
        [this](const std::string&, Args a) { return NodeTextOp ? Variant(NodeTextOp(ArgText(a, 0))) : Variant(0); },
        database);
    add("function GetReadCounter(VarName: string):integer",
        [this](const std::string&, Args a) {
            return ReadCounterOp ? Variant(ReadCounterOp(ArgText(a, 0))) : Variant(0);
        },
        database);
    add("function GetChangeCounter(VarName: string):integer",
        [this](const std::string&, Args a) {
            return ChangeCounterOp ? Variant(ChangeCounterOp(ArgText(a, 0))) : Variant(0);
        },
        database);
    add("function LoadDataBase(BaseName: string):boolean",
        [this](const std::string&, Args a) {
            if (!LoadDatabaseOp)
                return Variant(0);
            // The second argument, latest, is always true from scripts.
            const bool ok = LoadDatabaseOp(ArgText(a, 0), true);
            if (!ok)
                ModuleErrorToLastError();
            return Variant(ok);
        },
        database);
    add("function LoadDataBaseFromBuffer():boolean",
        [this](const std::string&, Args) {
            if (!LoadDatabaseFromStreamOp)
                return Variant(0);
            // Loads from the start of the buffer, whatever the current position is.
            FBuffer.SetPosition(0);
            const bool ok = LoadDatabaseFromStreamOp(FBuffer);
            if (!ok)
                ModuleErrorToLastError();
            return Variant(ok);
        },
        database);
    add("function ImportData(FileName: string; NodeName: string):boolean",
        [this](const std::string&, Args a) { return DoFileData(false, ArgText(a, 0), ArgText(a, 1)); }, database);
    add("function ExportData(FileName: string; NodeName: string):boolean",
        [this](const std::string&, Args a) { return DoFileData(true, ArgText(a, 0), ArgText(a, 1)); }, database);

    // ---- HexS19 ----------------------------------------------------------------------------
    add("function LoadS19(VarName: string):integer",
        [this](const std::string&, Args a) { return DoLoadS19(ArgText(a, 0)); }, hex);
    add("function SectionDelete(From: integer, To: integer):boolean",
        [this](const std::string&, Args a) {
            // Without a prior LoadS19 there is no image, and 0 is returned.
            if (!FImage)
                return Variant(0);
            return Variant(FImage->DeleteRange(ArgAddress(a, 0), ArgAddress(a, 1)));
        },
        hex);
    add("function SectionCount():integer",
        [this](const std::string&, Args) { return Variant(FImage ? FImage->SectionCount() : 0); }, hex);
    add("function SectionSize(Index: integer):integer",
        [this](const std::string&, Args a) {
            const int i = ArgInt(a, 0, -1);
            // The default index -1, like any index out of range, gives 0.
            if (!FImage || i < 0 || i >= FImage->SectionCount())
                return Variant(0);
            return Variant(static_cast<long long>(FImage->Sections(i).Size()));
        },
        hex);
    add("function SectionFrom(Index: integer):integer",
        [this](const std::string&, Args a) {
            const int i = ArgInt(a, 0, -1);
            if (!FImage || i < 0 || i >= FImage->SectionCount())
                return Variant(0);
            // Non-negative: addresses at 0x80000000 and above stay as they are.
            return Variant(static_cast<long long>(FImage->Sections(i).Address));
        },
        hex);
    add("function SectionToBuffer(Index: integer):boolean",
        [this](const std::string&, Args a) {
            const int i = ArgInt(a, 0, -1);
            if (!FImage || i < 0 || i >= FImage->SectionCount())
                return Variant(0);
            // The section's bytes replace the buffer contents; the result is the byte count, 0 for
            // an empty section.
            FBuffer.Clear();
            TMemoryStream& data = *FImage->Sections(i).Data();
            const std::int64_t size = data.Size();
            if (size > 0)
                FBuffer.WriteBuffer(data.Memory(), size);
            FBuffer.SetPosition(0);
            return Variant(static_cast<long long>(size));
        },
        hex);

    // ---- Variables, then Execute and the Comm functions -------------------------------
    s->AddVariable("Connected", "boolean", Variant(false));
    s->AddVariable("Locked", "boolean", Variant(false));
    s->AddVariable("Caption", "string", Variant(std::string()));
    s->AddVariable("HWSN", "string", Variant(std::string()));
    // The Comm functions are registered after the module variables exist.
    RegisterCommFunctions();
}

Variant TEcuScript::DoFileData(bool save, std::string fileName, const std::string& nodePath)
{
    // Export writes a file and Import reads one; an unset operation gives 0 without opening a
    // dialog.
    const auto& op = save ? ExportOp : ImportOp;
    if (!op)
        return Variant(0);
    if (fileName.empty()) {
        fileName = AskFileName(save);
        if (fileName.empty())
            return Variant(true); // cancelled
    }
    fileName = ScriptPath(fileName);
    const bool ok = op(fileName, nodePath);
    if (!ok)
        ModuleErrorToLastError();
    return Variant(ok);
}

Variant TEcuScript::DoLoadS19(const std::string& varName)
{
    // The old image is dropped before anything else, so even with DataToStreamOp unset the Section
    // functions see an empty image.
    FImage = std::make_unique<THexS19>();
    if (!DataToStreamOp)
        return Variant(0);
    TMemoryStream text;
    DataToStreamOp(text, varName, -1);
    FImage->LoadFromStream(text, true);
    // A damaged image is never handed out as good: no sections, and the
    // reason names the first faulty line.
    if (FImage->LoadFaulty()) {
        // The error text gives the line of the first fault and its kind: too long, bad checksum,
        // or any other fault.
        const std::string line = std::to_string(FImage->FirstErrorLine());
        std::string reason;
        if (FImage->FirstFault() == THexS19::TLoadFault::Truncated)
            reason = "S-record line too long (line " + line + ")";
        else if (FImage->FirstFault() == THexS19::TLoadFault::Checksum)
            reason = "Bad S-record checksum (line " + line + ")";
        else
            reason = "Bad S-record (line " + line + ")";
        SetLastError(reason);
        // The faulty image is emptied, so SectionCount reports 0 afterwards.
        FImage->Clear();
        return Variant(0);
    }
    // On success the result is the number of sections loaded.
    return Variant(FImage->SectionCount());
}

void TEcuScript::DoShowPicture(const std::string& path, std::string ext)
{
    if (ext.empty())
        ext = ExtensionOf(path);
    TMemoryStream bytes;
    if (DataToStreamOp) {
        // Tried in order: the path as a database node, then "/FILES/<path>/DATA" (for "logo.png",
        // "/FILES/logo.png/DATA"), then the file on disk; the first that yields bytes wins.
        DataToStreamOp(bytes, path, -1);
        if (bytes.Size() == 0)
            DataToStreamOp(bytes, "/FILES/" + path + "/DATA", -1);
    }
    if (bytes.Size() == 0) {
        std::ifstream file(ScriptPath(path), std::ios::binary);
        if (file) {
            const std::vector<char> all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (!all.empty())
                bytes.WriteBuffer(all.data(), std::int64_t(all.size()));
        }
    }
    // With nothing found, nothing is shown and no error is set.
    if (bytes.Size() == 0)
        return;
    TPictureViewer viewer;
    {
        std::lock_guard<std::mutex> lock(GSeamLock);
        // Copied under the lock so that a SetPictureViewer call later cannot change a picture
        // already queued.
        viewer = GPictureViewer;
    }
    if (!viewer)
        return;
    // The queued call gets its own copy of the bytes and does not depend on this stream; queuing
    // under key 2 does not wait for the viewer.
    std::vector<std::uint8_t> data(bytes.Bytes());
    RunInMainThread(this, 2, [viewer, data, ext] { viewer(data, ext); });
}

void TEcuScript::DoShowCanvas(const std::string& path)
{
    if (!ShowPageOp)
        return;
    // The operation is copied, so resetting ShowPageOp later leaves a page already queued (key 3)
    // unaffected.
    auto show = ShowPageOp;
    RunInMainThread(this, 3, [show, path] { show(path); });
}
