/*
 * Turns a stream of JPEG or BMP bytes into a bitmap, hands it to a TImage and keeps the raw bytes
 * for saving and cropping. LoadFromStream normalizes the type, optionally copies the source into
 * FLoaded and decodes through LoadGraphic, which checks BMP headers and picture limits before any
 * pixels are allocated. SetZoom resizes the element from the decoded size, and SaveToFile writes
 * the kept bytes when the target format matches the source, otherwise it re-encodes the shown
 * bitmap. Crop always works from FPicture, which is kept only when FLoaded holds bytes.
 */
#include "views/ImageLoader.h"

#include "views/Image.h"
#include "views/JpegCodec.h"
#include "tree/FileSave.h"
#include "tree/TextCodec.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <vector>

namespace {

std::vector<std::uint8_t> ReadAll(TStream& stream)
{
    // The stream is rewound so the whole content is read whatever its position; a short read
    // shrinks the vector to the bytes that actually came back.
    stream.Seek(0, soBeginning);
    const std::int64_t size = stream.Size();
    std::vector<std::uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (!bytes.empty()) {
        const std::int64_t got = stream.Read(bytes.data(), size);
        bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    }
    return bytes;
}

// Whether an uncompressed bitmap holds every row its header announces, up to
// the last pixel of the last row (its padding may be missing). The reader
// would complete a bitmap cut short with rows of its own. Run-length coded
// bitmaps and unknown headers are left to the reader.
bool BmpPixelRowsComplete(const std::vector<std::uint8_t>& bytes)
{
    // Little-endian readers; the size checks below keep every read inside the buffer.
    auto u16 = [&bytes](std::size_t at) { return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8; };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M')
        return true;
    const std::uint64_t offset = u32(10);
    const std::uint32_t headerSize = u32(14);
    std::uint64_t width = 0, height = 0, bits = 0;
    // A 12-byte core header holds 16-bit width, height and bit count; larger headers hold signed
    // 32-bit sizes, where a negative height marks top-down rows, so only the magnitude is used.
    if (headerSize == 12) {
        width = u16(18), height = u16(20), bits = u16(24);
    } else if (headerSize >= 40 && bytes.size() >= 34) {
        const std::uint32_t compression = u32(30);
        if (compression != 0 && compression != 3) // BI_RGB, BI_BITFIELDS
            return true;
        const auto w = static_cast<std::int32_t>(u32(18)), h = static_cast<std::int32_t>(u32(22));
        width = static_cast<std::uint64_t>(w < 0 ? -std::int64_t(w) : w);
        height = static_cast<std::uint64_t>(h < 0 ? -std::int64_t(h) : h);
        bits = u16(28);
    } else {
        return true;
    }
    // Sizes beyond the picture limits are refused by those, before this
    // product could overflow.
    if (width == 0 || height == 0 || bits == 0 || width > (1u << 24) || height > (1u << 24) || bits > 64)
        return true;
    // Rows are padded to 4 bytes. Example: width 3 at 24 bits gives stride (72+31)/32*4 = 12 and a
    // last row of 9 bytes, so height 2 at offset 54 needs 54+12+9 = 75 bytes.
    const std::uint64_t stride = (width * bits + 31) / 32 * 4;
    const std::uint64_t lastRow = (width * bits + 7) / 8;
    return bytes.size() >= offset + stride * (height - 1) + lastRow;
}

bool IsJpegType(const std::string& type)
{
    return type == "jpg" || type == "jpeg";
}

std::string LowerExtension(const std::string& fileName)
{
    const std::size_t slash = fileName.find_last_of("/\\");
    // A dot before the last separator belongs to a directory, so "a.b/c" has no extension.
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = fileName.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Widget sizes stay within what a widget can take (and within int).
int ScaledSize(int size, double zoom)
{
    // Zero, negative and NaN products all give 0, since NaN fails the comparison; 640 at zoom 0.5
    // gives 320.
    const double scaled = std::round(double(size) * zoom);
    if (!(scaled > 0))
        return 0;
    return scaled > double(QWIDGETSIZE_MAX) ? QWIDGETSIZE_MAX : int(scaled);
}

QImage AsBitmap(const QImage& image)
{
    // Alpha is kept, premultiplied, only when the source has it; everything else becomes opaque
    // 32-bit.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

// Counts decode attempts, not successes: it is incremented before decoding, so failed pictures
// count too.
std::atomic<std::int64_t> DecodedPictures{0};

} // namespace

std::int64_t PicturesDecoded()
{
    return DecodedPictures.load();
}

bool LoadGraphic(TStream& stream, const std::string& type, QImage& graphic, std::string* refusal)
{
    // Cleared first so a message from an earlier call never survives; only a size refusal fills it
    // again.
    if (refusal)
        refusal->clear();
    try {
        const std::string kind = TImageLoader::NormalizeType(type);
        if (IsJpegType(kind)) {
            const std::vector<std::uint8_t> bytes = ReadAll(stream);
            ++DecodedPictures;
            return DecodeJpeg(bytes.data(), bytes.size(), graphic, refusal);
        }
        if (kind == "bmp") {
            const std::vector<std::uint8_t> bytes = ReadAll(stream);
            ++DecodedPictures;
            QImage bitmap;
            // These failures, including a truncated uncompressed bitmap, return false without a
            // refusal text.
            if (bytes.empty() || bytes.size() > std::size_t(INT32_MAX) || !BmpPixelRowsComplete(bytes))
                return false;
            // fromRawData does not copy, so `bytes` must outlive the buffer and reader, which it
            // does within this block.
            QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
            QBuffer buffer(&data);
            QImageReader reader(&buffer, "BMP");
            // The size comes from the header, so oversized pictures are refused before pixel
            // memory is allocated.
            const QSize size = reader.size();
            if (!size.isValid())
                return false;
            if (!PictureSizeAllowed(size.width(), size.height())) {
                if (refusal)
                    *refusal = PictureSizeRefusal(size.width(), size.height());
                return false;
            }
            if (!reader.read(&bitmap))
                return false;
            graphic = AsBitmap(bitmap);
            return !graphic.isNull();
        }
    } catch (const std::exception&) {
    }
    // Types other than JPEG and BMP, and any standard exception thrown while decoding, end here as
    // a failure.
    return false;
}

// The element's stretch setting is captured once, so SetZoom can fall back to it at any zoom away
// from 1.
TImageLoader::TImageLoader(TImage* image) : FImage(image), FStretch(image ? image->Stretch() : false) {}

std::string TImageLoader::NormalizeType(const std::string& type)
{
    // Trimming runs again after the dot is removed: " . JPG " becomes ". JPG", then " JPG", then "
    // jpg", and finally "jpg".
    auto trim = [](std::string text) {
        const std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos)
            return std::string();
        const std::size_t last = text.find_last_not_of(" \t");
        return text.substr(first, last - first + 1);
    };
    std::string kind = trim(type);
    if (!kind.empty() && kind[0] == '.')
        kind.erase(0, 1);
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return trim(kind);
}

void TImageLoader::LoadFromStream(TStream& source, const std::string& type, bool keepCopy)
{
    FType = NormalizeType(type);
    // Reloading from FLoaded itself would clear the bytes being read, so the copy is left as it
    // is.
    if (&source != &FLoaded) {
        FLoaded.Clear();
        if (keepCopy) {
            source.Seek(0, soBeginning);
            FLoaded.LoadFromStream(source);
        }
    }
    // Reset before decoding, so a failure leaves zero sizes and an empty FPicture while the
    // element keeps its previous bitmap.
    FPictureHeight = 0;
    FPictureWidth = 0;
    FPicture = QImage();
    QImage picture;
    if (LoadGraphic(source, FType, picture, &FErrorText)) {
        FPictureHeight = picture.height();
        FPictureWidth = picture.width();
        if (FImage)
            FImage->SetBitmap(picture);
        // Shared with the element's bitmap: no copy of the pixels.
        if (FLoaded.Size() > 0)
            FPicture = std::move(picture);
    }
    // The zoom is reset on every load, but the element is not resized here.
    FZoom = 1.0;
    FPrevZoom = 1.0;
}

void TImageLoader::SetZoom(double zoom)
{
    // Negative, infinite and NaN zooms are ignored; zero is accepted and shrinks the element to
    // nothing.
    if (!std::isfinite(zoom) || zoom < 0)
        return;
    if (FImage) {
        FImage->resize(ScaledSize(FPictureWidth, zoom), ScaledSize(FPictureHeight, zoom));
        // Within 0.001 of 1 the element matches the bitmap's size, so stretching is switched off;
        // at other zooms the captured setting decides.
        FImage->SetStretch(FStretch && !(zoom >= 0.999 && zoom <= 1.001));
    }
    FPrevZoom = FZoom;
    FZoom = zoom;
}

void TImageLoader::SetZoomPercent(double percent)
{
    SetZoom(percent / 100.0);
}

bool TImageLoader::SaveToFile(const std::string& fileName)
{
    if (FLoaded.Size() == 0)
        return false;
    const QString path = ToQt(fileName);
    const auto& loaded = FLoaded.Bytes();
    const QByteArray loadedBytes(reinterpret_cast<const char*>(loaded.data()), qsizetype(loaded.size()));
    const QImage shown = FImage ? FImage->Bitmap() : QImage();
    // A JPEG target gets the kept bytes unchanged when the source was JPEG, otherwise the shown
    // bitmap encoded as JPEG.
    if (IsJpegType(LowerExtension(fileName))) {
        if (IsJpegType(FType))
            return SaveFileAtomic(path, loadedBytes);
        std::vector<std::uint8_t> jpeg;
        if (!EncodeJpeg(shown, jpeg))
            return false;
        return SaveFileAtomic(path, QByteArray(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size())));
    }
    // Any other extension is written as BMP: the kept bytes for a BMP source, otherwise the shown
    // bitmap encoded as BMP.
    if (FType == "bmp")
        return SaveFileAtomic(path, loadedBytes);
    if (shown.isNull())
        return false;
    QByteArray bitmap;
    QBuffer buffer(&bitmap);
    buffer.open(QIODevice::WriteOnly);
    if (!shown.save(&buffer, "BMP"))
        return false;
    return SaveFileAtomic(path, bitmap);
}

