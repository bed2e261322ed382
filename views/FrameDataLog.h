// The "DataLog" tab of a document window. The user picks monitoring
// parameters of the document; while recording, every refresh of the
// monitoring data adds one point per parameter to a paged line chart (the
// value in percent of the parameter's display range, against the seconds
// since the first sample) and, when a log file is named, one line to a
// tab-separated text file:
//
//     Time(s)<TAB>EngineSpeed<TAB>Group/CoolantTemp<TAB>Trim[2]<CR><LF>
//     0<TAB>800<TAB>85<TAB>1.5<CR><LF>
//     0.2<TAB>812<TAB>85<TAB>1.5<CR><LF>
//
// The header names every chosen parameter; a sample line carries the
// display text of each parameter that has a chart series (at most 256).
// The time is the 32-bit stamp difference in 100 us units, in seconds.
//
// The chosen parameters are kept per user and per database (children PARAM
// of the user's "<database key>/DATALOGGING" node, paths below
// "/DATA/MONITORING").
//
// The document window calls, on the main thread:
//     SetDocument(nullptr)   on creation and unbinding
//     SetDocument(module)    when binding, then Rebuild()
//     AddSample(stamp)       on each refresh that finds the monitoring data changed
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class TDbEcu;
class TDbNode;
class TFileStream;
class TFilenameEdit;
class TPagedChart;

class TFrameDataLog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxSeries = 256;
    static constexpr std::uint32_t kNoStamp = 0xFFFFFFFFu;

    explicit TFrameDataLog(QWidget* parent = nullptr);
    ~TFrameDataLog() override;

    // Binds a document (null: none): closes an open log file, finds or
    // creates the user's parameter list for its database, removes every
    // series and stops recording.
    void SetDocument(TDbEcu* document);
    // One series per chosen parameter (at most 256) and a new time base.
    void Rebuild();
    // One sample at the module's refresh stamp (low 32 bits, 100 us units);
    // nothing unless recording with a document and a parameter list.
    void AddSample(std::uint32_t stamp);

    // ---- Handlers ----
    void ButtonSelectClick();
    void SpeedButtonStartClick();
    void SpeedButtonStopClick();
    void SpeedButtonPrevClick();
    void SpeedButtonNextClick();
    void ChartPageChange();
    void ChartMouseMove(const QPoint& pos);
    void Change1Click();
    void FrameResize();

    // ---- State ----
    TDbEcu* Document() const { return FDocument; }
    // The user's parameter list for the document's database, found (and
    // created when missing) on every use: entries of the user list may be
    // replaced while the view stays bound. Null without a document or user.
    TDbNode* ParamList() const;
    bool Recording() const { return FRecording; }
    bool LogFileOpen() const { return FLogFile != nullptr; }
    std::uint32_t FirstStamp() const { return FFirstStamp; }

    // ---- Components ----
    QWidget* Panel2 = nullptr;
    QLabel* Label1 = nullptr;
    TFilenameEdit* FilenameEdit = nullptr;
    QToolButton* SpeedButtonRec = nullptr;
    QToolButton* SpeedButtonPrev = nullptr;
    QToolButton* SpeedButtonNext = nullptr;
    QToolButton* SpeedButtonStop = nullptr;
    QPushButton* ButtonSelect = nullptr;
    TPagedChart* Chart = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* Change1 = nullptr;
    QAction* LogFileOnly1 = nullptr;

    // The colour and marker of series number i (from 0).
    static QColor SeriesColor(int i);
    static int SeriesMarkerIndex(int i);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A parameter's value as one sample records it; empty texts and 0 %
    // when the path does not resolve.
    struct TLiveValue {
        std::string Text;          // the display text, as in the log file
        std::string TextWithUnits; // the point's text on the chart
        double Percent = 0;        // of the display range
    };
    TLiveValue LiveValue(const std::string& path) const;
    void CloseLogFile();
    // Writes text to the log file; false (file closed) when it fails.
    bool WriteLog(const std::string& text);
    std::string HeaderLine(const TDbNode* list) const;

    TDbEcu* FDocument = nullptr;
    std::unique_ptr<TFileStream> FLogFile;
    bool FRecording = false;
    std::uint32_t FFirstStamp = kNoStamp;
};
