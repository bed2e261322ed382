/*
 * Shows a picture taken from a file variable, or one frame of a horizontal strip of frames.
 * RefreshItem chooses the frame index from IndexSource and skips the work when that frame is
 * already shown. It reads the picture bytes under the global lock and decodes them through FLoader
 * only when the bytes or the type differ from what it last loaded. It then crops to the frame's
 * percent range. ShownIndex and the loader's held data together decide whether any work is needed.
 */
#include "views/dashboard/display/FrameCanvasImage.h"

#include "modules/Ecu.h"
#include "views/Image.h"
#include "views/ImageLoader.h"
#include "tree/DbVar.h"
#include "tree/Stream.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

TFrameCanvasImage::TFrameCanvasImage(QWidget* owner)
    : TFrameCanvas(owner, "FrameCanvasImage"), FImage(new TImage), FLoader(FImage)
{
    SourceKind = 4;
    DoubleClickEdits = true;
    InnerWindowed = false;
    SetInnerControl(FImage);
}

void TFrameCanvasImage::LoadProperties()
{
    FileExt = ReadText("FileExt", "jpg");
    std::transform(FileExt.begin(), FileExt.end(), FileExt.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (FileExt.empty())
        FileExt = "jpg";
    Stretch = ReadBoolean("Stretch", false);
    IndexSource = ReadText("IndexSource", "");
    IndexCount = ReadInt("IndexCount", 1);
    FImage->SetStretch(Stretch);
}

void TFrameCanvasImage::SaveProperties()
{
    WriteText("FileExt", FileExt);
    WriteBoolean("Stretch", Stretch);
    WriteText("IndexSource", IndexSource);
    WriteInt("IndexCount", IndexCount);
}

void TFrameCanvasImage::FramePercents(int index, int count, int& left, int& right)
{
    // The count comes from the document: 64 bits keep index x 100 whole.
    const std::int64_t n = std::max(count, 1);
    // Example: index 2 of 4 gives 50..75; index 1 of 3 gives 33..66, with integer division
    // truncating.
    left = static_cast<int>(std::int64_t(index) * 100 / n);
    right = static_cast<int>((std::int64_t(index) + 1) * 100 / n);
}

void TFrameCanvasImage::RefreshItem(std::uint64_t stamp)
{
    // A single picture is loaded only on a full refresh (stamp 0), while a strip is checked on
    // every refresh.
    if (!Document || (IndexCount <= 1 && stamp != 0))
        return;
    if (IndexCount < 1)
        IndexCount = 1;
    int index = 0;
    TDbVar* indexVar = nullptr;
    int indexElement = 0;
    if (!IndexSource.empty() && Document->FindVar(IndexSource, indexVar, indexElement)) {
        const auto raw = static_cast<std::int64_t>(indexVar->GetRaw(indexElement));
        // An index below 0 or not below IndexCount falls back to frame 0.
        index = raw < 0 || raw >= IndexCount ? 0 : static_cast<int>(raw);
    }
    if (index == ShownIndex)
        return;
    TDbVar* picture = nullptr;
    int element = 0;
    // When Source is not a variable path, it is tried as the name of an entry under "/FILES".
    if (!Document->FindVar(Source, picture, element) &&
        !Document->FindVar("/FILES/" + Source + "/DATA", picture, element))
        return;
    TMemoryStream bytes;
    {
        TGlobalLock lock;
        picture->SaveData(bytes);
    }
    bytes.Seek(0, soBeginning);
    // The strip is decoded once: another frame of the same bytes is cut from
    // the picture the loader holds.
    const bool sameBytes = ShownIndex >= 0 && FLoader.Type() == TImageLoader::NormalizeType(FileExt) &&
                           FLoader.LoadedData().Bytes() == bytes.Bytes();
    if (!sameBytes) {
        FLoader.LoadFromStream(bytes, FileExt, true);
        ++DecodeCount;
        PictureError = FLoader.ErrorText();
        FImage->setToolTip(ToQt(PictureError));
    }
    int left = 0, right = 100;
    FramePercents(index, IndexCount, left, right);
    FLoader.Crop(left, 0, right, 100);
    ShownIndex = index;
}
