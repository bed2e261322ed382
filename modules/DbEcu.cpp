/*
 * Implements the module database. LoadDatabase picks a file by exact bare name or as the newest
 * matching name in the database folder, loads it, checks its FILE-INFO name and DatabaseLimits,
 * and on any failure empties the tree and records the reason. Lookups go through Find, which falls
 * back to FindScoped, and misses are reported by NotFound into the error text and, unless Quiet,
 * into VarNotFound. The typed getters and setters share FindVar. The setters and SetData then call
 * Refresh, which advances the strictly increasing RefreshTime under the global lock for the
 * document window to see.
 */
#include "modules/DbEcu.h"

#include "modules/DatabaseLimits.h"

#include "tree/DbTable.h"
#include "tree/DbVar.h"
#include "tree/Document.h"
#include "tree/FileList.h"
#include "tree/FileLookup.h"
#include "tree/ProgramFolder.h"
#include "tree/TextCodec.h"
#include "tree/TextUtils.h"
#include "tree/ThreadSafe.h"
#include "tree/TimeUtils.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Lowers ASCII letters only, so comparisons do not depend on the locale; all other bytes pass
// through unchanged.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Used both for a name that is not a bare file name and for a file that cannot be found, so a
// refused path reads as a missing database.
std::string NotFoundMessage(const std::string& fileName)
{
    return "KESTRUNE cannot find the database file \"" + fileName +
           "\" required to connect to this control module.\n"
           "Please download and run the latest KESTRUNE updater from your Brovika Solutions dealer support website.";
}

} // namespace

// FileInfo lives outside the tree under its own node named FILE-INFO; ExportData copies it into
// each exported file.
TDbEcu::TDbEcu(bool expandTables) : TDbTreeDocument("ECU", kHashSize), FFileInfo(std::make_unique<TDbNode>("FILE-INFO"))
{
    SetExpandTables(expandTables);
    RefreshTime = TickStamp();
}

TDbEcu::~TDbEcu() = default;

// DatabaseName and DatabaseChanged are left as they are: LoadDatabase sets the name before calling
// this, and the module document clears DatabaseChanged.
void TDbEcu::Clear()
{
    TGlobalLock lock;
    TDbTreeDocument::Clear();
    LoadFailed = false;
    Quiet = false;
    VarNotFound = false;
    DatabaseLoaded = false;
    DatabaseFileName.clear();
}

TDbNode* TDbEcu::Find(const std::string& path, bool create)
{
    // The index and its FindFirst/FindNext cursor are shared: the whole
    // lookup runs under the lock.
    TGlobalLock lock;
    TDbNode* node = TDbTreeDocument::Find(path, create);
    if (!node && !path.empty()) {
        // A path that the tree's own lookup misses is tried as a scoped path; the element index it
        // yields is not needed here and is dropped.
        int index = -1;
        node = FindScoped(path, index);
    }
    return node;
}

// ---- Database files ---------------------------------------------------------

std::string TDbEcu::DatabaseFolder()
{
    return FromQt(ProgramPath(QStringLiteral("databases")));
}

