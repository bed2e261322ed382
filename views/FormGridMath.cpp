/*
 * Applies a math expression to the selected cells of a grid run by a TStringGridMath manager.
 * ButtonOkClick first rewrites the interpolation macros intp, hintp and vintp into plain
 * arithmetic, lower-cases the result and strips its spaces. It then parses the expression with
 * muParser, whose built-in operators are replaced by the functions below. For each selected cell
 * it sets cell, row, col, x and y and writes the result back through the manager. A parse error, a
 * division by zero or a result that is not finite shows a message and keeps the dialog open; OK
 * does nothing until SetGridManager has given a manager with a grid.
 */
#include "views/FormGridMath.h"

#include "tree/DbFormat.h"
#include "tree/DbNumbers.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"
#include "views/StringGridMath.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <muParser.h>

#include <cmath>
#include <vector>

TFormGridMath* FormGridMath = nullptr;

namespace {

// ASCII letters only; used so that a macro name is matched only when no letter precedes it.
bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr const char* kExpressionTooLong = "The expression is too long once its macros are expanded.";

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// hintp(1,2) becomes "((1)+((2)-(1))*(col-left)/(right-left))"; intp(a,b,c,d) becomes
// vintp(hintp(a,b),hintp(c,d)), which the later passes expand.
std::string Rewrite(const std::string& name, const std::vector<std::string>& a)
{
    if (name == "intp")
        return "vintp(" "hintp(" + a[0] + "," + a[1] + ")" ",hintp(" + a[2] + "," + a[3] + ")" ")";
    const char* step = name == "hintp" ? "*(col-left)/(right-left))" : "*(row-top)/(bottom-top))";
    return "((" + a[0] + ")+((" + a[1] + ")-(" + a[0] + "))" + step;
}

// Expands every call of one macro. Nested calls copy their arguments more
// than once, so the text can double with each level: it stops (false) once
// the text grows past the cap.
bool ExpandMacro(std::string& text, const std::string& name, std::size_t argCount)
{
    std::size_t from = 0;
    for (;;) {
        // The size is checked before each expansion, so text past the cap stops the loop even
        // while calls remain.
        if (text.size() > kMaxExpandedExpression)
            return false;
        // Names are matched in lower case, but the replacement is cut from the original text, so
        // case outside the call is kept.
        const std::string lower = LowerAscii(text);
        const std::size_t pos = lower.find(name, from);
        if (pos == std::string::npos)
            return true;
        const std::size_t open = pos + name.size();
        // The preceding-letter test keeps "intp" from matching inside "hintp" or "vintp"; a name
        // not followed directly by "(" is skipped.
        if ((pos > 0 && IsLetter(lower[pos - 1])) || open >= lower.size() || lower[open] != '(') {
            from = pos + 1;
            continue;
        }
        std::vector<std::string> args(1);
        int depth = 0;
        std::size_t end = lower.size(); // no closing parenthesis: the rest of the text
        for (std::size_t i = open + 1; i < lower.size(); ++i) {
            const char c = lower[i];
            if (c == ')' && depth == 0) {
                end = i + 1;
                break;
            }
            // Only commas at depth 0 split arguments, so hintp(f(1,2),3) has the two arguments
            // "f(1,2)" and "3".
            if (c == ',' && depth == 0) {
                args.emplace_back();
                continue;
            }
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            args.back() += c;
        }
        // Missing arguments become empty strings, and extra ones are dropped.
        args.resize(argCount);
        text = text.substr(0, pos) + Rewrite(name, args) + text.substr(end);
        // Scanning resumes at the start of the replacement, so calls copied into the arguments are
        // expanded as well.
        from = pos;
    }
}

// The parser's arithmetic, with errors where the result is no number.
mu::value_type Add(mu::value_type a, mu::value_type b) { return a + b; }
mu::value_type Sub(mu::value_type a, mu::value_type b) { return a - b; }
mu::value_type Mul(mu::value_type a, mu::value_type b) { return a * b; }
// Division by zero is raised as a parser error rather than yielding infinity.
mu::value_type Div(mu::value_type a, mu::value_type b)
{
    if (b == 0)
        throw mu::ParserError("Division by zero");
    return a / b;
}
mu::value_type Pow(mu::value_type a, mu::value_type b) { return std::pow(a, b); }

} // namespace

bool ExpandMacros(const std::string& expression, std::string& text)
{
    text = expression;
    // intp runs first because its expansion produces hintp and vintp calls; on failure the text is
    // emptied.
    if (!ExpandMacro(text, "intp", 4) || !ExpandMacro(text, "hintp", 2) || !ExpandMacro(text, "vintp", 2)) {
        text.clear();
        return false;
    }
    return true;
}

std::string ExpandMacros(const std::string& expression)
{
    std::string text;
    ExpandMacros(expression, text);
    return text;
}

double GridMathCellValue(const std::string& text)
{
    // A "0x" prefix is read as a 64-bit integer, and one that does not parse counts as 0; other
    // text is read as a float with 0 as its default.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::int64_t value = 0;
        return TryStrToInt64(text, value) ? static_cast<double>(value) : 0.0;
    }
    return StrToFloatAny(text, 0.0f);
}

