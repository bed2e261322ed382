// The item property editor: its rows, writing them back into the item's node,
// cancelling, the Source chooser by Source kind, and the way an item opens it.
#include "views/dashboard/FormEditCanvasEditor.h"

#include "views/DbFrameSelectComboBox.h"
#include "views/StringGrid.h"
#include "views/dashboard/CanvasKinds.h"
#include "views/dashboard/FrameCanvas.h"

#include "modules/Ecu.h"
#include "modules/TreeText.h"
#include "tree/DbNumbers.h"
#include "tree/Stream.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Counts its builds, standing in for the LED kind.
class TEditorTestLed : public TFrameCanvas {
    Q_OBJECT
public:
    // SourceKind 8 makes the editor show the Source chooser for this item, which the Ok test
    // checks is not hidden; ChooserEntriesOfTheVariableTableAndMapKinds shows that kind 8 lists
    // the variables of /DATA/MONITORING.
    explicit TEditorTestLed(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasLED") { SourceKind = 8; }
    std::string ClassName() const override { return "TFrameCanvasLED"; }
    // Caption is read back from the node with "LED" as its fallback, so a rejected edit leaves it
    // equal to the stored text.
    void LoadProperties() override { Caption = ReadText("Caption", "LED"); }
    void SaveProperties() override { WriteText("Caption", Caption); }
    std::string Caption;
    int Starts = 0;

protected:
    // Starts counts every StartItem call; the tests compare it before and after the dialog to show
    // that the item was restarted, whether the edit was accepted or rejected.
    void StartItem() override { ++Starts; }
};

namespace {

// Saves a clone of the node inside a throwaway ROOT tree, so the node itself is never moved, then
// reads the whole memory stream back as text, letting two snapshots be compared as strings.
std::string NodeXml(const TDbNode* node)
{
    TDbTree tree("ROOT");
    tree.Add(node->Clone());
    TMemoryStream stream;
    tree.SaveToStream(stream, true);
    std::string text(static_cast<std::size_t>(stream.Size()), '\0');
    // Saving leaves the stream position at its end, so it is rewound before the buffer, sized from
    // Size(), is read back.
    stream.SetPosition(0);
    stream.ReadBuffer(text.data(), stream.Size());
    return text;
}

// Child names in node order; comparing them before and after Ok shows that edits replace existing
// elements in place rather than appending or reordering them.
std::vector<std::string> ChildNames(const TDbNode* node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node->Count(); ++i)
        names.push_back(node->Items(i)->Name());
    return names;
}

// The LED element mixes plain properties, a Source path under /DATA/MONITORING and a nested
// TFrameCanvasBar sub-item, which the editor must leave out of its rows.
const char* const kLed =
    "<TFrameCanvasLED><Caption>LED</Caption><Hint></Hint><ValueOn></ValueOn><ValueOff></ValueOff>"
    "<ColorOn>0x00FF00</ColorOn><ColorOff>0x8000000F</ColorOff><Left>10</Left><Top>20</Top><Width>60</Width>"
    "<Height>40</Height><Tag></Tag><TopRatio>0</TopRatio><LeftRatio>0</LeftRatio><HeightRatio>0</HeightRatio>"
    "<WidthRatio>0</WidthRatio><Align>alNone</Align><Source>/DATA/MONITORING/Rpm</Source>"
    "<TFrameCanvasBar><Width>20</Width></TFrameCanvasBar></TFrameCanvasLED>";

class FormEditCanvasEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed '.' separator keeps number text in cells the same under every locale.
        SetDecimalSeparator('.');
        // GlobalThreadSafe is created before the module and deleted only after Module->Release in
        // TearDown.
        GlobalThreadSafe = new TThreadSafe;
        Module = new TECU;
        Module->AddRef();
        // SERVICE and ACTIVATION names feed the kind-2 chooser, while OTHER ("Hidden") must not
        // appear in it; the empty CANVAS node is where StartItem hangs its pages.
        AddNodes(*Module, "<DATA><MONITORING></MONITORING><CALIBRATION></CALIBRATION></DATA>"
                          "<SERVICES><SERVICE><NAME>Start</NAME></SERVICE><ACTIVATION><NAME>Fan</NAME></ACTIVATION>"
                          "<OTHER><NAME>Hidden</NAME></OTHER><SERVICE><NAME>Bleed</NAME></SERVICE></SERVICES>"
                          "<CANVAS></CANVAS>");
        Canvas = Module->Find("/CANVAS", false);
        // The real LED kind is saved and its factory is replaced by one that builds
        // TEditorTestLed; TearDown registers the saved kind again.
        SavedLed = *FindCanvasKind("TFrameCanvasLED");
        RegisterCanvasKind("TFrameCanvasLED", [](QWidget* o) -> TFrameCanvas* { return new TEditorTestLed(o); });
        Editor = std::make_unique<TFormEditCanvasEditor>();
        FormEditCanvasEditor = Editor.get();
        // The hook routes each item's Edit through the global FormEditCanvasEditor, which points
        // at this fixture's editor, so Edit1Click opens Editor.
        TFrameCanvas::SetItemEditor([](TECU* d, TDbNode* n, int k) { FormEditCanvasEditor->Edit(d, n, k); });
    }
    void TearDown() override
    {
        // Teardown order matters: the hook is cleared before the editor is destroyed, the page
        // before the editor, and deferred deletes are flushed while the module they may refer to
        // is still alive.
        TFrameCanvas::SetItemEditor(nullptr);
        Page.reset();
        Editor.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RegisterCanvasKind(SavedLed);
        Module->Release();
        delete GlobalThreadSafe;
        GlobalThreadSafe = nullptr;
    }

    // A page in editing mode holding the elements; its first item.
    TFrameCanvas* StartItem(const std::string& elements)
    {
        // The elements are wrapped in a TFrameCanvas page node, parsed, attached under /CANVAS and
        // reindexed so that paths resolve; each call adds another page node and resets Page, which
        // destroys the previous page's items.
        TDbTree source("");
        LoadTreeText(source, "<ROOT><TFrameCanvas>" + elements + "</TFrameCanvas></ROOT>");
        TDbNode* node = source.Items(0);
        Canvas->Add(node);
        Module->Reindex();
        Page.reset(TFrameCanvas::Create<TFrameCanvas>());
        Page->resize(400, 300);
        Page->SetDocument(Module, node, true, true);
        Page->Start();
        return Page->SubItems.at(0);
    }

    // Opens the editor through the item's "Edit..." and runs `while` in it.
    void EditWith(TFrameCanvas* item, std::function<void()> whileShown)
    {
        // A zero-delay timer runs inside the modal loop that Edit1Click starts; an ASSERT failure
        // there returns only from the lambda, and the final reject still lets the loop end.
        QTimer::singleShot(0, Editor.get(), [this, whileShown] {
            ASSERT_TRUE(Editor->isVisible());
            whileShown();
            // Never left open, whatever the test did.
            if (Editor->isVisible())
                Editor->reject();
        });
        // Returns only after the queued lambda has closed the dialog.
        item->Edit1Click();
    }

    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        // Column 0 holds the property names, one per row.
        for (int r = 0; r < Editor->StringGrid->RowCount(); ++r)
            rows.push_back(Editor->Manager.GetCell(0, r));
        return rows;
    }
    int RowOf(const std::string& name) const
    {
        const auto rows = Rows();
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r] == name)
                return static_cast<int>(r);
        // -1 means that no row has the name.
        return -1;
    }

    TECU* Module = nullptr;
    TDbNode* Canvas = nullptr;
    TCanvasKind SavedLed;
    std::unique_ptr<TFormEditCanvasEditor> Editor;
    std::unique_ptr<TFrameCanvas> Page;
};

} // namespace

