// Helpers on the program's widgets (main thread only): a grid drawn into an
// image for printing, the temporary status-bar message and combo boxes or
// radio groups filled from an enumeration text.
#pragma once

#include <QString>

#include <functional>
#include <string>

// The hourglass cursor while the object lives (nothing without a window
// application, so console programs may use it too).
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    bool FActive = false;
};

class QImage;
class QTableWidget;
class QWidget;
class TStatusBar;

// Draws every cell onto the image: rectangles of 36 x 21 pixels at a pitch of
// 35 x 20 (neighbours share their border line), white with a black frame;
// the text, inset by 3 pixels, vertically centred with word wrap, left-aligned
// in column 0, centred in row 0 of the other columns, right-aligned elsewhere.
// The image's size is the caller's concern.
void GridToImage(int colCount, int rowCount, const std::function<QString(int col, int row)>& cellText, QImage& image);
void GridToImage(const QTableWidget& grid, QImage& image);

// The main window registers its status bar here; until then (or when it was
// destroyed) FindStatusBar looks for the first TStatusBar of the first main
// window.
void SetMainStatusBar(TStatusBar* bar);
TStatusBar* FindStatusBar();
// Saves panel 0's text, shows `text` (Windows-1252) there and repaints at once.
void SetStatusText(const std::string& text);
// Puts the saved text back and repaints.
void RestoreStatusText();

// Fills a QComboBox or a TRadioGroup from "v:label|v:label..." or
// "[v]label[v]label..." (told apart by the presence of "|"); values[i] gets
// the number of item i (0 when not a number), at most maxCount items are
// added. Anything other than those two controls: 0 and nothing changes.
// `values` may be null; otherwise it must have room for maxCount entries.
int FillItemsFromEnum(QWidget* control, const std::string& itemsText, int* values, int maxCount);