bool TImageLoader::Print()
{
    // Without a default printer this fails quietly rather than opening a dialog.
    if (QPrinterInfo::defaultPrinter().isNull())
        return false;
    QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    return PrintTo(printer);
}

bool TImageLoader::PrintTo(QPrinter& printer)
{
    if (!FImage || FImage->Bitmap().isNull())
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The margin is in printer device pixels; the picture is stretched over the remaining area
    // without keeping its aspect ratio.
    const int margin = 200;
    const QRect target(margin, margin, printer.width() - 2 * margin, printer.height() - 2 * margin);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (target.width() > 0 && target.height() > 0)
        painter.drawImage(target, FImage->Bitmap());
    return painter.end();
}

void TImageLoader::Crop(int left, int top, int right, int bottom)
{
    if (FLoaded.Size() == 0 || FPicture.isNull())
        return;
    const QImage& full = FPicture;
    // Percentages outside 0..100 would ask for a bitmap larger than the picture.
    left = std::clamp(left, 0, 100);
    top = std::clamp(top, 0, 100);
    right = std::clamp(right, 0, 100);
    bottom = std::clamp(bottom, 0, 100);
    // 64-bit sizes keep products such as width times 100 from overflowing.
    const std::int64_t w = full.width(), h = full.height();
    // Example: width 200 with left 10 and right 60 takes x from 20 to 119, and cw = 200*50/100 =
    // 100 pixels.
    const QRect source(QPoint(int(w * left / 100), int(h * top / 100)),
                       QPoint(int(w * right / 100) - 1, int(h * bottom / 100) - 1));
    const std::int64_t cw = w * (right - left) / 100, ch = h * (bottom - top) / 100;
    QImage cropped;
    // When right is not past left, or bottom not past top, the crop stays null and the element is
    // emptied.
    if (cw > 0 && ch > 0 && cw <= QWIDGETSIZE_MAX && ch <= QWIDGETSIZE_MAX) {
        cropped = QImage(int(cw), int(ch), full.format());
        if (!cropped.isNull()) {
            cropped.fill(Qt::black);
            QPainter painter(&cropped);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(QRect(0, 0, int(cw), int(ch)), full, source);
        }
    }
    // Crops always start from the full loaded picture, so a second crop does not compound the
    // first.
    if (FImage)
        FImage->SetBitmap(cropped);
}
