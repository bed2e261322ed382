#include "PictureHelpers.h"

#include "views/Image.h"
#include "views/ImageLoader.h"
#include "views/JpegCodec.h"

#include <QBuffer>
#include <QFile>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ImageLoaderTest : public ::testing::Test {
protected:
    static TImage* Stretching(TImage* image)
    {
        image->SetStretch(true);
        return image;
    }

    void LoadJpeg(const QImage& picture, bool keep = true)
    {
        TMemoryStream bytes;
        Fill(bytes, JpegBytes(picture));
        Loader.LoadFromStream(bytes, "jpg", keep);
    }

    QByteArray ReadFile(const QString& name)
    {
        QFile file(Dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::string Path(const char* name) { return Dir.filePath(QString::fromLatin1(name)).toStdString(); }

    QTemporaryDir Dir;
    TImage Image;
    TImageLoader Loader{Stretching(&Image)};
};

TEST_F(ImageLoaderTest, TypeIsTakenWithoutDotCaseOrBlanks)
{
    struct Case {
        const char* type;
        bool bmp;
        bool decodes;
        const char* kept;
    } cases[] = {
        {".JPG ", false, true, "jpg"}, {"Jpeg", false, true, "jpeg"}, {" .bmp", true, true, "bmp"},
        {"BMP", true, true, "bmp"},    {"png", false, false, "png"},  {"", false, false, ""},
        {"bmp", false, false, "bmp"}, // JPEG bytes given as a bitmap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TImage image;
        TImageLoader loader(&image);
        TMemoryStream bytes;
        Fill(bytes, c.bmp ? BmpBytes(QuarterPicture()) : JpegBytes(QuarterPicture()));
        loader.LoadFromStream(bytes, c.type, true);
        EXPECT_EQ(loader.Type(), c.kept);
        EXPECT_EQ(loader.PictureWidth(), c.decodes ? 200 : 0);
        EXPECT_EQ(loader.PictureHeight(), c.decodes ? 100 : 0);
        EXPECT_EQ(image.Bitmap().size(), c.decodes ? QSize(200, 100) : QSize(0, 0));
        EXPECT_EQ(loader.LoadedData().Bytes().size(), size_t(bytes.Size()));
    }
}

TEST_F(ImageLoaderTest, DecodedPictureKeepsItsColours)
{
    LoadJpeg(QuarterPicture());
    const QImage& shown = Image.Bitmap();
    ASSERT_EQ(shown.size(), QSize(200, 100));
    EXPECT_TRUE(Near(shown.pixel(10, 10), Qt::red));
    EXPECT_TRUE(Near(shown.pixel(190, 10), Qt::green));
    EXPECT_TRUE(Near(shown.pixel(10, 90), Qt::blue));
    EXPECT_TRUE(Near(shown.pixel(190, 90), Qt::white));
}

TEST_F(ImageLoaderTest, GreyJpegDecodes)
{
    // A one-channel picture, written by Qt's own JPEG writer.
    QImage grey(40, 20, QImage::Format_Grayscale8);
    grey.fill(128);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!grey.save(&buffer, "JPG"))
        GTEST_SKIP() << "Qt cannot write JPEG here";
    TMemoryStream bytes;
    Fill(bytes, std::vector<std::uint8_t>(data.begin(), data.end()));
    Loader.LoadFromStream(bytes, "jpeg", false);
    ASSERT_EQ(Image.Bitmap().size(), QSize(40, 20));
    EXPECT_TRUE(Near(Image.Bitmap().pixel(5, 5), QColor(128, 128, 128), 6));
}

TEST_F(ImageLoaderTest, UndecodableDataLeavesElementAloneWithoutError)
{
    std::vector<std::uint8_t> truncated = JpegBytes(QuarterPicture());
    truncated.resize(60); // header only
    std::vector<std::uint8_t> badMarker = {0xFF, 0xD8, 0xFF, 0x00, 0x13, 0x37, 0x00, 0x00};
    for (const auto& data : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'n', 'o', 'p', 'e'}, truncated, badMarker}) {
        TImage fresh;
        TImageLoader loader(&fresh);
        TMemoryStream bytes;
        Fill(bytes, data);
        loader.LoadFromStream(bytes, "jpg", true);
        EXPECT_TRUE(fresh.Bitmap().isNull());
        EXPECT_EQ(loader.PictureWidth(), 0);
        EXPECT_EQ(loader.PictureHeight(), 0);
    }
    // A picture already shown stays when the next one does not decode.
    LoadJpeg(QuarterPicture());
    TMemoryStream garbage;
    Fill(garbage, {1, 2, 3, 4, 5});
    Loader.LoadFromStream(garbage, "bmp", true);
    EXPECT_EQ(Image.Bitmap().size(), QSize(200, 100));
    EXPECT_EQ(Loader.PictureWidth(), 0);
}

