// The "Apply Math Expression" dialog: overwrites every selected cell of a
// value grid with the result of an expression of the cell's own value, its
// row and column, the selection's bounds and the axis values of a table.
//
// Variables: cell, row, col, left, right, top, bottom, x, y (also written
// "[x]" and "[y]", as the help text shows them). Operators
// + - * / ^ and parentheses, the parser's functions (sin, sqrt, ...), and
// three interpolation macros rewritten into plain arithmetic first:
//   hintp(a, b)         a at the left column of the selection, b at its right
//   vintp(a, b)         a at the top row, b at the bottom row
//   intp(tl, tr, bl, br) both at once
// Names are read without regard to case.
//
// The grid companion (TStringGridMath) binds itself, presets the expression
// and shows the dialog modally. Main thread only.
#pragma once

#include <QDialog>

#include <cstddef>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class TStringGridMath;

// Longest text the macros may expand to (nested calls copy their arguments).
inline constexpr std::size_t kMaxExpandedExpression = 64 * 1024;

// Rewrites the calls of intp, then hintp, then vintp into arithmetic (names
// in any case, counted only when not preceded by a letter and followed
// directly by "("). A call without its closing parenthesis takes the rest of
// the text as its arguments. False (and `text` empty) when the expansion
// grows past kMaxExpandedExpression.
bool ExpandMacros(const std::string& expression, std::string& text);
// The same returning the text; empty when it grows too long.
std::string ExpandMacros(const std::string& expression);

// A cell's text as a number: "0x..." hexadecimal, else decimal with "." or
// ","; 0 when not a number.
double GridMathCellValue(const std::string& text);

class TFormGridMath : public QDialog {
    Q_OBJECT
public:
    explicit TFormGridMath(QWidget* parent = nullptr);
    ~TFormGridMath() override;

    // Binds the grid whose selection the next OK works on (null: none).
    void SetGridManager(TStringGridMath* manager);
    TStringGridMath* GridManager() const { return FManager; }

    std::string ExpressionText() const;
    void SetExpressionText(const std::string& text);

    // OK: evaluates the expression over the selection and closes; a parser
    // error is shown in an "Error" box and the dialog stays open.
    void ButtonOkClick();

    QLabel* Label1 = nullptr;
    QLineEdit* EditExpression = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* ButtonOk = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TStringGridMath* FManager = nullptr;
};

// The program's one dialog, made at start-up by the shell (null until then).
extern TFormGridMath* FormGridMath;
