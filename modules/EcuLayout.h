// The fixed places of a module tree. Module databases (".edb") and module
// documents (".ecu") share one layout; every part of the program that reads
// a module tree takes its paths, service names and option keys from here.
#pragma once

#include <string>

class TDbNode;

namespace EcuLayout {

// ---- Top-level nodes ---------------------------------------------------------
inline constexpr const char* kFileInfo = "/FILE-INFO";
// A table of tables and variables; CALIBRATION, INFORMATION, MONITORING and
// FAULTS stand below it.
inline constexpr const char* kData = "/DATA";
inline constexpr const char* kCalibration = "/DATA/CALIBRATION";
inline constexpr const char* kInformation = "/DATA/INFORMATION";
inline constexpr const char* kMonitoringData = "/DATA/MONITORING";
inline constexpr const char* kFaults = "/DATA/FAULTS";
inline constexpr const char* kMapsInfo = "/MAPS-INFO";
inline constexpr const char* kDtcInfo = "/DTC-INFO";
inline constexpr const char* kMonitoring = "/MONITORING";
inline constexpr const char* kDataLogging = "/DATALOGGING";
inline constexpr const char* kServices = "/SERVICES";
// The script modules of the database engine "Db".
inline constexpr const char* kScripts = "/SCRIPTS";
// In documents: "SCRIPTS" below it (or the node itself) holds the module
// engine's script modules.
inline constexpr const char* kConfig = "/CONFIG";
inline constexpr const char* kConfigScripts = "/CONFIG/SCRIPTS";
inline constexpr const char* kMemoryMap = "/MEMORY-MAP";
inline constexpr const char* kCanvas = "/CANVAS";
inline constexpr const char* kFiles = "/FILES";
inline constexpr const char* kOptions = "/OPTIONS";

// ---- FILE-INFO ---------------------------------------------------------------
// Databases: the file's own name (compared in lower case) and the
// compatibility rules (children SEND, MASK, COMPARE).
inline constexpr const char* kFileInfoFileName = "/FILE-INFO/FILENAME";
inline constexpr const char* kCompatibility = "/FILE-INFO/COMPATIBILITY";
inline constexpr const char* kCompatibilitySend = "SEND";
inline constexpr const char* kCompatibilityMask = "MASK";
inline constexpr const char* kCompatibilityCompare = "COMPARE";
// Documents: a document without VERSION is invalid.
inline constexpr const char* kFileInfoVersion = "/FILE-INFO/VERSION";
inline constexpr const char* kDocumentVersion = "1.0";

// ---- SERVICES ------------------------------------------------------------------
// A service is a child of SERVICES found by its element name or by its NAME
// child; its CMD children are run in order, the first "*" of each standing
// for the arguments the service was called with.
inline constexpr const char* kServiceCommand = "CMD";

// Service and command names the program issues.
inline constexpr const char* kCmdDownload = "Download";
inline constexpr const char* kCmdUpload = "Upload";
inline constexpr const char* kCmdClose = "Close";
inline constexpr const char* kCmdTest = "Test";
inline constexpr const char* kCmdConnect = "Connect";
inline constexpr const char* kCmdCheckCompatibility = "CheckCompatibility";
inline constexpr const char* kCmdDestroy = "Destroy";
inline constexpr const char* kCmdImport = "Import";
inline constexpr const char* kCmdDownloadFaults = "DownloadFaults";
inline constexpr const char* kCmdClearAllFaults = "ClearAllFaults";
// Followed by the fault number.
inline constexpr const char* kCmdClearFault = "ClearFault ";
inline constexpr const char* kCmdFaultDblClick = "FaultDblClick ";
// Followed by the action.
inline constexpr const char* kCmdActivate = "Activate ";
// Followed by the firmware file path.
inline constexpr const char* kCmdUpdateEcu = "UpdateEcu";
// Always script functions of the module engine, never services.
inline constexpr const char* kCmdCreate = "Create";
inline constexpr const char* kCmdInit = "Init";

// ---- MEMORY-MAP ----------------------------------------------------------------
// Each child is one section of the calibration export.
inline constexpr const char* kMapSource = "SOURCE";              // path of a table
inline constexpr const char* kMapSourceOffset = "SOURCE-OFFSET"; // bytes into its image, default 0
inline constexpr const char* kMapAddress = "ADDRESS";            // target address, default 0
inline constexpr const char* kMapSize = "SIZE";                  // bytes, 0 = the rest of the image

// ---- OPTIONS (booleans "true"/"false") -------------------------------------------
inline constexpr const char* kOptUpdateChecksum = "UpdateChecksum";
inline constexpr const char* kOptShowImportWarning = "ShowImportWarning";
inline constexpr const char* kOptCheckValuesRange = "CheckValuesRange";
inline constexpr const char* kOptCompareFunction = "CompareFunction";
inline constexpr const char* kOptShowPrint = "ShowPrint";
inline constexpr const char* kOptShowExtOptions = "ShowExtOptions";
inline constexpr const char* kOptDownAfterUpdate = "DownAfterUpdate";
inline constexpr const char* kOptShowFaultsFilter = "ShowFaultsFilter";

inline constexpr bool kDefUpdateChecksum = true;
inline constexpr bool kDefShowImportWarning = false;
inline constexpr bool kDefCheckValuesRange = true;
inline constexpr bool kDefCompareFunction = true;
inline constexpr bool kDefShowPrint = true;
inline constexpr bool kDefShowExtOptions = true;
inline constexpr bool kDefDownAfterUpdate = true;
inline constexpr bool kDefShowFaultsFilter = true;

// The option key's documented default; false for a key not listed above.
bool OptionDefault(const std::string& key);

// ---- Checksum ----------------------------------------------------------------------
// The variable (found anywhere by name through the index) that receives the
// CRC-16 of the packed CALIBRATION image without its last two bytes.
inline constexpr const char* kChecksumCalibration = "ChecksumCalibration";

} // namespace EcuLayout

// The boolean at "/OPTIONS/" + key of the tree the node belongs to; def when
// it is missing or reads neither "true" nor "false" (any case).
bool ReadOption(const TDbNode& tree, const std::string& key, bool def);
// As above, with the key's documented default.
bool ReadOption(const TDbNode& tree, const std::string& key);
