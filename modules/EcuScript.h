// The configuration engine of a module ("Ecu"), also the engine that
// NewThread adds. On top of the Network and Comm functions it gives scripts
// the module itself: database values and data blocks, a byte buffer to build
// and take apart messages, S-record images, time conversion, refresh
// requests, further script threads, pictures and dashboard pages, and four
// script variables that carry the module's state ("HWSN" in; "Caption",
// "Connected" and "Locked" out).
//
// The engine reaches its hosts only through the operations below. Every
// function whose operation is unset returns its default, the integer 0 (also
// where a text or a boolean is declared).
#pragma once

#include "modules/HexS19.h"
#include "modules/NetworkScript.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TEcuScript : public TNetworkScript {
public:
    static constexpr const char* kCategoryUtils = "Orlix - Utils";
    static constexpr const char* kCategoryBuffer = "Orlix - Buffer";
    static constexpr const char* kCategoryDatabase = "Orlix - Database";
    static constexpr const char* kCategoryHexS19 = "Orlix - HexS19";

    // ---- Host operations -----------------------------------------------------
    std::function<bool(const std::string& name, bool latest)> LoadDatabaseOp;
    std::function<bool(TStream& stream)> LoadDatabaseFromStreamOp;
    std::function<bool(const std::string& fileName, const std::string& nodePath)> ImportOp;
    std::function<bool(const std::string& fileName, const std::string& nodePath)> ExportOp;
    std::function<int(const std::string& table, const std::string& var)> VarOffsetOp;
    std::function<int(const std::string& table, int index)> DataSizeOp;
    // Loads a table or variable (element index) from the stream (SetData).
    std::function<bool(TStream& stream, const std::string& path, int index)> DataFromStreamOp;
    // Writes the bytes of a table or variable (element index) to the stream (GetData).
    std::function<bool(TStream& stream, const std::string& path, int index)> DataToStreamOp;
    std::function<std::string(const std::string& var)> ValueTextOp;
    std::function<void(const std::string& var, const std::string& text)> SetValueTextOp;
    std::function<double(const std::string& var)> ValueOp;
    std::function<void(const std::string& var, double value)> SetValueOp;
    std::function<std::string(const std::string& var)> FormatOp;
    std::function<std::string(const std::string& var)> NameOp;
    std::function<std::string(const std::string& var)> NodeTextOp;
    std::function<int(const std::string& var)> ReadCounterOp;
    std::function<int(const std::string& var)> ChangeCounterOp;
    std::function<std::string()> ModuleErrorTextOp;
    std::function<void(bool all)> RefreshOp;
    std::function<bool(const std::string& scriptsPath, const std::string& initCommand)> NewThreadOp;
    // Runs on the main thread.
    std::function<void(const std::string& pagePath)> ShowPageOp;

    // Set by the module when it has updated the shared variables; the next
    // call exchanges them and clears it.
    std::atomic<bool> SyncFlag{false};

    // ---- Windows (main thread) --------------------------------------------------
    // The file dialog of ImportData/ExportData: the chosen file, "" when
    // cancelled. By default a file dialog for "ECU Files (*.ecu)".
    using TFileDialog = std::function<std::string(bool save)>;
    static void SetFileDialog(TFileDialog dialog);
    // Shows picture bytes with the given extension (".jpg", ...) modally.
    // Unset: pictures are not shown.
    using TPictureViewer = std::function<void(const std::vector<std::uint8_t>& bytes, const std::string& ext)>;
    static void SetPictureViewer(TPictureViewer viewer);

    TEcuScript();
    ~TEcuScript() override;

    void RegisterFunctions() override;
    // The base's before-run; then the buffer is emptied and, when a sync is
    // pending, the script variable "HWSN" takes the shared one.
    bool BeforeRun(const std::string& command) override;
    // The network engine's after-run; then, when a sync is pending, the
    // shared variables take "Caption", "Connected" and "Locked".
    void AfterRun() override;
    void ResetCallbacks() override;

    TMemoryStream& Buffer() { return FBuffer; }
    THexS19* Image() const { return FImage.get(); }

private:
    void ResetEcuCallbacks();
    cscript::Variant DoFileData(bool save, std::string fileName, const std::string& nodePath);
    cscript::Variant DoLoadS19(const std::string& varName);
    void DoShowPicture(const std::string& path, std::string ext);
    void DoShowCanvas(const std::string& path);
    void ModuleErrorToLastError();

    TMemoryStream FBuffer;
    std::unique_ptr<THexS19> FImage;
};
