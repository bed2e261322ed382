// Binds a picture element to picture bytes: decodes JPEG or BMP data into
// the element, keeps the bytes it was loaded from, zooms the element, crops
// the picture to a part given in percent, saves and prints it.
#pragma once

#include "tree/Stream.h"

#include <QImage>

#include <cstdint>
#include <string>

class QPrinter;
class TImage;

// Decodes the whole stream (from its start) as a picture of the given type:
// "jpg" or "jpeg" through libjpeg, "bmp" as a Windows bitmap. Any other
// type, or data that does not decode, gives false and leaves `graphic` as it
// was. A picture refused for its size (see JpegCodec.h) leaves the reason in
// `refusal`, which is emptied otherwise.
bool LoadGraphic(TStream& stream, const std::string& type, QImage& graphic, std::string* refusal = nullptr);

// Pictures handed to a decoder by LoadGraphic since the program started (a
// test's measure of the work done).
std::int64_t PicturesDecoded();

class TImageLoader {
public:
    // The element is not owned; its stretch setting is remembered.
    explicit TImageLoader(TImage* image);
    TImageLoader(const TImageLoader&) = delete;
    TImageLoader& operator=(const TImageLoader&) = delete;

    // Loads a picture of `type` (any case, with or without a leading ".")
    // into the element; with keepCopy the source's bytes are kept for saving
    // and cropping. A picture that does not decode leaves the element as it
    // was and the picture size 0 x 0; one refused for its size also leaves
    // the reason in ErrorText. Zoom back to 100 %.
    void LoadFromStream(TStream& source, const std::string& type, bool keepCopy);

    // Sizes the element to the picture times the zoom (1.0 = 100 %).
    void SetZoom(double zoom);
    void SetZoomPercent(double percent);

    // Saves under `fileName`: ".jpg"/".jpeg" names as JPEG, any other as a
    // bitmap; the loaded bytes unchanged when they already are of that kind,
    // else the shown picture converted. Nothing (false) without loaded bytes;
    // false when the file cannot be written (an old file then stays).
    bool SaveToFile(const std::string& fileName);

    // Prints the picture on one page of the default printer, stretched into
    // the page less a margin of 200 device pixels on every side. False when
    // there is no printer or no picture.
    bool Print();
    // The same on a given printer (a PDF file, for instance).
    bool PrintTo(QPrinter& printer);

    // Shows the part of the loaded picture between the given percentages of
    // its width and height, taken from the whole picture as decoded when it
    // was loaded, so that crops do not add up and the picture is decoded
    // once. Nothing without loaded bytes.
    void Crop(int left, int top, int right, int bottom);

    TImage* Image() const { return FImage; }
    const std::string& Type() const { return FType; }
    double Zoom() const { return FZoom; }
    double PrevZoom() const { return FPrevZoom; }
    int PictureWidth() const { return FPictureWidth; }
    int PictureHeight() const { return FPictureHeight; }
    const TMemoryStream& LoadedData() const { return FLoaded; }
    // Why the last picture loaded was refused; empty when it was shown or
    // merely did not decode.
    const std::string& ErrorText() const { return FErrorText; }

    // The type text as the loader keeps it: blanks and a leading "." gone,
    // lower case.
    static std::string NormalizeType(const std::string& type);

private:
    TImage* FImage;
    bool FStretch;
    TMemoryStream FLoaded;
    QImage FPicture; // the whole picture decoded from FLoaded
    std::string FType;
    std::string FErrorText;
    double FZoom = 1.0;
    double FPrevZoom = 1.0;
    int FPictureHeight = 0;
    int FPictureWidth = 0;
};
