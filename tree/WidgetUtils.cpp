#include "tree/WidgetUtils.h"

#include <QGuiApplication>

#include "tree/Controls.h"
#include "tree/DbNumbers.h"
#include "tree/TextCodec.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QTableWidget>

namespace {

QPointer<TStatusBar> KnownStatusBar;

// The smallest font a grid picture's cell text shrinks to (in pixels).
constexpr int kSmallestCellPixels = 6;
QString SavedStatusText;

// Blanks and control characters off both ends.
std::string Trim(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

} // namespace

void GridToImage(int colCount, int rowCount, const std::function<QString(int col, int row)>& cellText, QImage& image)
{
    if (image.isNull())
        return;
    QPainter painter(&image);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11); // 8 points on a 96 dpi canvas
    painter.setFont(font);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black);
    pen.setWidth(1);
    pen.setStyle(Qt::SolidLine);

    for (int c = 0; c < colCount; ++c) {
        for (int r = 0; r < rowCount; ++r) {
            // Outline pixels x .. x+35 and y .. y+20: the next cell draws its
            // left and top edges on this cell's right and bottom ones.
            const QRect cell(35 * c, 20 * r, 35, 20);
            painter.setPen(pen);
            painter.setBrush(Qt::white);
            painter.drawRect(cell);

            Qt::Alignment align = Qt::AlignRight;
            if (c == 0)
                align = Qt::AlignLeft;
            else if (r == 0)
                align = Qt::AlignHCenter;
            const QRect textRect = QRect(35 * c, 20 * r, 36, 21).adjusted(3, 3, -3, -3);
            painter.setPen(Qt::black);
            const QString text = cellText ? cellText(c, r) : QString();
            const int flags = static_cast<int>(align | Qt::AlignVCenter);
            if (painter.boundingRect(textRect, flags | Qt::TextWordWrap, text).height() <= textRect.height()) {
                painter.drawText(textRect, flags | Qt::TextWordWrap, text);
                continue;
            }
            // Wrapped lines taller than the cell (the tables' corner text
            // "Y  \  X" in a cell 30 pixels wide) would print over each other
            // and over the borders: such a text stays on one line, in a
            // smaller font until it fits the cell's width.
            QFont smaller = font;
            for (int pixels = font.pixelSize() - 1; pixels >= kSmallestCellPixels; --pixels) {
                smaller.setPixelSize(pixels);
                if (QFontMetricsF(smaller, painter.device()).horizontalAdvance(text) <= textRect.width())
                    break;
            }
            painter.setFont(smaller);
            painter.drawText(textRect, flags, text);
            painter.setFont(font);
        }
    }
}

void GridToImage(const QTableWidget& grid, QImage& image)
{
    GridToImage(grid.columnCount(), grid.rowCount(),
                [&grid](int c, int r) {
                    const QTableWidgetItem* item = grid.item(r, c);
                    return item ? item->text() : QString();
                },
                image);
}

// ---------------------------------------------------------------------------

namespace {

// The command that sets a status text keeps the main thread busy until it
// ends, so the text is painted here or not at all. A hint shown in the bar
// (the mouse resting on the tool button that started the command) hides
// the panels: it goes, so that the panel shows.
void ShowStatusNow(TStatusBar& bar)
{
    if (!bar.currentMessage().isEmpty())
        bar.clearMessage();
    if (QLabel* panel = bar.Panel(0))
        panel->repaint();
    bar.repaint();
}

} // namespace

void SetMainStatusBar(TStatusBar* bar)
{
    KnownStatusBar = bar;
}

TStatusBar* FindStatusBar()
{
    if (!KnownStatusBar) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* main = qobject_cast<QMainWindow*>(top)) {
                if (auto* bar = main->findChild<TStatusBar*>()) {
                    KnownStatusBar = bar;
                    break;
                }
            }
        }
    }
    return KnownStatusBar.data();
}

void SetStatusText(const std::string& text)
{
    TStatusBar* bar = FindStatusBar();
    if (!bar || bar->PanelCount() < 1)
        return;
    SavedStatusText = bar->PanelText(0);
    bar->SetPanelText(0, ToQt(text));
    ShowStatusNow(*bar);
}

void RestoreStatusText()
{
    TStatusBar* bar = KnownStatusBar.data();
    if (!bar || bar->PanelCount() < 1)
        return;
    bar->SetPanelText(0, SavedStatusText);
    ShowStatusNow(*bar);
}

// ---------------------------------------------------------------------------

int FillItemsFromEnum(QWidget* control, const std::string& itemsText, int* values, int maxCount)
{
    auto* combo = qobject_cast<QComboBox*>(control);
    auto* radio = qobject_cast<TRadioGroup*>(control);
    if (!combo && !radio)
        return 0;
    if (combo)
        combo->clear();
    else
        radio->ClearItems();

    const bool piped = itemsText.find('|') != std::string::npos;
    std::string text = itemsText;
    int count = 0;
    while (!text.empty() && count < maxCount) {
        const std::size_t before = text.size();
        int value = 0;
        std::string label;
        if (piped) {
            // value:label|...
            const std::size_t colon = text.find(':');
            if (colon != std::string::npos) {
                value = StrToIntDef(Trim(std::string_view(text).substr(0, colon)), 0);
                text.erase(0, colon + 1);
            }
            const std::size_t bar = text.find('|');
            label = text.substr(0, bar);
            text.erase(0, bar == std::string::npos ? text.size() : bar + 1);
        } else {
            // [value]label[value]label...
            const std::size_t close = text.find(']');
            if (close != std::string::npos) {
                const std::size_t start = text[0] == '[' ? 1 : 0;
                if (close >= start)
                    value = StrToIntDef(Trim(std::string_view(text).substr(start, close - start)), 0);
                text.erase(0, close + 1);
            }
            const std::size_t open = text.find('[');
            label = text.substr(0, open);
            text.erase(0, open == std::string::npos ? text.size() : open);
        }
        if (text.size() == before)
            break; // nothing could be read: malformed rest ("[[" and the like)

        const QString item = ToQt(Trim(label));
        if (combo)
            combo->addItem(item);
        else
            radio->AddItem(item);
        if (values)
            values[count] = value;
        ++count;
    }
    return count;
}

TWaitCursor::TWaitCursor() : FActive(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
{
    if (FActive)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor()
{
    if (FActive)
        QGuiApplication::restoreOverrideCursor();
}
