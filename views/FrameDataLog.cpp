/*
 * Drives the data-logging tab. The user's list of PARAM entries decides the chart series. While
 * recording, each AddSample call reads every parameter's live value, adds one point per series to
 * the paged chart and appends one tab-separated line to the log file when one is open. SetDocument
 * stops recording and removes the series. Rebuild recreates the series and resets the time base.
 * SpeedButtonStartClick opens the file and writes its header before calling Rebuild, and
 * SpeedButtonStopClick closes the file. A failed write closes the file and stops recording. The
 * enabled state of the buttons follows the recording flag and the chart's current page.
 */
#include "views/FrameDataLog.h"

#include "views/FilenameEdit.h"
#include "views/FormParamsSelect.h"
#include "views/PagedChart.h"
#include "views/UserSettings.h"

#include "modules/DbEcu.h"
#include "modules/EcuLayout.h"
#include "tree/DbFormat.h"
#include "tree/DbNode.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/Dialogs.h"
#include "tree/FileLookup.h"
#include "tree/FileSave.h"
#include "tree/Stream.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Only children with this name count as chosen parameters. Rebuild, HeaderLine and AddSample all
// skip any other child of the list, so they count the same entries in the same order.
constexpr const char* kParam = "PARAM";
// Stored parameter values are paths relative to the monitoring data node. This prefix turns them
// into full paths for FindVarQuiet, and Rebuild also passes the full path followed by ": " to
// AddSeries.
const std::string kMonitoringPrefix = std::string(EcuLayout::kMonitoringData) + "/";

// Colours of the series by (i + 1) mod 32.
constexpr unsigned char kColors[32][3] = {
    {255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {255, 255, 0},   {0, 255, 255},   {255, 0, 255},
    {153, 0, 0},     {0, 153, 0},     {0, 0, 153},     {153, 153, 0},   {0, 153, 153},   {153, 0, 153},
    {255, 255, 255}, {0, 0, 0},       {255, 0, 153},   {204, 255, 102}, {255, 153, 0},   {153, 0, 255},
    {0, 153, 255},   {204, 102, 255}, {204, 102, 102}, {102, 204, 102}, {204, 204, 102}, {102, 102, 204},
    {204, 102, 204}, {102, 204, 204}, {255, 153, 153}, {153, 255, 153}, {153, 153, 255}, {255, 255, 153},
    {153, 255, 255}, {255, 153, 255}};

// Marker styles by (i + 1) div 32.
constexpr TMarkerStyle kMarkers[8] = {TMarkerStyle::Diamond,  TMarkerStyle::Rectangle,    TMarkerStyle::Circle,
                                      TMarkerStyle::Triangle, TMarkerStyle::DownTriangle, TMarkerStyle::Star,
                                      TMarkerStyle::DiagCross, TMarkerStyle::Cross};

// A 16 x 16 transparent pixmap with a filled red circle, drawn here; the other buttons take
// standard style icons.
QIcon RecordIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::darkRed);
    painter.setBrush(Qt::red);
    painter.drawEllipse(QRectF(3, 3, 10, 10));
    return QIcon(pixmap);
}

// Makes a flat 25 x 25 icon button. FrameResize places these buttons by their width, so the fixed
// size keeps its arithmetic exact.
QToolButton* SpeedButton(QWidget* parent, const char* name, const QIcon& icon, const QString& hint)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setToolTip(hint);
    // A picture only: the hint names it to screen readers.
    button->setAccessibleName(hint);
    button->setFixedSize(25, 25);
    return button;
}

} // namespace

// The index is shifted by one, so series 0 takes the table's second entry and series 31 wraps
// round to entry 0.
QColor TFrameDataLog::SeriesColor(int i)
{
    const auto& c = kColors[(i + 1) % 32];
    return QColor(c[0], c[1], c[2]);
}

// Together with SeriesColor this gives each of the 256 series its own colour and marker pair.
// Series 30 takes colour 31 with marker 0, and series 31 takes colour 0 with marker 1.
int TFrameDataLog::SeriesMarkerIndex(int i)
{
    // Series 255 reaches index 8, one past the table: it starts it again.
    return ((i + 1) / 32) % 8;
}