TFormGridMath::TFormGridMath(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName("FormGridMath");
    setWindowTitle("Apply Math Expression");

    Label1 = new QLabel("cell = ", this);
    EditExpression = new QLineEdit("cell", this);
    EditExpression->setToolTip("Enter cell math expression");
    Label2 = new QLabel(this);
    Label2->setTextFormat(Qt::PlainText);
    Label2->setText("cell, row, col, left, right, top, bottom, [x], [y]\n(+-*/^)\nhintp(left, right),   vintp(top, "
                    "bottom)\nintp(topLeft, topRight, bottomLeft, bottomRight) ");
    ButtonOk = new QPushButton("&Ok", this);
    ButtonCancel = new QPushButton("&Cancel", this);
    // Enter in the expression applies through its own signal only.
    ButtonOk->setAutoDefault(false);
    ButtonCancel->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(Label1);
    top->addWidget(EditExpression, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ButtonOk);
    buttons->addWidget(ButtonCancel);
    buttons->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label2, 1);
    bottom->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addLayout(top);
    layout->addLayout(bottom);
    // A fixed size: at least the form's 497 x 100, more when the fonts need it.
    const QSize hint = layout->sizeHint();
    // The fixed size is at least 497 x 100, and larger when the layout's hint needs more.
    setFixedSize(std::max(497, hint.width()), std::max(100, hint.height()));

    connect(ButtonOk, &QPushButton::clicked, this, [this] { ButtonOkClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(EditExpression, &QLineEdit::returnPressed, this, [this] { ButtonOkClick(); });
}

TFormGridMath::~TFormGridMath() = default;

void TFormGridMath::SetGridManager(TStringGridMath* manager)
{
    FManager = manager;
}

std::string TFormGridMath::ExpressionText() const
{
    return FromQt(EditExpression->text());
}

void TFormGridMath::SetExpressionText(const std::string& text)
{
    EditExpression->setText(ToQt(text));
}

void TFormGridMath::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The expression is focused and selected only when a manager is set.
    if (FManager) {
        EditExpression->setFocus();
        EditExpression->selectAll();
    }
}

void TFormGridMath::ButtonOkClick()
{
    if (!FManager || !FManager->Grid())
        return;
    const TGridRect sel = FManager->GetSelection();
    std::string expanded;
    if (!ExpandMacros(ExpressionText(), expanded)) {
        ShowError(kExpressionTooLong);
        return;
    }
    std::string expression;
    for (char c : LowerAscii(expanded))
        if (c != ' ')
            expression += c;
    // The help text writes the axis values as "[x]" and "[y]".
    for (const char* axis : {"[x]", "[y]"})
        for (std::size_t at = expression.find(axis); at != std::string::npos; at = expression.find(axis, at))
            expression.replace(at, 3, std::string(1, axis[1]));

    mu::value_type cell = sel.Bottom, row = 0, col = 0, x = 0, y = 0;
    mu::value_type left = sel.Left, right = sel.Right, top = sel.Top, bottom = sel.Bottom;
    try {
        mu::Parser parser;
        parser.EnableBuiltInOprt(false);
        parser.DefineOprt("+", Add, mu::prADD_SUB);
        parser.DefineOprt("-", Sub, mu::prADD_SUB);
        parser.DefineOprt("*", Mul, mu::prMUL_DIV);
        parser.DefineOprt("/", Div, mu::prMUL_DIV);
        parser.DefineOprt("^", Pow, mu::prPOW, mu::oaRIGHT);
        parser.DefineVar("cell", &cell);
        parser.DefineVar("row", &row);
        parser.DefineVar("col", &col);
        parser.DefineVar("left", &left);
        parser.DefineVar("right", &right);
        parser.DefineVar("top", &top);
        parser.DefineVar("bottom", &bottom);
        parser.DefineVar("x", &x);
        parser.DefineVar("y", &y);
        parser.SetExpr(expression);
        // A syntax error is thrown here, before any cell is written.
        parser.GetUsedVar(); // parses once: syntax errors before any cell is written

        const unsigned char mode = FManager->MathMode;
        // Columns form the outer loop and rows the inner one; an error part-way leaves the cells
        // already written as they are.
        for (int i = sel.Left; i <= sel.Right; ++i) {
            for (int j = sel.Top; j <= sel.Bottom; ++j) {
                col = i;
                row = j;
                cell = GridMathCellValue(FManager->GetCell(i, j));
                x = y = 0;
                // Mode 2 takes x and y from rows 0 and 1 of the cell's column; mode 3 takes x from
                // row 0 of the column and y from column 0 of the row; other modes leave both at 0.
                if (mode == 2) {
                    x = GridMathCellValue(FManager->GetCell(i, 0));
                    y = GridMathCellValue(FManager->GetCell(i, 1));
                } else if (mode == 3) {
                    x = GridMathCellValue(FManager->GetCell(i, 0));
                    y = GridMathCellValue(FManager->GetCell(0, j));
                }
                const mu::value_type value = parser.Eval();
                // A result such as 0^-1, which std::pow makes infinite, stops the loop with an
                // error.
                if (!std::isfinite(value))
                    throw mu::ParserError("Invalid floating point operation");
                FManager->TrySetCell(i, j, FloatToStr(value));
                // Checked again after each write, so the loop stops without accepting when the
                // manager or its grid is gone.
                if (!FManager || !FManager->Grid())
                    return;
            }
        }
    } catch (const mu::Parser::exception_type& e) {
        ShowError(e.GetMsg());
        return;
    }
    accept();
}
