/*
 * Implements the modal property editor: a two-column grid of the bound node's properties, a Source
 * chooser, and Ok and Cancel buttons, all built on first use through FBuild. Edit or SetDocument
 * binds a document, node and Source kind. A show started by the program runs FormShow, which
 * copies the node's children under the global lock, sorts them by name, fills the grid and sets up
 * the chooser. Ok writes each writable row, then Source, back into the node under the lock before
 * the dialog accepts.
 */
#include "views/dashboard/FormEditCanvasEditor.h"

#include "modules/Ecu.h"
#include "tree/DbNode.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "views/DbFrameSelectComboBox.h"
#include "views/StringGrid.h"
#include "views/dashboard/FrameCanvasPrivate.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>
#include <utility>
#include <vector>

TFormEditCanvasEditor* FormEditCanvasEditor = nullptr;

namespace {

// Fixed client size; the grid takes everything above the bottom panel's 37 pixels, so it is 348 -
// 37 = 311 pixels high.
constexpr int kClientWidth = 763;
constexpr int kClientHeight = 348;
constexpr int kPanelHeight = 37;

// One fixed comparison without regard to letter case (never the locale's),
// so the rows come in the same order everywhere.
bool LessNoCase(const std::string& a, const std::string& b)
{
    // Compares the common prefix character by character, then puts the shorter string first. "Tag"
    // sorts before "Tags", and "abc" before "ABD" because 'C' < 'D'.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Only ASCII a-z are raised (c - 32); every other byte, non-ASCII ones included, compares
        // by its unsigned value.
        auto up = [](char c) { return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
        if (up(a[i]) != up(b[i]))
            return up(a[i]) < up(b[i]);
    }
    return a.size() < b.size();
}

// A row's name that may be written: a plain property of the item itself.
bool IsWritableName(const std::string& name)
{
    // For example, "Width" is written, while "Font/Size", the empty name and any name IsItemName
    // recognises are skipped.
    return !name.empty() && name.find('/') == std::string::npos && !canvas_detail::IsItemName(name);
}

TDbNode* DirectChild(TDbNode* node, const std::string& name)
{
    for (int i = 0; i < node->Count(); ++i)
        if (TDbNode* child = node->Items(i); child && child->Name() == name)
            return child;
    return node->AddNode(name);
}

} // namespace

