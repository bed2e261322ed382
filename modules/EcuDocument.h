// The document side of one module: what a document window reads, writes,
// opens, saves, imports and exports. A document either works on a module of
// the network (reading from and writing to the real module through the
// services "Download" and "Upload") or on its own offline module filled
// from a ".ecu" file.
//
// Every operation works on the current module (GetEcu): the attached
// network module when there is one, else the document's own module. All
// operations return false with the reason in ErrorText.
//
// Threads: main thread only, under the shell's busy flag; scripts started by
// the services may go on running on their timer threads, so the document
// takes the global lock where it changes or packs module data.
#pragma once

#include <functional>
#include <memory>
#include <string>

class TDbTreeDocument;
class TDocument;
class TECU;

class TEcuDocument {
public:
    // The logged-on user's name for the documents' FILE-INFO; set by the
    // workspace. Unset: the name is empty.
    using TUserNameSource = std::function<std::string()>;
    static void SetUserNameSource(TUserNameSource source);

    TEcuDocument();
    virtual ~TEcuDocument();
    TEcuDocument(const TEcuDocument&) = delete;
    TEcuDocument& operator=(const TEcuDocument&) = delete;

    // ---- Fields ------------------------------------------------------------
    // The offline module, created with the document.
    const std::unique_ptr<TECU> OwnEcu;
    // The network module the document is attached to (one reference held).
    TECU* AttachedEcu = nullptr;
    // The document file; empty for a document read from a module.
    std::string FileName;
    // Reason of the last failed operation.
    std::string ErrorText;

    // The attached module, else the own one.
    TECU* GetEcu() const;

    // The new module (may be null) takes a reference first; then a module
    // attached before is closed (its service "Close") and released. So
    // attaching the module already attached is safe even when the document
    // holds its last reference.
    void Attach(TECU* ecu);
    virtual void Close();
    // Detaches, clears the own module and forgets the file name.
    virtual void Reset();

    // Writes VERSION, DATE, TIME, AGENT, DATABASE, CONFIGURATION, FILENAME
    // and USERNAME into the current module's FileInfo, and VCINAME and
    // VCINUM while a board is online.
    void WriteFileInfo();

    // Reads from a module: attaches ecu (when given), then Connect,
    // CheckCompatibility and the service "Download". A failed read resets
    // the document.
    bool Read(TECU* ecu);
    // Writes to the module: the calibration checksum, CheckCompatibility and
    // the service "Upload".
    bool Write();
    // Opens a document file into the own module: its database (the exact
    // file named in FILE-INFO), its data and its scripts.
    bool LoadFromFile(const std::string& fileName);
    // Copies another document's data into this one, asking first when it
    // was made with a different database. Cancel imports nothing and still
    // gives true.
    bool ImportFromFile(const std::string& fileName);
    // Saves FILE-INFO and the data under "/DATA".
    bool SaveToFile(const std::string& fileName);
    // The "/MEMORY-MAP" sections as Motorola S-records (format 1, or 2 with
    // S3 records only) or Intel hex (3); any other format writes nothing.
    // The calibration checksum is brought up to date first, as by Write.
    bool ExportCalibToS19(const std::string& fileName, int format);
    // Whether a value under "/DATA" lies outside its range (correct clamps
    // every such value); FirstOutOfRange names the first one found. False
    // when "/DATA" is not a table.
    bool CheckValuesRange(bool correct);

private:
    // Reads a section document and parses its tree, data included, into
    // tree. False with ErrorText set.
    bool ReadDocumentFile(const std::string& fileName, TDocument& document, TDbTreeDocument& tree);
    // Loads the module engine from the network configuration the document
    // names (by its bare file name, in the program folder).
    void LoadConfigurationScripts(TECU& ecu, const std::string& configuration);
};