// Builds the chart, the context menu and the bottom panel, then wires the handlers. The frame
// starts idle, with only the record button enabled. The vertical axis runs from 0 to 100, the same
// percent scale that AddSample plots.
TFrameDataLog::TFrameDataLog(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FrameDataLog"));

    Chart = new TPagedChart(this);
    Chart->setObjectName(QStringLiteral("Chart"));
    Chart->SetBottomTitle(QStringLiteral("Time (s)"));
    // Vertical labels show percentages of each parameter's display range, not raw values.
    Chart->LeftLabelFormat = "#,##0.###%";
    // Seconds are written like every other number: no thousands separator.
    Chart->BottomLabelFormat = "0.###";
    Chart->SetLeftAxis(0, 100, 10);
    // Pages hold 50 points. AddSample jumps to the last page after every sample, so older pages
    // are reached through the Prev button.
    Chart->MaxPointsPerPage = 50;
    Chart->OnPageChange = [this] { ChartPageChange(); };
    Chart->OnMouseMove = [this](const QPoint& pos) { ChartMouseMove(pos); };

    PopupMenu = new QMenu(this);
    Change1 = PopupMenu->addAction(QStringLiteral("Change vertical axis..."));
    // When checked, samples still go to the log file but add no chart points. The flag is read on
    // every sample, so toggling it takes effect at once.
    LogFileOnly1 = PopupMenu->addAction(QStringLiteral("Log File Only"));
    LogFileOnly1->setCheckable(true);
    LogFileOnly1->setChecked(false);
    connect(Change1, &QAction::triggered, this, [this] { Change1Click(); });
    Chart->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Chart, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu->popup(Chart->viewport()->mapToGlobal(pos)); });

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // The fixed height fits the 25-pixel buttons that FrameResize places at y = 4.
    Panel2->setFixedHeight(33);
    Label1 = new QLabel(QStringLiteral("Log file:"), Panel2);
    FilenameEdit = new TFilenameEdit(Panel2);
    FilenameEdit->setObjectName(QStringLiteral("FilenameEdit"));
    FilenameEdit->DefaultExt = QStringLiteral("txt");
    FilenameEdit->Filter = QStringLiteral("Text|*.txt");
    FilenameEdit->OverwritePrompt = true;
    const QStyle* st = style();
    SpeedButtonRec = SpeedButton(Panel2, "SpeedButtonRec", RecordIcon(), QStringLiteral("Start recording"));
    SpeedButtonPrev = SpeedButton(Panel2, "SpeedButtonPrev", st->standardIcon(QStyle::SP_MediaSeekBackward),
                                  QStringLiteral("Previous page"));
    SpeedButtonNext = SpeedButton(Panel2, "SpeedButtonNext", st->standardIcon(QStyle::SP_MediaSeekForward),
                                  QStringLiteral("Next page"));
    SpeedButtonStop = SpeedButton(Panel2, "SpeedButtonStop", st->standardIcon(QStyle::SP_MediaStop),
                                  QStringLiteral("Stop recording"));
    ButtonSelect = new QPushButton(QStringLiteral("&Select..."), Panel2);
    ButtonSelect->setObjectName(QStringLiteral("ButtonSelect"));

    connect(SpeedButtonRec, &QToolButton::clicked, this, [this] { SpeedButtonStartClick(); });
    connect(SpeedButtonStop, &QToolButton::clicked, this, [this] { SpeedButtonStopClick(); });
    connect(SpeedButtonPrev, &QToolButton::clicked, this, [this] { SpeedButtonPrevClick(); });
    connect(SpeedButtonNext, &QToolButton::clicked, this, [this] { SpeedButtonNextClick(); });
    connect(ButtonSelect, &QPushButton::clicked, this, [this] { ButtonSelectClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Chart, 1);
    layout->addWidget(Panel2);

    SpeedButtonRec->setEnabled(true);
    SpeedButtonStop->setEnabled(false);
    SpeedButtonPrev->setEnabled(false);
    SpeedButtonNext->setEnabled(false);
    // The initial size lets FrameResize place the panel's controls before the first resize event
    // arrives.
    resize(640, 400);
    FrameResize();
}

