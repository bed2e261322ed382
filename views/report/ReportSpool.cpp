#include "views/report/ReportSpool.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Pictures of tables and curves are mostly white, in long runs of one
// pixel value: 32-bit pictures are stored as runs of equal words and blocks
// of literal words, which costs a pass over the pixels where deflate, even
// at its fastest level, cost a long report more than laying it out. Other
// formats go through deflate at its fastest level.
constexpr int kPictureLevel = 1;
enum : quint8 { kDeflated = 1, kRuns = 2 };
// A run word: the top bit set for a run of the one word that follows, clear
// for that many literal words following.
constexpr quint32 kRunBit = 0x80000000u;
constexpr quint32 kMaxCount = 0x7FFFFFFFu;
// Shorter runs are cheaper kept among the literals.
constexpr qsizetype kMinRun = 3;

// The length of the run of words[0]'s value, at most `limit` words. Past the
// few words that tell a run from literals, blocks of words are compared at
// once: the long white runs of a picture are most of its words.
qsizetype RunLength(const quint32* words, qsizetype limit)
{
    const quint32 value = words[0];
    qsizetype run = 1;
    while (run < limit && run < kMinRun && words[run] == value)
        ++run;
    if (run < kMinRun)
        return run;
    constexpr qsizetype kBlock = 16;
    while (limit - run >= kBlock) {
        quint32 differ = 0;
        for (qsizetype k = 0; k < kBlock; ++k)
            differ |= words[run + k] ^ value;
        if (differ)
            break;
        run += kBlock;
    }
    while (run < limit && words[run] == value)
        ++run;
    return run;
}

QByteArray PackRuns(const quint32* words, qsizetype count)
{
    // At most one head word for each literal block and two words for each
    // run of kMinRun or more, so the words and a third of them bound it.
    QByteArray packed(qsizetype(sizeof(quint32)) * (count + count / kMinRun + 2), Qt::Uninitialized);
    quint32* out = reinterpret_cast<quint32*>(packed.data());
    qsizetype literalStart = 0;
    auto flushLiterals = [&](qsizetype end) {
        while (literalStart < end) {
            const qsizetype n = std::min<qsizetype>(end - literalStart, kMaxCount);
            *out++ = quint32(n);
            std::memcpy(out, words + literalStart, std::size_t(n) * sizeof(quint32));
            out += n;
            literalStart += n;
        }
    };
    qsizetype i = 0;
    while (i < count) {
        const qsizetype run = RunLength(words + i, std::min<qsizetype>(count - i, kMaxCount));
        if (run >= kMinRun) {
            flushLiterals(i);
            *out++ = kRunBit | quint32(run);
            *out++ = words[i];
            literalStart = i + run;
        }
        i += run;
    }
    flushLiterals(count);
    packed.truncate(qsizetype(reinterpret_cast<char*>(out) - packed.data()));
    return packed;
}

// False when the runs do not fill exactly `count` words.
bool UnpackRuns(const QByteArray& packed, quint32* words, qsizetype count)
{
    const char* at = packed.constData();
    const char* const end = at + packed.size();
    qsizetype filled = 0;
    while (at != end) {
        if (end - at < qsizetype(sizeof(quint32)))
            return false;
        quint32 head;
        std::memcpy(&head, at, sizeof head);
        at += sizeof head;
        const qsizetype n = qsizetype(head & kMaxCount);
        if (n > count - filled)
            return false;
        if (head & kRunBit) {
            if (end - at < qsizetype(sizeof(quint32)))
                return false;
            quint32 word;
            std::memcpy(&word, at, sizeof word);
            at += sizeof word;
            std::fill(words + filled, words + filled + n, word);
        } else {
            if ((end - at) / qsizetype(sizeof(quint32)) < n)
                return false;
            std::memcpy(words + filled, at, std::size_t(n) * sizeof(quint32));
            at += n * qsizetype(sizeof(quint32));
        }
        filled += n;
    }
    return filled == count;
}

enum : quint8 { kBold = 1, kUnderline = 2, kItalic = 4, kWordWrap = 8 };