bool TDbEcu::IsBareName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // Both separators are refused on every platform, so "a/b" and "a\b" both fail; "." and ".."
    // are refused above because they would name folders.
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool TDbEcu::LoadDatabase(const std::string& name, bool latest)
{
    // Set before the Clear and kept even when the load fails, so the name that was asked for stays
    // known.
    DatabaseName = name;
    // This tree's part only: a module's own Clear would reset the script
    // engines, one of which may be running this very call.
    TDbEcu::Clear();
    DatabaseLoaded = false;
    LoadFailed = false;

    // Every failure goes through here: the tree is emptied again, because a load may have filled
    // it, and the reason becomes the error text. LoadFailed is set after Clear, which would
    // otherwise reset it.
    const auto fail = [this](const std::string& text) {
        TDbEcu::Clear();
        SetErrorText(text);
        LoadFailed = true;
        return false;
    };

    if (name.empty())
        return fail("Empty database name.");
    // Example: "ABC" becomes "ABC.edb", while "ABC.v2" is taken as it stands.
    const std::string fileName = name.find('.') != std::string::npos ? name : name + ".edb";
    // Names come from documents, scripts and module answers: never a path,
    // and wildcard characters stand for themselves.
    if (!IsBareName(name))
        return fail(NotFoundMessage(fileName));

    const std::string folder = DatabaseFolder();
    std::string path;
    if (latest) {
        TFileList list;
        list.Search(folder, "*.edb");
        const std::string prefix = Lower(name);
        std::vector<std::string> matching;
        for (const std::string& file : list.Names) {
            const std::string lower = Lower(file);
            // The search is narrowed to names that start with name, compared without case, and
            // that end in ".edb". For example, "Ecu1" keeps "ECU1_03.EDB" and "ecu1.edb" but not
            // "Ecu2.edb".
            if (lower.size() >= prefix.size() + 4 && lower.compare(0, prefix.size(), prefix) == 0 &&
                lower.compare(lower.size() - 4, 4, ".edb") == 0)
                matching.push_back(file);
        }
        list.Names = matching;
        // Count is updated together with Names so that Latest sees only the matching files.
        list.Count = static_cast<int>(matching.size());
        path = list.Latest(true);
    } else {
        path = FromQt(FindPathNoCase(ToQt(folder + "/" + fileName)));
    }
    if (path.empty())
        return fail(NotFoundMessage(fileName));

    bool loaded = false;
    std::string reason;
    // Exceptions from the loader are caught, so a corrupt file fails like one that will not open,
    // with the exception's message as the reason.
    try {
        loaded = LoadFromFile(path);
        reason = ErrorText();
    } catch (const std::exception& e) {
        loaded = false;
        reason = e.what();
    }
    // The loader's own reason goes with the message: "cannot open" alone
    // sends the user looking for a missing or locked file.
    if (!loaded)
        return fail(reason.empty() ? std::string("Cannot open database file")
                                   : "Cannot open database file (" + reason + ")");

    const std::string stored = ReadString("/FILE-INFO/FILENAME", std::string());
    // The file's own record of its name must match the file's bare name, ignoring case: a database
    // copied from "A.edb" to "B.edb" loads but is refused here.
    if (Lower(BareFileName(path)) != Lower(stored))
        return fail("Internal database filename verification failure.");
    // Runs only after the name check, on the loaded tree; the refusal names the file as it was
    // found on disk.
    if (const std::string refusal = DatabaseLimits::Refusal(*this, BareFileName(path)); !refusal.empty())
        return fail(refusal);

    DatabaseLoaded = true;
    DatabaseChanged = true;
    // DatabaseChanged is set only on success. DatabaseFileName takes the stored spelling, which
    // may differ in case from the file on disk.
    DatabaseFileName = stored;
    return true;
}

bool TDbEcu::LoadDatabaseFromStream(TStream& stream)
{
    // Unlike LoadDatabase, there is no FILE-INFO name check here, and LoadFailed stays as Clear
    // left it; failures report only through the error text.
    TDbEcu::Clear();
    TDocument document;
    bool ok = false;
    try {
        ok = document.LoadFromStream(stream, true, true);
        if (!ok)
            SetErrorText(document.ErrorText);
    } catch (const std::exception& e) {
        SetErrorText(e.what());
        ok = false;
    }
    if (ok) {
        try {
            // A throw here can leave the tree partly filled, hence the Clear in the handler.
            LoadFromDocument(document, true, true, -1);
        } catch (const std::exception& e) {
            TDbEcu::Clear();
            SetErrorText(e.what());
            ok = false;
        }
    }
    if (ok) {
        // There is no file path, so the refusal names the file recorded in the stream's own
        // FILE-INFO.
        const std::string refusal =
            DatabaseLimits::Refusal(*this, BareFileName(ReadString("/FILE-INFO/FILENAME", std::string())));
        if (!refusal.empty()) {
            TDbEcu::Clear();
            SetErrorText(refusal);
            ok = false;
        }
    }
    DatabaseLoaded = ok;
    if (ok) {
        DatabaseChanged = true;
        // A document saved afterwards names its database.
        DatabaseFileName = ReadString("/FILE-INFO/FILENAME", std::string());
    }
    return ok;
}