TEST_F(ImageLoaderTest, ZoomSizesTheElementAndStretchesOnlyAwayFromFullSize)
{
    LoadJpeg(QuarterPicture(201, 101));
    Loader.SetZoomPercent(50);
    EXPECT_EQ(Image.size(), QSize(101, 51)); // round(100.5), round(50.5)
    EXPECT_TRUE(Image.Stretch());
    EXPECT_DOUBLE_EQ(Loader.PrevZoom(), 1.0);
    Loader.SetZoom(1.0005);
    EXPECT_EQ(Image.size(), QSize(201, 101));
    EXPECT_FALSE(Image.Stretch()) << "at 100 % the picture is drawn unscaled";
    EXPECT_DOUBLE_EQ(Loader.PrevZoom(), 0.5);
    Loader.SetZoom(2.0);
    EXPECT_EQ(Image.size(), QSize(402, 202));

    // An element that did not stretch at construction never does.
    TImage plain;
    TImageLoader plainLoader(&plain);
    TMemoryStream bytes;
    Fill(bytes, JpegBytes(QuarterPicture()));
    plainLoader.LoadFromStream(bytes, "jpg", false);
    plainLoader.SetZoom(3.0);
    EXPECT_FALSE(plain.Stretch());
    EXPECT_EQ(plain.size(), QSize(600, 300));

    // A zoom without a finite value (a fit of an empty picture) changes nothing.
    Loader.SetZoom(std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(Loader.Zoom(), 2.0);
    EXPECT_EQ(Image.size(), QSize(402, 202));
}

TEST_F(ImageLoaderTest, LoadingResetsZoom)
{
    LoadJpeg(QuarterPicture());
    Loader.SetZoom(4.0);
    LoadJpeg(QuarterPicture());
    EXPECT_DOUBLE_EQ(Loader.Zoom(), 1.0);
    EXPECT_DOUBLE_EQ(Loader.PrevZoom(), 1.0);
}

TEST_F(ImageLoaderTest, SaveKeepsLoadedBytesOrConverts)
{
    const std::vector<std::uint8_t> jpeg = JpegBytes(QuarterPicture());
    TMemoryStream bytes;
    Fill(bytes, jpeg);
    Loader.LoadFromStream(bytes, "jpg", true);

    ASSERT_TRUE(Loader.SaveToFile(Path("same.JPG")));
    const QByteArray same = ReadFile("same.JPG");
    EXPECT_EQ(std::vector<std::uint8_t>(same.begin(), same.end()), jpeg) << "the loaded bytes, unchanged";

    ASSERT_TRUE(Loader.SaveToFile(Path("converted.bmp")));
    QImage bitmap;
    ASSERT_TRUE(bitmap.loadFromData(ReadFile("converted.bmp"), "BMP"));
    EXPECT_EQ(bitmap.size(), QSize(200, 100));
    EXPECT_TRUE(Near(bitmap.pixel(190, 90), Qt::white));

    // A bitmap saved as JPEG is encoded; as a bitmap it is the loaded bytes.
    const std::vector<std::uint8_t> bmp = BmpBytes(QuarterPicture());
    Fill(bytes, bmp);
    Loader.LoadFromStream(bytes, ".BMP", true);
    ASSERT_TRUE(Loader.SaveToFile(Path("from-bitmap.jpeg")));
    const QByteArray encoded = ReadFile("from-bitmap.jpeg");
    QImage decoded;
    ASSERT_TRUE(DecodeJpeg(reinterpret_cast<const std::uint8_t*>(encoded.constData()), size_t(encoded.size()), decoded));
    EXPECT_EQ(decoded.size(), QSize(200, 100));
    EXPECT_TRUE(Near(decoded.pixel(10, 90), Qt::blue));
    ASSERT_TRUE(Loader.SaveToFile(Path("noext")));
    const QByteArray raw = ReadFile("noext");
    EXPECT_EQ(std::vector<std::uint8_t>(raw.begin(), raw.end()), bmp);
}

TEST_F(ImageLoaderTest, SaveWithoutLoadedBytesOrIntoMissingFolderFails)
{
    LoadJpeg(QuarterPicture(), /*keep=*/false);
    EXPECT_FALSE(Loader.SaveToFile(Path("nothing.jpg")));
    EXPECT_FALSE(QFile::exists(Dir.filePath("nothing.jpg")));

    LoadJpeg(QuarterPicture(), true);
    EXPECT_FALSE(Loader.SaveToFile(Path("missing/folder/picture.bmp")));
}

TEST_F(ImageLoaderTest, CropTakesPercentOfFullPictureEachTime)
{
    LoadJpeg(QuarterPicture(200, 100));
    Loader.Crop(0, 0, 50, 50);
    ASSERT_EQ(Image.Bitmap().size(), QSize(100, 50));
    EXPECT_TRUE(Near(Image.Bitmap().pixel(5, 5), Qt::red));
    EXPECT_TRUE(Near(Image.Bitmap().pixel(94, 44), Qt::red));

    Loader.Crop(50, 50, 100, 100); // from the full picture, not the quarter
    ASSERT_EQ(Image.Bitmap().size(), QSize(100, 50));
    EXPECT_TRUE(Near(Image.Bitmap().pixel(50, 25), Qt::white));

    Loader.Crop(50, 0, 100, 50);
    EXPECT_TRUE(Near(Image.Bitmap().pixel(50, 25), Qt::green));

    // Frames of a strip: the third of four.
    Loader.Crop(50, 0, 75, 100);
    EXPECT_EQ(Image.Bitmap().size(), QSize(50, 100));
    EXPECT_TRUE(Near(Image.Bitmap().pixel(25, 75), Qt::white));

    // An empty part gives an empty picture, not a crash.
    Loader.Crop(60, 0, 40, 100);
    EXPECT_TRUE(Image.Bitmap().isNull());
}

// Percentages beyond 0..100 are clamped: the part never exceeds the picture.
TEST_F(ImageLoaderTest, CropClampsItsPercentages)
{
    LoadJpeg(QuarterPicture(200, 100));
    struct TCase {
        int Left, Top, Right, Bottom;
        QSize Size;
    };
    const TCase cases[] = {{-50, -50, 50, 50, QSize(100, 50)},
                           {0, 0, 100000, 100000, QSize(200, 100)},
                           {50, 50, 400, 300, QSize(100, 50)},
                           {-1000, 0, -10, 100, QSize(0, 0)}};
    for (const TCase& c : cases) {
        Loader.Crop(c.Left, c.Top, c.Right, c.Bottom);
        EXPECT_EQ(Image.Bitmap().size(), c.Size) << c.Left << " " << c.Top << " " << c.Right << " " << c.Bottom;
    }
}

// A header announcing a picture too large, or a picture whose data end early,
// is refused with the loader's normal failure.
TEST_F(ImageLoaderTest, OversizedOrTruncatedPicturesAreRefused)
{
    const std::vector<std::uint8_t> good = JpegBytes(QuarterPicture(64, 64));
    ASSERT_FALSE(good.empty());
    // The frame header (0xFFC0) holds the height and the width after its
    // length and precision.
    std::size_t frame = 0;
    for (std::size_t i = 2; i + 9 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xC0) {
            frame = i;
            break;
        }
    ASSERT_NE(frame, 0u);
    auto withSize = [&](int width, int height) {
        std::vector<std::uint8_t> bytes = good;
        bytes[frame + 5] = std::uint8_t(height >> 8), bytes[frame + 6] = std::uint8_t(height);
        bytes[frame + 7] = std::uint8_t(width >> 8), bytes[frame + 8] = std::uint8_t(width);
        return bytes;
    };
    QImage image;
    for (const auto& [width, height] : {std::pair{30000, 30000}, std::pair{16385, 8}, std::pair{16384, 16384}}) {
        const std::vector<std::uint8_t> bytes = withSize(width, height);
        EXPECT_FALSE(DecodeJpeg(bytes.data(), bytes.size(), image)) << width << " x " << height;
    }
    EXPECT_TRUE(image.isNull());
    // The untouched picture decodes.
    EXPECT_TRUE(DecodeJpeg(good.data(), good.size(), image));
    EXPECT_EQ(image.size(), QSize(64, 64));

    // Cut in the middle of the picture's data.
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() * 2 / 3));
    QImage truncated;
    EXPECT_FALSE(DecodeJpeg(cut.data(), cut.size(), truncated));
    EXPECT_TRUE(truncated.isNull());

    // Through the loader: the element keeps its picture.
    LoadJpeg(QuarterPicture(40, 20));
    TMemoryStream stream;
    Fill(stream, withSize(30000, 30000));
    Loader.LoadFromStream(stream, "jpg", true);
    EXPECT_EQ(Image.Bitmap().size(), QSize(40, 20));
    Fill(stream, cut);
    Loader.LoadFromStream(stream, "jpeg", true);
    EXPECT_EQ(Image.Bitmap().size(), QSize(40, 20));

    // A bitmap header announcing too large a picture.
    QImage wide(16385, 1, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    Fill(stream, BmpBytes(wide));
    Loader.LoadFromStream(stream, "bmp", true);
    EXPECT_EQ(Image.Bitmap().size(), QSize(40, 20));

    // A bitmap cut short, inside its last pixel (rows of 30 pixels have at
    // most 2 bytes of padding) or by a third: refused (the reader would
    // complete it with rows of its own); whole, it loads.
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888, QImage::Format_Indexed8}) {
        QImage picture = QuarterPicture(30, 12).convertToFormat(format);
        const std::vector<std::uint8_t> whole = BmpBytes(picture);
        ASSERT_GT(whole.size(), 100u);
        for (std::size_t size : {whole.size() - 3, whole.size() * 2 / 3}) {
            LoadJpeg(QuarterPicture(40, 20));
            Fill(stream, std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(size)));
            Loader.LoadFromStream(stream, "bmp", true);
            EXPECT_EQ(Image.Bitmap().size(), QSize(40, 20)) << int(format) << " " << size << " of " << whole.size();
        }
        Fill(stream, whole);
        Loader.LoadFromStream(stream, "bmp", true);
        EXPECT_EQ(Image.Bitmap().size(), QSize(30, 12)) << int(format);
    }
}

