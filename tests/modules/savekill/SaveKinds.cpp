/*
 * Writes a file of the named kind that carries a version number, and reads that number back only
 * when the file is whole. Save fills every part of the content with the version, so a save cut
 * short leaves parts that disagree or are missing. Version returns the version when all parts
 * agree, and -1 for an unreadable or inconsistent file, an unknown kind or any std::exception. The
 * datalog kind is handed to SaveDataLog and DataLogVersion.
 */
#include "SaveKinds.h"

#include "modules/HexS19.h"
#include "tree/DbTreeConfig.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"
#include "tree/Stream.h"

#include <QString>

#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

namespace savekill {
namespace {

// Large enough that a save takes a while, so kills land inside saves.
constexpr int kDataBytes = 1 << 20;
// Version accepts only a single section of exactly this size.
constexpr int kImageBytes = 64 * 1024;
// Version rejects a list whose count differs, so a truncated users file reads as -1.
constexpr int kUsers = 400;

// The version is stored as VERSION text and, with data, cast to a byte in each of the kDataBytes
// entries.
void FillTree(TDbTree& tree, int version, bool withData)
{
    tree.AddNode("VERSION", std::to_string(version));
    if (!withData)
        return;
    auto* data = new TDbVar("DATA");
    data->SetType("UINT8");
    data->SetCount(kDataBytes);
    data->Fill(static_cast<std::uint8_t>(version));
    data->SetUndefined(false);
    tree.Add(data);
}

// Returns -1 when VERSION or DATA is missing, when DATA is not kDataBytes long, or when any byte
// differs from the version.
int TreeVersion(const TDbTree& tree, bool withData)
{
    TDbNode* node = const_cast<TDbTree&>(tree).Find("/VERSION", false);
    if (!node)
        return -1;
    const int version = std::atoi(node->Value().c_str());
    if (withData) {
        auto* data = dynamic_cast<TDbVar*>(const_cast<TDbTree&>(tree).Find("/DATA", false));
        if (!data || data->Size() != kDataBytes)
            return -1;
        for (int i = 0; i < data->Size(); ++i)
            if (data->Data()[i] != version)
                return -1;
    }
    return version;
}

} // namespace

bool Save(const std::string& kind, const std::string& path, int version)
{
    if (kind == "document" || kind == "xml") {
        TDbTreeDocument tree("R");
        FillTree(tree, version, true);
        return kind == "document" ? tree.SaveToFile(path, true, true) : tree.SaveToXmlFile(path, true);
    }
    if (kind == "users") {
        TDbNode list("USERS");
        for (int i = 0; i < kUsers; ++i) {
            TDbNode* user = list.AddNode("USER");
            user->AddNode("NAME", "User" + std::to_string(i));
            user->AddNode("VERSION", std::to_string(version));
        }
        // Here path is a folder: users.dat is written inside it, and Version reads path +
        // "/users.dat".
        SetProgramFolder(QString::fromStdString(path));
        TDbTreeConfig users("USERS", "USER", &list);
        return users.SaveToFile("users.dat");
    }
    if (kind == "datalog")
        return SaveDataLog(path, version);
    if (kind == "s19") {
        const std::vector<std::uint8_t> bytes(kImageBytes, static_cast<std::uint8_t>(version));
        THexS19 image;
        return image.AddBytes(0x10000, bytes.data(), kImageBytes) && image.SaveS19(path, false);
    }
    return false;
}

int Version(const std::string& kind, const std::string& path)
{
    try {
        if (kind == "document" || kind == "xml") {
            TDbTreeDocument tree("R");
            const bool loaded = kind == "document" ? tree.LoadFromFile(path) : tree.LoadFromXmlFile(path);
            return loaded ? TreeVersion(tree, true) : -1;
        }
        if (kind == "users") {
            TDbTreeDocument users("USERS");
            if (!users.LoadFromFile(path + "/users.dat") || users.Count() != kUsers)
                return -1;
            int version = -1;
            // Every user's VERSION must match the first one's; a missing entry reads as -1 through
            // the default.
            for (int i = 0; i < users.Count(); ++i) {
                const int v = std::atoi(users.Items(i)->ReadString("VERSION", "-1").c_str());
                if (i > 0 && v != version)
                    return -1;
                version = v;
            }
            return version;
        }
        if (kind == "datalog")
            return DataLogVersion(path);
        if (kind == "s19") {
            TFileStream in(QString::fromStdString(path), fmOpenRead);
            THexS19 image;
            image.LoadFromStream(in, true);
            if (image.LoadFaulty() || image.SectionCount() != 1 || image.Sections(0).Size() != kImageBytes)
                return -1;
            const std::uint8_t* bytes = image.Sections(0).Data()->Memory();
            // All bytes must equal the first, which is returned, so this kind yields only 0 to
            // 255.
            for (int i = 1; i < kImageBytes; ++i)
                if (bytes[i] != bytes[0])
                    return -1;
            return bytes[0];
        }
    } catch (const std::exception&) {
    }
    // Reached for unknown kinds and after a caught exception.
    return -1;
}

} // namespace savekill
