// The item property editor: a modal window showing every stored property of
// a dashboard item as a name/value row, with a chooser for the item's Source
// that fits its Source kind. It edits the item's node directly on "&Ok"; the
// item reloads itself afterwards (TFrameCanvas::EditItem), whatever the
// result.
//
// Each row is written into the direct child of exactly its name (appended
// when missing, so the stored order stays); rows whose name is empty,
// contains "/" or names a sub-item are skipped, so no row can reach another
// node of the document. Values are stored as typed.
//
// One instance lives for the whole program (FormEditCanvasEditor); each
// show binds it anew and it keeps the last binding. Main thread only.
#pragma once

#include "tree/BuildOnUse.h"
#include "views/StringGridManager.h"

#include <QDialog>

#include <string>

class QKeyEvent;
class QPushButton;
class QShowEvent;
class TDbNode;
class TECU;
class TFrameSelectComboBox;
class TStringGrid;

class TFormEditCanvasEditor : public QDialog {
    Q_OBJECT
public:
    explicit TFormEditCanvasEditor(QWidget* parent = nullptr);
    ~TFormEditCanvasEditor() override;

    // Binds the item (its document, node and Source kind) and empties the
    // grid.
    void SetDocument(TECU* document, TDbNode* node, int sourceKind);
    // Binds and shows modally: the item editor of the dashboards.
    int Edit(TECU* document, TDbNode* node, int sourceKind);

    // ---- Handlers ----
    // Caption, Source chooser and rows of the bound node (nothing unbound).
    void FormShow();
    // Writes the rows, then "Source"; the button's result closes the window.
    void ButtonOkClick();
    // Esc closes the window without writing.
    void FormKeyPress(int key);

    TECU* Document = nullptr;
    TDbNode* Node = nullptr;
    int SourceKind = 0;

private:
    // Declared before the widgets it makes.
    TWidgetTreeBuild FBuild{[this] { Build(); }};

public:
    // Made when first reached or shown (tree/BuildOnUse.h).
    TBuiltOnUse<QWidget> PanelBottom{FBuild};
    TBuiltOnUse<TFrameSelectComboBox> FrameSelectSource{FBuild};
    TBuiltOnUse<QPushButton> ButtonCancel{FBuild};
    TBuiltOnUse<QPushButton> ButtonOk{FBuild};
    TBuiltOnUse<TStringGrid> StringGrid{FBuild};
    TStringGridManager Manager;

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build();
    void SetUpChooser(const std::string& stored);
};

// The program's editor, made at start (null until then).
extern TFormEditCanvasEditor* FormEditCanvasEditor;