QByteArray Bytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::string Text(const QByteArray& bytes)
{
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// A picture is absent, written whole, or the same as one written whole
// before it in the file (its offset follows).
enum : quint8 { kNoPicture = 0, kWholePicture = 1, kSamePicture = 2 };

using TWrittenPictures = TReportSpool::TWrittenPictures;

void WritePicture(QDataStream& out, const QImage& picture, TWrittenPictures& written)
{
    if (picture.isNull()) {
        out << quint8(kNoPicture);
        return;
    }
    // A view printing many items that look alike hands each the one image
    // it drew (curves over the same variables): its pixels go out once. The
    // key changes whenever the pixels do, and serial numbers are not reused.
    if (const auto found = written.ByKey.find(picture.cacheKey());
        found != written.ByKey.end() && found->second.Size == picture.size() &&
        found->second.Format == picture.format()) {
        out << quint8(kSamePicture) << qint64(found->second.Offset);
        return;
    }
    written.ByKey[picture.cacheKey()] = {out.device()->pos(), picture.size(), picture.format()};
    ++written.Whole;
    out << quint8(kWholePicture);
    out << qint32(picture.width()) << qint32(picture.height()) << qint32(picture.format())
        << picture.devicePixelRatio() << qint64(picture.bytesPerLine()) << picture.colorTable();
    if (picture.depth() == 32) {
        out << quint8(kRuns)
            << PackRuns(reinterpret_cast<const quint32*>(picture.constBits()), picture.sizeInBytes() / 4);
    } else {
        out << quint8(kDeflated) << qCompress(picture.constBits(), picture.sizeInBytes(), kPictureLevel);
    }
}

bool ReadWholePicture(QDataStream& in, QImage& picture)
{
    qint32 width = 0, height = 0, format = 0;
    double ratio = 1;
    qint64 bytesPerLine = 0;
    QList<QRgb> colours;
    quint8 method = 0;
    QByteArray packed;
    in >> width >> height >> format >> ratio >> bytesPerLine >> colours >> method >> packed;
    if (in.status() != QDataStream::Ok || format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return false;
    QImage image(width, height, QImage::Format(format));
    if (image.isNull() || image.bytesPerLine() != bytesPerLine)
        return false;
    if (method == kRuns) {
        if (image.depth() != 32 ||
            !UnpackRuns(packed, reinterpret_cast<quint32*>(image.bits()), image.sizeInBytes() / 4))
            return false;
    } else {
        const QByteArray pixels = qUncompress(packed);
        if (method != kDeflated || pixels.size() != image.sizeInBytes())
            return false;
        std::memcpy(image.bits(), pixels.constData(), std::size_t(pixels.size()));
    }
    packed = QByteArray();
    image.setColorTable(colours);
    image.setDevicePixelRatio(ratio);
    picture = std::move(image);
    return true;
}

bool ReadPicture(QDataStream& in, QImage& picture, TReportSpool::TLastRead& last)
{
    quint8 present = 0;
    in >> present;
    if (present == kNoPicture)
        return in.status() == QDataStream::Ok;
    if (present == kWholePicture)
        return ReadWholePicture(in, picture);
    qint64 offset = -1;
    in >> offset;
    QIODevice* file = in.device();
    const qint64 back = file->pos();
    // Only a picture earlier in the file is referred to, and only one
    // written whole: a damaged file cannot send the reader round in circles.
    if (present != kSamePicture || in.status() != QDataStream::Ok || offset < 0 || offset >= back)
        return false;
    if (last.Offset == offset) {
        picture = last.Picture;
        return true;
    }
    quint8 whole = 0;
    if (!file->seek(offset))
        return false;
    in >> whole;
    const bool read = whole == kWholePicture && ReadWholePicture(in, picture);
    if (!file->seek(back) || !read)
        return false;
    last = {offset, picture};
    return true;
}

void WritePage(QDataStream& out, const TReportPage& page, TWrittenPictures& written)
{
    out << qint64(page.Items.size());
    for (const TReportItem& item : page.Items) {
        const quint8 flags = quint8((item.Bold ? kBold : 0) | (item.Underline ? kUnderline : 0) |
                                    (item.Italic ? kItalic : 0) | (item.WordWrap ? kWordWrap : 0));
        out << qint32(item.Kind) << item.Rect << Bytes(item.Text) << item.FontSize << flags
            << qint32(item.Alignment) << qint64(item.Lines.size());
        for (const std::string& line : item.Lines)
            out << Bytes(line);
        WritePicture(out, item.Picture, written);
    }
}

bool ReadPage(QDataStream& in, TReportPage& page, TReportSpool::TLastRead& last)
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
        if (!ReadPicture(in, item.Picture, last))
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
    FWritten = TWrittenPictures();
    FLastRead = TLastRead();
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
    WritePage(out, page, FWritten);
    if (out.status() == QDataStream::Ok && FFile->flush())
        return true;
    // What went out of a page cut short is dropped, and with it the
    // pictures it wrote.
    FFile->resize(offset);
    FWritten.Whole -= int(
        std::erase_if(FWritten.ByKey, [offset](const auto& entry) { return entry.second.Offset >= offset; }));
    if (FLastRead.Offset >= offset)
        FLastRead = TLastRead();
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
    if (ReadPage(in, page, FLastRead))
        return true;
    page = TReportPage();
    return false;
}

bool TReportSpool::IsHeld(int index) const
{
    return index >= 0 && index < Count() && FEntries[std::size_t(index)].Held != nullptr;
}