TEST_F(FormEditCanvasEditorTest, WindowAndRowsOfAnItem)
{
    TFrameCanvas* item = StartItem(kLed);
    // These are checked before the editor has been opened for any item.
    EXPECT_EQ(Editor->size(), QSize(763, 348));
    EXPECT_EQ(Editor->minimumSize(), Editor->maximumSize());
    EXPECT_EQ(Editor->windowTitle(), "Item Properties");
    EXPECT_EQ(Editor->ButtonOk->text(), "&Ok");
    EXPECT_EQ(Editor->ButtonCancel->text(), "Cancel");
    EXPECT_EQ(Editor->PanelBottom->height(), 37);
    EXPECT_EQ(Editor->StringGrid->ColCount(), 2);

    std::vector<std::string> rows;
    QString title;
    EditWith(item, [&] {
        rows = Rows();
        title = Editor->windowTitle();
        // A screenshot is saved only when the environment variable names a directory.
        if (const QByteArray dir = qgetenv("KESTRUNE_SCREENSHOT_DIR"); !dir.isEmpty())
            Editor->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("item-editor.png"));
    });
    // Once opened for an item, the title gains that item's class name.
    EXPECT_EQ(title, "Item Properties (TFrameCanvasLED)");
    // Sorted without regard to case; no "Source", no sub-item.
    EXPECT_EQ(rows, (std::vector<std::string>{"Align", "Caption", "ColorOff", "ColorOn", "Height", "HeightRatio",
                                              "Hint", "Left", "LeftRatio", "Tag", "Top", "TopRatio", "ValueOff",
                                              "ValueOn", "Width", "WidthRatio"}));
    // In the sorted order above, row 1 is Caption and row 2 is ColorOff, whose text 0x8000000F is
    // shown unchanged.
    EXPECT_EQ(Editor->Manager.GetCell(1, 1), "LED");
    EXPECT_EQ(Editor->Manager.GetCell(1, 2), "0x8000000F");
    // The last column takes the spare width.
    EXPECT_GE(Editor->StringGrid->ColWidth(0) + Editor->StringGrid->ColWidth(1),
              Editor->StringGrid->ClientWidth() - 2);
}