bool TDbEcu::ImportData(const std::string& fileName, const std::string& nodePath)
{
    // The file is read without the lock; each node is loaded under it.
    TDocument document;
    bool read = false;
    try {
        read = document.LoadFromFile(fileName);
    } catch (const std::exception& e) {
        document.ErrorText = e.what();
    }
    if (!read) {
        SetErrorText(document.ErrorText);
        return false;
    }

    std::string path = nodePath;
    // Sections are named by display path, so a nodePath in another form that resolves is turned
    // into the node's display path; otherwise it is matched as given.
    if (TDbNode* node = Find(nodePath, false))
        path = node->DisplayPath();

    int loaded = 0;
    {
        // Sections are matched first and each node is loaded once, from the
        // last section naming it (what loading them all in turn would leave),
        // in section order: many sections naming one large node cost what
        // they carry. Node pointers are held from the match to the load, so
        // both run under the lock.
        TGlobalLock lock;
        // Thousands of sections may name nodes among thousands of siblings,
        // or nodes that are not there.
        const TDbTree::TManyFinds many(*this);
        std::vector<std::pair<int, TDbNode*>> loads;
        std::unordered_map<const TDbNode*, std::size_t> taken;
        for (int i = 0; i < document.SectionCount(); ++i) {
            const std::string& name = document.Sections(i).Name();
            // At or below path: "/DATA/X" matches "/DATA/X" and "/DATA/X/Y" but not "/DATA/XY",
            // because of the added slash.
            if (name != path && name.compare(0, path.size() + 1, path + "/") != 0)
                continue;
            // The tree's own Find, not the override, so section names never go through the scoped
            // fallback.
            TDbNode* target = TDbTreeDocument::Find(name, false);
            if (!AsVar(target) && !AsTable(target))
                continue;
            // Example: sections 2, 5 and 7 naming A, B, A give loads (7,A),(5,B) before the sort
            // and (5,B),(7,A) after it. A keeps its slot in loads but takes the last section
            // index.
            const auto [at, fresh] = taken.emplace(target, loads.size());
            if (fresh)
                loads.emplace_back(i, target);
            else
                loads[at->second].first = i;
        }
        std::sort(loads.begin(), loads.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [i, target] : loads) {
            TVirtualStream& stream = document.Sections(i).Stream();
            stream.SetPosition(0);
            if (TDbVar* var = AsVar(target)) {
                var->LoadData(stream);
                // A loaded variable counts as defined, whatever it was before.
                var->SetUndefined(false);
            } else {
                // Stored as a document stores it: the fields the image does
                // not hold keep their values.
                std::vector<TDbVar*> notHeld;
                AsTable(target)->LoadImage(stream, notHeld);
            }
            target->Notify(ccDataChanged);
            // Each loaded node announces its change so that views watching it redraw; loaded
            // counts nodes, not sections.
            ++loaded;
        }
    }
    // This covers no section at or below path as well as sections naming no variable or table; it
    // is reported with the resolved path.
    if (loaded == 0) {
        NotFound(path);
        return false;
    }
    return true;
}

bool TDbEcu::ExportData(const std::string& fileName, const std::string& nodePath)
{
    // The name is written into FileInfo itself before the copy is made, so the module's own file
    // information keeps the name of the last export.
    FFileInfo->WriteString("FILENAME", BareFileName(fileName), true);

    TDocument document;
    try {
        // A separate tree carries only the copy of FileInfo and is saved first, so FILE-INFO comes
        // before the node's data in the document.
        TDbTreeDocument info("ECU", 0);
        TDbNode* copy = FFileInfo->Clone();
        copy->SetName("FILE-INFO");
        info.Add(copy);
        info.SaveToDocument(document, true, false);
        {
            // The lock covers only finding and saving the node; the file is written after it is
            // released.
            TGlobalLock lock;
            TDbNode* node = TDbTreeDocument::Find(nodePath, false);
            if (!node) {
                NotFound(nodePath);
                return false;
            }
            SaveNodeToDocument(document, node, false, true);
        }
        if (!document.SaveToFile(fileName, true)) {
            SetErrorText(document.ErrorText);
            return false;
        }
    } catch (const std::exception& e) {
        // The document's own error text is preferred; the exception's message is used only when
        // the document recorded none.
        SetErrorText(document.ErrorText.empty() ? std::string(e.what()) : document.ErrorText);
        return false;
    }
    return true;
}

// ---- Lookup ------------------------------------------------------------------------

void TDbEcu::NotFound(const std::string& path)
{
    // The error text is always set. Quiet spares only VarNotFound and its path, which are written
    // together under the lock.
    TGlobalLock lock;
    SetErrorText("Table/Variable not found. (" + path + ")");
    if (!Quiet) {
        VarNotFound = true;
        VarNotFoundPath = path;
    }
}

bool TDbEcu::LookUpVar(const std::string& path, TDbVar*& var, int& index, bool& missing)
{
    var = nullptr;
    index = 0;
    missing = false;
    if (path.empty())
        return false;
    TGlobalLock lock;
    int element = -1;
    // FindScoped yields the "[n]" element index. A path that names a table or a plain node gives a
    // null var and counts as missing.
    var = AsVar(FindScoped(path, element));
    if (var) {
        // Example: for "/DATA/V[3]" with 4 elements, index is 3 and the result true. "[4]" gives
        // false with missing still false, so FindVar reports nothing. No index (-1) becomes 0.
        index = std::max(element, 0);
        return index < var->ElementCount();
    }
    missing = true;
    return false;
}