// The limits themselves: 16384 pixels on a side and 4 Mi pixels are allowed,
// one pixel more is not; nothing empty or negative. A refused size is named.
TEST(PictureSize, LimitsAtTheirEdges)
{
    struct TCase {
        std::int64_t Width, Height;
        bool Allowed;
    };
    const TCase cases[] = {{1, 1, true},          {16384, 1, true},      {1, 16384, true},
                           {16385, 1, false},     {1, 16385, false},     {16384, 256, true},
                           {256, 16384, true},    {16384, 257, false},   {257, 16384, false},
                           {2048, 2048, true},    {2049, 2048, false},   {4096, 1024, true},
                           {8192, 8192, false},   {0, 10, false},        {10, 0, false},
                           {-1, 10, false},       {10, -16384, false},
                           {std::int64_t(1) << 40, std::int64_t(1) << 40, false}};
    for (const TCase& c : cases) {
        EXPECT_EQ(PictureSizeAllowed(c.Width, c.Height), c.Allowed) << c.Width << " x " << c.Height;
        EXPECT_EQ(PictureSizeRefusal(c.Width, c.Height).empty(), c.Allowed) << c.Width << " x " << c.Height;
    }
    EXPECT_EQ(PictureSizeRefusal(8192, 8192),
              "The picture has 8192 x 8192 pixels; a picture may have at most 4194304 pixels and 16384 on a side.");
}

