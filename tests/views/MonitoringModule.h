// A module with live values for the monitoring and data-log view tests:
// "/DATA/MONITORING" with plain variables, an array and a group, activation
// services that run module script functions, and the user entry the views
// keep their choices in.
#pragma once

#include "modules/ScriptVar.h"
#include "modules/Ecu.h"
#include "tree/DbTree.h"
#include "tree/DbVar.h"
#include "tree/Stream.h"
#include "views/UserSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace viewtest {

inline const char* const kModuleXml = R"(<ECU>
  <FILE-INFO><FILENAME>CA12-ENGINE_A.edb</FILENAME></FILE-INFO>
  <TABLE><NAME>DATA</NAME>
    <TABLE><NAME>MONITORING</NAME>
      <VAR><NAME>EngineSpeed</NAME><TYPE>UINT16</TYPE><UNITS>rpm</UNITS><MIN>0</MIN><MAX>6000</MAX></VAR>
      <VAR><NAME>CoolantTemp</NAME><TYPE>UINT8</TYPE><OFFSET>-40</OFFSET><UNITS>C</UNITS><MIN>-40</MIN><MAX>150</MAX></VAR>
      <VAR><NAME>Trim</NAME><TYPE>SINT8</TYPE><ARRAY>3</ARRAY><GAIN>0.5</GAIN><UNITS>%</UNITS><MIN>-10</MIN><MAX>10</MAX></VAR>
      <TABLE><NAME>Group</NAME>
        <VAR><NAME>Pressure</NAME><TYPE>UINT8</TYPE><GAIN>0.1</GAIN><UNITS>bar</UNITS><MIN>0</MIN><MAX>10</MAX></VAR>
      </TABLE>
    </TABLE>
  </TABLE>
  <SERVICES>
    <ACTIVATION><NAME>Fan on</NAME><CMD>FanOn()</CMD></ACTIVATION>
    <ACTIVATION><NAME>Pump test</NAME><CMD>PumpTest()</CMD></ACTIVATION>
    <ACTIVATION><NAME> Lamp check</NAME><CMD>FanOn()</CMD></ACTIVATION>
    <Download><CMD>FanOn()</CMD></Download>
  </SERVICES>
</ECU>)";

inline const char* const kModuleScript = R"(
string Calls = "";
bool FanOn() { Calls = Calls + "FanOn;"; return true; }
bool PumpTest() { throw "Pump does not answer."; }
)";

// A module with the tree above and live values, with its scripts when asked
// for; the database file name given (the views key their settings by it).
inline std::unique_ptr<TECU> NewModule(const std::string& databaseFileName = "CA12-ENGINE_A.edb",
                                       bool withScripts = false)
{
    auto module = std::make_unique<TECU>();
    TMemoryStream stream;
    const std::string text = kModuleXml;
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    module->ReindexSize(0);
    module->LoadFromStream(stream, true);
    module->Reindex();
    module->DatabaseFileName = databaseFileName;
    if (withScripts) {
        TDbNode cfg("SCRIPTS"), db("SCRIPTS");
        AddScript(cfg, "Module", kModuleScript);
        EXPECT_TRUE(module->LoadScripts(&cfg, &db)) << module->ErrorText();
    }
    module->SetText("/DATA/MONITORING/EngineSpeed", "800");
    module->SetText("/DATA/MONITORING/CoolantTemp", "85");
    module->SetText("/DATA/MONITORING/Trim[0]", "-1");
    module->SetText("/DATA/MONITORING/Trim[1]", "2.5");
    module->SetText("/DATA/MONITORING/Trim[2]", "0");
    module->SetText("/DATA/MONITORING/Group/Pressure", "3.5");
    return module;
}

// The logged-on user's entry, a plain node, for the lifetime of a test.
class TUserEntry {
public:
    TUserEntry()
    {
        SetUserEntrySource([this] { return Current; });
    }
    ~TUserEntry() { SetUserEntrySource({}); }
    TUserEntry(const TUserEntry&) = delete;
    TUserEntry& operator=(const TUserEntry&) = delete;

    // The values of the children of `path` below the entry that carry `tag`.
    std::vector<std::string> Values(const std::string& path, const std::string& tag = "PARAM")
    {
        std::vector<std::string> values;
        if (TDbNode* node = Entry.FindRelative(path, false))
            for (int i = 0; i < node->Count(); ++i)
                if (node->Items(i)->Name() == tag)
                    values.push_back(node->Items(i)->Value());
        return values;
    }
    void SetValues(const std::string& path, const std::vector<std::string>& values)
    {
        TDbNode* node = Entry.FindRelative(path, true);
        node->Clear();
        for (const auto& v : values)
            node->AddNode("PARAM", v);
    }

    TDbNode Entry{"USER"};
    // The entry the views get; tests point it elsewhere to stand for a
    // user list whose entries were replaced.
    TDbNode* Current = &Entry;
};

} // namespace viewtest
