// Where the document views keep the logged-on user's choices: a node of the
// user's entry in the user list, one per module database and view
// ("<database key>/MONITORING", "<database key>/DATALOGGING"), where the
// database key is the database file name with every character other than
// A-Z, a-z, 0-9, "-" and "_" replaced by "_".
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

class TDbNode;

namespace ViewSettingKeys {
inline constexpr const char* kMonitoring = "MONITORING";
inline constexpr const char* kDataLogging = "DATALOGGING";
} // namespace ViewSettingKeys

// Where the program keeps the logged-on user's entry and the "RAW values"
// choice: set once by the layer that owns the user list (the views do not
// know it). Unset: no user and no raw columns.
void SetUserSettingsProvider(std::function<TDbNode*()> entry, std::function<bool()> rawValues);

// The logged-on user's entry (the current entry of the user list); null
// when no user is logged on.
TDbNode* CurrentUserEntry();
// Replaces where the entry comes from (tests, tools); an empty function
// puts the program's user list back.
void SetUserEntrySource(std::function<TDbNode*()> source);

// The node `view` below the database's key in the user's entry, created when
// missing. Null without a logged-on user or without a database file name
// (a document without a database has nothing to keep).
TDbNode* UserViewSettings(const std::string& databaseFileName, const std::string& view);

// Whether the views add the raw hexadecimal columns (the user's "RAW values").
bool RawValuesShown();
// Replaces where that choice comes from (tests); an empty function puts the
// user's setting back.
void SetRawValuesSource(std::function<bool()> source);