TFrameDataLog::~TFrameDataLog()
{
    CloseLogFile();
}

void TFrameDataLog::CloseLogFile()
{
    FLogFile.reset();
}

// The file is closed first, so a recording started for the previous document never receives
// samples of the new one. ParamList is called only to create the user's list when it is missing.
// The flag, the series and the buttons then return to the idle state.
void TFrameDataLog::SetDocument(TDbEcu* document)
{
    FDocument = document;
    CloseLogFile();
    ParamList(); // made now when missing
    Chart->RemoveAllSeries();
    SpeedButtonRec->setEnabled(true);
    SpeedButtonStop->setEnabled(false);
    SpeedButtonPrev->setEnabled(false);
    SpeedButtonNext->setEnabled(false);
    FRecording = false;
}

// The list is keyed by the document's database file name, so two documents of the same database
// share one parameter list.
TDbNode* TFrameDataLog::ParamList() const
{
    return FDocument != nullptr ? UserViewSettings(FDocument->DatabaseFileName, ViewSettingKeys::kDataLogging)
                                : nullptr;
}

// Series are added in list order, counting only PARAM children, so series k matches the k-th PARAM
// entry; AddSample relies on that match. The loop stops at 256 series, and later entries get no
// series.
void TFrameDataLog::Rebuild()
{
    Chart->UndoZoom();
    Chart->RemoveAllSeries();
    if (const TDbNode* list = ParamList()) {
        for (int i = 0; i < list->Count() && Chart->SeriesCount() < kMaxSeries; ++i) {
            const TDbNode* child = list->Items(i);
            if (child->Name() != kParam)
                continue;
            std::string title = child->Value();
            const std::string path = kMonitoringPrefix + child->Value();
            int index = 0;
            // A path that does not resolve keeps its stored text as title and
            // is not reported.
            if (TDbVar* var = FDocument != nullptr ? FDocument->FindVarQuiet(path, index) : nullptr)
                title = var->Name();
            // The series count before adding is the number of the new series, so its colour and
            // marker follow its position.
            const int n = Chart->SeriesCount();
            Chart->AddSeries(title, SeriesColor(n), kMarkers[SeriesMarkerIndex(n)], path + ": ");
        }
    }
    // With the stamp reset, the next sample becomes time 0 of both the chart and the log.
    FFirstStamp = kNoStamp;
    ChartPageChange();
}

// Names every PARAM entry, including those past the series limit. Lines end in CR LF. With 300
// entries the header has 301 columns while each sample line has 257.
std::string TFrameDataLog::HeaderLine(const TDbNode* list) const
{
    std::string line = "Time(s)";
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->Name() == kParam)
            line += "\t" + list->Items(i)->Value();
    return line + "\r\n";
}

// Having no log file counts as success, so chart-only recording uses the same path. After a stream
// error the file is closed, and later calls return true without writing. AddSample stops recording
// on the first false.
bool TFrameDataLog::WriteLog(const std::string& text)
{
    if (FLogFile == nullptr)
        return true;
    try {
        FLogFile->WriteBuffer(text.data(), std::int64_t(text.size()));
        return true;
    } catch (const EStreamError&) {
        CloseLogFile();
        return false;
    }
}

// Only reached with a document: AddSample needs a parameter list, and ParamList returns one only
// when there is a document.
TFrameDataLog::TLiveValue TFrameDataLog::LiveValue(const std::string& path) const
{
    TLiveValue value;
    int index = 0;
    TDbVar* var = FDocument->FindVarQuiet(path, index);
    if (var == nullptr)
        return value;
    // Text, units and value are all read under one global lock, so the three fields describe the
    // same state.
    TGlobalLock lock;
    value.Text = var->GetText(index, 2, 0);
    value.TextWithUnits = value.Text + " " + var->UnitsText(0);
    // The limits are converted to double before subtracting. The percent is the value's position
    // in the display range: minimum 0, maximum 8000 and value 2000 give 25. A zero range leaves
    // the percent at 0.
    const double range = double(var->DisplayMax()) - double(var->DisplayMin());
    if (range != 0.0)
        value.Percent = (var->GetFloat(index, false) - double(var->DisplayMin())) * 100.0 / range;
    return value;
}

