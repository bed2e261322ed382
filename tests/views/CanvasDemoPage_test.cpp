// The demo database's dashboard page: buttons that run the module's services
// and a chart of the live engine speed.
#include "support/CanvasModuleRecorder.h"
#include "support/DialogRecorder.h"
#include "modules/Ecu.h"
#include "tree/DbNumbers.h"
#include "tree/ProgramFolder.h"
#include "tree/ThreadSafe.h"
#include "views/dashboard/DashboardKinds.h"
#include "views/dashboard/FrameCanvas.h"
#include "views/dashboard/actions/FrameCanvasButtons.h"
#include "views/dashboard/display/FrameCanvasChart.h"
#include "views/dashboard/display/FrameCanvasLabel.h"

#include "ViewModules.h"

#include <QChart>
#include <QCoreApplication>
#include <QLabel>
#include <QLineSeries>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The environment variable KESTRUNE_BIN_DIR, when set, overrides the folder fixed at compile time;
// the result is the folder the demo database is loaded from.
std::string DemoFolder()
{
    if (const char* bin = std::getenv("KESTRUNE_BIN_DIR"))
        return bin;
    return KESTRUNE_DEMO_DIR;
}

} // namespace

TEST(CanvasDemoPage, ButtonsRunTheServicesAndTheChartFollowsTheEngineSpeed)
{
    RegisterDashboardKinds();
    SetDecimalSeparator('.');
    // Created for this test and deleted at its end, after deferred deletions have run.
    GlobalThreadSafe = new TThreadSafe;
    TDialogRecorder dialogs;
    {
        frameviews::TModulePtr holder(new TECU);
        holder->AddRef();
        TECU& module = *holder;
        // The program folder points at the demo only while the database loads, then is cleared so
        // later tests do not inherit it.
        SetProgramFolder(QString::fromStdString(DemoFolder()));
        ASSERT_TRUE(module.LoadDatabase("CA12-ENGINE_A", false)) << module.ErrorText();
        SetProgramFolder(QString());
        // The page captioned "Engine" among the database's pages.
        TDbNode* canvas = module.Find("/CANVAS", false);
        ASSERT_TRUE(canvas);
        TDbNode* node = nullptr;
        // Stops at the first page whose TabCaption is Engine.
        for (int i = 0; i < canvas->Count() && !node; ++i)
            if (canvas->Items(i)->ReadString("TabCaption", "") == "Engine")
                node = canvas->Items(i);
        ASSERT_TRUE(node);
        // The buttons run the functions the database's monitoring actions run.
        TDbNode* services = module.Find("/SERVICES", false);
        ASSERT_TRUE(services);
        std::vector<std::string> actions;
        // Gathers the commands of every ACTIVATION entry, which the buttons are expected to match.
        for (int i = 0; i < services->Count(); ++i)
            if (services->Items(i)->Name() == "ACTIVATION")
                actions.push_back(services->Items(i)->ReadString("CMD", ""));
        EXPECT_NE(std::find(actions.begin(), actions.end(), "StartMonitoring()"), actions.end());
        EXPECT_NE(std::find(actions.begin(), actions.end(), "StopMonitoring()"), actions.end());

        TFrameCanvas page;
        page.resize(420, 300);
        page.show();
        page.SetDocument(&module, node, false, true);
        page.Start();
        EXPECT_EQ(page.TabCaption, "Engine");
        // Start and stop buttons, a label and a chart, at indexes 0 to 3.
        ASSERT_EQ(page.SubItems.size(), 4u);
        auto* start = dynamic_cast<TFrameCanvasButton*>(page.SubItems[0]);
        auto* label = dynamic_cast<TFrameCanvasLabel*>(page.SubItems[2]);
        auto* chart = dynamic_cast<TFrameCanvasChart*>(page.SubItems[3]);
        ASSERT_TRUE(start && label && chart);
        EXPECT_EQ(start->Button()->text(), QStringLiteral("Start monitoring"));

        TCanvasModuleRecorder recorder;
        start->Button()->click();
        EXPECT_EQ(recorder.Commands, (std::vector<std::string>{"StartMonitoring"}));

        // Five samples, 900 to 1300, a second apart since a stamp counts 0.1 ms, so the chart's x
        // runs from 0 to 4 seconds after the first sample.
        for (int i = 1; i <= 5; ++i) {
            module.SetText("/DATA/MONITORING/EngineSpeed", std::to_string(800 + 100 * i));
            page.Refresh(std::uint64_t(i) * 10000);
        }
        EXPECT_EQ(label->Label()->text(), QStringLiteral("1300"));
        ASSERT_EQ(chart->Series()->count(), 5);
        EXPECT_EQ(chart->Series()->at(4), QPointF(4, 1300));

        // "Stop monitoring", some seconds without a sample, "Start
        // monitoring": the line leaves a gap over the stopped time (each
        // click refreshes the whole page).
        auto* stop = dynamic_cast<TFrameCanvasButton*>(page.SubItems[1]);
        ASSERT_TRUE(stop);
        stop->Button()->click();
        // A full refresh after each click, as a click on the page gives.
        page.Refresh(0);
        start->Button()->click();
        page.Refresh(0);
        EXPECT_EQ(recorder.Commands, (std::vector<std::string>{"StartMonitoring", "StopMonitoring", "StartMonitoring"}));
        // Samples at stamps of 13 to 15 seconds while the origin stays at the first sample, taken
        // at 1 second, so the first new point is at x 12 with 910; the gap from 4 to 12 splits the
        // line into two series of the same colour.
        for (int i = 1; i <= 3; ++i) {
            module.SetText("/DATA/MONITORING/EngineSpeed", std::to_string(900 + 10 * i));
            page.Refresh(std::uint64_t(12 + i) * 10000);
        }
        ASSERT_EQ(chart->Chart()->series().size(), 2);
        const auto* before = qobject_cast<QLineSeries*>(chart->Chart()->series()[0]);
        ASSERT_TRUE(before);
        ASSERT_EQ(before->count(), 5);
        EXPECT_EQ(before->at(4), QPointF(4, 1300));
        ASSERT_EQ(chart->Series()->count(), 3);
        EXPECT_EQ(chart->Series()->at(0), QPointF(12, 910));
        EXPECT_EQ(chart->Series()->color(), before->color());
        frameviews::SaveShot(page, "canvas-demo-page");
        // Detaches the page from the module before the module's holder goes out of scope.
        page.SetDocument(nullptr, nullptr, false, true);
    }
    // Runs pending deferred deletions while GlobalThreadSafe still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete GlobalThreadSafe;
    GlobalThreadSafe = nullptr;
}
