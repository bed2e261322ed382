// A module and helpers for the tests of the dashboard's variable list items:
// variables in tables (whose change counts the items watch), a database
// script whose functions note their calls, and access to an item's rows.
#pragma once

#include "CanvasKindsFixture.h"

#include "support/CanvasModuleRecorder.h"
#include "tree/DbTable.h"
#include "tree/TextCodec.h"
#include "views/dashboard/lists/FrameCanvasItemsList.h"
#include "views/dashboard/lists/FrameCanvasItemsValues.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <string>
#include <vector>

namespace itemlists {

// A test module and helpers for the dashboard's list items, built from the table tree below and a
// script that logs its calls. Each test's SetUp loads both into a module, adds a CANVAS node and
// gives every variable a known starting value. Values and List build the XML of a values item or a
// list item, and ValuesItem and ListItem fetch placed items by index. Captions, Edge, MoveOver,
// ReadTable and Text then read rows, place controls, hover widgets, bump a table's change count
// and read a variable's text. LIST and MONITORING both hold a Temp and a Speed, so a test can tell
// which table a row reads.
inline const char* const kListModule = R"(
<TABLE><NAME>DATA</NAME>
  <TABLE><NAME>LIST</NAME>
    <VAR><NAME>Temp</NAME><TYPE>UINT8</TYPE><ARRAY>3</ARRAY><MIN>0</MIN><MAX>255</MAX><UNITS>C</UNITS></VAR>
    <VAR><NAME>Speed</NAME><TYPE>UINT16</TYPE><MIN>0</MIN><MAX>6000</MAX><HINT>Vehicle speed</HINT><UNITS>km/h</UNITS></VAR>
    <VAR><NAME>A</NAME><TYPE>UINT8</TYPE><MIN>0</MIN><MAX>255</MAX></VAR>
    <VAR><NAME>B</NAME><TYPE>UINT8</TYPE><MIN>0</MIN><MAX>255</MAX></VAR>
    <Note>not a variable</Note>
  </TABLE>
  <TABLE><NAME>FLAGS</NAME>
    <VAR><NAME>Fan</NAME><TYPE>UINT1</TYPE></VAR>
    <VAR><NAME>Gear</NAME><TYPE>UINT8</TYPE><MIN>0</MIN><MAX>255</MAX></VAR>
    <VAR><NAME>Level</NAME><TYPE>UINT16</TYPE><GAIN>0.1</GAIN><MIN>0</MIN><MAX>100</MAX></VAR>
    <VAR><NAME>State</NAME><TYPE>UINT8</TYPE><MIN>0</MIN><MAX>255</MAX></VAR>
  </TABLE>
  <TABLE><NAME>MONITORING</NAME>
    <VAR><NAME>Temp</NAME><TYPE>UINT8</TYPE><ARRAY>3</ARRAY><MIN>0</MIN><MAX>255</MAX></VAR>
    <VAR><NAME>Speed</NAME><TYPE>UINT16</TYPE><MIN>0</MIN><MAX>6000</MAX><HINT>Measured speed</HINT></VAR>
  </TABLE>
</TABLE>
)";

// Every call leaves "Name(args);" in Calls.
inline const char* const kListScript = R"(
string Calls = "";
bool Act(variant a, variant b) { Calls = Calls + "Act(" + a + "," + b + ");"; return true; }
bool Deact(variant a) { Calls = Calls + "Deact(" + a + ");"; return true; }
)";

class ItemListsTest : public canvaskinds::CanvasKindsTest {
protected:
    // The base setup runs first, so the module is built on top of whatever it prepares.
    void SetUp() override
    {
        CanvasKindsTest::SetUp();
        Module = frameviews::NewModule(kListModule, kListScript);
        // A fatal assertion here ends SetUp before anything reads from a null module.
        ASSERT_TRUE(Module);
        Canvas = Module->AddNode("CANVAS");
        // Each of the three Temp elements gets its own value: LIST holds 20, 21 and 22, and
        // MONITORING holds 60, 61 and 62. Rows reading the same element of the two tables
        // therefore never show equal values.
        for (int i = 0; i < 3; ++i) {
            Var("/DATA/LIST/Temp")->SetFloat(i, 20 + i, false);
            Var("/DATA/MONITORING/Temp")->SetFloat(i, 60 + i, false);
        }
        for (const char* path : {"/DATA/LIST/Speed", "/DATA/LIST/A", "/DATA/LIST/B", "/DATA/FLAGS/Fan",
                                 "/DATA/FLAGS/Gear", "/DATA/FLAGS/State", "/DATA/MONITORING/Speed"})
            SetFloat(path, 0);
        // Level starts at 50, inside its 0 to 100 range, unlike the others, which all start at
        // zero.
        SetFloat("/DATA/FLAGS/Level", 50);
        // A variable whose value text is a choice list (IsTypeAuto reads it).
        Var("/DATA/FLAGS/Gear")->SetValue("0:Park|1:Drive|2:Reverse");
    }

    // The source defaults to the LIST table, and the default place spans 560 by 380 from the
    // canvas origin.
    static std::string Values(const std::string& more, const std::string& source = "/DATA/LIST",
                              const char* place = "<Left>0</Left><Top>0</Top><Width>560</Width><Height>380</Height>")
    {
        return canvaskinds::Item("TFrameCanvasItemsValues", source, more, place);
    }
    static std::string List(const std::string& more, const std::string& source = "/DATA/LIST",
                            const char* place = "<Left>0</Left><Top>0</Top><Width>560</Width><Height>380</Height>")
    {
        return canvaskinds::Item("TFrameCanvasItemsList", source, more, place);
    }

    // ItemAt casts the item at position i to the type asked for.
    TFrameCanvasItemsValues* ValuesItem(std::size_t i = 0) { return ItemAt<TFrameCanvasItemsValues>(i); }
    TFrameCanvasItemsList* ListItem(std::size_t i = 0) { return ItemAt<TFrameCanvasItemsList>(i); }

    static std::vector<std::string> Captions(const TVariableListItem* item)
    {
        std::vector<std::string> captions;
        for (const TItemPanel* row : item->Rows())
            captions.push_back(row->CaptionPanel ? FromQt(row->CaptionPanel->text()) : row->Caption);
        return captions;
    }
    // A control's left edge inside its right panel's client area.
    static int Edge(const QWidget* control) { return control->x() - TItemPanel::kPanelBorder; }
    static void MoveOver(QWidget* widget)
    {
        const QPointF at(2, 2);
        // The move carries no buttons or modifiers, and it is aimed 2 pixels inside the widget's
        // top-left corner.
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent delivers the event synchronously, so the widget has handled the move by the
        // time this returns.
        QCoreApplication::sendEvent(widget, &move);
    }
    // The table's bytes read again, as a read from the module does: its
    // change count moves.
    void ReadTable(const std::string& path)
    {
        TGlobalLock lock;
        auto* table = dynamic_cast<TDbTable*>(Module->Find(path, false));
        ASSERT_TRUE(table);
        std::vector<std::uint8_t> bytes(std::size_t(table->ByteSize()) + 1);
        // Packing and then unpacking the same bytes leaves the values as they were, but the table
        // still counts the unpack as a read.
        table->Pack(bytes.data(), table->ByteSize());
        table->Unpack(bytes.data(), table->ByteSize());
    }
    // The text of one element of the variable; the index defaults to 0 for plain variables.
    std::string Text(const std::string& path, int index = 0) { return Var(path)->GetText(index, 2, 0); }
};

} // namespace itemlists