// Arithmetic coding stores a large picture of one colour in a few hundred
// bytes, and a progressive picture is read once per scan: the size is refused
// before anything is decoded, and scans times pixels is bounded while they
// are read. What is refused says why, through the loader too; what passes
// decodes whole.
TEST_F(ImageLoaderTest, LargeArithmeticOrManyScanPicturesAreRefusedWithTheirReason)
{
    struct TCase {
        const char* Name;
        int Width, Height, Components;
        bool Progressive;
        const char* Refusal; // start of the reason; null: it decodes
    };
    const TCase cases[] = {
        {"grey 8192 x 8192", 8192, 8192, 1, false, "The picture has 8192 x 8192 pixels"},
        {"colour 4096 x 2048", 4096, 2048, 3, true, "The picture has 4096 x 2048 pixels"},
        {"largest grey", 2048, 2048, 1, false, nullptr},
        {"largest colour, ten scans", 2048, 2048, 3, true, nullptr},
        {"CMYK of 18 scans", 1700, 1700, 4, true, "The picture of 1700 x 1700 pixels is stored in more than 17 scans"},
        {"smaller CMYK of 18 scans", 1024, 1024, 4, true, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::uint8_t> bytes = ArithmeticJpeg(c.Width, c.Height, c.Components, c.Progressive);
        ASSERT_LT(bytes.size(), 2000u);
        QImage image;
        std::string refusal = "old";
        const bool decoded = DecodeJpeg(bytes.data(), bytes.size(), image, &refusal);
        EXPECT_EQ(decoded, c.Refusal == nullptr);
        if (c.Refusal) {
            EXPECT_EQ(refusal.rfind(c.Refusal, 0), 0u) << refusal;
            EXPECT_TRUE(image.isNull());
        } else {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(image.size(), QSize(c.Width, c.Height));
        }

        LoadJpeg(QuarterPicture(40, 20));
        TMemoryStream stream;
        Fill(stream, bytes);
        Loader.LoadFromStream(stream, "jpg", true);
        EXPECT_EQ(Loader.ErrorText(), refusal);
        EXPECT_EQ(Image.Bitmap().size(), c.Refusal ? QSize(40, 20) : QSize(c.Width, c.Height));
    }
    // A picture that merely does not decode has no reason to give.
    TMemoryStream stream;
    Fill(stream, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0x01});
    Loader.LoadFromStream(stream, "jpg", true);
    EXPECT_EQ(Loader.ErrorText(), "");
}

