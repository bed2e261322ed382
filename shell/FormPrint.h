// The "Print Report" dialog: the user picks the sections and the tables of
// a document window to print and types comments; the dialog then lays the
// service report out section by section (information, calibration, tables,
// curves, faults, monitoring, comments), asking the window's views to print
// themselves, and previews or prints it.
//
// The main window creates it on first use, then for each use:
//     FormPrint->SetDocument(window);   // table list rebuilt
//     FormPrint->exec();
// Check boxes and comments are kept between showings. Main thread only.
#pragma once

#include "shell/ChildDocument.h"

#include <QDialog>
#include <QPointer>

#include <string>
#include <vector>

class QCheckBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TDbNode;
class TReport;

class TFormPrint : public QDialog {
    Q_OBJECT
public:
    // report: the report the dialog lays out (the program's Report).
    explicit TFormPrint(TReport& report, QWidget* parent = nullptr);
    ~TFormPrint() override;

    // Binds the dialog to a document window (null: none) and fills the
    // table list with the NAME of each map of its document.
    void SetDocument(TChildDocument* window);
    // Lays the whole report out; nothing without a document window.
    void BuildReport();
    // One row per variable below node (paths shown below root); a variable
    // with several elements gives one row per element with withArrays, else
    // one row of its element texts joined by "; ". Tables are walked.
    void PrintVariables(TDbNode* root, TDbNode* node, bool withArrays);
    // "TECHNICIAN COMMENTS" and the comment lines, when there are any.
    void AddComments();

    // The names of the checked tables, in list order.
    std::vector<std::string> CheckedTables() const;
    // The list's texts in the order shown.
    std::vector<std::string> TableNames() const;
    TChildDocument* Window() const { return FWindow; }

    // ---- Handlers ----
    void BitBtnPreviewClick();
    void BitBtnOkToPrintClick();
    void BitBtnCancelPrintClick();
    void BitBtnSetupPrinterClick();
    void ButtonSelectAllClick();
    void ButtonUnSelectAllClick();

    QCheckBox* CheckBoxPrintInformation = nullptr;
    QCheckBox* CheckBoxPrintCalibration = nullptr;
    QCheckBox* CheckBoxPrintCurves = nullptr;
    QCheckBox* CheckBoxPrintFault = nullptr;
    QCheckBox* CheckBoxPrintMonitoring = nullptr;
    QListWidget* CheckListBoxTables = nullptr;
    QPushButton* ButtonSelectAll = nullptr;
    QPushButton* ButtonUnSelectAll = nullptr;
    QPlainTextEdit* RichEditPrint = nullptr;
    QPushButton* BitBtnSetupPrinter = nullptr;
    QPushButton* BitBtnPreview = nullptr;
    QPushButton* BitBtnOkToPrint = nullptr;
    QPushButton* BitBtnCancelPrint = nullptr;

private:
    void CheckAll(bool checked);

    TReport& FReport;
    QPointer<TChildDocument> FWindow; // a document window frees itself when closed
    TDbNode* FTree = nullptr;
};
