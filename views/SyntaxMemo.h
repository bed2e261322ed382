// The text control of the script editor: a QScintilla editor with C-style
// syntax highlighting, line numbers and one highlighted "active line" that
// the debugger uses to show where a script is held.
//
// Texts cross this control as Windows-1252 lines; lines and columns are
// counted from 1, as the interpreter counts them.
#pragma once

#include <Qsci/qsciscintilla.h>

#include <string>
#include <vector>

class QMenu;
class QsciLexerCPP;

class TSyntaxMemo : public QsciScintilla {
    Q_OBJECT
public:
    explicit TSyntaxMemo(QWidget* parent = nullptr);
    ~TSyntaxMemo() override;

    // The text as lines. An empty text has no line; a text that ends with a
    // line end has an empty last line (as the control shows it).
    std::vector<std::string> LinesText() const;
    void SetLinesText(const std::vector<std::string>& lines);
    // The number of lines of LinesText().
    int LineCount() const;
    // Line `line` (from 1) as Windows-1252 text; empty outside the text.
    std::string LineText(int line) const;

    // Caret position, both from 1.
    int CaretLine() const;
    int CaretColumn() const;
    void SetCaretPos(int column, int line);

    // The highlighted line (from 1); -1 removes the highlight.
    void SetActiveLine(int line);
    int ActiveLine() const { return FActiveLine; }

    // The menu shown on a right click in place of the control's own (null:
    // the control's own).
    void SetPopupMenu(QMenu* menu) { FPopup = menu; }
    QMenu* PopupMenu() const { return FPopup; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QsciLexerCPP* FLexer = nullptr;
    int FActiveLine = -1;
    QMenu* FPopup = nullptr;
};