// The path that data takes is this: elapsed time, then one live value per parameter that has a
// series, then an optional chart point, then one appended log line.
void TFrameDataLog::AddSample(std::uint32_t stamp)
{
    const TDbNode* list = FRecording ? ParamList() : nullptr;
    if (list == nullptr)
        return;
    if (FFirstStamp == kNoStamp)
        FFirstStamp = stamp;
    const std::uint32_t elapsed = stamp - FFirstStamp; // modulo 2^32
    // Stamps count 100 us units, so a stamp difference of 2000 is written as 0.2 seconds.
    std::string line = FloatToStr(double(elapsed) * 0.0001);
    const double x = double(std::int64_t(stamp) - std::int64_t(FFirstStamp)) * 0.0001;
    const bool chart = !LogFileOnly1->isChecked();
    int k = 0;
    for (int i = 0; i < list->Count(); ++i) {
        const TDbNode* child = list->Items(i);
        if (child->Name() != kParam)
            continue;
        // k counts every PARAM entry, so it stays aligned with the series that Rebuild made.
        // Entries beyond the series count get neither a point nor a log column, although k still
        // advances.
        if (k < Chart->SeriesCount()) {
            const TLiveValue value = LiveValue(kMonitoringPrefix + child->Value());
            if (chart)
                Chart->AddPoint(k, x, std::isfinite(value.Percent) ? value.Percent : 0.0, value.TextWithUnits);
            line += "\t" + value.Text;
        }
        ++k;
    }
    line += "\r\n";
    // Recording stops before the error box shows. Any sample arriving while the box is open then
    // returns early on the cleared flag.
    if (!WriteLog(line)) {
        const std::string name = FromQt(FilenameEdit->FileName());
        SpeedButtonStopClick();
        ShowError("Cannot write to the log file " + name + ". Recording stopped.");
        return;
    }
    // The view follows the newest data: the last page is shown, Prev is enabled unless that page
    // is page 1, and Next is off because no later page exists.
    Chart->LastPage();
    SpeedButtonPrev->setEnabled(Chart->Page() != 1);
    SpeedButtonNext->setEnabled(false);
}

// Without a file name, only the chart records. With a file name, a refused replacement, a failed
// open or a failed header write each return before recording starts, with the buttons unchanged.
void TFrameDataLog::SpeedButtonStartClick()
{
    const TDbNode* list = ParamList();
    if (list == nullptr)
        return;
    const QString name = FilenameEdit->FileName();
    if (!name.isEmpty()) {
        // An earlier recording is not lost without a question; No records
        // nothing.
        if (!FilenameEdit->MayReplace())
            return;
        CloseLogFile();
        // Over an old log, the header replaces it through a temporary file, so
        // that the old log stays whole until the new one has begun; samples
        // are then appended one whole line at a time. Anything else (a new
        // file, a device) is opened as it is: a rename would put a plain file
        // in a device's place.
        const std::string header = HeaderLine(list);
        const QString existing = FindPathNoCase(name);
        const bool replace = QFileInfo(existing).isFile();
        // A failed atomic save returns with nothing opened and recording not started.
        if (replace && !SaveFileAtomic(existing, QByteArray(header.data(), qsizetype(header.size()))))
            return;
        try {
            // An existing file is opened for writing over the header that was just saved, and the
            // seek to the end makes samples append after it. A new file is created empty and gets
            // its header from WriteLog below.
            FLogFile = std::make_unique<TFileStream>(replace ? existing : name, replace ? fmOpenWrite : fmCreate);
            FLogFile->Seek(0, soEnd);
        } catch (const EStreamError&) {
            FLogFile.reset();
            return;
        }
        if (!replace && !WriteLog(header))
            return;
    }
    SpeedButtonRec->setEnabled(false);
    SpeedButtonStop->setEnabled(true);
    FRecording = true;
    // Rebuild recreates the series and resets the time base for this recording.
    Rebuild();
}