// Cropping cuts from the picture decoded when it was loaded: however often it
// is cropped, the bytes are decoded once.
TEST_F(ImageLoaderTest, CropsDecodeThePictureOnce)
{
    const std::int64_t before = PicturesDecoded();
    LoadJpeg(QuarterPicture(200, 100));
    for (int i = 0; i < 4; ++i)
        Loader.Crop(i * 25, 0, i * 25 + 25, 100);
    EXPECT_EQ(Image.Bitmap().size(), QSize(50, 100));
    EXPECT_EQ(PicturesDecoded() - before, 1);
}

TEST_F(ImageLoaderTest, CropWithoutLoadedBytesDoesNothing)
{
    LoadJpeg(QuarterPicture(), false);
    Loader.Crop(0, 0, 50, 50);
    EXPECT_EQ(Image.Bitmap().size(), QSize(200, 100));
}

TEST_F(ImageLoaderTest, PrintsOnePageToPdf)
{
    // No printer is needed: the same drawing goes into a PDF file.
    LoadJpeg(QuarterPicture());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(Dir.filePath("picture.pdf"));
    ASSERT_TRUE(Loader.PrintTo(printer));
    const QByteArray pdf = ReadFile("picture.pdf");
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page "), 1) << "one page";

    TImage empty;
    TImageLoader nothing(&empty);
    EXPECT_FALSE(nothing.PrintTo(printer));
    if (QPrinterInfo::defaultPrinter().isNull()) {
        EXPECT_FALSE(Loader.Print()) << "without a printer printing fails plainly";
    }
}

} // namespace

namespace {

// Colour pictures are decoded straight into the image's rows: the pixels are
// those Qt's own JPEG reader gives (the same library, the same settings), in
// every size, quality and subsampling the encoder makes, and grey pictures
// keep their own road.
TEST(JpegDecoding, ColourPicturesMatchQtsReader)
{
    auto gradient = [](int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb((x * 255) / std::max(1, width - 1), (y * 255) / std::max(1, height - 1), (x * y) % 256));
        return image;
    };
    struct Case {
        int Width, Height, Quality;
        bool Grey;
    };
    const Case cases[] = {{480, 300, 90, false}, {37, 23, 75, false}, {1, 1, 100, false}, {64, 17, 10, false},
                          {33, 40, 85, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height << " quality " << c.Quality);
        QImage source = gradient(c.Width, c.Height);
        if (c.Grey)
            source = source.convertToFormat(QImage::Format_Grayscale8);
        QByteArray bytes;
        if (c.Grey) {
            QBuffer buffer(&bytes);
            ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
            ASSERT_TRUE(source.save(&buffer, "JPG", c.Quality));
        } else {
            std::vector<std::uint8_t> encoded;
            ASSERT_TRUE(EncodeJpeg(source, encoded, c.Quality));
            bytes = QByteArray(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size()));
        }
        QImage ours;
        ASSERT_TRUE(DecodeJpeg(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size()), ours));
        const QImage qts = QImage::fromData(bytes, "JPG").convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(qts.isNull());
        EXPECT_EQ(ours.format(), QImage::Format_RGB32);
        EXPECT_EQ(ours, qts);
    }
}

} // namespace
