// A long run of live work: the program on the demo vehicle with the Engine
// document open, monitoring at 200 refreshes a second, the data log
// recording into its chart and a file, and the demo's "Engine dashboard"
// page shown, for the minutes given. Every minute it prints the process's
// share of one core, its resident memory, the growth in that minute and
// beside it what the data log's new points account for (the chart keeps
// every point of the recording, so they are the one growth expected). The
// script console shows the engines' log lines ("Enable Display" ticked), as
// a technician watching the scripts has it.
//
//   bench_soak [minutes, 30]
#include "ProgramBench.h"

#include "shell/ChildRealTime.h"

#include "views/FilenameEdit.h"
#include "views/FrameDataLog.h"
#include "views/FrameMonitoring.h"
#include "views/PagedChart.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace {

// The chart's points and the bytes they hold.
struct TLogPoints {
    std::size_t Points = 0;
    std::size_t Bytes = 0;

    static TLogPoints Of(const TPagedChart& chart)
    {
        TLogPoints p;
        for (int k = 0; k < chart.SeriesCount(); ++k) {
            p.Points += chart.Points(k).size();
            p.Bytes += chart.Points(k).capacity() * sizeof(TChartPoint);
        }
        return p;
    }
};

constexpr double kMiB = 1024.0 * 1024.0;

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    SetHeapThresholds(); // as the program does
    TApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;

    programbench::TProgramBench bench;
    if (!bench.Prepare() || !bench.Start() || !bench.WaitForModules())
        return 1;
    bench.Main->RefreshRateClick(200);
    if (!ChildRealTime) {
        std::printf("no script console\n");
        return 1;
    }
    ChildRealTime->CheckBoxDisplay->setChecked(true);
    ChildRealTime->CheckBoxClick();
    TChildDocument* window = bench.ReadEngine();
    if (!window) {
        std::printf("reading the engine module failed\n");
        return 1;
    }
    QTabWidget* tabs = window->PageControl();

    // Monitoring on (the demo starts it with the document; the action makes sure).
    tabs->setCurrentWidget(window->TabSheetMonitoring);
    QApplication::processEvents();
    TFrameMonitoring* monitoring = window->FrameMonitoring1;
    for (std::size_t k = 0; k < monitoring->ComboBoxAction.size(); ++k)
        if (monitoring->ComboBoxAction[k] && monitoring->ComboBoxAction[k]->currentText() == "Start monitoring")
            monitoring->ButtonActionClick(int(k));

    // The data log recording into its chart and a file.
    tabs->setCurrentWidget(window->TabSheetDataLog);
    QApplication::processEvents();
    TFrameDataLog* log = window->FrameDataLog1;
    const QString file = bench.Path("soak-log.txt");
    log->FilenameEdit->SetFileName(file);
    log->SpeedButtonStartClick();
    if (!log->Recording()) {
        std::printf("the data log did not start\n");
        return 1;
    }

    // The dashboard page shown.
    int page = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == "Engine dashboard")
            page = i;
    if (page < 0) {
        std::printf("no \"Engine dashboard\" page\n");
        return 1;
    }
    tabs->setCurrentIndex(page);
    QApplication::processEvents();
    programbench::TProgramBench::Shot(bench.Main, "soak-start");

    std::printf("Soak: Engine document, monitoring at 200 refreshes a second, data log recording %d series, "
                "\"Engine dashboard\" shown, %d minutes; load average %.2f on %ld cores\n",
                log->Chart->SeriesCount(), minutes, programbench::LoadAverage(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("  minute | CPU of a core | resident MiB | growth MiB | data log points (+ in the minute) | "
                "their bytes MiB (+) | console lines\n");

    const double startMiB = programbench::ResidentMiB();
    const TLogPoints startPoints = TLogPoints::Of(*log->Chart);
    double lastMiB = startMiB, lastCpu = programbench::ProcessCpuSeconds(), lastWall = programbench::WallSeconds();
    TLogPoints last = startPoints;
    // The steady state starts once the console's display is at its bound.
    int steadyMinute = 0;
    double steadyMiB = 0;
    TLogPoints steadyPoints;
    std::vector<double> shares;
    int minute = 0;
    // A little past the last minute, so that its line is printed.
    programbench::RunFor(minutes * 60.0 + 1, [&](double) {
        ++minute;
        const double mib = programbench::ResidentMiB(), cpu = programbench::ProcessCpuSeconds(),
                     wall = programbench::WallSeconds();
        const TLogPoints now = TLogPoints::Of(*log->Chart);
        const double share = (cpu - lastCpu) / (wall - lastWall);
        shares.push_back(share);
        const int lines = ChildRealTime->Memo->blockCount();
        std::printf("  %6d | %12.1f%% | %12.1f | %+10.2f | %9zu (+%zu) | %6.2f (%+.2f) | %d\n", minute, share * 100,
                    mib, mib - lastMiB, now.Points, now.Points - last.Points, now.Bytes / kMiB,
                    (double(now.Bytes) - double(last.Bytes)) / kMiB, lines);
        if (steadyMinute == 0 && lines >= TChildRealTime::kDisplayLines) {
            steadyMinute = minute;
            steadyMiB = mib;
            steadyPoints = now;
        }
        lastMiB = mib;
        lastCpu = cpu;
        lastWall = wall;
        last = now;
    }, 60);
    // The last minute's reading: the pictures below take memory of their own.
    const double endMiB = lastMiB;
    programbench::TProgramBench::Shot(bench.Main, "soak-end");
    // The console stays minimised in the run; shown for its picture.
    if (QWidget* frame = ChildRealTime->parentWidget()) {
        frame->showNormal();
        frame->resize(1000, 600);
        QApplication::processEvents();
    }
    programbench::TProgramBench::Shot(ChildRealTime, "soak-console");
    log->SpeedButtonStopClick();

    std::sort(shares.begin(), shares.end());
    std::printf("  CPU of a core per minute: median %.1f%%, lowest %.1f%%, highest %.1f%%\n",
                shares.empty() ? 0 : shares[shares.size() / 2] * 100, shares.empty() ? 0 : shares.front() * 100,
                shares.empty() ? 0 : shares.back() * 100);
    std::printf("  data log: %zu points, file %lld bytes; the console shows %d lines\n", last.Points,
                static_cast<long long>(QFileInfo(file).size()), ChildRealTime->Memo->blockCount());
    if (steadyMinute > 0 && minute > steadyMinute) {
        const double grown = endMiB - steadyMiB;
        const double pointsMiB = (double(last.Bytes) - double(steadyPoints.Bytes)) / kMiB;
        const double perPointMiB = double(last.Points - steadyPoints.Points) * sizeof(TChartPoint) / kMiB;
        std::printf("  from minute %d (the console at its bound of %d lines) to %d: grew %.2f MiB (%.3f MiB a "
                    "minute); the data log's points account for %.2f MiB held (%.2f MiB of points at %zu bytes "
                    "each); growth beyond them %.2f MiB\n",
                    steadyMinute, TChildRealTime::kDisplayLines, minute, grown, grown / (minute - steadyMinute),
                    pointsMiB, perPointMiB, sizeof(TChartPoint), grown - pointsMiB);
    } else {
        std::printf("  the console did not reach its bound before the last minute: no steady stretch to compare\n");
    }
    return 0;
}
