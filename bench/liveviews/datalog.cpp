// The DataLog tab of a document window recording 32 parameters into its
// chart and a log file at the simulator's 200 samples per second for 60 s,
// the window refreshing at its fastest rate (200 per second). Targets: the
// main thread under 25% of one core, and memory that stops growing once the
// shown page is full (the chart keeps what every sample needs to be shown
// again; the rest is made for the page shown).
//
//   bench_datalog [seconds, 60]
#include "LiveViewBench.h"

#include "views/FilenameEdit.h"
#include "views/FrameDataLog.h"
#include "views/PagedChart.h"

#include <QFileInfo>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    livebench::TTimedApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 60.0;
    constexpr int kValues = 32;
    livebench::TLiveBench bench(app);
    const std::string xml = "<ECU><TABLE><NAME>DATA</NAME><TABLE><NAME>MONITORING</NAME>" +
                            livebench::MonitoringVars(kValues) + "</TABLE></TABLE></ECU>";
    // Each value sweeps up and down over 1000 steps in 10 s, as a live
    // value moves within its range, each parameter at its own level.
    auto fill = [](std::vector<std::uint8_t>& image, std::uint32_t n) {
        const unsigned phase = n % 2000u;
        const unsigned sweep = phase < 1000u ? phase : 2000u - phase;
        for (int i = 0; i < kValues; ++i)
            livebench::PutWord(image, i, unsigned(i) * 1500u + sweep);
    };
    if (!bench.Start(xml, fill))
        return 1;
    TDbNode* list = bench.Settings("DATALOGGING");
    for (int i = 0; i < kValues; ++i)
        list->AddNode("PARAM", livebench::VarName(i));
    if (!bench.Open())
        return 1;
    TFrameDataLog* log = bench.Window->FrameDataLog1;
    bench.Window->PageControl()->setCurrentWidget(bench.Window->TabSheetDataLog);

    std::printf("DataLog tab, %d parameters, 200 samples and refreshes per second, chart and log file\n", kValues);
    bench.PrintMachine();
    const auto reference = bench.Run(std::min(seconds, 5.0), false);

    const QString file = bench.Path("bench-log.txt");
    log->FilenameEdit->SetFileName(file);
    log->SpeedButtonStartClick();
    if (!log->Recording()) {
        std::printf("recording did not start\n");
        return 1;
    }
    // Memory once the first page is full, then every 10 s with the points
    // recorded by then.
    double firstPageMiB = -1;
    struct TMark {
        double At, MiB;
        std::size_t Points;
    };
    std::vector<TMark> memory;
    const auto figures = bench.Run(seconds, true, [&](double elapsed) {
        if (firstPageMiB < 0 && log->Chart->PageCount() > 1)
            firstPageMiB = livebench::ResidentMiB();
        if (int(elapsed + 0.5) % 10 == 0)
            memory.push_back({elapsed, livebench::ResidentMiB(), log->Chart->Points(0).size() * kValues});
    });
    const double endMiB = livebench::ResidentMiB();
    const int points = int(log->Chart->Points(0).size());
    std::size_t stored = 0;
    for (int k = 0; k < log->Chart->SeriesCount(); ++k)
        stored += log->Chart->Points(k).capacity() * sizeof(TChartPoint);
    bench.Shot("datalog");
    log->SpeedButtonStopClick();

    livebench::TLiveBench::Print("reference, no value changing", reference);
    livebench::TLiveBench::Print("recording", figures);
    std::printf("  share: %.1f%% of one core (target under 25%%: %s), %.1f%% above the reference\n",
                figures.CpuShare * 100, figures.CpuShare < 0.25 ? "met" : "not met",
                (figures.CpuShare - reference.CpuShare) * 100);
    std::printf("  %d samples per series on %d pages; log file %lld bytes\n", points, log->Chart->PageCount(),
                static_cast<long long>(QFileInfo(file).size()));
    std::printf("  the chart's points: %zu bytes each, %.1f MiB held for %d points\n", sizeof(TChartPoint),
                double(stored) / (1024 * 1024), points * log->Chart->SeriesCount());
    std::printf("  resident memory: %.1f MiB after the first page,", firstPageMiB);
    for (const TMark& mark : memory)
        std::printf(" %.1f MiB at %.0f s,", mark.MiB, mark.At);
    std::printf(" %.1f MiB at the end\n", endMiB);
    // From the first 10 s mark on (every value has been through its range).
    if (!memory.empty()) {
        const double added = double(std::size_t(points) * kValues - memory.front().Points);
        std::printf("  growth from %.0f s to the end: %.2f MiB for %.0f points (%.1f bytes per point)\n",
                    memory.front().At, endMiB - memory.front().MiB, added,
                    added > 0 ? (endMiB - memory.front().MiB) * 1024 * 1024 / added : 0.0);
    }
    return 0;
}