TEST_F(FormEditCanvasEditorTest, OkWritesTheRowsInPlaceAndTheItemReloads)
{
    auto* item = dynamic_cast<TEditorTestLed*>(StartItem(kLed));
    ASSERT_TRUE(item);
    TDbNode* node = item->Node;
    // The child order and the start count are both captured before editing.
    const auto order = ChildNames(node);
    const int starts = item->Starts;
    EditWith(item, [&] {
        Editor->Manager.TrySetCell(1, RowOf("Caption"), "Oil");
        Editor->Manager.TrySetCell(1, RowOf("Left"), "77");
        EXPECT_FALSE(Editor->FrameSelectSource->isHidden());
        // Source is taken from the chooser's edit text, not from a grid row.
        Editor->FrameSelectSource->ComboBox->setEditText("/DATA/MONITORING/Boost");
        QTest::mouseClick(Editor->ButtonOk, Qt::LeftButton);
    });
    EXPECT_EQ(Editor->result(), QDialog::Accepted);
    EXPECT_EQ(node->ReadString("Caption", ""), "Oil");
    EXPECT_EQ(node->ReadString("Source", ""), "/DATA/MONITORING/Boost");
    EXPECT_EQ(ChildNames(node), order);
    // Reloaded from the node.
    EXPECT_EQ(item->Caption, "Oil");
    // The Left row's "77" reaches the widget as its x position.
    EXPECT_EQ(item->x(), 77);
    EXPECT_EQ(item->Source, "/DATA/MONITORING/Boost");
    EXPECT_GT(item->Starts, starts);
}

TEST_F(FormEditCanvasEditorTest, EscLeavesTheNodeAsItWasAndTheItemStillReloads)
{
    auto* item = dynamic_cast<TEditorTestLed*>(StartItem(kLed));
    ASSERT_TRUE(item);
    // Edit saves the item into its node first; that is the text to keep.
    item->SaveProperties();
    item->SaveCommon();
    // The snapshot is taken after the same saves that Edit performs, so any difference after Esc
    // could only come from the editor.
    const std::string before = NodeXml(item->Node);
    const int starts = item->Starts;
    EditWith(item, [&] {
        Editor->Manager.TrySetCell(1, RowOf("Caption"), "Oil");
        Editor->FrameSelectSource->ComboBox->setEditText("other");
        // Esc rejects the dialog, so EditWith's own reject is skipped because the editor is
        // already hidden.
        QTest::keyClick(Editor.get(), Qt::Key_Escape);
    });
    EXPECT_EQ(Editor->result(), QDialog::Rejected);
    // Both the grid edit and the chooser text are discarded.
    EXPECT_EQ(NodeXml(item->Node), before);
    EXPECT_EQ(item->Caption, "LED");
    // A rejected edit still restarts the item.
    EXPECT_GT(item->Starts, starts);
}

