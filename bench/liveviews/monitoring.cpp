// The Monitoring tab of a document window with 200 monitored values, 100 in
// each list, every value moving at each of the simulator's 200 samples per
// second, the window refreshing at its fastest rate (200 per second).
// Target: the main thread under 25% of one core.
//
//   bench_monitoring [seconds, 10]
#include "LiveViewBench.h"

#include "views/FrameMonitoring.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    livebench::TTimedApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    constexpr int kValues = 200;
    livebench::TLiveBench bench(app);
    const std::string xml = "<ECU><TABLE><NAME>DATA</NAME><TABLE><NAME>MONITORING</NAME>" +
                            livebench::MonitoringVars(kValues) + "</TABLE></TABLE></ECU>";
    auto fill = [](std::vector<std::uint8_t>& image, std::uint32_t n) {
        for (int i = 0; i < kValues; ++i)
            livebench::PutWord(image, i, (unsigned(i) * 97u + n * 13u) % 60000u);
    };
    if (!bench.Start(xml, fill))
        return 1;
    TDbNode* settings = bench.Settings("MONITORING");
    for (int i = 0; i < kValues; ++i)
        settings->FindRelative(i < kValues / 2 ? "LEFT" : "RIGHT", true)->AddNode("PARAM", livebench::VarName(i));
    if (!bench.Open())
        return 1;
    bench.Window->PageControl()->setCurrentWidget(bench.Window->TabSheetMonitoring);

    std::printf("Monitoring tab, %d values (%d per list), 200 samples and refreshes per second\n", kValues,
                kValues / 2);
    bench.PrintMachine();
    const auto reference = bench.Run(std::min(seconds, 5.0), false);
    const auto figures = bench.Run(seconds, true);
    livebench::TLiveBench::Print("reference, no value changing", reference);
    livebench::TLiveBench::Print("values changing", figures);
    bench.PrintPaints();
    bench.Shot("monitoring");
    std::printf("  share: %.1f%% of one core (target under 25%%: %s), %.1f%% above the reference\n",
                figures.CpuShare * 100, figures.CpuShare < 0.25 ? "met" : "not met",
                (figures.CpuShare - reference.CpuShare) * 100);
    return 0;
}
