/*
 * Fits a QScintilla editor to script editing. The constructor sets a C++ lexer in a 10-point
 * fixed-pitch font, Unix line ends, two-space indents, a line-number margin and a symbol margin
 * that shows only the arrow marker. The active line gets both a background marker and an arrow.
 * Texts pass through FromQt and ToQt, and every line and column converts between the control's
 * counts from 0 and the 1-based counts callers use. A right click opens FPopup when one is set.
 */
#include "views/SyntaxMemo.h"

#include "tree/TextCodec.h"

#include <Qsci/qscilexercpp.h>

#include <QColor>
#include <QContextMenuEvent>
#include <QMenu>
#include <QFont>
#include <QFontDatabase>

namespace {

// Marker numbers are also bit positions in margin masks: margin 1 accepts only the arrow's bit, so
// the background marker colours the text area alone.
constexpr int kMarkerBackground = 1; // the active line's background
constexpr int kMarkerArrow = 2;      // the arrow in the margin

} // namespace

TSyntaxMemo::TSyntaxMemo(QWidget* parent) : QsciScintilla(parent)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    FLexer = new QsciLexerCPP(this);
    FLexer->setDefaultFont(font);
    FLexer->setFont(font);
    setLexer(FLexer);
    setUtf8(true);
    setEolMode(QsciScintilla::EolUnix);
    setAutoIndent(true);
    setTabWidth(2);
    setIndentationsUseTabs(false);
    setBraceMatching(QsciScintilla::SloppyBraceMatch);
    setFolding(QsciScintilla::NoFoldStyle);

    setMarginType(0, QsciScintilla::NumberMargin);
    setMarginsFont(font);
    // The number margin is as wide as five digits.
    setMarginWidth(0, QStringLiteral("00000"));
    setMarginType(1, QsciScintilla::SymbolMargin);
    setMarginWidth(1, 14);
    setMarginSensitivity(1, false);
    setMarginMarkerMask(1, 1 << kMarkerArrow);

    markerDefine(QsciScintilla::Background, kMarkerBackground);
    setMarkerBackgroundColor(QColor(0xFF, 0x60, 0x60), kMarkerBackground);
    markerDefine(QsciScintilla::RightArrow, kMarkerArrow);
    setMarkerBackgroundColor(QColor(0xC0, 0x00, 0x00), kMarkerArrow);
    setMarkerForegroundColor(QColor(0x80, 0x00, 0x00), kMarkerArrow);
}

TSyntaxMemo::~TSyntaxMemo() = default;

std::vector<std::string> TSyntaxMemo::LinesText() const
{
    std::vector<std::string> lines;
    // Splits the text here rather than by the control's lines, so CR LF, a lone CR and a lone LF
    // each end one line; "a\r\nb\n" gives "a", "b" and "".
    const std::string all = FromQt(text());
    if (all.empty())
        return lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const char c = all[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.push_back(all.substr(start, i - start));
        // Steps over the LF of a CR LF so the pair does not yield an extra empty line.
        if (c == '\r' && i + 1 < all.size() && all[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // The text after the last line end, empty when the text ends with one.
    lines.push_back(all.substr(start));
    return lines;
}

void TSyntaxMemo::SetLinesText(const std::vector<std::string>& lines)
{
    std::string all;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            all += '\n';
        all += lines[i];
    }
    // Lines are joined with LF alone, the end-of-line mode set in the constructor.
    setText(ToQt(all));
    // The old line number would name a line of the replaced text.
    FActiveLine = -1;
}

int TSyntaxMemo::LineCount() const
{
    // Maps an empty document to 0 lines so the count agrees with LinesText.
    return length() == 0 ? 0 : lines();
}

std::string TSyntaxMemo::LineText(int line) const
{
    if (line < 1 || line > LineCount())
        return std::string();
    std::string s = FromQt(text(line - 1));
    // The control's line text includes its line end; callers get the line without it.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

int TSyntaxMemo::CaretLine() const
{
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    return line + 1;
}

int TSyntaxMemo::CaretColumn() const
{
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    return index + 1;
}

void TSyntaxMemo::SetCaretPos(int column, int line)
{
    // Clamps both values into the text: on three lines, SetCaretPos(50, 999) with a last line
    // "abc" gives line index 2 and column 49, cut to 3, the end of that line.
    const int last = lines() - 1;
    int l = line - 1;
    if (l > last)
        l = last;
    if (l < 0)
        l = 0;
    int c = column - 1;
    const int width = static_cast<int>(text(l).remove(QLatin1Char('\n')).remove(QLatin1Char('\r')).size());
    if (c > width)
        c = width;
    if (c < 0)
        c = 0;
    setCursorPosition(l, c);
    ensureLineVisible(l);
}

void TSyntaxMemo::SetActiveLine(int line)
{
    // Clearing both markers from every line first keeps at most one line marked, and none for a
    // line outside the text.
    markerDeleteAll(kMarkerBackground);
    markerDeleteAll(kMarkerArrow);
    if (line < 1 || line > lines()) {
        FActiveLine = -1;
        return;
    }
    FActiveLine = line;
    markerAdd(line - 1, kMarkerBackground);
    markerAdd(line - 1, kMarkerArrow);
}

void TSyntaxMemo::contextMenuEvent(QContextMenuEvent* event)
{
    // With no menu set, the control's own context menu appears.
    if (!FPopup) {
        QsciScintilla::contextMenuEvent(event);
        return;
    }
    FPopup->exec(event->globalPos());
    event->accept();
}