TEST_F(FormEditCanvasEditorTest, ChooserFollowsTheSourceKind)
{
    // Kind 0: hidden, and Ok stores an empty Source.
    TFrameCanvas* panel = StartItem("<TFrameCanvasPanel><Source>old</Source></TFrameCanvasPanel>");
    bool hidden = false;
    EditWith(panel, [&] {
        hidden = Editor->FrameSelectSource->isHidden();
        Editor->ButtonOk->click();
    });
    EXPECT_TRUE(hidden);
    // The Source element keeps its first place, and its value "old" is replaced by empty text.
    ASSERT_EQ(ChildNames(panel->Node).front(), "Source");
    EXPECT_EQ(panel->Node->Items(0)->Value(), "");

    // Kind 2: the names of services and activations, sorted; a stored text
    // that is none of them stays as typed.
    TFrameCanvas* button = StartItem("<TFrameCanvasButton><Source>Start 5</Source></TFrameCanvasButton>");
    std::vector<std::string> entries;
    QString shown;
    EditWith(button, [&] {
        // The entries are Bleed, Fan and Start: the SERVICE and ACTIVATION names in sorted order,
        // without OTHER's "Hidden".
        entries = Editor->FrameSelectSource->Items();
        shown = Editor->FrameSelectSource->ComboBox->currentText();
        Editor->ButtonOk->click();
    });
    EXPECT_EQ(entries, (std::vector<std::string>{"Bleed", "Fan", "Start"}));
    // "Start 5" is shown as edit text even though no entry matches it, and Ok stores it unchanged.
    EXPECT_EQ(shown, "Start 5");
    EXPECT_EQ(button->Node->ReadString("Source", ""), "Start 5");

    // Kind 1: shown and empty; what is typed becomes the Source.
    TFrameCanvas* group = StartItem("<TFrameCanvasGroupBox></TFrameCanvasGroupBox>");
    EditWith(group, [&] {
        EXPECT_FALSE(Editor->FrameSelectSource->isHidden());
        // Kind 1 has no entries to choose from.
        EXPECT_EQ(Editor->FrameSelectSource->ComboBox->count(), 0);
        Editor->FrameSelectSource->ComboBox->setEditText("anything");
        Editor->ButtonOk->click();
    });
    EXPECT_EQ(group->Node->ReadString("Source", ""), "anything");
}

TEST_F(FormEditCanvasEditorTest, RowsNeverReachAnotherNode)
{
    // A node without properties shows one empty row and writes only Source.
    TFrameCanvas* item = StartItem("<TFrameCanvasGroupBox></TFrameCanvasGroupBox>");
    TDbNode* node = item->Node;
    // Edit writes the common properties first; start from a bare node.
    while (node->Count() > 0)
        node->Items(0)->Delete();
    // The editor is bound with kind 1 and opened with exec directly; the queued lambda reads the
    // grid and then accepts.
    Editor->SetDocument(Module, node, 1);
    int rows = 0;
    QTimer::singleShot(0, Editor.get(), [&] {
        rows = Editor->StringGrid->RowCount();
        Editor->ButtonOk->click();
    });
    Editor->exec();
    // An empty node still gives one (empty) row rather than none.
    EXPECT_EQ(rows, 1);
    // Even with no rows, Ok appends Source as the only child.
    EXPECT_EQ(ChildNames(node), (std::vector<std::string>{"Source"}));

    // Names typed into column 0: a path, an item's class name and nothing
    // are skipped; a new plain name is appended.
    node->AddNode("Caption", "x");
    Editor->SetDocument(Module, node, 1);
    QTimer::singleShot(0, Editor.get(), [&] {
        // Renaming the Caption row to a path is ignored: no /DATA/Injected node appears, and
        // Caption keeps "x".
        Editor->Manager.TrySetCell(0, RowOf("Caption"), "/DATA/Injected");
        const int row = Editor->Manager.AddRow("TFrameCanvasLED", "v");
        Editor->Manager.AddRow("", "lost");
        Editor->Manager.AddRow("Hint", "typed");
        (void)row;
        Editor->ButtonOk->click();
    });
    Editor->exec();
    EXPECT_EQ(Module->Find("/DATA/Injected", false), nullptr);
    EXPECT_EQ(ChildNames(node), (std::vector<std::string>{"Source", "Caption", "Hint"}));
    EXPECT_EQ(node->ReadString("Caption", ""), "x");
    EXPECT_EQ(node->ReadString("Hint", ""), "typed");

    // Unbound, showing does nothing.
    Editor->SetDocument(nullptr, nullptr, 0);
    Editor->FormShow();
    EXPECT_EQ(Editor->StringGrid->RowCount(), 1);
}

