// The dashboard page of the demo installation's engine database: every item
// is a kind of its own (no placeholder, nothing unknown) and finds what its
// Source names, the instruments show the live values and the controls the
// calibration values.
#include "CanvasKindsFixture.h"

#include "views/dashboard/FrameCanvasContainers.h"
#include "views/dashboard/instruments/FrameCanvasGauges.h"
#include "views/dashboard/instruments/FrameCanvasLED.h"
#include "views/dashboard/instruments/Instrument.h"
#include "views/dashboard/instruments/Led.h"

#include <QGroupBox>

#include <functional>

namespace {

// Visits every item below the given one, depth first, each before its own sub-items; the given
// item itself is not visited.
void ForEachItem(TFrameCanvas* item, const std::function<void(TFrameCanvas*)>& visit)
{
    for (TFrameCanvas* sub : item->SubItems) {
        visit(sub);
        ForEachItem(sub, visit);
    }
}

} // namespace

TEST(CanvasDemo, TheEngineDashboardShowsLiveAndCalibrationValues)
{
    frameviews::TModulePtr module = frameviews::DemoEngineModule();
    // Without a demo installation the module is null and the test is skipped, not failed.
    if (!module)
        GTEST_SKIP() << "no demo installation (KESTRUNE_BIN_DIR)";
    RegisterDashboardKinds();
    SetDecimalSeparator('.');
    GlobalThreadSafe = new TThreadSafe;
    // Values are set before the page starts, so the items show them from the start.
    const auto set = [&](const char* path, double value) {
        frameviews::VarAt(*module, path)->SetFloat(0, value, false);
    };
    set("/DATA/MONITORING/EngineSpeed", 2450);
    set("/DATA/MONITORING/CoolantTemp", 88);
    set("/DATA/MONITORING/EngineLoad", 35);
    set("/DATA/MONITORING/BatteryVoltage", 13.8);
    set("/DATA/CALIBRATION/IdleSpeed", 800);
    set("/DATA/CALIBRATION/MaxSpeed", 120);
    set("/DATA/CALIBRATION/FanMode", 1);
    set("/DATA/CALIBRATION/Limits/TempLimit", 105);

    TDbNode* canvas = module->Find("/CANVAS", false);
    ASSERT_TRUE(canvas);
    ASSERT_GE(canvas->Count(), 1);
    // Reset so the check after Start reflects only this page.
    UnknownItemFound = false;
    {
        std::unique_ptr<TFrameCanvas> page(TFrameCanvas::Create<TFrameCanvas>());
        page->resize(620, 390);
        page->show();
        page->SetDocument(module.get(), canvas->Items(0), false, true);
        page->Start();
        EXPECT_FALSE(UnknownItemFound);
        // No item named a variable the module lacks.
        EXPECT_FALSE(module->VarNotFound);
        int items = 0;
        ForEachItem(page.get(), [&](TFrameCanvas* item) {
            ++items;
            // Every item must be a registered kind that is not a placeholder, and any item naming
            // a Source must have bound a variable.
            const TCanvasKind* kind = FindCanvasKind(item->ClassName());
            ASSERT_TRUE(kind) << item->ClassName();
            EXPECT_FALSE(kind->Placeholder) << item->ClassName();
            if (!item->Source.empty())
                EXPECT_TRUE(item->BoundVar) << item->ClassName() << " " << item->Source;
        });
        // Counts nested items too, since the walk descends into containers.
        EXPECT_EQ(items, 12);
        auto* gauge = dynamic_cast<TFrameCanvasGauge*>(page->SubItems.at(0));
        ASSERT_TRUE(gauge);
        // The first item is a gauge showing the EngineSpeed value of 2450 set above.
        EXPECT_FLOAT_EQ(gauge->Instrument()->Value(), 2450);
        auto* led = dynamic_cast<TFrameCanvasLED*>(page->SubItems.at(4));
        ASSERT_TRUE(led);
        EXPECT_TRUE(led->Led()->Lit());
        frameviews::SaveShot(*page, "canvas-demo");
    }
    // Deferred deletions run while the module and GlobalThreadSafe still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    module.reset();
    delete GlobalThreadSafe;
    GlobalThreadSafe = nullptr;
}

// Every item inside a group box of the demo's pages stays inside the box's
// area for its contents: none covers the caption or cuts through the frame.
TEST(CanvasDemo, ItemsOfGroupBoxesStayInsideTheirFrame)
{
    frameviews::TModulePtr module = frameviews::DemoEngineModule();
    if (!module)
        GTEST_SKIP() << "no demo installation (KESTRUNE_BIN_DIR)";
    RegisterDashboardKinds();
    GlobalThreadSafe = new TThreadSafe;
    TDbNode* canvas = module->Find("/CANVAS", false);
    ASSERT_TRUE(canvas);
    int checked = 0;
    // Every page of the database is loaded, not only the first.
    for (int i = 0; i < canvas->Count(); ++i) {
        // A fresh page for each database page, destroyed at the end of its loop round.
        std::unique_ptr<TFrameCanvas> page(TFrameCanvas::Create<TFrameCanvas>());
        page->resize(620, 390);
        page->show();
        page->SetDocument(module.get(), canvas->Items(i), false, true);
        page->Start();
        ForEachItem(page.get(), [&](TFrameCanvas* item) {
            auto* box = dynamic_cast<TFrameCanvasGroupBox*>(item);
            if (!box)
                return;
            // The box's own area for its contents: below the caption and
            // the frame line, inside the frame.
            const QRect inside = box->GroupBox()->contentsRect();
            for (TFrameCanvas* sub : box->SubItems) {
                // The item's top-left corner is mapped into the group box's coordinates, so an
                // item on a widget between them is measured in the same frame as the contents
                // rectangle.
                const QRect area(sub->mapTo(box->GroupBox(), QPoint(0, 0)), sub->size());
                EXPECT_TRUE(inside.contains(area)) << sub->ClassName() << " at " << area.x() << "," << area.y() << " "
                                                   << area.width() << "x" << area.height() << ", the box's area from "
                                                   << inside.x() << "," << inside.y() << " " << inside.width() << "x"
                                                   << inside.height();
                ++checked;
            }
        });
    }
    // At least one item must have been checked, so the test cannot pass by finding no group box
    // with items.
    EXPECT_GT(checked, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    module.reset();
    delete GlobalThreadSafe;
    GlobalThreadSafe = nullptr;
}
