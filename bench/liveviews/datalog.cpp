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
    auto fill = [](std::vector<std::uint8_t>& image, std::uint32_t n) {
        for (int i = 0; i < kValues; ++i)
            livebench::PutWord(image, i, (unsigned(i) * 997u + n * 37u) % 60000u);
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
    // Memory once the first page is full, then every 10 s.
    double firstPageMiB = -1;
    std::vector<std::pair<double, double>> memory;
    const auto figures = bench.Run(seconds, true, [&](double elapsed) {
        if (firstPageMiB < 0 && log->Chart->PageCount() > 1)
            firstPageMiB = livebench::ResidentMiB();
        if (int(elapsed + 0.5) % 10 == 0)
            memory.emplace_back(elapsed, livebench::ResidentMiB());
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
    for (const auto& [at, mib] : memory)
        std::printf(" %.1f MiB at %.0f s,", mib, at);
    std::printf(" %.1f MiB at the end\n", endMiB);
    const double perSecond = (endMiB - firstPageMiB) / std::max(1.0, figures.Seconds - 1);
    std::printf("  growth after the first page: %.3f MiB per second of recording (%.1f bytes per point)\n",
                perSecond, perSecond * 1024 * 1024 / (200.0 * kValues));
    return 0;
}