TEST_F(FormEditCanvasEditorTest, ChooserEntriesOfTheVariableTableAndMapKinds)
{
    // A separate document holds the tables, variables and maps that the chooser kinds read; it is
    // released after the editor is unbound.
    TECU* doc = new TECU;
    doc->AddRef();
    AddNodes(*doc, "<TABLE><NAME>DATA</NAME>"
                   "<TABLE><NAME>CALIBRATION</NAME>"
                   "<VAR><NAME>Idle</NAME><TYPE>UINT16</TYPE></VAR>"
                   "<VAR><NAME>axis</NAME><TYPE>UINT8</TYPE><ARRAY>4</ARRAY></VAR></TABLE>"
                   "<TABLE><NAME>MONITORING</NAME>"
                   "<VAR><NAME>Rpm</NAME><TYPE>UINT16</TYPE></VAR>"
                   "<VAR><NAME>Temps</NAME><TYPE>UINT8</TYPE><ARRAY>3</ARRAY></VAR></TABLE></TABLE>"
                   "<TABLE><NAME>FILES</NAME><VAR><NAME>Logo</NAME><TYPE>UINT8</TYPE><ARRAY>16</ARRAY></VAR></TABLE>"
                   "<MAPS-INFO><MAP><NAME>Fuel</NAME></MAP><OTHER><NAME>Not a map</NAME></OTHER>"
                   "<MAP><NAME>Boost</NAME></MAP></MAPS-INFO>"
                   "<CANVAS><TFrameCanvas><TFrameCanvasBar></TFrameCanvasBar></TFrameCanvas></CANVAS>");
    doc->Reindex();
    // The page node's first child is the TFrameCanvasBar node, which the editor edits for every
    // case.
    TDbNode* node = doc->Find("/CANVAS/TFrameCanvas", false)->Items(0);
    using TList = std::vector<std::string>;
    struct TCase {
        int Kind;
        TList Entries;
        std::string Stored;
    };
    // Paths for variables and tables (the whole subtree), names for maps;
    // sorted without regard to case.
    const TCase cases[] = {
        {3, {"/DATA/CALIBRATION/axis", "/DATA/CALIBRATION/Idle", "/DATA/MONITORING/Rpm", "/DATA/MONITORING/Temps"},
         "/DATA/MONITORING/Rpm"},
        {4, {"/FILES/Logo"}, "/FILES/Logo"},
        {5, {"/DATA/CALIBRATION/axis", "/DATA/MONITORING/Temps", "/FILES/Logo"}, "/DATA/MONITORING/Temps"},
        {6, {"/DATA/CALIBRATION", "/DATA/MONITORING"}, "/DATA/CALIBRATION"},
        {7, {"/DATA/CALIBRATION/axis", "/DATA/CALIBRATION/Idle"}, "/DATA/CALIBRATION/Idle"},
        {8, {"/DATA/MONITORING/Rpm", "/DATA/MONITORING/Temps"}, "/DATA/MONITORING/Temps"},
        {9, {"Boost", "Fuel"}, "Fuel"},
    };
    for (const TCase& c : cases) {
        // Source is rewritten before each binding so that the chooser preselects it.
        node->WriteString("Source", c.Stored, true);
        Editor->SetDocument(doc, node, c.Kind);
        TList entries;
        QString shown;
        // -2 tells apart a lambda that never ran from -1, which means no entry is selected.
        int index = -2;
        QTimer::singleShot(0, Editor.get(), [&] {
            entries = Editor->FrameSelectSource->Items();
            shown = Editor->FrameSelectSource->ComboBox->currentText();
            index = Editor->FrameSelectSource->ComboBox->currentIndex();
            // Rejecting ends exec without writing anything to the node.
            Editor->reject();
        });
        Editor->exec();
        EXPECT_EQ(entries, c.Entries) << "kind " << c.Kind;
        // The stored Source is the entry chosen.
        EXPECT_EQ(FromQt(shown), c.Stored) << "kind " << c.Kind;
        EXPECT_GE(index, 0) << "kind " << c.Kind;
    }
    // The editor is unbound before the document it refers to is released.
    Editor->SetDocument(nullptr, nullptr, 0);
    doc->Release();
}

#include "FormEditCanvasEditor_test.moc"
