/*
 * Reads and writes the variable list item's stored properties by name with their defaults, and
 * turns them into the options a row is laid out by. A few properties belong to one kind only:
 * list-rules items keep IsEditWidthVariable, ShowBinaryInd, UseHintAsName and AppendHintToName,
 * and the other kind keeps Horizontal and UseHintAsCaption. A property of the other kind is
 * neither read nor written and keeps its member default. MonitoringTable gets a trailing "/" on
 * load, and MonitoringTablePath takes it off again for table queries.
 */
#include "views/dashboard/lists/VariableListItem.h"

// ---- Properties ------------------------------------------------------------------------

void TVariableListItem::LoadProperties()
{
    Items = ReadText("Items", "");
    ItemsIndex = ReadInt("ItemsIndex", 0);
    ItemsCount = ReadInt("ItemsCount", 0);
    Choices = ReadText("Choices", "");
    MonitoringTable = ReadText("MonitoringTable", "");
    // A table path names its variables by appending their names.
    if (!MonitoringTable.empty() && MonitoringTable.front() == '/' && MonitoringTable.back() != '/' &&
        MonitoringTable.back() != ']')
        MonitoringTable += '/';
    OnActivate = ReadText("OnActivate", "");
    OnDeactivate = ReadText("OnDeactivate", "");
    OnGetChoices = ReadText("OnGetChoices", "");
    OnGetValue = ReadText("OnGetValue", "");
    OnSetValue = ReadText("OnSetValue", "");
    IsMonitor = ReadBoolean("IsMonitor", false);
    IsCommand = ReadBoolean("IsCommand", false);
    IsEditor = ReadBoolean("IsEditor", false);
    IsButtonList = ReadBoolean("IsButtonList", false);
    IsBinary = ReadBoolean("IsBinary", false);
    IsChoice = ReadBoolean("IsChoice", false);
    IsTypeAuto = ReadBoolean("IsTypeAuto", false);
    ComboWidth = ReadInt("ComboWidth", 150);
    EditWidth = ReadInt("EditWidth", 150);
    UnitsWidth = ReadInt("UnitsWidth", 45);
    OnValue = ReadInt("OnValue", 1);
    OffValue = ReadInt("OffValue", 0);
    Min = ReadInt("Min", 0);
    Max = ReadInt("Max", 250);
    Sorted = ReadBoolean("Sorted", false);
    ShowUnits = ReadBoolean("ShowUnits", false);
    ShowLabel = ReadBoolean("ShowLabel", true);
    ShowBevel = ReadBoolean("ShowBevel", false);
    ShowSelected = ReadBoolean("ShowSelected", false);
    // The kind decides which properties are read; the ones not read keep their member defaults.
    if (FListRules) {
        IsEditWidthVariable = ReadBoolean("IsEditWidthVariable", false);
        ShowBinaryInd = ReadBoolean("ShowBinaryInd", true);
        UseHintAsName = ReadBoolean("UseHintAsName", false);
        AppendHintToName = ReadBoolean("AppendHintToName", false);
    } else {
        Horizontal = ReadBoolean("Horizontal", false);
        UseHintAsCaption = ReadBoolean("UseHintAsCaption", false);
    }
}

void TVariableListItem::SaveProperties()
{
    WriteText("Items", Items);
    WriteInt("ItemsIndex", ItemsIndex);
    WriteInt("ItemsCount", ItemsCount);
    WriteText("Choices", Choices);
    WriteText("MonitoringTable", MonitoringTable);
    WriteText("OnActivate", OnActivate);
    WriteText("OnDeactivate", OnDeactivate);
    WriteText("OnGetChoices", OnGetChoices);
    WriteText("OnGetValue", OnGetValue);
    WriteText("OnSetValue", OnSetValue);
    WriteBoolean("IsMonitor", IsMonitor);
    WriteBoolean("IsCommand", IsCommand);
    WriteBoolean("IsEditor", IsEditor);
    WriteBoolean("IsButtonList", IsButtonList);
    // Written only for list-rules items, which are the only ones that read it back.
    if (FListRules)
        WriteBoolean("IsEditWidthVariable", IsEditWidthVariable);
    WriteBoolean("IsBinary", IsBinary);
    WriteBoolean("IsChoice", IsChoice);
    WriteBoolean("IsTypeAuto", IsTypeAuto);
    WriteInt("ComboWidth", ComboWidth);
    WriteInt("EditWidth", EditWidth);
    WriteInt("UnitsWidth", UnitsWidth);
    WriteInt("OnValue", OnValue);
    WriteInt("OffValue", OffValue);
    WriteInt("Min", Min);
    WriteInt("Max", Max);
    WriteBoolean("Sorted", Sorted);
    // Horizontal is stored only for the kind that lays rows out side by side.
    if (!FListRules)
        WriteBoolean("Horizontal", Horizontal);
    WriteBoolean("ShowUnits", ShowUnits);
    WriteBoolean("ShowLabel", ShowLabel);
    WriteBoolean("ShowBevel", ShowBevel);
    WriteBoolean("ShowSelected", ShowSelected);
    if (FListRules) {
        WriteBoolean("ShowBinaryInd", ShowBinaryInd);
        WriteBoolean("UseHintAsName", UseHintAsName);
        WriteBoolean("AppendHintToName", AppendHintToName);
    } else {
        WriteBoolean("UseHintAsCaption", UseHintAsCaption);
    }
}

std::string TVariableListItem::MonitoringTablePath() const
{
    std::string path = MonitoringTable;
    // Drops one trailing "/", but a lone "/" stays. Example: "/ecu/table/" gives "/ecu/table".
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

TRowOptions TVariableListItem::RowOptions() const
{
    // Built fresh from the current fields on each call; AddRow asks once per row.
    TRowOptions o;
    o.IsEditor = IsEditor;
    o.IsCommand = IsCommand;
    o.IsMonitor = IsMonitor;
    o.IsButtonList = IsButtonList;
    o.IsBinary = IsBinary;
    o.IsChoice = IsChoice;
    o.ShowUnits = ShowUnits;
    o.EditWidth = EditWidth;
    o.ComboWidth = ComboWidth;
    o.UnitsWidth = UnitsWidth;
    o.OnValue = OnValue;
    o.OffValue = OffValue;
    o.ListRules = FListRules;
    o.ShowBinaryInd = ShowBinaryInd;
    // List-rules items use EditWidth when IsEditWidthVariable and 55 otherwise; the other kind
    // uses a fixed 45.
    o.ValueBoxWidth = FListRules ? (IsEditWidthVariable ? EditWidth : 55) : 45;
    return o;
}
