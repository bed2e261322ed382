// The dashboard page viewer: its size from the page's contents, its caption,
// the module's ShowCanvas going to it, and the frame unbound afterwards.
#include "shell/FormCanvasViewer.h"

#include "modules/Ecu.h"
#include "modules/EcuScript.h"
#include "modules/ScriptText.h"
#include "modules/TreeText.h"
#include "support/DialogRecorder.h"
#include "tree/ThreadSafe.h"
#include "views/dashboard/DashboardKinds.h"
#include "views/dashboard/FrameCanvas.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// What the open viewer looked like, taken from inside its modal loop.
struct TSeen {
    bool Opened = false;
    QString Title;
    QSize Client;
    bool Modal = false;
    std::size_t Items = 0;
    bool Editing = true;
};

class FormCanvasViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterDashboardKinds();
        GlobalThreadSafe = new TThreadSafe;
        Module = new TECU;
        Module->AddRef();
        AddNodes(*Module,
                 "<DATA><MONITORING><VAR><NAME>Speed</NAME><TYPE>UINT16</TYPE><MIN>0</MIN><MAX>500</MAX></VAR>"
                 "</MONITORING></DATA>"
                 "<CANVAS><TFrameCanvas><TabCaption>Engine</TabCaption>"
                 "<TFrameCanvasLabel><Left>10</Left><Top>10</Top><Width>200</Width><Height>30</Height>"
                 "<Caption>Speed</Caption></TFrameCanvasLabel>"
                 "<TFrameCanvasLabel><Left>210</Left><Top>260</Top><Width>190</Width><Height>40</Height>"
                 "<Source>/DATA/MONITORING/Speed</Source></TFrameCanvasLabel>"
                 "</TFrameCanvas><Blank><TabCaption></TabCaption></Blank></CANVAS>");
        Viewer = new TFormCanvasViewer;
        TECU::SetCanvasViewer([](TECU* module, TDbNode* page) { TFormCanvasViewer::ShowCanvas(module, page); });
    }
    void TearDown() override
    {
        TECU::SetCanvasViewer(nullptr);
        delete Viewer;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Module->Release();
        delete GlobalThreadSafe;
        GlobalThreadSafe = nullptr;
    }

    // Runs `show`; the viewer, once open, is looked at and closed.
    TSeen ShowAndClose(const std::function<void()>& show)
    {
        TSeen seen;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!Viewer->isVisible())
                return;
            seen.Opened = true;
            seen.Title = Viewer->windowTitle();
            seen.Client = Viewer->size();
            seen.Modal = Viewer->isModal();
            seen.Items = Viewer->FrameCanvas()->SubItems.size();
            seen.Editing = Viewer->FrameCanvas()->IsEditing();
            const QString dir = qEnvironmentVariable("KESTRUNE_VIEW_SHOTS");
            if (!dir.isEmpty()) {
                QDir().mkpath(dir);
                Viewer->grab().save(dir + "/canvas-viewer-" + seen.Title + ".png");
            }
            Viewer->accept();
        });
        timer.start();
        show();
        return seen;
    }

    TECU* Module = nullptr;
    TFormCanvasViewer* Viewer = nullptr;
    TDialogRecorder Dialogs;
};

} // namespace

TEST_F(FormCanvasViewerTest, ShowsThePageSizedToItsContentsAndUnbindsAfterwards)
{
    const TSeen seen = ShowAndClose([this] { Module->ShowCanvas("/CANVAS/TFrameCanvas"); });
    ASSERT_TRUE(seen.Opened);
    EXPECT_EQ(seen.Title, QStringLiteral("Engine"));
    EXPECT_EQ(seen.Client, QSize(406, 306));
    EXPECT_TRUE(seen.Modal);
    EXPECT_EQ(seen.Items, 2u);
    EXPECT_FALSE(seen.Editing);
    EXPECT_EQ(Viewer->minimumSize(), Viewer->maximumSize());
    TFrameCanvas* frame = Viewer->FrameCanvas();
    EXPECT_EQ(frame->Document, nullptr);
    EXPECT_EQ(frame->Node, nullptr);
    EXPECT_TRUE(frame->SubItems.empty());
    EXPECT_EQ(Viewer->Module(), nullptr);
}

