// The program doing nothing: started on the demo vehicle with its windows
// drawn off screen, first while the logon box waits, then logged on with
// both demo modules connected and nothing open, then with the Engine
// document open on its Information tab and nothing monitored. Each stretch
// prints the process's share of one core, how often the main thread woke and
// the busiest threads. The reference is a bare Qt Widgets window of the same
// size left alone in the same process.
//
//   bench_idle [seconds per stretch, 30]
//
// Aims: at most 1 % of a core logged on with nothing open, at most 3 % with
// the Engine document open.
#include "ProgramBench.h"

#include "views/FrameMonitoring.h"

#include <QTabWidget>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    SetHeapThresholds(); // as the program does
    TApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 30.0;

    std::printf("The program idle on the demo vehicle, %.0f s per stretch; load average %.2f on %ld cores\n", seconds,
                programbench::LoadAverage(), sysconf(_SC_NPROCESSORS_ONLN));
    const auto bare = programbench::BareWindowIdle(seconds);
    programbench::PrintIdle("reference, a bare Qt Widgets window", bare);

    programbench::TProgramBench bench;
    if (!bench.Prepare())
        return 1;
    programbench::TIdleFigures logon;
    if (!bench.Start([&] { logon = programbench::RunFor(seconds); }))
        return 1;
    programbench::PrintIdle("the logon box waiting", logon);
    if (!bench.WaitForModules())
        return 1;
    // The connections settle before the stretch starts.
    programbench::RunFor(3);
    const auto loggedOn = programbench::RunFor(seconds);
    programbench::PrintIdle("logged on, both modules connected, nothing open", loggedOn);
    programbench::TProgramBench::Shot(bench.Main, "idle-workspace");

    TChildDocument* window = bench.ReadEngine();
    if (!window) {
        std::printf("reading the engine module failed\n");
        return 1;
    }
    // Nothing monitored: the module's live values stopped, the Information tab shown.
    window->PageControl()->setCurrentWidget(window->TabSheetMonitoring);
    QApplication::processEvents();
    TFrameMonitoring* monitoring = window->FrameMonitoring1;
    for (int k = 0; k < int(monitoring->ComboBoxAction.size()); ++k)
        if (monitoring->ComboBoxAction[std::size_t(k)] &&
            monitoring->ComboBoxAction[std::size_t(k)]->currentText() == QLatin1String("Stop monitoring"))
            monitoring->ButtonActionClick(k);
    window->PageControl()->setCurrentWidget(window->TabSheetInfo);
    programbench::RunFor(3);
    const auto document = programbench::RunFor(seconds);
    programbench::PrintIdle("the Engine document open, nothing monitored", document);
    programbench::TProgramBench::Shot(bench.Main, "idle-document");

    auto verdict = [](double share, double aim) { return share <= aim ? "met" : "not met"; };
    std::printf("  logged on: %.2f%% of a core (aim at most 1%%: %s); document open: %.2f%% (aim at most 3%%: %s); "
                "the bare window: %.2f%%\n",
                loggedOn.CpuShare * 100, verdict(loggedOn.CpuShare, 0.01), document.CpuShare * 100,
                verdict(document.CpuShare, 0.03), bare.CpuShare * 100);
    return 0;
}