bool TDbEcu::FindVar(const std::string& path, TDbVar*& var, int& index)
{
    bool missing = false;
    if (LookUpVar(path, var, index, missing))
        return true;
    if (missing)
        NotFound(path);
    return false;
}

TDbVar* TDbEcu::FindVarQuiet(const std::string& path, int& index)
{
    TDbVar* var = nullptr;
    bool missing = false;
    return LookUpVar(path, var, index, missing) ? var : nullptr;
}

TDbVar* TDbEcu::GetVar(const std::string& path)
{
    TDbVar* var = nullptr;
    int index = 0;
    FindVar(path, var, index);
    return var;
}

std::string TDbEcu::GetText(const std::string& path)
{
    TDbVar* var = nullptr;
    int index = 0;
    return FindVar(path, var, index) ? var->GetText(index, 2, 0) : std::string();
}

std::string TDbEcu::GetTextWithUnits(const std::string& path)
{
    TDbVar* var = nullptr;
    int index = 0;
    // A space separates value and units even when UnitsText is empty.
    return FindVar(path, var, index) ? var->GetText(index, 2, 0) + " " + var->UnitsText(0) : std::string();
}

std::string TDbEcu::GetUnits(const std::string& path)
{
    TDbVar* var = nullptr;
    int index = 0;
    return FindVar(path, var, index) ? var->UnitsText(0) : std::string();
}

std::string TDbEcu::GetFormat(const std::string& path)
{
    TDbVar* var = nullptr;
    int index = 0;
    return FindVar(path, var, index) ? var->Format() : std::string();
}

double TDbEcu::GetFloat(const std::string& path)
{
    TDbVar* var = nullptr;
    int index = 0;
    return FindVar(path, var, index) ? var->GetFloat(index, true) : 0.0;
}

double TDbEcu::GetPercent(const std::string& path)
{
    TDbVar* var = nullptr;
    int index = 0;
    if (!FindVar(path, var, index))
        return 0.0;
    // Computed in double. Example: min 0, max 200 and value 50 give (50 - 0) x 100 / 200 = 25.
    const double range = double(var->DisplayMax()) - double(var->DisplayMin());
    if (range == 0.0)
        return 0.0;
    return (var->GetFloat(index, false) - double(var->DisplayMin())) * 100.0 / range;
}

std::int64_t TDbEcu::GetRaw(const std::string& path)
{
    TDbVar* var = nullptr;
    int index = 0;
    return FindVar(path, var, index) ? static_cast<std::int64_t>(var->GetRaw(index)) : 0;
}

void TDbEcu::SetText(const std::string& path, const std::string& text)
{
    TDbVar* var = nullptr;
    int index = 0;
    if (!FindVar(path, var, index))
        return;
    var->SetText(text, index);
    // Requests a redraw only after a successful write; a miss returns before this, so nothing is
    // requested.
    Refresh(false);
}

void TDbEcu::SetInteger(const std::string& path, std::int64_t value)
{
    // Set as a float, so it shares SetFloat's lookup and refresh.
    SetFloat(path, double(value));
}

void TDbEcu::SetFloat(const std::string& path, double value)
{
    TDbVar* var = nullptr;
    int index = 0;
    if (!FindVar(path, var, index))
        return;
    var->SetFloat(index, value, true);
    Refresh(false);
}

// ---- Nodes -----------------------------------------------------------------------------

std::string TDbEcu::GetName(const std::string& path)
{
    // The lock spans both the lookup and the read of the node, because Find's own lock ends when
    // it returns.
    TGlobalLock lock;
    TDbNode* node = Find(path, false);
    return node ? node->Name() : std::string();
}

std::string TDbEcu::GetNodeText(const std::string& path)
{
    TGlobalLock lock;
    TDbNode* node = Find(path, false);
    return node ? node->Value() : std::string();
}

int TDbEcu::GetReadCounter(const std::string& path)
{
    TGlobalLock lock;
    TDbVar* var = AsVar(Find(path, false));
    return var ? var->ReadCounter() : 0;
}

int TDbEcu::GetChangeCounter(const std::string& path)
{
    TGlobalLock lock;
    TDbNode* node = Find(path, false);
    // Variables and tables each keep their own change counter; any other node gives 0.
    if (TDbVar* var = AsVar(node))
        return var->ChangeCounter();
    if (TDbTable* table = AsTable(node))
        return table->ChangeCounter();
    return 0;
}

