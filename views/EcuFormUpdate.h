// The firmware update dialog: the update files a module document carries
// under "/FILES" (entries "FILE" whose TYPE is "UPDATE"), sent with the
// module's service "UpdateEcu", or a firmware file (".mff", ".s19") chosen
// on disk and sent from a temporary variable "/FILES/TempUpdate.s19".
//
// The main window's Update command binds the active document's module,
// rebuilds and shows the dialog modally, then reads the module again when
// an update succeeded:
//
//     FormUpdate->SetDocument(module);
//     FormUpdate->Rebuild();
//     FormUpdate->exec();          // Updated cleared when shown
//     if (FormUpdate->Updated) ...
//
// The dialog stays open after each update. Main thread only; the global
// lock is held only while nodes are read, added or removed, never while a
// question is open or the module runs the command.
#pragma once

#include "tree/BuildOnUse.h"
#include "views/StringGridManager.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class TDbNode;
class TECU;

class TFormUpdate : public QDialog {
    Q_OBJECT
public:
    // Runs a command text on the module; false with the reason in the
    // module's ErrorText(). Tests record the commands here.
    using TCommandRunner = std::function<bool(TECU& module, const std::string& command)>;

    static constexpr const char* kTempName = "TempUpdate.s19";

    explicit TFormUpdate(QWidget* parent = nullptr);
    ~TFormUpdate() override;

    // Keeps the module (null: none).
    void SetDocument(TECU* module);
    // The update files of the module's "/FILES" in the grid.
    void Rebuild();

    // ---- Commands (the buttons) ----
    // "Apply &Selected": the update file of the current row.
    void ApplySelected();
    // "Select Update &File...": a firmware file chosen on disk.
    void SelectUpdateFile();

    // Set by every successful update since the dialog was shown.
    bool Updated = false;
    // Null: the module's own command runner.
    TCommandRunner CommandRunner;

    TECU* Module() const { return FModule; }
    // The widgets are made when first reached or shown (tree/BuildOnUse.h).
    TStringGrid* Grid() const { return FBuild.Run(), FGrid; }
    TStringGridManager& Manager() { return FBuild.Run(), FManager; }
    QPushButton* SelectFileButton() const { return FBuild.Run(), FSelectFile; }
    QPushButton* ApplyButton() const { return FBuild.Run(), FApply; }
    QPushButton* CloseButton() const { return FBuild.Run(), FClose; }

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Build();
    bool RunUpdate(const std::string& command);
    // Whether the data of update file `name` has the SIZE (bytes, decimal)
    // and CRC32 (hexadecimal, zlib's CRC-32 of those bytes) its entry gives,
    // each when given; otherwise says so, naming the file and both values.
    bool DataMatchesDescription(const std::string& name, const std::string& sizeText, const std::string& crcText);
    // The "FILE" node of grid row `row`, null when the row shows none or the
    // node left "/FILES" since the list was filled.
    TDbNode* FileOfRow(int row) const;

    mutable TWidgetTreeBuild FBuild{[this] { Build(); }};
    TECU* FModule = nullptr;
    // The "FILE" node each grid row below the header shows.
    std::vector<TDbNode*> FRowFiles;
    TStringGrid* FGrid = nullptr;
    QPushButton* FSelectFile = nullptr;
    QPushButton* FApply = nullptr;
    QPushButton* FClose = nullptr;
    TStringGridManager FManager;
};

// Created once at start-up (the program's start-up owns it); null until then.
extern TFormUpdate* FormUpdate;
