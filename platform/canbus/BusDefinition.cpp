/*
 * Reads the simulated bus definition into a TBusDefinition. ReadDefinitionFile takes the whole
 * text, refusing anything but a regular file within kMaxDefinitionBytes. Load then walks it line
 * by line, keeping the current section, checking each header and setting name against fixed lists,
 * and filling both the typed fields and the raw values map; it stops at the first error. After the
 * last line it makes the bus folder absolute from the resolved file's folder. DefinitionPath picks
 * the file from the environment variable, else from the program's folder.
 */
#include "platform/canbus/BusDefinition.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace simbus {
namespace {

std::string Trim(const std::string& s)
{
    // Two indexes close in from both ends: " a b " gives b=1, e=4 and "a b"; an all-blank line
    // gives "".
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string Lower(std::string s)
{
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
    // which it does not accept.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ParseInt(const std::string& text, int& value)
{
    // Without this, strtol would return 0 for "" with end already at the terminator, and the empty
    // text would pass as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // Trailing characters are refused: in "500k", end points at 'k'. Values that fit a long but
    // not an int are refused as well.
    if (*end != 0 || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

bool ParseBool(const std::string& text, bool& value)
{
    std::string t = Lower(text);
    // Lower makes the words case-blind, so "YES" and "Off" work; any other text returns false and
    // leaves value as it was.
    if (t == "yes" || t == "true" || t == "1" || t == "on") { value = true; return true; }
    if (t == "no" || t == "false" || t == "0" || t == "off") { value = false; return true; }
    return false;
}

std::string FolderOf(const std::string& path)
{
    // "/etc/sim/bus.ini" gives "/etc/sim", "bus.ini" gives "." and "/bus.ini" gives "/".
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A name from the file as an error shows it: a line may be long.
std::string Shown(const std::string& name)
{
    // A name of 61 or more characters shows as its first 60 followed by "...".
    return name.size() <= 60 ? name : name.substr(0, 60) + "...";
}

// The settings each section may hold. An adapter's list covers those of
// every family's stand-in as well (VCI 2 boards, VCI 3 devices, CP210x
// bridges), since the stand-ins read them from `values`.
constexpr const char* kBusSettings[] = {"folder", "bitrate"};
// A name listed here but given no branch in Load is accepted and kept only in the adapter's values
// map.
constexpr const char* kAdapterSettings[] = {
    "family", "library", "vendor", "name", "extra", "serial", "devices", "present", "dllversion", "apiversion",
    "boardnumber", "boardtype", "addinfo", "controllers", "versions", "hwkey", "flags", // VCI 2
    "objectid",                                                                       // VCI 3
    "vid", "pid", "bitrate",                                                          // CP210x
};

// N is taken from the array, so both lists share this one linear search by exact, already
// lower-cased name.
template <std::size_t N>
bool KnownSetting(const char* const (&names)[N], const std::string& name)
{
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// The whole file, refused when it is not a regular file (a folder, a device,
// a pipe) or larger than any definition needs.
bool ReadDefinitionFile(const std::string& file, std::string& text, std::string& error)
{
    // Non-blocking, so that opening a pipe does not wait for a writer.
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot open bus definition " + file + ".";
        return false;
    }
    struct stat st {};
    // The type check uses the descriptor that was opened, so the file checked is the file that
    // gets read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = "Bus definition " + file + " is not a regular file.";
        return false;
    }
    // The size from fstat is checked before reading; the loop checks again, since the file can
    // grow after fstat.
    if (st.st_size > kMaxDefinitionBytes) {
        close(fd);
        error = "Bus definition " + file + " is larger than " + std::to_string(kMaxDefinitionBytes) + " bytes.";
        return false;
    }
    text.clear();
    char buf[8192];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        // A read cut short by a signal is tried again; any other failure ends with the reason from
        // strerror.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            error = "Cannot read bus definition " + file + ": " + std::strerror(errno) + ".";
            return false;
        }
        // A read of 0 bytes is the end of the file.
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > static_cast<std::size_t>(kMaxDefinitionBytes)) {
            close(fd);
            error = "Bus definition " + file + " is larger than " + std::to_string(kMaxDefinitionBytes) + " bytes.";
            return false;
        }
    }
    close(fd);
    return true;
}

} // namespace

// Fields are reset only after the file has been read, so a file that cannot be read leaves the
// earlier contents; an error during parsing leaves them partly filled.
bool TBusDefinition::Load(const std::string& file, std::string& error)
{
    std::string text;
    if (!ReadDefinitionFile(file, text, error)) return false;
    char resolved[PATH_MAX];
    // realpath resolves links and relative parts; when it fails, path keeps the name as given.
    // FolderOf uses path at the end.
    path = realpath(file.c_str(), resolved) ? std::string(resolved) : file;
    folder.clear();
    // The bit rate when no [bus] section sets one.
    bitRateKbit = 500;
    adapters.clear();

    std::istringstream in(text);
    // Settings attach to the last header seen; any setting before the first header is an error.
    enum { None, Bus, Adapter } section = None;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = Trim(line);
        // Only whole lines starting with # or ; are comments; a ; later in a line stays part of
        // the value.
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        std::string where = file + " line " + std::to_string(lineNo);
        if (t.front() == '[') {
            if (t.back() != ']') {
                error = "Bad section header in " + where + ".";
                return false;
            }
            // The text between the brackets is split on blanks: "[adapter usblink1]" gives kind
            // "adapter" and key "usblink1". Only the kind is lower-cased; the key keeps its case.
            std::istringstream words(t.substr(1, t.size() - 2));
            std::string kind, key, more;
            words >> kind >> key >> more;
            kind = Lower(kind);
            // "[bus x]" has a key and falls to the unknown-section error. A second [bus] is
            // accepted, and its settings overwrite the first's.
            if (kind == "bus" && key.empty()) {
                section = Bus;
            } else if (kind == "adapter") {
                if (key.empty()) {
                    error = "Adapter without a name in " + where + ".";
                    return false;
                }
                if (!more.empty()) {
                    error = "Adapter name with blanks in " + where + ".";
                    return false;
                }
                if (key.size() > kMaxAdapterKey) {
                    error = "Adapter name longer than " + std::to_string(kMaxAdapterKey) + " characters in " +
                            where + ".";
                    return false;
                }
                // Keys are compared with their case, so "A1" and "a1" are two adapters.
                for (const auto& a : adapters)
                    if (a.key == key) {
                        error = "Adapter " + key + " defined twice in " + where + ".";
                        return false;
                    }
                // With 32 adapters already read, the 33rd header is refused.
                if (adapters.size() >= static_cast<std::size_t>(kMaxAdapters)) {
                    error = "More than " + std::to_string(kMaxAdapters) + " adapters in " + where +
                            ": the bus holds no more.";
                    return false;
                }
                section = Adapter;
                // Every setting that follows fills this entry, through adapters.back().
                adapters.push_back({});
                adapters.back().key = key;
            } else {
                error = "Unknown section [" + Shown(t.substr(1, t.size() - 2)) + "] in " + where + ".";
                return false;
            }
            continue;
        }
        // The split is at the first '=', so a value may itself hold '='; "extra =" gives an empty
        // value.
        std::size_t eq = t.find('=');
        if (eq == std::string::npos) {
            error = "Expected name = value in " + where + ".";
            return false;
        }
        // The name is lower-cased so "BitRate" matches; the value keeps its case.
        std::string name = Lower(Trim(t.substr(0, eq)));
        std::string value = Trim(t.substr(eq + 1));
        if (section == None) {
            error = "Setting " + Shown(name) + " outside a section in " + where + ".";
            return false;
        }
        if (section == Bus ? !KnownSetting(kBusSettings, name) : !KnownSetting(kAdapterSettings, name)) {
            error = "Unknown setting " + Shown(name) + " in " + where + ".";
            return false;
        }
        bool ok = true;
        if (section == Bus) {
            // An empty folder is replaced by "simbus" after the last line.
            if (name == "folder") folder = value;
            else if (name == "bitrate") ok = ParseInt(value, bitRateKbit) && bitRateKbit > 0;
        } else {
            TAdapterDefinition& a = adapters.back();
            // A repeated setting overwrites the map entry and the field; a second devices line
            // appends to the first's list.
            a.values[name] = value;
            if (name == "family") a.family = value;
            else if (name == "library") a.library = value;
            else if (name == "vendor") a.vendor = value;
            else if (name == "name") a.name = value;
            else if (name == "extra") a.extra = value;
            else if (name == "serial") a.serial = value;
            else if (name == "dllversion") a.dllVersion = value;
            else if (name == "apiversion") a.apiVersion = value;
            else if (name == "present") ok = ParseBool(value, a.present);
            else if (name == "devices") {
                // "111:250 112:500" gives {111, 250} and {112, 500}; an item without a colon, such
                // as "111", is refused.
                std::istringstream items(value);
                std::string item;
                while (ok && items >> item) {
                    std::size_t colon = item.find(':');
                    TDeviceId d;
                    ok = colon != std::string::npos && ParseInt(item.substr(0, colon), d.id) && d.id >= 0 &&
                         d.id <= kMaxDeviceId && ParseInt(item.substr(colon + 1), d.bitRateKbit) && d.bitRateKbit > 0;
                    if (ok) a.devices.push_back(d);
                }
                if (!ok) {
                    error = "Bad value for devices in " + where + " (id:kbit, ids 0 to " +
                            std::to_string(kMaxDeviceId) + ").";
                    return false;
                }
            } else if (name == "controllers") {
                int controllers = 0;
                if (!ParseInt(value, controllers) || controllers < 1 || controllers > kMaxVci2Controllers) {
                    error = "Bad value for controllers in " + where + " (1 to " + std::to_string(kMaxVci2Controllers) +
                            ").";
                    return false;
                }
            }
        }
        // Reached for bitrate and present values that fail to parse; devices and controllers
        // return their own messages.
        if (!ok) {
            error = "Bad value for " + name + " in " + where + ".";
            return false;
        }
    }
    // For /etc/sim/simbus.ini, folder "state" becomes "/etc/sim/state" and an unset folder becomes
    // "/etc/sim/simbus".
    std::string base = FolderOf(path);
    if (folder.empty()) folder = "simbus";
    if (folder[0] != '/') folder = base + "/" + folder;
    return true;
}

// Exact, case-sensitive key match; the pointer stays valid only while adapters is not changed, for
// example by another Load.
const TAdapterDefinition* TBusDefinition::Adapter(const std::string& key) const
{
    for (const auto& a : adapters)
        if (a.key == key) return &a;
    return nullptr;
}

std::string ExecutableFolder()
{
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte is kept free and set below; a failure yields ".".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    return FolderOf(buf);
}

std::string DefinitionPath()
{
    // An empty variable counts as unset.
    const char* env = std::getenv(kDefinitionVariable);
    if (env && *env) return env;
    return ExecutableFolder() + "/simbus.ini";
}

bool SameFileName(const std::string& a, const std::string& b)
{
    // Whole strings are compared after ASCII lower-casing, including any folder part.
    return Lower(a) == Lower(b);
}

} // namespace simbus
