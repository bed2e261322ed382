// The database of one module: a tree document holding everything the program
// knows about a module type (variables and tables under "/DATA", services,
// fault and map descriptions, dashboards, scripts, options) and, once read,
// the module's values. It finds and opens the database file that fits a
// module, keeps the module's file information, offers the typed access by
// path that scripts, views and dashboards use, and carries the refresh stamp
// through which scripts ask the document window to redraw.
//
// Database names are bare file names looked up in the "Databases" folder
// beside the program, literally and without regard to case; a name that is a
// path is never followed.
//
// Threads: views read on the main thread while script threads write. Lookups,
// byte transfers, TableChanged, the not-found bookkeeping and the refresh
// stamp take the global lock; single values rely on the variable's locking.
// Read RefreshTime, RefreshPending, RefreshAll and VarNotFoundPath under the
// global lock.
#pragma once

#include "tree/DbTreeDocument.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class TDbVar;
class TStream;

class TDbEcu : public TDbTreeDocument {
public:
    static constexpr int kHashSize = 8192;

    explicit TDbEcu(bool expandTables = false);
    ~TDbEcu() override;

    // ---- Fields ------------------------------------------------------------
    // "TDbEcu"; the module classes put their own names here.
    std::string TypeName = "TDbEcu";
    // The module's file information (owned, not part of the tree).
    TDbNode* FileInfo() const { return FFileInfo.get(); }
    std::atomic<bool> DatabaseLoaded{false};
    // Set whenever a database is loaded; cleared by the module document.
    std::atomic<bool> DatabaseChanged{false};
    // The loaded database's "/FILE-INFO/FILENAME"; empty after Clear.
    std::string DatabaseFileName;
    // The name last given to LoadDatabase.
    std::string DatabaseName;
    std::atomic<bool> VarNotFound{false};
    std::string VarNotFoundPath;
    // While set, failed lookups leave VarNotFound and VarNotFoundPath alone.
    std::atomic<bool> Quiet{false};
    std::atomic<bool> LoadFailed{false};
    // 0.1 ms units (TickStamp); strictly increasing with every Refresh.
    std::uint64_t RefreshTime = 0;
    bool RefreshPending = false;
    bool RefreshAll = false;

    // ---- Tree ----------------------------------------------------------------
    // The tree's Clear; LoadFailed, Quiet, VarNotFound and DatabaseLoaded
    // false; DatabaseFileName empty.
    void Clear() override;
    // The tree's Find, then the scoped lookup; all under the global lock.
    TDbNode* Find(const std::string& path, bool create) override;

    // ---- Database files ------------------------------------------------------
    // With latest, the highest-named "<name>*.edb" of the database folder;
    // else the file <name> (".edb" appended when the name has no dot). The
    // file's "/FILE-INFO/FILENAME" must name the file itself. A failed load
    // leaves the tree empty, with the reason in ErrorText().
    bool LoadDatabase(const std::string& name, bool latest);
    // A section document (enciphered) from the stream.
    bool LoadDatabaseFromStream(TStream& stream);
    // Loads the data sections at or below nodePath from a data file.
    bool ImportData(const std::string& fileName, const std::string& nodePath);
    // Writes FileInfo and the data of the node at nodePath to a data file.
    bool ExportData(const std::string& fileName, const std::string& nodePath);
    // The database folder ("Databases" beside the program, found without
    // regard to case).
    static std::string DatabaseFolder();
    // Whether a database name is a bare file name (no folder part, not "."
    // or "..", no control characters).
    static bool IsBareName(const std::string& name);

    // ---- Lookup (not found: error text and bookkeeping) --------------------
    // A variable and its element index ("[n]"; negative raised to 0). False
    // without a message for an empty path or an index beyond the elements.
    bool FindVar(const std::string& path, TDbVar*& var, int& index);
    // FindVar for views that show what exists and leave the rest empty: a
    // miss reports nothing (no error text, VarNotFound untouched) and the
    // shared Quiet flag is not used. Null when not found.
    TDbVar* FindVarQuiet(const std::string& path, int& index);
    TDbVar* GetVar(const std::string& path);

    std::string GetText(const std::string& path);
    std::string GetTextWithUnits(const std::string& path);
    std::string GetUnits(const std::string& path);
    std::string GetFormat(const std::string& path);
    double GetFloat(const std::string& path);
    // (value - DisplayMin) x 100 / (DisplayMax - DisplayMin) without unit
    // conversion; 0 when the range is empty.
    double GetPercent(const std::string& path);
    std::int64_t GetRaw(const std::string& path);
    void SetText(const std::string& path, const std::string& text);
    void SetInteger(const std::string& path, std::int64_t value);
    void SetFloat(const std::string& path, double value);

    // ---- Nodes (no not-found bookkeeping) ----------------------------------
    std::string GetName(const std::string& path);
    std::string GetNodeText(const std::string& path);
    int GetReadCounter(const std::string& path);
    int GetChangeCounter(const std::string& path);
    // The node, or its child index when 0 <= index < child count: a table's
    // BitSize, a variable's ArrayCount x Bits (the size of its buffer), 0.
    std::int64_t DataBitSize(const std::string& path, int index);
    int GetDataSize(const std::string& path, int index);
    // Byte offset of a child in a table's image; -1 when either is missing.
    int GetVarOffset(const std::string& tablePath, const std::string& varName);
    // True once per change of the table at path (or of the node's table).
    bool TableChanged(const std::string& path, int& lastCount);
    bool GetData(TStream& stream, const std::string& path, int index);
    bool SetData(TStream& stream, const std::string& path, int index);

    // ---- Refresh -------------------------------------------------------------
    void Refresh(bool all);

private:
    void NotFound(const std::string& path);
    // The lookup of FindVar without the report of a miss.
    bool LookUpVar(const std::string& path, TDbVar*& var, int& index, bool& missing);
    // The node for GetData/SetData: the child index when in range, else the
    // first table or variable child of a plain node. Lock held.
    TDbNode* DataNode(const std::string& path, int index, bool strictIndex, bool& badIndex);

    std::unique_ptr<TDbNode> FFileInfo;
};
