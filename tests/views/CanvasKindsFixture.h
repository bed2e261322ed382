// A module document and a page for the tests of the dashboard's item kinds:
// calibration and monitoring variables, a database script whose functions
// note every call in "Calls", and helpers to build a page from its text form
// and reach its items.
#pragma once

#include "views/dashboard/CanvasKinds.h"
#include "views/dashboard/DashboardKinds.h"
#include "views/dashboard/FrameCanvas.h"

#include "ViewModules.h"
#include "support/DialogRecorder.h"
#include "modules/Ecu.h"
#include "modules/ThreadedScript.h"
#include "modules/TreeText.h"
#include "tree/DbNumbers.h"
#include "tree/DbUnits.h"
#include "tree/DbVar.h"
#include "tree/ThreadSafe.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace canvaskinds {

inline const char* const kModuleText = R"(
<DATA>
  <CALIBRATION>
    <VAR><NAME>Level</NAME><TYPE>UINT16</TYPE><GAIN>0.1</GAIN><MIN>0</MIN><MAX>100</MAX></VAR>
    <VAR><NAME>Mode</NAME><TYPE>UINT8</TYPE><ENUM>0:Off|1:On</ENUM><MIN>0</MIN><MAX>255</MAX></VAR>
    <VAR><NAME>State</NAME><TYPE>UINT8</TYPE><MIN>0</MIN><MAX>255</MAX></VAR>
    <VAR><NAME>Word</NAME><TYPE>CHAR</TYPE><ARRAY>8</ARRAY></VAR>
    <VAR><NAME>Count</NAME><TYPE>SINT32</TYPE><MIN>-100000</MIN><MAX>100000</MAX></VAR>
  </CALIBRATION>
  <MONITORING>
    <VAR><NAME>Speed</NAME><TYPE>UINT16</TYPE><GAIN>0.1</GAIN><UNITS>km/h</UNITS><MIN>0</MIN><MAX>6000</MAX></VAR>
    <VAR><NAME>Rpm</NAME><TYPE>UINT16</TYPE><MIN>0</MIN><MAX>65535</MAX></VAR>
    <VAR><NAME>Flags</NAME><TYPE>UINT8</TYPE><MIN>0</MIN><MAX>255</MAX></VAR>
    <VAR><NAME>Heading</NAME><TYPE>UINT16</TYPE><MIN>0</MIN><MAX>360</MAX></VAR>
  </MONITORING>
</DATA>
)";

// Every call leaves "Name(args);" in Calls.
inline const char* const kScript = R"(
string Calls = "";
bool SetLevel(variant a, variant b) { Calls = Calls + "SetLevel(" + a + "," + b + ");"; return true; }
bool Chose(variant a) { Calls = Calls + "Chose(" + a + ");"; return true; }
bool Checked() { Calls = Calls + "Checked();"; return true; }
bool Unchecked() { Calls = Calls + "Unchecked();"; return true; }
)";

class CanvasKindsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterDashboardKinds();
        SetDecimalSeparator('.');
        ImperialUnits = false;
        GlobalThreadSafe = new TThreadSafe;
        Module = frameviews::NewModule(kModuleText, kScript);
        ASSERT_TRUE(Module);
        Canvas = Module->AddNode("CANVAS");
        SetFloat("/DATA/CALIBRATION/Level", 50);
        SetFloat("/DATA/CALIBRATION/Mode", 0);
        SetFloat("/DATA/CALIBRATION/State", 0);
        Var("/DATA/CALIBRATION/Word")->SetText("Off", 0);
        SetFloat("/DATA/CALIBRATION/Count", 12);
        SetFloat("/DATA/MONITORING/Speed", 80);
        SetFloat("/DATA/MONITORING/Rpm", 800);
        SetFloat("/DATA/MONITORING/Flags", 0);
        SetFloat("/DATA/MONITORING/Heading", 90);
    }
    void TearDown() override
    {
        Page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Module.reset();
        delete GlobalThreadSafe;
        GlobalThreadSafe = nullptr;
        ImperialUnits = false;
        UnknownItemFound = false;
    }

    TDbVar* Var(const std::string& path) { return frameviews::VarAt(*Module, path); }
    void SetFloat(const std::string& path, double value) { Var(path)->SetFloat(0, value, false); }
    double GetFloat(const std::string& path) { return Var(path)->GetFloat(0, false); }
    std::string GetText(const std::string& path) { return Var(path)->GetText(0, 4, 0); }
    std::string Calls() { return Module->DbScript->GetVariable("Calls").ToString(); }
    void ClearCalls() { Module->DbScript->SetVariable("Calls", cscript::Variant(std::string())); }

    // A page node under "/CANVAS" holding the elements (text form).
    TDbNode* AddPageNode(const std::string& elements)
    {
        TDbTree source("");
        LoadTreeText(source, "<ROOT><TFrameCanvas>" + elements + "</TFrameCanvas></ROOT>");
        TDbNode* page = source.Items(0);
        Canvas->Add(page);
        Module->Reindex();
        return page;
    }

    // Builds, shows (off screen) and starts a page over the node.
    TFrameCanvas* StartPage(TDbNode* node, int width = 600, int height = 400, bool editing = false)
    {
        Page = std::make_unique<TFrameCanvas>();
        Page->resize(width, height);
        Page->show();
        Page->SetDocument(Module.get(), node, editing, true);
        Page->Start();
        return Page.get();
    }
    TFrameCanvas* StartPage(const std::string& elements, bool editing = false)
    {
        return StartPage(AddPageNode(elements), 600, 400, editing);
    }

    template <class T>
    T* ItemAt(std::size_t i, TFrameCanvas* parent = nullptr)
    {
        TFrameCanvas* p = parent ? parent : Page.get();
        return i < p->SubItems.size() ? dynamic_cast<T*>(p->SubItems[i]) : nullptr;
    }

    // No box ever blocks a test; the boxes shown are recorded.
    TDialogRecorder Dialogs;
    frameviews::TModulePtr Module;
    TDbNode* Canvas = nullptr;
    std::unique_ptr<TFrameCanvas> Page;
};

// An item's element with a Source and more elements.
inline std::string Item(const std::string& kind, const std::string& source, const std::string& more = "",
                        const char* place = "<Left>10</Left><Top>10</Top><Width>160</Width><Height>120</Height>")
{
    return "<" + kind + ">" + place + "<Source>" + source + "</Source>" + more + "</" + kind + ">";
}

// The names of a node's children, in order.
inline std::vector<std::string> ChildNames(const TDbNode* node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node->Count(); ++i)
        names.push_back(node->Items(i)->Name());
    return names;
}

// The common properties, in the order every item writes them after its own.
inline const std::vector<std::string>& CommonProperties()
{
    static const std::vector<std::string> names = {"Left",     "Top",       "Width",       "Height",
                                                   "Tag",      "TopRatio",  "LeftRatio",   "HeightRatio",
                                                   "WidthRatio", "Align",   "Source"};
    return names;
}

} // namespace canvaskinds
