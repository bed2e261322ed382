// The files the interrupted-save test writes, each with a version number that
// shows in every part of the file, and the reading back of that number.
#pragma once

#include <string>

namespace savekill {

// Saves version `version` (1..255) of a file of the kind at `path`.
bool Save(const std::string& kind, const std::string& path, int version);
// The version a complete, loadable file holds; -1 when the file does not load
// or its parts disagree. A data log whose recording had only just begun (its
// header and no sample yet) is whole and gives 0.
int Version(const std::string& kind, const std::string& path);

// The data log kind: the data-log view records `version` as the value of its
// parameters (needs a QApplication).
bool SaveDataLog(const std::string& path, int version);
int DataLogVersion(const std::string& path);

} // namespace savekill
