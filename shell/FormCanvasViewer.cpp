/*
 * Shows one dashboard page modally. The first viewer made registers itself as FormCanvasViewer and
 * unregisters when destroyed. ShowCanvas binds the module, ShowPage builds and sizes the frame and
 * runs exec, and both unbind afterwards. QPointer guards let them unbind only when the viewer
 * outlived the nested event loop.
 */
#include "shell/FormCanvasViewer.h"

#include "shell/MainForm.h"
#include "tree/TextCodec.h"
#include "views/dashboard/FrameCanvas.h"

#include <QPointer>

#include <algorithm>

TFormCanvasViewer* FormCanvasViewer = nullptr;

TFormCanvasViewer::TFormCanvasViewer(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      FFrame(new TFrameCanvas(this))
{
    setObjectName("FormCanvasViewer");
    setModal(true);
    FFrame->setObjectName("FrameCanvas");
    FFrame->setMinimumSize(10, 10);
    FFrame->move(0, 0);
    // A page that loses its nodes (a command reloaded the database) is empty:
    // nothing is left to show.
    connect(FFrame, &TFrameCanvas::NodesLost, this, &QDialog::reject);
    // Only the first instance becomes the global one; later instances leave it as it is.
    if (!FormCanvasViewer)
        FormCanvasViewer = this;
}

TFormCanvasViewer::~TFormCanvasViewer()
{
    if (FormCanvasViewer == this)
        FormCanvasViewer = nullptr;
}

void TFormCanvasViewer::SetDocument(TECU* module)
{
    FModule = module;
    FFrame->ClearItems();
}

void TFormCanvasViewer::ShowPage(TDbNode* pageNode)
{
    FFrame->ClearItems();
    FFrame->SetDocument(FModule, pageNode, false, false);
    FFrame->Start();
    setWindowTitle(ToQt(FFrame->TabCaption));
    int width = 0, height = 0;
    FFrame->GetContentSize(width, height);
    // Clamps to the frame's 10 x 10 minimum, so a page with no contents (0 x 0) still gives a 10 x
    // 10 window rather than a zero-sized one.
    width = std::max(width, 10);
    height = std::max(height, 10);
    FFrame->setGeometry(0, 0, width, height);
    setFixedSize(width, height);
    // Centres on the owner, or on FormMain when there is no owner; with neither, the window keeps
    // its position.
    if (QWidget* main = parentWidget() ? parentWidget() : FormMain)
        move(main->frameGeometry().center() - QPoint(width / 2, height / 2));
    // exec runs a nested event loop during which the viewer may be deleted, so the frame is
    // touched afterwards only if it still exists.
    QPointer<TFormCanvasViewer> self(this);
    exec();
    if (self)
        FFrame->SetDocument(nullptr, nullptr, false, false);
}

void TFormCanvasViewer::ShowCanvas(TECU* module, TDbNode* pageNode)
{
    TFormCanvasViewer* viewer = FormCanvasViewer;
    // A script of the shown page asking again would nest the one window.
    if (!viewer || !pageNode || viewer->isVisible())
        return;
    // The module stays bound only while the page is shown; it is unbound after exec, and only if
    // the viewer survived.
    QPointer<TFormCanvasViewer> self(viewer);
    viewer->SetDocument(module);
    viewer->ShowPage(pageNode);
    if (self)
        viewer->SetDocument(nullptr);
}
