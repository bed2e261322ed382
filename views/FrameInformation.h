// The information view: three two-column grids (the module's information
// values, the database's description, the document's header) and the
// technician's comments, the only thing edited here.
//
// The document window binds it with SetDocument, fills it with Rebuild (on
// every full refresh and after every save) and stores the comments into the
// document's header with CommitEdits. Typing in the comments marks the
// document modified at once; the text reaches the header only at the commit.
// Main thread only.
#pragma once

#include "views/StringGridManager.h"

#include <QFrame>

#include <string>

class QGroupBox;
class QPlainTextEdit;
class TDbEcu;
class TDbNode;
class TReport;

class TFrameInformation : public QFrame {
    Q_OBJECT
public:
    explicit TFrameInformation(QWidget* parent = nullptr);
    ~TFrameInformation() override;

    // Keeps the document (null: none); the grids are filled by Rebuild.
    void SetDocument(TDbEcu* document);
    // Fills the three grids and the comments from the document.
    void Rebuild();
    // Writes the comments typed since the memo was filled into the document
    // header's COMMENTS, a line break stored as the two characters "\n".
    void CommitEdits();

    TDbEcu* Document() const { return FDocument; }
    TStringGrid* ModuleGrid() const { return FModuleGrid; }
    TStringGrid* DocumentGrid() const { return FDocGrid; }
    TStringGrid* DatabaseGrid() const { return FDbGrid; }
    QPlainTextEdit* Comments() const { return FMemo; }
    QGroupBox* ModuleBox() const { return FModuleBox; }
    QGroupBox* DocumentBox() const { return FDocBox; }
    QGroupBox* DatabaseBox() const { return FDbBox; }

    // The header's comment text and the memo's text, each way: the memo
    // breaks lines with "\n" characters (CR LF and a lone CR read as well).
    static std::string CommentsToMemo(const std::string& stored);
    static std::string MemoToComments(const std::string& memo);

    // The sections "GENERAL" (the document header's rows but "Version") and
    // "MODULE INFORMATION" (every row of the module grid) of the service
    // report.
    void Print(TReport& report);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TStringGrid* MakeGrid(QWidget* parent, const char* name);
    void FillModuleRows(TDbNode* node);
    void MemoChanged();
    void Arrange();

    TDbEcu* FDocument = nullptr;
    bool FRebuilding = false;
    // The user typed in the memo since it was filled or committed.
    bool FMemoEdited = false;

    QGroupBox* FModuleBox = nullptr;
    QGroupBox* FDocBox = nullptr;
    QGroupBox* FCommentsBox = nullptr;
    QGroupBox* FDbBox = nullptr;
    TStringGrid* FModuleGrid = nullptr;
    TStringGrid* FDocGrid = nullptr;
    TStringGrid* FDbGrid = nullptr;
    QPlainTextEdit* FMemo = nullptr;
    TStringGridManager FModuleManager;
    TStringGridManager FDocManager;
    TStringGridManager FDbManager;
};