TEST_F(FormCanvasViewerTest, APageWithoutCaptionIsTheCanvas)
{
    TDbNode* second = Module->Find("/CANVAS/Blank", false);
    ASSERT_TRUE(second);
    const TSeen seen = ShowAndClose([&] { TFormCanvasViewer::ShowCanvas(Module, second); });
    ASSERT_TRUE(seen.Opened);
    EXPECT_EQ(seen.Title, QStringLiteral("Canvas"));
    // An empty page keeps the frame's minimum.
    EXPECT_EQ(seen.Client, QSize(10, 10));
}

TEST_F(FormCanvasViewerTest, AMissingPageOpensNothing)
{
    const TSeen seen = ShowAndClose([this] { Module->ShowCanvas("/CANVAS/missing"); });
    EXPECT_FALSE(seen.Opened);
    EXPECT_FALSE(Viewer->isVisible());
}

TEST_F(FormCanvasViewerTest, AScriptShowsThePageThroughTheMainThreadQueue)
{
    TEcuScript engine;
    ASSERT_TRUE(Load(engine, "void Show() { ShowCanvas(\"/CANVAS/TFrameCanvas\"); }")) << TScriptEngine::GetLastError();
    engine.ShowPageOp = [this](const std::string& path) { Module->ShowCanvas(path); };
    bool called = false;
    const TSeen seen = ShowAndClose([&] {
        cscript::Variant result;
        called = engine.Call("Show", result);
        // Queued: the call has returned before the page shows.
        EXPECT_FALSE(Viewer->isVisible());
        // The queue's pass opens the viewer (which captions it), and the
        // timer closes it; the deadline only keeps a fault from hanging.
        const QDeadlineTimer guard(10000);
        while (Viewer->windowTitle().isEmpty() && !guard.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    });
    EXPECT_TRUE(called);
    ASSERT_TRUE(seen.Opened);
    EXPECT_EQ(seen.Title, QStringLiteral("Engine"));
    EXPECT_EQ(seen.Items, 2u);
    EXPECT_EQ(Viewer->FrameCanvas()->Document, nullptr);
}

TEST_F(FormCanvasViewerTest, TheViewerClosesWhenItsPageLosesItsNodes)
{
    TDbNode* page = Module->Find("/CANVAS/TFrameCanvas", false);
    ASSERT_TRUE(page);
    bool cleared = false;
    bool stillOpen = false;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!Viewer->isVisible())
            return;
        if (cleared) {
            // The page did not close itself: close it, so that the test ends.
            stillOpen = true;
            Viewer->accept();
            return;
        }
        // A command of the module loads the database anew: the page's nodes
        // are gone, and the next refresh finds it out.
        cleared = true;
        Module->Clear();
        Viewer->FrameCanvas()->Refresh(0);
    });
    timer.start();
    TFormCanvasViewer::ShowCanvas(Module, page);
    timer.stop();
    EXPECT_TRUE(cleared);
    EXPECT_FALSE(stillOpen);
    EXPECT_FALSE(Viewer->isVisible());
    EXPECT_EQ(Viewer->FrameCanvas()->Node, nullptr);
    EXPECT_TRUE(Viewer->FrameCanvas()->SubItems.empty());
    EXPECT_EQ(Viewer->Module(), nullptr);
}

TEST_F(FormCanvasViewerTest, APageThatLosesItsNodesClosesTheViewer)
{
    int ticks = 0;
    std::size_t itemsBefore = 0;
    bool leftOpen = false;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!Viewer->isVisible())
            return;
        if (++ticks > 1) {
            // The page did not close its window: closed here so the test ends.
            leftOpen = true;
            Viewer->accept();
            return;
        }
        itemsBefore = Viewer->FrameCanvas()->SubItems.size();
        // A command reloaded part of the database: the tree lost a node.
        {
            TGlobalLock lock;
            Module->Find("/CANVAS/Blank", false)->Delete();
        }
        Viewer->FrameCanvas()->Refresh(1);
    });
    timer.start();
    Module->ShowCanvas("/CANVAS/TFrameCanvas");
    EXPECT_EQ(itemsBefore, 2u);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(leftOpen);
    EXPECT_FALSE(Viewer->isVisible());
    TFrameCanvas* frame = Viewer->FrameCanvas();
    EXPECT_TRUE(frame->SubItems.empty());
    EXPECT_EQ(frame->Node, nullptr);
    EXPECT_EQ(Dialogs.Count(), 0);
}