// The chart's points and the page buttons are left as they are, so the finished recording can
// still be browsed.
void TFrameDataLog::SpeedButtonStopClick()
{
    FRecording = false;
    CloseLogFile();
    SpeedButtonRec->setEnabled(true);
    SpeedButtonStop->setEnabled(false);
}

void TFrameDataLog::SpeedButtonPrevClick()
{
    Chart->SetPage(Chart->Page() - 1);
}

void TFrameDataLog::SpeedButtonNextClick()
{
    Chart->SetPage(Chart->Page() + 1);
}

// Prev and Next are bounded here: Prev is disabled on page 1 and Next on the last page, so the two
// handlers above never step outside the pages.
void TFrameDataLog::ChartPageChange()
{
    SpeedButtonPrev->setEnabled(Chart->Page() != 1);
    SpeedButtonNext->setEnabled(Chart->Page() != Chart->PageCount());
}

// The tooltip is replaced only when the label under the cursor changes, and it is hidden once when
// the cursor leaves all points.
void TFrameDataLog::ChartMouseMove(const QPoint& pos)
{
    int series = 0, index = 0;
    if (Chart->PointAt(pos, series, index)) {
        const QString label = ToQt(Chart->PointLabel(series, index));
        if (Chart->toolTip() != label) {
            Chart->setToolTip(label);
            QToolTip::showText(Chart->viewport()->mapToGlobal(pos), label, Chart);
        }
    } else if (!Chart->toolTip().isEmpty()) {
        Chart->setToolTip(QString());
        QToolTip::hideText();
    }
}

// The current limits are offered truncated toward zero, so 12.7 is shown as 12. The negated
// comparison rejects equal limits and also a NaN.
void TFrameDataLog::Change1Click()
{
    std::string minText = std::to_string(std::int64_t(std::trunc(Chart->LeftMinimum())));
    std::string maxText = std::to_string(std::int64_t(std::trunc(Chart->LeftMaximum())));
    InputQuery("Vertical axis", "Enter new minimum (%)", minText);
    InputQuery("Vertical axis", "Enter new maximum (%)", maxText);
    const double minimum = StrToFloatAny(minText, 0);
    const double maximum = StrToFloatAny(maxText, 100);
    if (!(maximum > minimum)) {
        ShowInputError("The maximum must be greater than the minimum.");
        return;
    }
    Chart->SetLeftAxis(minimum, maximum, 10);
}

// Uses the shared FormParamsSelect form when it exists; otherwise a temporary form owned here is
// deleted on return. The dialog edits the user list in place, and Rebuild then applies the list,
// whatever the dialog's result.
void TFrameDataLog::ButtonSelectClick()
{
    TDbNode* list = ParamList();
    if (list == nullptr)
        return;
    // The root is null when there is no document or no monitoring data node.
    const TDbNode* root = FDocument != nullptr ? FDocument->Find(EcuLayout::kMonitoringData, false) : nullptr;
    std::unique_ptr<TFormParamsSelect> own;
    TFormParamsSelect* form = FormParamsSelect;
    if (form == nullptr) {
        own = std::make_unique<TFormParamsSelect>(this);
        form = own.get();
    }
    form->SetParams("", root, true, kParam, list);
    form->exec();
    Rebuild();
}

void TFrameDataLog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FrameResize();
}

// Places the controls right to left. At a width of 640, Select sits at x 526; Stop, Next, Prev and
// Rec follow at 493, 466, 439 and 412; the file edit gets x 58 and width 344, and never less than
// 60.
void TFrameDataLog::FrameResize()
{
    // Before the panel is laid out its width is 0, so the frame's own width is used instead.
    const int width = Panel2->width() > 0 ? Panel2->width() : this->width();
    ButtonSelect->setGeometry(width - 114, 4, 105, 25);
    int right = width - 114 - 8;
    for (QToolButton* b : {SpeedButtonStop, SpeedButtonNext, SpeedButtonPrev, SpeedButtonRec}) {
        right -= b->width();
        b->move(right, 4);
        right -= 2;
    }
    Label1->setGeometry(8, 4, 48, 25);
    FilenameEdit->setGeometry(58, 5, std::max(60, right - 8 - 58), 23);
}
