/*
 * Builds and runs the picture viewer: a tool bar of actions and an editable zoom box above a
 * scroll area that holds a TImage, whose picture and zoom come from a TImageLoader. Every zoom
 * change goes through ApplyZoom, which resets the scroll position and passes the percent to the
 * loader. Zoom changes come from the zoom box (picked or typed), the two fit commands, right
 * clicks, and left clicks with a zoom tool. FLoading is set while the code itself changes the zoom
 * box, so that ComboBoxRatioChange does not apply the same zoom a second time. The move, zoom-in
 * and zoom-out actions form a group with at most one checked, and UpdateCursor keeps the image's
 * cursor in step with that tool.
 */
#include "shell/FormViewer.h"

#include "views/Image.h"
#include "tree/DbNumbers.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The zoom steps of the zoom box, in rising order. Index 4 is "100%", which ShowImage and the
// right-click reset select. The stepping in ImageMouseDown relies on the order.
const char* const kRatios[] = {"10%", "25%", "50%", "75%", "100%", "125%", "150%", "200%", "300%", "400%", "600%", "800%"};

enum class TGlyph { Hand, ZoomIn, ZoomOut, FitWidth, FitPage };

// Paints a tool glyph on a transparent square. Every coordinate is in a 32 by 32 grid scaled by
// size/32, so size 32 draws at 1:1 and size 16 at half scale.
QPixmap DrawGlyph(TGlyph glyph, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double s = size / 32.0;
    p.scale(s, s);
    QPen pen(QColor(20, 20, 20), 2.5);
    p.setPen(pen);
    switch (glyph) {
    // Both magnifiers share the lens, the handle and the horizontal bar. Only the zoom-in glyph
    // adds the vertical bar that makes a plus.
    case TGlyph::ZoomIn:
    case TGlyph::ZoomOut:
        p.setBrush(QColor(255, 255, 255, 220));
        p.drawEllipse(QRectF(3, 3, 18, 18));
        // The handle uses a thicker, round-capped pen, and the normal pen is put back for the
        // sign.
        p.setPen(QPen(QColor(20, 20, 20), 4.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 19), QPointF(28, 28));
        p.setPen(pen);
        p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
        if (glyph == TGlyph::ZoomIn)
            p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
        break;
    case TGlyph::Hand: {
        p.setBrush(QColor(255, 255, 255, 230));
        QPainterPath path;
        // Four arrows from the middle.
        path.moveTo(16, 2); path.lineTo(21, 8); path.lineTo(18, 8); path.lineTo(18, 14);
        path.lineTo(24, 14); path.lineTo(24, 11); path.lineTo(30, 16); path.lineTo(24, 21);
        path.lineTo(24, 18); path.lineTo(18, 18); path.lineTo(18, 24); path.lineTo(21, 24);
        path.lineTo(16, 30); path.lineTo(11, 24); path.lineTo(14, 24); path.lineTo(14, 18);
        path.lineTo(8, 18); path.lineTo(8, 21); path.lineTo(2, 16); path.lineTo(8, 11);
        path.lineTo(8, 14); path.lineTo(14, 14); path.lineTo(14, 8); path.lineTo(11, 8);
        path.closeSubpath();
        p.setPen(QPen(QColor(20, 20, 20), 1.5));
        p.drawPath(path);
        break;
    }
    case TGlyph::FitWidth:
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(4, 8, 24, 16));
        p.drawLine(QPointF(8, 16), QPointF(24, 16));
        p.drawLine(QPointF(8, 16), QPointF(12, 12));
        p.drawLine(QPointF(8, 16), QPointF(12, 20));
        p.drawLine(QPointF(24, 16), QPointF(20, 12));
        p.drawLine(QPointF(24, 16), QPointF(20, 20));
        break;
    case TGlyph::FitPage:
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(6, 4, 20, 24));
        p.drawRect(QRectF(10, 9, 12, 14));
        break;
    }
    return pixmap;
}

// Removes only the first '%' wherever it stands, then trims spaces: " 150 %" gives "150" and "1%5"
// gives "15". A second '%' stays and makes a later integer parse fail.
QString FirstPercentRemoved(QString text)
{
    const int at = int(text.indexOf(QLatin1Char('%')));
    if (at >= 0)
        text.remove(at, 1);
    return text.trimmed();
}

} // namespace

