#include "views/report/ReportSpool.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>

#include <cstring>
#include <utility>

namespace {

// Pictures of tables and curves are mostly white: the fastest level of
// deflate already takes them to a few per cent, and keeps a long report
// from spending its time compressing what it throws away after one render.
constexpr int kPictureLevel = 1;

enum : quint8 { kBold = 1, kUnderline = 2, kItalic = 4, kWordWrap = 8 };

QByteArray Bytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::string Text(const QByteArray& bytes)
{
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

void WritePicture(QDataStream& out, const QImage& picture)
{
    out << quint8(picture.isNull() ? 0 : 1);
    if (picture.isNull())
        return;
    out << qint32(picture.width()) << qint32(picture.height()) << qint32(picture.format())
        << picture.devicePixelRatio() << qint64(picture.bytesPerLine()) << picture.colorTable();
    out << qCompress(picture.constBits(), picture.sizeInBytes(), kPictureLevel);
}

bool ReadPicture(QDataStream& in, QImage& picture)
{
    quint8 present = 0;
    in >> present;
    if (!present)
        return in.status() == QDataStream::Ok;
    qint32 width = 0, height = 0, format = 0;
    double ratio = 1;
    qint64 bytesPerLine = 0;
    QList<QRgb> colours;
    QByteArray packed;
    in >> width >> height >> format >> ratio >> bytesPerLine >> colours >> packed;
    if (in.status() != QDataStream::Ok || format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return false;
    QImage image(width, height, QImage::Format(format));
    const QByteArray pixels = qUncompress(packed);
    packed = QByteArray();
    if (image.isNull() || image.bytesPerLine() != bytesPerLine || pixels.size() != image.sizeInBytes())
        return false;
    std::memcpy(image.bits(), pixels.constData(), std::size_t(pixels.size()));
    image.setColorTable(colours);
    image.setDevicePixelRatio(ratio);
    picture = std::move(image);
    return true;
}

void WritePage(QDataStream& out, const TReportPage& page)
{
    out << qint64(page.Items.size());
    for (const TReportItem& item : page.Items) {
        const quint8 flags = quint8((item.Bold ? kBold : 0) | (item.Underline ? kUnderline : 0) |
                                    (item.Italic ? kItalic : 0) | (item.WordWrap ? kWordWrap : 0));
        out << qint32(item.Kind) << item.Rect << Bytes(item.Text) << item.FontSize << flags
            << qint32(item.Alignment) << qint64(item.Lines.size());
        for (const std::string& line : item.Lines)
            out << Bytes(line);
        WritePicture(out, item.Picture);
    }
}

bool ReadPage(QDataStream& in, TReportPage& page)
{
    qint64 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count < 0)
        return false;
    for (qint64 i = 0; i < count; ++i) {
        TReportItem item;
        qint32 kind = 0, alignment = 0;
        QByteArray text;
        quint8 flags = 0;
        qint64 lines = 0;
        in >> kind >> item.Rect >> text >> item.FontSize >> flags >> alignment >> lines;
        if (in.status() != QDataStream::Ok || lines < 0)
            return false;
        item.Kind = TReportItem::TKind(kind);
        item.Text = Text(text);
        item.Bold = flags & kBold;
        item.Underline = flags & kUnderline;
        item.Italic = flags & kItalic;
        item.WordWrap = flags & kWordWrap;
        item.Alignment = TReportItem::TAlign(alignment);
        for (qint64 l = 0; l < lines && in.status() == QDataStream::Ok; ++l) {
            QByteArray line;
            in >> line;
            item.Lines.push_back(Text(line));
        }
        if (!ReadPicture(in, item.Picture))
            return false;
        page.Items.push_back(std::move(item));
    }
    return true;
}

} // namespace

TReportSpool::TReportSpool() = default;
TReportSpool::~TReportSpool() = default;

void TReportSpool::Clear()
{
    FEntries.clear();
    FFile.reset(); // removes the file
    FFileFailed = false;
}

bool TReportSpool::Write(const TReportPage& page, std::int64_t& offset)
{
    if (FFileFailed)
        return false;
    if (!FFile) {
        // A TMPDIR that does not exist gives no folder; the file must not
        // then land in the root folder.
        const QString folder = QDir::tempPath();
        FFile = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/kestrune-report-XXXXXX"));
        if (folder.isEmpty() || !FFile->open()) {
            FFile.reset();
            FFileFailed = true;
            return false;
        }
    }
    offset = FFile->size();
    if (!FFile->seek(offset))
        return false;
    QDataStream out(FFile.get());
    out.setVersion(QDataStream::Qt_6_0);
    WritePage(out, page);
    if (out.status() == QDataStream::Ok && FFile->flush())
        return true;
    // What went out of a page cut short is dropped.
    FFile->resize(offset);
    return false;
}

void TReportSpool::Append(TReportPage&& page)
{
    TEntry entry;
    if (!Write(page, entry.Offset)) {
        entry.Offset = -1;
        entry.Held = std::make_unique<TReportPage>(std::move(page));
    }
    page = TReportPage();
    FEntries.push_back(std::move(entry));
}

bool TReportSpool::Read(int index, TReportPage& page) const
{
    page = TReportPage();
    if (index < 0 || index >= Count())
        return false;
    const TEntry& entry = FEntries[std::size_t(index)];
    if (entry.Held) {
        page = *entry.Held;
        return true;
    }
    if (!FFile || !FFile->seek(entry.Offset))
        return false;
    QDataStream in(FFile.get());
    in.setVersion(QDataStream::Qt_6_0);
    if (ReadPage(in, page))
        return true;
    page = TReportPage();
    return false;
}

bool TReportSpool::IsHeld(int index) const
{
    return index >= 0 && index < Count() && FEntries[std::size_t(index)].Held != nullptr;
}
