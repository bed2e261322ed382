// One periodic refresh pass with painting over a dashboard page of 100
// instruments of mixed kinds, each bound to its own monitoring variable,
// against a reference measured in the same run: 100 QProgressBars given the
// same values and painted the same way. Prints both times per pass, their
// ratio, and the pass time beside 5 ms, the tick of the fastest refresh
// rate (200 per second).
//
//   bench_dashboard [passes]
#include "bench/DashboardBench.h"
#include "modules/Ecu.h"
#include "modules/TreeText.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/ThreadSafe.h"
#include "views/dashboard/DashboardKinds.h"
#include "views/dashboard/FrameCanvas.h"

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QProgressBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// The page is a grid of 10 columns of 80-pixel cells, so 100 items fill 10 rows and the page
// measures 800 by 800.
constexpr int kItems = 100;
constexpr int kColumns = 10;
constexpr int kCell = 80;

// Item i takes kind i % 9 from this list, so the nine kinds repeat: item 0 is a bar, item 9 a bar
// again, item 10 a horizontal bar.
const char* const kKinds[] = {"TFrameCanvasBar",    "TFrameCanvasHBar",     "TFrameCanvasVBar",
                              "TFrameCanvasHMeter", "TFrameCanvasVMeter",   "TFrameCanvasGauge270",
                              "TFrameCanvasCompass", "TFrameCanvasValueInd", "TFrameCanvasLED"};

std::string VarName(int i)
{
    return "V" + std::to_string(i);
}

// The values of pass p: every variable moves each pass.
double ValueAt(int i, int pass)
{
    // Stays within 0 to 99, inside each instrument's From 0 and To 100; for example, item 3 in
    // pass 2 gets (21 + 26) % 100 = 47.
    return (i * 7 + pass * 13) % 100;
}

std::string PageText()
{
    std::string text = "<ROOT><DATA><MONITORING>";
    for (int i = 0; i < kItems; ++i)
        text += "<VAR><NAME>" + VarName(i) + "</NAME><TYPE>UINT16</TYPE><GAIN>0.1</GAIN><UNITS>bar</UNITS>"
                "<MIN>0</MIN><MAX>6000</MAX></VAR>";
    text += "</MONITORING></DATA><CANVAS><TFrameCanvas>";
    for (int i = 0; i < kItems; ++i) {
        const std::string kind = kKinds[i % (sizeof kKinds / sizeof kKinds[0])];
        // Item 23, for example, sits at Left 240 and Top 160, and its Source names V23, the same
        // path main looks up to set its value.
        text += "<" + kind + "><Left>" + std::to_string((i % kColumns) * kCell) + "</Left><Top>" +
                std::to_string((i / kColumns) * kCell) + "</Top><Width>" + std::to_string(kCell) +
                "</Width><Height>" + std::to_string(kCell) + "</Height><Source>/DATA/MONITORING/" + VarName(i) +
                "</Source><Caption>P" + std::to_string(i) +
                "</Caption><From>0</From><To>100</To><Steps>5</Steps><Unit>bar</Unit><Format>##0.0</Format>"
                "<ShowValue>true</ShowValue></" + kind + ">";
    }
    text += "</TFrameCanvas></CANVAS></ROOT>";
    return text;
}

double Ms(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A given count below 10, or text that atoi reads as 0, becomes 10 passes; with no argument
    // there are 200.
    const int passes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    auto* module = DashboardBenchModule(PageText());
    std::vector<TDbVar*> vars;
    for (int i = 0; i < kItems; ++i)
        vars.push_back(AsVar(module->Find("/DATA/MONITORING/" + VarName(i), false)));

    const QSize size(kColumns * kCell, (kItems / kColumns) * kCell);
    auto page = std::unique_ptr<TFrameCanvas>(TFrameCanvas::Create<TFrameCanvas>());
    page->resize(size);
    page->show();
    // The first child of /CANVAS is the one TFrameCanvas node the page text writes.
    page->SetDocument(module, module->Find("/CANVAS", false)->Items(0), false, true);
    page->Start();

    QWidget reference;
    auto* grid = new QGridLayout(&reference);
    // No margins or spacing, so each bar fills an 80-pixel cell like the instruments and both
    // sides paint the same area.
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    std::vector<QProgressBar*> bars;
    for (int i = 0; i < kItems; ++i) {
        auto* bar = new QProgressBar;
        bar->setRange(0, 1000);
        // Even items are horizontal and odd items vertical, giving a mix of orientations to set
        // against the mixed kinds.
        bar->setOrientation(i % 2 ? Qt::Vertical : Qt::Horizontal);
        grid->addWidget(bar, i / kColumns, i % kColumns);
        bars.push_back(bar);
    }
    reference.resize(size);
    reference.show();

    // Both passes paint into this one off-screen image of the page's size.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    TClock::duration refreshTime{};
    auto pagePass = [&](int pass) {
        for (int i = 0; i < kItems; ++i)
            vars[std::size_t(i)]->SetFloat(0, ValueAt(i, pass), false);
        const auto t0 = TClock::now();
        page->Refresh(static_cast<std::uint64_t>(pass) + 1);
        refreshTime += TClock::now() - t0;
        page->render(&image);
    };
    auto referencePass = [&](int pass) {
        for (int i = 0; i < kItems; ++i)
            bars[std::size_t(i)]->setValue(static_cast<int>(ValueAt(i, pass) * 10));
        reference.render(&image);
    };

    // Warm-up (fonts, caches), then alternating rounds so both see the same
    // machine load.
    for (int p = 0; p < 10; ++p) {
        pagePass(p);
        referencePass(p);
    }
    TClock::duration pageTime{}, referenceTime{};
    // The warm-up also added to refreshTime, so it restarts here.
    refreshTime = {};
    for (int p = 0; p < passes; ++p) {
        auto t0 = TClock::now();
        pagePass(p);
        auto t1 = TClock::now();
        referencePass(p);
        auto t2 = TClock::now();
        pageTime += t1 - t0;
        referenceTime += t2 - t1;
    }
    const double perPass = Ms(pageTime) / passes;
    const double perReference = Ms(referenceTime) / passes;
    std::printf("dashboard refresh pass, %d instruments, %d passes\n", kItems, passes);
    std::printf("  page of instruments: %.3f ms per pass (%.2f of the 5 ms tick at 200 per second)\n", perPass,
                perPass / 5.0);
    std::printf("    of which the refresh: %.3f ms, the painting: %.3f ms\n", Ms(refreshTime) / passes,
                perPass - Ms(refreshTime) / passes);
    std::printf("  100 QProgressBars:   %.3f ms per pass\n", perReference);
    std::printf("  ratio: %.2f (target at most 3)\n", perPass / perReference);

    // The page goes before the module it was bound to is released.
    page.reset();
    module->Release();
    // Deletes the lock DashboardBenchModule created.
    delete GlobalThreadSafe;
    GlobalThreadSafe = nullptr;
    return 0;
}