// Hot spots: the hand's is its centre (16,16); each magnifier's is (12,12), the centre of the lens
// drawn from 3 to 21.
QCursor TFormViewer::ToolCursor(int number)
{
    switch (number) {
    case -33:
        return QCursor(DrawGlyph(TGlyph::Hand, 32), 16, 16);
    case -34:
        return QCursor(DrawGlyph(TGlyph::ZoomIn, 32), 12, 12);
    case -35:
        return QCursor(DrawGlyph(TGlyph::ZoomOut, 32), 12, 12);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}

TFormViewer::TFormViewer(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormViewer"));
    setWindowTitle(QStringLiteral("Viewer"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    resize(800, 600);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar = new QToolBar(this);
    ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly); // the captions show as tips
    ToolBar->setIconSize(QSize(20, 20));
    layout->addWidget(ToolBar);

    // Each action is owned by the dialog and appended to the tool bar in call order, which fixes
    // the button order.
    auto action = [this](const QString& text, const QIcon& icon) {
        auto* a = new QAction(icon, text, this);
        ToolBar->addAction(a);
        return a;
    };
    ActionOpen = action(QStringLiteral("Open"), style()->standardIcon(QStyle::SP_DialogOpenButton));
    ActionSave = action(QStringLiteral("Save"), style()->standardIcon(QStyle::SP_DialogSaveButton));
    ActionPrint = action(QStringLiteral("Print"), QIcon());
    // Print is made and connected but stays hidden; nothing in this file shows it.
    ActionPrint->setVisible(false);
    ToolBar->addSeparator();
    ActionMove = action(QStringLiteral("Move"), QIcon(DrawGlyph(TGlyph::Hand, 32)));
    ActionZoomIn = action(QStringLiteral("Zoom In"), QIcon(DrawGlyph(TGlyph::ZoomIn, 32)));
    ActionZoomOut = action(QStringLiteral("Zoom Out"), QIcon(DrawGlyph(TGlyph::ZoomOut, 32)));
    ActionAdjustWidth = action(QStringLiteral("Fit Width"), QIcon(DrawGlyph(TGlyph::FitWidth, 32)));
    ActionAdjust = action(QStringLiteral("Fit Page"), QIcon(DrawGlyph(TGlyph::FitPage, 32)));
    // Checkable so that the checked state records the tool in use; SetTool keeps at most one of
    // the three checked.
    for (QAction* tool : {ActionMove, ActionZoomIn, ActionZoomOut})
        tool->setCheckable(true);

    ComboBoxRatio = new QComboBox(this);
    ComboBoxRatio->setEditable(true);
    // NoInsert keeps typed values out of the list, so the item indices keep matching kRatios,
    // which ImageMouseDown steps through.
    ComboBoxRatio->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxRatio->setMinimumContentsLength(6);
    for (const char* ratio : kRatios)
        ComboBoxRatio->addItem(QString::fromLatin1(ratio));
    ComboBoxRatio->setCurrentIndex(4);
    ComboBoxRatio->setEditText(QStringLiteral("100%"));
    // The filter on the line edit lets eventFilter see Return and Enter before the zoom box does.
    ComboBoxRatio->lineEdit()->installEventFilter(this);
    ToolBar->addWidget(ComboBoxRatio);
    ToolBar->addSeparator();
    ButtonClose = new QPushButton(QStringLiteral("&Close"), this);
    // Neither default nor auto-default, so a Return pressed in the zoom box does not press Close.
    ButtonClose->setAutoDefault(false);
    ButtonClose->setDefault(false);
    ToolBar->addWidget(ButtonClose);

    ScrollBox = new QScrollArea(this);
    ScrollBox->setFrameShape(QFrame::NoFrame);
    // Not resizable: the image keeps its own size, and the scroll area takes its scroll ranges
    // from that size.
    ScrollBox->setWidgetResizable(false);
    ScrollBox->setAlignment(Qt::AlignCenter);
    layout->addWidget(ScrollBox, 1);

    Image = new TImage;
    Image->SetStretch(true);
    ScrollBox->setWidget(Image);
    // The loader is not a Qt child of the dialog, so the destructor deletes it.
    FLoader = new TImageLoader(Image);

    OpenDialog.Save = false;
    OpenDialog.Filter = QStringLiteral("Image Files (*.jpg *.bmp)");
    SaveDialog.Save = true;
    SaveDialog.Filter = QStringLiteral("Jpeg Pictures (*.jpeg *.jpg);;Bitmap Pictures (*.bmp)");

    connect(ActionOpen, &QAction::triggered, this, &TFormViewer::ActionOpenExecute);
    connect(ActionSave, &QAction::triggered, this, &TFormViewer::ActionSaveExecute);
    connect(ActionPrint, &QAction::triggered, this, &TFormViewer::ActionPrintExecute);
    // The tools toggle on their own when clicked; the handlers decide.
    connect(ActionMove, &QAction::triggered, this, [this] { ActionMove->toggle(); ActionMoveExecute(); });
    // As with Move, toggle() puts back the state from before the click, and SetTool inverts that
    // state; a second click on the checked tool therefore unchecks it.
    connect(ActionZoomIn, &QAction::triggered, this, [this] { ActionZoomIn->toggle(); ActionZoomInExecute(); });
    connect(ActionZoomOut, &QAction::triggered, this, [this] { ActionZoomOut->toggle(); ActionZoomOutExecute(); });
    connect(ActionAdjust, &QAction::triggered, this, &TFormViewer::ActionAdjustExecute);
    connect(ActionAdjustWidth, &QAction::triggered, this, &TFormViewer::ActionAdjustWidthExecute);
    // Fires on every text change, including each keystroke and each change made by code. FLoading
    // filters out the changes the code makes.
    connect(ComboBoxRatio, &QComboBox::currentTextChanged, this, [this] { ComboBoxRatioChange(); });
    connect(ButtonClose, &QPushButton::clicked, this, &TFormViewer::ButtonCloseClick);
    connect(Image, &TImage::MouseMove, this,
            [this](Qt::MouseButtons buttons, Qt::KeyboardModifiers, QPoint point) { ImageMouseMove(buttons, point); });
    connect(Image, &TImage::MouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint point) { ImageMouseDown(button, point); });
}

TFormViewer::~TFormViewer()
{
    delete FLoader;
}

// Maximised before exec, so the modal loop starts with the window at full size. Returns exec's
// result code.
int TFormViewer::ShowModal()
{
    setWindowState(windowState() | Qt::WindowMaximized);
    return exec();
}

// The zoom box is reset to "100%" inside the FLoading bracket, so its change signal does not apply
// the zoom that ApplyZoom(100) has just set.
void TFormViewer::ShowImage(TStream& stream, const std::string& type, bool allowOpenSave)
{
    FLoading = true;
    FLoader->LoadFromStream(stream, type, true);
    ApplyZoom(100);
    ComboBoxRatio->setCurrentIndex(4);
    ComboBoxRatio->setEditText(QStringLiteral("100%"));
    FLoading = false;
    ActionOpen->setVisible(allowOpenSave);
    ActionSave->setVisible(allowOpenSave);
}

// The scroll bars and the image go back to the origin before the loader takes the new zoom. The
// percent is rounded, so 33.6 becomes 34.
void TFormViewer::ApplyZoom(double percent)
{
    ScrollBox->horizontalScrollBar()->setValue(0);
    ScrollBox->verticalScrollBar()->setValue(0);
    Image->move(0, 0);
    FLoader->SetZoomPercent(std::round(percent));
    // The scroll area centres a picture smaller than its view and sets its
    // scroll ranges from the picture's size.
}

// A fitted value is rarely a list entry, so index -1 selects no item and the edit text shows the
// rounded value: 87.4 shows "87%". ImageMouseDown reads index -1 as "step from the zoom shown".
void TFormViewer::FitZoom(double percent)
{
    ApplyZoom(percent);
    FLoading = true;
    ComboBoxRatio->setCurrentIndex(-1);
    ComboBoxRatio->setEditText(QString::number(std::lround(percent)) + QLatin1Char('%'));
    FLoading = false;
}

// Returns the chosen path, or an empty string when the dialog service reports no choice. The
// filter index is a local copy and is not written back to the request.
QString TFormViewer::ChooseFile(const TFileRequest& dialog)
{
    QString path;
    int filterIndex = dialog.FilterIndex;
    if (!DialogService().ChooseFile(dialog, path, filterIndex))
        return {};
    return path;
}

// Reads the whole file into a memory stream and shows it, keeping Open and Save visible. The type
// is the file's suffix, so "a.jpg" passes "jpg". An empty file still reaches ShowImage, with an
// empty stream.
void TFormViewer::ActionOpenExecute()
{
    const QString fileName = ChooseFile(OpenDialog);
    if (fileName.isEmpty())
        return;
    // A file that cannot be read leaves the picture shown.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.readAll();
    TMemoryStream bytes;
    if (!data.isEmpty())
        bytes.WriteBuffer(data.constData(), data.size());
    ShowImage(bytes, FromQt(QFileInfo(fileName).suffix()), true);
}

void TFormViewer::ActionSaveExecute()
{
    const QString fileName = ChooseFile(SaveDialog);
    // Nothing is saved when no file is chosen or the loader holds no bytes. Only a failed save is
    // reported.
    if (fileName.isEmpty() || FLoader->LoadedData().Bytes().empty())
        return;
    if (!FLoader->SaveToFile(FromQt(fileName)))
        ShowError("The picture could not be saved to \"" + FromQt(fileName) + "\".");
}

void TFormViewer::ActionPrintExecute()
{
    if (!FLoader->Print())
        ShowError("The picture could not be printed.");
}

// on is the inverse of the state before the click, because the connect lambdas undo the automatic
// toggle. Clicking the checked tool leaves all three unchecked; clicking another checks only that
// one.
void TFormViewer::SetTool(QAction* tool)
{
    const bool on = !tool->isChecked();
    for (QAction* a : {ActionMove, ActionZoomIn, ActionZoomOut})
        a->setChecked(false);
    tool->setChecked(on);
    UpdateCursor();
}

void TFormViewer::ActionMoveExecute() { SetTool(ActionMove); }
void TFormViewer::ActionZoomInExecute() { SetTool(ActionZoomIn); }
void TFormViewer::ActionZoomOutExecute() { SetTool(ActionZoomOut); }

void TFormViewer::UpdateCursor()
{
    // When more than one tool is checked, zoom-in wins over zoom-out and zoom-out over move. With
    // none checked, 0 falls through to the arrow cursor.
    int number = 0;
    if (ActionZoomIn->isChecked())
        number = -34;
    else if (ActionZoomOut->isChecked())
        number = -35;
    else if (ActionMove->isChecked())
        number = -33;
    Image->setCursor(ToolCursor(number));
}

void TFormViewer::ActionAdjustExecute()
{
    const int width = FLoader->PictureWidth(), height = FLoader->PictureHeight();
    if (width <= 0 || height <= 0)
        return; // nothing shown: there is nothing to fit
    // Each ratio leaves 10 pixels of the view free. A view 810 pixels wide and a picture 400 wide
    // give (81000 - 1000) / 400 = 200 percent. The smaller of the two ratios lets the whole
    // picture fit, and integer division rounds down.
    const int byWidth = (ScrollBox->width() * 100 - 1000) / width;
    const int byHeight = (ScrollBox->height() * 100 - 1000) / height;
    FitZoom(std::min(byWidth, byHeight));
}

void TFormViewer::ActionAdjustWidthExecute()
{
    const int width = FLoader->PictureWidth();
    if (width <= 0 || FLoader->PictureHeight() <= 0)
        return;
    // Fits the width only and leaves 15 pixels free: a view 1015 pixels wide and a picture 500
    // wide give 200 percent. The height may then need scrolling.
    FitZoom((ScrollBox->width() * 100 - 1500) / width);
}

void TFormViewer::ComboBoxRatioChange()
{
    if (FLoading)
        return;
    // A text that does not parse as an integer once its '%' is removed, or that gives zero or less
    // (such as "abc" or "0%"), leaves the zoom unchanged.
    std::int32_t percent = 0;
    if (TryStrToInt(FromQt(FirstPercentRemoved(ComboBoxRatio->currentText())), percent) && percent > 0)
        ApplyZoom(percent);
}

void TFormViewer::ComboBoxRatioKeyPress(int key)
{
    // The text has already been applied by the change signal, so this applies the same zoom again,
    // which also puts the scroll position back to the top left.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        ComboBoxRatioChange();
}

bool TFormViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ComboBoxRatio->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ComboBoxRatioKeyPress(key);
            // Returning true consumes the key, so neither the zoom box nor the dialog acts on it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormViewer::ImageMouseMove(Qt::MouseButtons buttons, QPoint point)
{
    // FLastPoint keeps the point where the drag started and does not move while dragging. The
    // scroll bars move by its difference to the current point: a point 10 pixels left of it raises
    // the horizontal value by 10.
    if (ActionMove->isChecked() && (buttons & Qt::LeftButton)) {
        QScrollBar* h = ScrollBox->horizontalScrollBar();
        QScrollBar* v = ScrollBox->verticalScrollBar();
        h->setValue(h->value() + FLastPoint.x() - point.x());
        v->setValue(v->value() + FLastPoint.y() - point.y());
    } else {
        FLastPoint = point;
    }
    // The cursor is refreshed on every move, so a tool change shows even before the next click.
    UpdateCursor();
}

void TFormViewer::ImageMouseDown(Qt::MouseButton button, QPoint point)
{
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return;
    // A right click toggles between 100 % and fit-page. A left click steps one list entry in the
    // checked zoom tool's direction and does nothing when neither zoom tool is checked.
    if (button == Qt::RightButton) {
        const double zoom = FLoader->Zoom();
        // Zoom() is a factor (1.0 is 100 %). The 0.001 tolerance makes a rounding difference still
        // count as 100 %.
        if (zoom < 0.999 || zoom > 1.001) {
            ApplyZoom(100);
            FLoading = true;
            ComboBoxRatio->setCurrentIndex(4);
            ComboBoxRatio->setEditText(QStringLiteral("100%"));
            FLoading = false;
        } else {
            ActionAdjustExecute();
        }
        return;
    }
    const int count = ComboBoxRatio->count();
    int index = ComboBoxRatio->currentIndex();
    if (index < 0) {
        // After a fit no entry is chosen: the tools step from the zoom shown.
        const double current = FLoader->Zoom() * 100.0;
        // Example: at 0.87 the current zoom is 87. above becomes the first entry over 87.5
        // ("100%", index 4) and below becomes the last entry under 86.5 ("75%", index 3). The
        // half-percent margin means an entry equal to the current zoom is neither above nor below.
        int above = count, below = -1;
        for (int i = 0; i < count; ++i) {
            const int value = FirstPercentRemoved(ComboBoxRatio->itemText(i)).toInt();
            if (value > current + 0.5 && above == count)
                above = i;
            if (value < current - 0.5)
                below = i;
        }
        if (ActionZoomIn->isChecked() && above < count)
            index = above;
        else if (ActionZoomOut->isChecked() && below >= 0)
            index = below;
        else
            return;
    } else if (ActionZoomIn->isChecked() && index < count - 1) {
        ++index;
    } else if (ActionZoomOut->isChecked() && index > 0) {
        --index;
    } else {
        return;
    }
    // FLoading stops the zoom box from applying the entry; ApplyZoom below applies it once.
    FLoading = true;
    ComboBoxRatio->setCurrentIndex(index);
    FLoading = false;
    ApplyZoom(FirstPercentRemoved(ComboBoxRatio->itemText(index)).toInt());

    // Keeps the clicked spot in the middle of the view. Going from 100 % to 125 % gives a ratio of
    // 1.25, so a click at x = 200 maps to 250, and the horizontal value becomes 250 minus half the
    // view width, or 0 when 250 is within that half. Without a previous zoom the ratio is 1.
    const double ratio = FLoader->PrevZoom() > 0 ? FLoader->Zoom() / FLoader->PrevZoom() : 1.0;
    const QSize client = ScrollBox->viewport()->size();
    auto scrollTo = [](QScrollBar* bar, double scaled, int half) {
        bar->setValue(scaled <= half ? 0 : int(std::lround(scaled - half)));
    };
    scrollTo(ScrollBox->horizontalScrollBar(), point.x() * ratio, client.width() / 2);
    scrollTo(ScrollBox->verticalScrollBar(), point.y() * ratio, client.height() / 2);
}

void TFormViewer::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The current zoom is applied again after each resize, which also moves the view back to the
    // top left. The null check covers any resize before the loader exists.
    if (FLoader)
        ApplyZoom(FLoader->Zoom() * 100.0);
}

void TFormViewer::ButtonCloseClick()
{
    close();
}

// The bytes go into a memory stream; an empty vector gives an empty stream. The viewer is deleted
// after the modal loop returns, however it was closed.
void ShowPictureWindow(QWidget* owner, const std::vector<std::uint8_t>& bytes, const std::string& type)
{
    TMemoryStream stream;
    if (!bytes.empty())
        stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    auto* viewer = new TFormViewer(owner);
    viewer->ShowImage(stream, type, false);
    viewer->ShowModal();
    delete viewer;
}
