// Start of a dashboard "Items Values" item with an edit box per row over a
// 500-element array variable, against a reference built in the same run:
// 500 rows of bare Qt widgets, each a QFrame holding a QLabel and a QLineEdit,
// placed the same way and shown. Both rebuild from scratch each round (the
// item frees its rows, the reference its container). Prints the times per
// build and their ratio (target at most 5).
//
// Then the periodic refresh of the item while the monitoring table it names
// is unchanged (it should do no work), beside a full refresh.
//
//   bench_items_values [rounds]
#include "bench/DashboardBench.h"
#include "modules/Ecu.h"
#include "modules/TreeText.h"
#include "tree/DbNumbers.h"
#include "tree/DbTable.h"
#include "tree/DbVar.h"
#include "tree/ThreadSafe.h"
#include "views/dashboard/DashboardKinds.h"
#include "views/dashboard/FrameCanvas.h"
#include "views/dashboard/lists/FrameCanvasItemsValues.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kElements = 500;
constexpr int kWidth = 560;
constexpr int kRowHeight = 25;

std::string PageText()
{
    const std::string count = std::to_string(kElements);
    return "<ROOT><TABLE><NAME>DATA</NAME>"
           "<TABLE><NAME>LIST</NAME><VAR><NAME>Values</NAME><TYPE>UINT16</TYPE><ARRAY>" + count +
           "</ARRAY><MIN>0</MIN><MAX>6000</MAX></VAR></TABLE>"
           "<TABLE><NAME>MONITORING</NAME><VAR><NAME>Values</NAME><TYPE>UINT16</TYPE><ARRAY>" + count +
           "</ARRAY><MIN>0</MIN><MAX>6000</MAX></VAR></TABLE></TABLE>"
           "<CANVAS><TFrameCanvas><TFrameCanvasItemsValues><Left>0</Left><Top>0</Top><Width>" +
           std::to_string(kWidth) + "</Width><Height>400</Height><Source>/DATA/LIST</Source>"
           "<IsEditor>true</IsEditor><MonitoringTable>/DATA/MONITORING</MonitoringTable>"
           "</TFrameCanvasItemsValues></TFrameCanvas></CANVAS></ROOT>";
}

double Ms(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The reference: the same rows of plain widgets, shown.
std::unique_ptr<QWidget> BuildReference(QWidget* parent)
{
    auto container = std::make_unique<QWidget>(parent);
    container->resize(kWidth, kElements * kRowHeight);
    for (int i = 0; i < kElements; ++i) {
        auto* row = new QFrame(container.get());
        row->setGeometry(0, i * kRowHeight, kWidth - 23, kRowHeight);
        auto* label = new QLabel(QStringLiteral("Values[%1]:").arg(i), row);
        label->setGeometry(0, 0, kWidth - 23 - 156, kRowHeight);
        auto* edit = new QLineEdit(QString::number(i), row);
        edit->setGeometry(kWidth - 23 - 153, 3, 150, kRowHeight - 6);
        row->show();
    }
    container->show();
    return container;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    auto* module = DashboardBenchModule(PageText());
    auto* values = AsVar(module->Find("/DATA/LIST/Values", false));
    for (int i = 0; i < kElements; ++i)
        values->SetFloat(i, i, false);

    auto page = std::unique_ptr<TFrameCanvas>(TFrameCanvas::Create<TFrameCanvas>());
    page->resize(kWidth + 20, 420);
    page->show();
    page->SetDocument(module, module->Find("/CANVAS", false)->Items(0), false, true);
    page->Start();
    auto* item = dynamic_cast<TFrameCanvasItemsValues*>(page->SubItems.at(0));
    if (!item || item->Rows().size() != std::size_t(kElements)) {
        std::fprintf(stderr, "the item did not build its %d rows\n", kElements);
        return 1;
    }

    QWidget referenceParent;
    referenceParent.resize(kWidth + 20, 420);
    referenceParent.show();
    std::unique_ptr<QWidget> reference = BuildReference(&referenceParent);

    // Warm-up, then alternating rounds so both see the same machine load.
    std::vector<double> itemTimes, referenceTimes;
    for (int r = 0; r < rounds + 2; ++r) {
        auto t0 = TClock::now();
        item->Start();
        QApplication::sendPostedEvents();
        auto t1 = TClock::now();
        reference.reset();
        reference = BuildReference(&referenceParent);
        QApplication::sendPostedEvents();
        auto t2 = TClock::now();
        if (r >= 2) {
            itemTimes.push_back(Ms(t1 - t0));
            referenceTimes.push_back(Ms(t2 - t1));
        }
    }
    const double itemStart = Median(itemTimes);
    const double referenceBuild = Median(referenceTimes);

    // Periodic refreshes with the monitoring table unchanged, then full ones.
    constexpr int kRefreshes = 2000;
    item->Refresh(0);
    auto t0 = TClock::now();
    for (int i = 0; i < kRefreshes; ++i)
        item->Refresh(std::uint64_t(i) + 1);
    const double unchanged = Ms(TClock::now() - t0) / kRefreshes;
    constexpr int kFull = 50;
    t0 = TClock::now();
    for (int i = 0; i < kFull; ++i)
        item->Refresh(0);
    const double full = Ms(TClock::now() - t0) / kFull;

    std::printf("Items Values Start over a %d-element array, median of %d rounds\n", kElements, rounds);
    std::printf("  Items Values Start:            %.3f ms\n", itemStart);
    std::printf("  %d bare rows (QFrame, QLabel, QLineEdit): %.3f ms\n", kElements, referenceBuild);
    std::printf("  ratio: %.2f (target at most 5)\n", itemStart / referenceBuild);
    std::printf("periodic refresh, monitoring table unchanged: %.5f ms (%.0f ns) per refresh\n", unchanged,
                unchanged * 1e6);
    std::printf("full refresh of the %d rows:                   %.3f ms per refresh (ratio unchanged/full %.5f)\n",
                kElements, full, unchanged / full);

    page.reset();
    reference.reset();
    module->Release();
    delete GlobalThreadSafe;
    GlobalThreadSafe = nullptr;
    return 0;
}