TFormEditCanvasEditor::TFormEditCanvasEditor(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormEditCanvasEditor"));
    setWindowTitle(QStringLiteral("Item Properties"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
}

void TFormEditCanvasEditor::Build()
{
    // Runs through FBuild rather than the constructor, so the widgets exist only once something
    // reaches them or the dialog is shown.
    StringGrid = new TStringGrid(this);
    StringGrid->setObjectName(QStringLiteral("StringGrid"));
    StringGrid->setGeometry(0, 0, kClientWidth, kClientHeight - kPanelHeight);
    StringGrid->SetColCount(2);
    StringGrid->SetFixedRows(0);
    StringGrid->SetFixedCols(0);
    StringGrid->SetOptions(goEditing | goLines | goColSizing);
    Manager.Attach(StringGrid);
    Manager.DefaultColWidth = 200;
    Manager.Editable = true;
    Manager.EditAllowed = true;
    StringGrid->SetDefaultColWidth(200);

    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    PanelBottom->setGeometry(0, kClientHeight - kPanelHeight, kClientWidth, kPanelHeight);
    FrameSelectSource = new TFrameSelectComboBox(PanelBottom);
    FrameSelectSource->setObjectName(QStringLiteral("FrameSelectSource"));
    FrameSelectSource->setGeometry(0, 6, 441, 25);
    FrameSelectSource->ComboBox->setFixedWidth(401);
    ButtonOk = new QPushButton(QStringLiteral("&Ok"), PanelBottom);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    // Right-aligned: Ok spans x 680 to 755 (763 - 8 - 75) and Cancel spans 597 to 672 (763 - 16 -
    // 150), leaving 8 pixels between them.
    ButtonOk->setGeometry(kClientWidth - 8 - 75, 6, 75, 25);
    ButtonOk->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), PanelBottom);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setGeometry(kClientWidth - 16 - 150, 6, 75, 25);
    // The rows are written before accept(), so exec() returns Accepted only after the node has
    // been changed.
    connect(ButtonOk, &QPushButton::clicked, this, [this] {
        ButtonOkClick();
        accept();
    });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormEditCanvasEditor::setVisible(bool visible)
{
    // Builds the widgets before Qt shows the dialog, so that FormShow, run from showEvent, finds
    // them.
    if (visible)
        FBuild.Run();
    QDialog::setVisible(visible);
}

TFormEditCanvasEditor::~TFormEditCanvasEditor()
{
    if (FormEditCanvasEditor == this)
        FormEditCanvasEditor = nullptr;
    // The manager is destroyed before the grid: it gives the hooks back now.
    Manager.Attach(nullptr);
}

void TFormEditCanvasEditor::SetDocument(TECU* document, TDbNode* node, int sourceKind)
{
    Document = document;
    Node = node;
    SourceKind = sourceKind;
    Manager.Clear();
}

int TFormEditCanvasEditor::Edit(TECU* document, TDbNode* node, int sourceKind)
{
    SetDocument(document, node, sourceKind);
    return exec();
}

void TFormEditCanvasEditor::SetUpChooser(const std::string& stored)
{
    TFrameSelectComboBox& chooser = *FrameSelectSource;
    auto at = [this](const char* path) { return Document->Find(path, false); };
    // Paths or names, recursive or not; free text in every case.
    switch (SourceKind) {
    case 1:
        chooser.SetOptions(true, true, false);
        break;
    case 2:
        chooser.SetOptions(false, false, false);
        chooser.FillFiltered(at("/SERVICES"), "SERVICE", "ACTIVATION");
        break;
    case 3:
        chooser.SetOptions(true, true, false);
        chooser.Fill(at("/DATA"), "VAR");
        break;
    case 4:
        chooser.SetOptions(true, true, false);
        chooser.Fill(at("/FILES"), "VAR");
        break;
    case 5:
        chooser.SetOptions(true, true, false);
        chooser.Fill(Document, "ARRAY");
        break;
    case 6:
        chooser.SetOptions(true, true, false);
        chooser.Fill(at("/DATA"), "TABLE");
        break;
    case 7:
        chooser.SetOptions(true, true, false);
        chooser.Fill(at("/DATA/CALIBRATION"), "VAR");
        break;
    case 8:
        chooser.SetOptions(true, true, false);
        chooser.Fill(at("/DATA/MONITORING"), "VAR");
        break;
    case 9:
        chooser.SetOptions(false, false, false);
        chooser.Fill(at("/MAPS-INFO"), "MAP");
        break;
    default:
        // Kind 0 or any unknown kind empties and hides the chooser, and ButtonOkClick then writes
        // an empty Source.
        chooser.Clear();
        chooser.hide();
        return;
    }
    chooser.show();
    // Kind 1 shows the chooser without filling it or presetting the stored Source.
    if (SourceKind >= 2)
        chooser.SelectItem(stored);
}

void TFormEditCanvasEditor::FormShow()
{
    FBuild.Run();
    if (!Document || !Node)
        return;
    std::vector<std::pair<std::string, std::string>> rows;
    std::string name;
    std::string stored;
    {
        // Names and values are copied under the lock, and the lock is released before any widget
        // is touched.
        TGlobalLock lock;
        name = Node->Name();
        for (int i = 0; i < Node->Count(); ++i) {
            const TDbNode* child = Node->Items(i);
            if (!child)
                continue;
            if (child->Name() == "Source") {
                // Only the first Source child counts; any later one is neither used nor shown as a
                // row.
                if (stored.empty())
                    stored = child->Value();
                continue;
            }
            if (!canvas_detail::IsItemName(child->Name()))
                rows.emplace_back(child->Name(), child->Value());
        }
    }
    setWindowTitle(ToQt("Item Properties (" + name + ")"));
    SetUpChooser(stored);
    // The sort is stable, so names that are equal apart from case (such as "Color" and "COLOR")
    // keep their stored order.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return LessNoCase(a.first, b.first); });
    Manager.Clear();
    for (const auto& [property, value] : rows)
        Manager.AddRow(property, value);
    Manager.AutoSizeColumns(3);
}

void TFormEditCanvasEditor::ButtonOkClick()
{
    FBuild.Run();
    if (!Node)
        return;
    // A cell still being edited is committed first; otherwise its typed text would be lost.
    if (Manager.EditOpen())
        Manager.CommitEdit();
    // Read before the lock is taken. A hidden chooser (no Source kind) gives an empty Source.
    const std::string source = FrameSelectSource->isHidden() ? std::string() : FromQt(FrameSelectSource->ComboBox->currentText());
    TGlobalLock lock;
    for (int row = 0; row < StringGrid->RowCount(); ++row) {
        const std::string property = Manager.GetCell(0, row);
        if (!IsWritableName(property))
            continue;
        DirectChild(Node, property)->SetValue(Manager.GetCell(1, row));
    }
    // Written last, so the chooser's text overrides any grid row named Source.
    DirectChild(Node, "Source")->SetValue(source);
}

void TFormEditCanvasEditor::FormKeyPress(int key)
{
    if (key == Qt::Key_Escape)
        reject();
}

void TFormEditCanvasEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window. Rows
    // are reloaded only on the program's own show, so edits in progress survive.
    if (!event->spontaneous())
        FormShow();
}

void TFormEditCanvasEditor::keyPressEvent(QKeyEvent* event)
{
    // Escape goes through FormKeyPress; every other key keeps the dialog's normal handling.
    if (event->key() == Qt::Key_Escape) {
        FormKeyPress(event->key());
        return;
    }
    QDialog::keyPressEvent(event);
}
