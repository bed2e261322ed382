/*
 * Runs pdftotext with -bbox-layout and pdfimages -list on a PDF file and parses what they print
 * into a TPdfLayout. ReadPdfLayout runs both tools first, then reads the XHTML word list into
 * pages, lines and words, then the picture table. Read is set only when all of that succeeded.
 * OverlappingWords and LinesOf then query the filled layout.
 */
#include "support/PdfLayout.h"

#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

bool RunTool(const QString& tool, const QStringList& arguments, QByteArray& output, QString& error)
{
    QProcess process;
    process.start(tool, arguments);
    // Waits at most 120 seconds. A timeout, a crash or a nonzero exit code all count as failure,
    // and output is then left untouched.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = tool + QStringLiteral(" failed: ") + process.errorString() + QLatin1Char(' ')
                + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    output = process.readAllStandardOutput();
    return true;
}

QRectF BoxOf(const QXmlStreamAttributes& attributes)
{
    // An attribute that is missing or is not a number reads as 0.
    const double x0 = attributes.value(QLatin1String("xMin")).toDouble();
    const double y0 = attributes.value(QLatin1String("yMin")).toDouble();
    const double x1 = attributes.value(QLatin1String("xMax")).toDouble();
    const double y1 = attributes.value(QLatin1String("yMax")).toDouble();
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

bool ReadWords(const QByteArray& xhtml, TPdfLayout& layout)
{
    QXmlStreamReader xml(xhtml);
    // Counts page elements as they open, so the first page is 1 and each line and word gets the
    // page it appears in. PageCount ends as the number of page elements.
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("page")) {
            ++page;
        } else if (name == QLatin1String("line")) {
            // A line starts with no text; the words that follow it are appended to it until the
            // next line opens.
            layout.Lines.push_back({page, BoxOf(xml.attributes()), QString()});
        } else if (name == QLatin1String("word")) {
            TPdfWord word{page, BoxOf(xml.attributes()), QString()};
            // readElementText consumes the word up to its end tag, so the loop resumes after it.
            word.Text = xml.readElementText();
            // A word met before any line is kept in Words but joins no line's text.
            if (!layout.Lines.empty()) {
                QString& text = layout.Lines.back().Text;
                text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + word.Text;
            }
            layout.Words.push_back(word);
        }
    }
    layout.PageCount = page;
    // On malformed XML the words and lines read so far stay in the layout, but the caller treats
    // the whole read as failed.
    return !xml.hasError();
}

// page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
void ReadPictures(const QByteArray& list, TPdfLayout& layout)
{
    const QStringList rows = QString::fromLocal8Bit(list).split(QLatin1Char('\n'));
    for (const QString& row : rows) {
        // Only rows whose first cell is a page number and that have at least 14 cells are kept.
        // This skips the header, the dashed rule under it and the empty last row.
        const QStringList cells = row.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        bool number = false;
        const int page = cells.value(0).toInt(&number);
        if (!number || cells.size() < 14)
            continue;
        // Cells follow the column list above, with object and ID as two cells: 3 and 4 are width
        // and height, 8 is the encoding, and 12 and 13 are the x and y ppi.
        layout.Pictures.push_back(
            {page, cells[3].toInt(), cells[4].toInt(), cells[12].toInt(), cells[13].toInt(), cells[8]});
    }
}

} // namespace

TPdfLayout ReadPdfLayout(const QString& pdfFile)
{
    TPdfLayout layout;
    QByteArray words, pictures;
    // pdfimages runs only when pdftotext succeeded, so Error holds the first failure and Read
    // stays false.
    if (!RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox-layout"), pdfFile, QStringLiteral("-")}, words,
                 layout.Error)
        || !RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdfFile}, pictures, layout.Error))
        return layout;
    if (!ReadWords(words, layout)) {
        layout.Error = QStringLiteral("the word list of pdftotext could not be read");
        return layout;
    }
    ReadPictures(pictures, layout);
    layout.Read = true;
    return layout;
}

QStringList TPdfLayout::OverlappingWords() const
{
    auto describe = [](const TPdfWord& w) {
        return QStringLiteral("\"%1\" (page %2, %3,%4 - %5,%6)")
            .arg(w.Text)
            .arg(w.Page)
            .arg(w.Box.left(), 0, 'f', 1)
            .arg(w.Box.top(), 0, 'f', 1)
            .arg(w.Box.right(), 0, 'f', 1)
            .arg(w.Box.bottom(), 0, 'f', 1);
    };
    QStringList found;
    // Each pair is compared once, a before b in Words order, so the work grows with the square of
    // the word count.
    for (std::size_t i = 0; i < Words.size(); ++i)
        for (std::size_t j = i + 1; j < Words.size(); ++j) {
            const TPdfWord& a = Words[i];
            const TPdfWord& b = Words[j];
            if (a.Page != b.Page)
                continue;
            // Boxes spanning 0 to 10 and 9.5 to 20 across share 0.5 points and are reported; 0 to
            // 10 and 10 to 20 share none and are not.
            const QRectF common = a.Box.intersected(b.Box);
            // Boxes that only touch share no area.
            if (common.width() > 0.01 && common.height() > 0.01)
                found << describe(a) + QStringLiteral(" / ") + describe(b);
        }
    return found;
}

std::vector<TPdfLine> TPdfLayout::LinesOf(int page) const
{
    std::vector<TPdfLine> lines;
    for (const TPdfLine& line : Lines)
        if (line.Page == page)
            lines.push_back(line);
    // stable_sort keeps lines with the same top in their file order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TPdfLine& a, const TPdfLine& b) { return a.Box.top() < b.Box.top(); });
    return lines;
}
