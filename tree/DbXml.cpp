#include "tree/DbXml.h"
#include "tree/DbXmlParts.h"

#include "tree/DbTree.h"
#include "tree/FileLookup.h"
#include "tree/FileSave.h"
#include "tree/Stream.h"
#include "tree/StreamHelpers.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"

#include <QByteArray>
#include <QIODevice>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace {

// The whole content of a memory stream, or of a window onto one; an empty
// view with a null data pointer for any other stream. (A window onto a bare
// block is copied: the block might be a variable's bytes in the very tree
// that is about to be cleared.)
std::string_view BytesInMemory(TStream& stream)
{
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream))
        return {reinterpret_cast<const char*>(memory->Memory()), static_cast<std::size_t>(memory->Size())};
    auto* window = dynamic_cast<TVirtualStream*>(&stream);
    if (!window || window->WindowSize() < 0 || window->WindowOffset() < 0)
        return {};
    auto* source = dynamic_cast<TMemoryStream*>(window->Source());
    if (!source || window->WindowOffset() > source->Size() - window->WindowSize())
        return {};
    return {reinterpret_cast<const char*>(source->Memory()) + window->WindowOffset(),
            static_cast<std::size_t>(window->WindowSize())};
}

// The file a save writes, as a stream that is only written to, from the
// start to the end: the tree's text goes to it in pieces, so a tree of large
// values is never held a second time as one text.
class TDeviceWriter : public TStream {
public:
    explicit TDeviceWriter(QIODevice& device) : FDevice(device) {}

    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        const qint64 written = FDevice.write(static_cast<const char*>(buffer), count);
        if (written != count)
            throw EWriteError("Cannot write the file.");
        FPosition += count;
        return count;
    }
    std::int64_t Seek(std::int64_t offset, int origin) override
    {
        if (origin == soBeginning ? offset != FPosition : offset != 0)
            throw EStreamError("The file is written once from the start.");
        return FPosition;
    }

private:
    QIODevice& FDevice;
    std::int64_t FPosition = 0;
};

} // namespace

std::string XmlClaimRefusal()
{
    return "The variables of the text claim more than " + std::to_string(kXmlClaimCeiling >> 20) +
           " MiB beyond the data they hold.";
}

// ---- Tree operations ------------------------------------------------------------------

void TDbTree::SaveToStream(TStream& stream, bool withData)
{
    xml_detail::WriteTreeText(stream, *this, withData);
    FChangeCount = 0;
    FDataChangeCount = 0;
}

bool TDbTree::LoadFromStream(TStream& stream, bool withData)
{
    return LoadFromStream(stream, withData, 0);
}

bool TDbTree::LoadFromStream(TStream& stream, bool withData, std::int64_t carriedBytes)
{
    // Everything is read before the tree changes; bytes already in memory
    // are read where they are.
    const std::int64_t size = stream.Size();
    std::string copy;
    std::string_view text = BytesInMemory(stream);
    if (text.data() && static_cast<std::int64_t>(text.size()) == size) {
        stream.SetPosition(size);
    } else {
        copy.resize(static_cast<std::size_t>(size));
        stream.SetPosition(0);
        stream.ReadBuffer(copy.data(), size);
        text = copy;
    }

    Clear();
    // An owner's Clear may build the index again (a module keeps one at all
    // times): while the text is read, every name read would rebuild it
    // whole. The loaders build it once, after the text.
    FHashIndex.reset();
    FLoadClaimed = 0;
    FLoadUnpaid = 0;
    try {
        xml_detail::ReadTreeText(*this, text, withData, carriedBytes, FLoadClaimed, FLoadUnpaid);
    } catch (...) {
        FChangeCount = 0;
        FDataChangeCount = 0;
        throw;
    }
    FChangeCount = 0;
    FDataChangeCount = 0;
    return true;
}

bool TDbTree::LoadFromXmlFile(const std::string& path)
{
    const QString file = FindPathNoCase(ToQt(path));
    bool ok = false;
    // Why a file that opened was refused: the user needs the reader's own
    // reason, not only that it failed.
    std::string reason;
    if (!QFileInfo(file).isDir()) {
        try {
            TFileStream stream(file, fmOpenRead | fmShareDenyWrite);
            ReindexSize(0);
            LoadFromStream(stream, true);
            ok = true;
        } catch (const EFOpenError&) {
        } catch (const std::exception& e) {
            reason = e.what();
        }
    }
    if (ok)
        Reindex();
    else
        FErrorText = "Cannot open file " + path + "." + (reason.empty() ? std::string() : " " + reason);
    FChangeCount = 0;
    FDataChangeCount = 0;
    return ok;
}

bool TDbTree::SaveToXmlFile(const std::string& path, bool withData)
{
    bool ok = false;
    try {
        ok = SaveFileAtomic(ToQt(path), [this, withData](QIODevice& device) {
            TDeviceWriter file(device);
            xml_detail::WriteTreeText(file, *this, withData);
            return true;
        });
    } catch (const std::exception&) {
    }
    FDataChangeCount = 0;
    if (!ok) {
        FChangeCount = 1;
        FErrorText = "Cannot create file " + path + ".";
        return false;
    }
    FChangeCount = 0;
    return true;
}

// ---- Clipboard ----------------------------------------------------------------------

namespace {

QClipboard* MainThreadClipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !IsMainThread())
        return nullptr;
    return QGuiApplication::clipboard();
}

} // namespace

void CopyNodeToClipboard(const TDbNode* node)
{
    QClipboard* clipboard = MainThreadClipboard();
    if (!node || !clipboard)
        return;
    TDbTree temp(xml_detail::kRootTag, 0);
    temp.Add(node->Clone());
    clipboard->setText(ToQt(xml_detail::TreeText(temp, true)));
}

TDbNode* NodeFromClipboard()
{
    QClipboard* clipboard = MainThreadClipboard();
    return NodeFromText(clipboard ? FromQt(clipboard->text()) : std::string());
}

TDbNode* NodeFromText(const std::string& text)
{
    TDbTree temp(xml_detail::kRootTag, 0);
    try {
        TMemoryStream stream;
        stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
        temp.LoadFromStream(stream, true);
    } catch (const std::exception&) {
        // What was read until then is used.
    }
    if (temp.Count() > 0)
        return temp.Items(0)->Clone();
    return new TDbNode(std::string());
}