std::int64_t TDbEcu::DataBitSize(const std::string& path, int index)
{
    TGlobalLock lock;
    TDbNode* node = Find(path, false);
    if (!node)
        return 0;
    // An index outside the children is ignored, and the node at path itself is measured.
    if (index >= 0 && index < node->Count())
        node = node->Items(index);
    if (TDbTable* table = AsTable(node))
        return table->BitSize();
    // The size of the buffer: CHAR and HEX variables report their real size.
    if (TDbVar* var = AsVar(node))
        return std::int64_t(var->ArrayCount()) * var->Bits();
    return 0;
}

int TDbEcu::GetDataSize(const std::string& path, int index)
{
    // Rounded up to whole bytes: 12 bits give 2, and 0 bits give 0.
    return static_cast<int>((DataBitSize(path, index) + 7) / 8);
}

int TDbEcu::GetVarOffset(const std::string& tablePath, const std::string& varName)
{
    TGlobalLock lock;
    TDbTable* table = AsTable(Find(tablePath, false));
    if (!table)
        return -1;
    bool found = false;
    const std::int64_t bits = table->BitOffset(varName, found);
    // Truncated to whole bytes: a variable at bit 13 reports offset 1.
    return found ? static_cast<int>(bits / 8) : -1;
}

bool TDbEcu::TableChanged(const std::string& path, int& lastCount)
{
    TGlobalLock lock;
    TDbNode* node = Find(path, false);
    // A variable's path watches its parent table, so "/DATA/T/V" checks "/DATA/T". The caller
    // keeps lastCount between calls, and it takes the new counter on each true.
    if (node && !AsTable(node))
        node = node->Parent();
    TDbTable* table = AsTable(node);
    if (!table)
        return false;
    const int count = table->ChangeCounter();
    if (count == lastCount)
        return false;
    lastCount = count;
    return true;
}

TDbNode* TDbEcu::DataNode(const std::string& path, int index, bool strictIndex, bool& badIndex)
{
    badIndex = false;
    TDbNode* node = Find(path, false);
    if (!node)
        return nullptr;
    // A negative index means the node itself. An index past the children is an error only with
    // strictIndex; otherwise the node itself is used.
    if (index >= 0) {
        if (index < node->Count()) {
            node = node->Items(index);
        } else if (strictIndex) {
            badIndex = true;
            return nullptr;
        }
    }
    // A plain node stands for its first table or variable child; the result is null when there is
    // none.
    if (!AsTable(node) && !AsVar(node)) {
        TDbNode* first = nullptr;
        for (int i = 0; i < node->Count() && !first; ++i)
            if (AsTable(node->Items(i)) || AsVar(node->Items(i)))
                first = node->Items(i);
        node = first;
    }
    return node;
}

bool TDbEcu::GetData(TStream& stream, const std::string& path, int index)
{
    TGlobalLock lock;
    bool badIndex = false;
    // Lenient index: a read past the children gets the node itself.
    TDbNode* node = DataNode(path, index, false, badIndex);
    if (TDbTable* table = AsTable(node)) {
        table->SaveData(stream);
        return true;
    }
    if (TDbVar* var = AsVar(node)) {
        var->SaveData(stream); // nothing when undefined
        return true;
    }
    NotFound(path);
    return false;
}

bool TDbEcu::SetData(TStream& stream, const std::string& path, int index)
{
    bool ok = false;
    {
        TGlobalLock lock;
        bool badIndex = false;
        TDbNode* node = DataNode(path, index, true, badIndex);
        if (badIndex) {
            // A bad index is not a missing node, so VarNotFound is left alone.
            SetErrorText("Invalid parameter");
        } else if (TDbTable* table = AsTable(node)) {
            table->LoadData(stream);
            ok = true;
        } else if (TDbVar* var = AsVar(node)) {
            var->LoadData(stream);
            ok = true;
        } else {
            NotFound(path);
        }
    }
    // Runs after the lock is released and even when nothing was written.
    Refresh(false);
    return ok;
}

// ---- Refresh ---------------------------------------------------------------------------

void TDbEcu::Refresh(bool all)
{
    TGlobalLock lock;
    // Strictly increasing, so two requests within one tick are both seen.
    RefreshTime = std::max(TickStamp(), RefreshTime + 1);
    RefreshPending = true;
    // Each call replaces RefreshAll, so the last request before the window reads it decides
    // between a full and a partial redraw.
    RefreshAll = all;
}
