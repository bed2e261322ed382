// The image item of the dashboard: a picture stored in a file variable of the
// module document, or one frame of a strip of pictures laid side by side.
//
// Properties, in the order written: FileExt (the picture type, lower-cased,
// "jpg" when empty), Stretch (false), IndexSource (the path of a variable
// whose raw value selects the frame; empty), IndexCount (frames in the
// strip; values below 1 count as 1).
//
// Source is a variable path, or the bare name of an entry of "/FILES" (its
// "DATA" variable). A picture is decoded only when the frame to show changes:
// a single picture on the first full refresh, a strip's frame on any refresh
// that finds another index, and decoded once: the item keeps the bytes and
// the whole picture, and another frame of the same bytes is only cut from
// it. The index is the raw value of IndexSource; one below 0 or not below
// IndexCount shows the first frame. A picture that does not decode leaves the
// image as it was; the frame still counts as shown. A picture refused for its
// size says why in the image's tool tip.
#pragma once

#include "views/ImageLoader.h"
#include "views/dashboard/FrameCanvas.h"

#include <string>

class TFrameCanvasImage : public TFrameCanvas {
    Q_OBJECT
public:
    explicit TFrameCanvasImage(QWidget* owner = nullptr);
    TImage* Image() const { return FImage; }
    void LoadProperties() override;
    void SaveProperties() override;

    std::string FileExt = "jpg";
    bool Stretch = false;
    std::string IndexSource;
    int IndexCount = 1;
    // The frame last loaded; -1 before the first.
    int ShownIndex = -1;
    // Pictures loaded so far (a test's measure of the work done).
    int DecodeCount = 0;
    // Why the picture was refused; empty when it was shown or did not decode.
    std::string PictureError;

    // The strip's frame between left and right percent of the picture's width.
    static void FramePercents(int index, int count, int& left, int& right);

protected:
    void RefreshItem(std::uint64_t stamp) override;

private:
    TImage* FImage;
    TImageLoader FLoader;
};
