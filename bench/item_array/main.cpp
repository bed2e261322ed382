// Start of a dashboard item array over a 500-element array (vertical, the
// built-in value box template: one generated row per element, each a panel
// item holding a label item and an edit item bound to its element), against
// a reference built in the same run: 500 rows of bare Qt widgets, each a
// QFrame holding a QLabel and a QLineEdit given the same texts, in the same
// scroll box setting. Prints both times per build and their ratio.
//
//   bench_item_array [rounds]
#include "modules/Ecu.h"
#include "modules/TreeText.h"
#include "tree/DbNumbers.h"
#include "tree/DbVar.h"
#include "tree/ThreadSafe.h"
#include "views/dashboard/DashboardKinds.h"
#include "views/dashboard/FrameCanvas.h"
#include "views/dashboard/FrameCanvasItemArray.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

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

const char* const kPageText =
    "<ROOT><DATA><MONITORING><VAR><NAME>Values</NAME><TYPE>UINT16</TYPE><ARRAY>500</ARRAY><GAIN>0.1</GAIN>"
    "<MIN>0</MIN><MAX>6000</MAX></VAR></MONITORING></DATA>"
    "<CANVAS><TFrameCanvas><TFrameCanvasItemArray><Left>0</Left><Top>0</Top><Width>300</Width>"
    "<Height>400</Height><Source></Source><Items>/DATA/MONITORING/Values</Items><TypeAuto>true</TypeAuto>"
    "<ShowHintAsName>false</ShowHintAsName></TFrameCanvasItemArray></TFrameCanvas></CANVAS></ROOT>";

double Ms(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The reference: what a hand-written list of 500 rows costs.
class TBareRows {
public:
    TBareRows()
    {
        FBox.setFrameShape(QFrame::NoFrame);
        FBox.setWidgetResizable(false);
        FBox.setWidget(FContent = new QWidget);
        FBox.resize(294, 394);
        FBox.show();
    }
    void Build(const std::vector<std::string>& texts)
    {
        int top = 0;
        for (int i = 0; i < kElements; ++i) {
            auto* row = new QFrame(FContent);
            row->setGeometry(3, top, 269, 24);
            auto* label = new QLabel(QStringLiteral("Values[%1]").arg(i), row);
            label->setGeometry(0, 0, 118, 24);
            auto* edit = new QLineEdit(QString::fromLatin1(texts[std::size_t(i)].c_str()), row);
            edit->setGeometry(125, 0, 108, 24);
            row->show();
            top += 24;
        }
        FContent->resize(272, top);
    }
    void Clear()
    {
        for (QWidget* row : FContent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            delete row;
    }

private:
    QScrollArea FBox;
    QWidget* FContent;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
    SetDecimalSeparator('.');
    RegisterDashboardKinds();
    GlobalThreadSafe = new TThreadSafe;

    auto* module = new TECU;
    module->AddRef();
    {
        auto source = TreeFromText(kPageText);
        while (source->Count() > 0)
            module->Add(source->Items(0));
        module->Reindex();
    }
    auto* values = AsVar(module->Find("/DATA/MONITORING/Values", false));
    std::vector<std::string> texts;
    for (int i = 0; i < kElements; ++i) {
        values->SetFloat(i, i * 0.5, false);
        texts.push_back(values->GetText(i, 4, 0));
    }

    TDbNode* pageNode = module->Find("/CANVAS", false)->Items(0);
    std::unique_ptr<TFrameCanvas> page;
    // A page bound to the module, not started (not timed).
    auto newPage = [&] {
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        page.reset(TFrameCanvas::Create<TFrameCanvas>());
        page->resize(320, 420);
        page->show();
        page->SetDocument(module, pageNode, false, true);
    };
    auto itemArray = [&]() -> TFrameCanvasItemArray* {
        return page->SubItems.empty() ? nullptr : qobject_cast<TFrameCanvasItemArray*>(page->SubItems[0]);
    };
    newPage();
    page->Start();
    if (!itemArray() || itemArray()->Rows().size() != std::size_t(kElements)) {
        std::fprintf(stderr, "the item array did not build its %d rows\n", kElements);
        return 1;
    }
    TBareRows reference;

    // Warm-up (fonts, styles), then alternating rounds so both see the same
    // machine load. Making the empty page and freeing the reference's rows
    // are not timed.
    reference.Build(texts);
    TClock::duration startTime{}, rebuildTime{}, referenceTime{};
    for (int r = 0; r < rounds; ++r) {
        newPage();
        auto t0 = TClock::now();
        page->Start();
        auto t1 = TClock::now();
        // Start again over the rows of the first: they are replaced.
        itemArray()->Start();
        auto t2 = TClock::now();
        reference.Clear();
        auto t3 = TClock::now();
        reference.Build(texts);
        auto t4 = TClock::now();
        startTime += t1 - t0;
        rebuildTime += t2 - t1;
        referenceTime += t4 - t3;
    }
    const double perStart = Ms(startTime) / rounds;
    const double perRebuild = Ms(rebuildTime) / rounds;
    const double perReference = Ms(referenceTime) / rounds;
    std::printf("item array Start over a %d-element array, %d rounds\n", kElements, rounds);
    std::printf("  item array Start (new item):        %.2f ms\n", perStart);
    std::printf("  item array Start again (rebuild):   %.2f ms\n", perRebuild);
    std::printf("  %d bare rows (QFrame, QLabel, QLineEdit): %.2f ms\n", kElements, perReference);
    std::printf("  ratio: %.2f (target at most 5)\n", perStart / perReference);
    std::printf("  ratio of the rebuild: %.2f\n", perRebuild / perReference);

    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    module->Release();
    delete GlobalThreadSafe;
    GlobalThreadSafe = nullptr;
    return 0;
}
