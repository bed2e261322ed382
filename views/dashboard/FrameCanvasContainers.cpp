#include "views/dashboard/FrameCanvasContainers.h"

#include "tree/DbNode.h"
#include "tree/DbNumbers.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"
#include "views/dashboard/CanvasKinds.h"
#include "views/dashboard/TabSheet.h"

#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>

#include <string>
#include <vector>

namespace {

class TArranging {
public:
    explicit TArranging(bool& flag) : FFlag(flag), FWas(flag) { FFlag = true; }
    ~TArranging() { FFlag = FWas; }
    TArranging(const TArranging&) = delete;
    TArranging& operator=(const TArranging&) = delete;

private:
    bool& FFlag;
    bool FWas;
};

} // namespace

// ---- Panel ---------------------------------------------------------------------------

TFrameCanvasPanel::TFrameCanvasPanel(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasPanel"), FPanel(new QFrame)
{
    FPanel->setFrameShape(QFrame::NoFrame);
    DoubleClickEdits = true;
    SetInnerControl(FPanel);
}

void TFrameCanvasPanel::LoadProperties()
{
    Caption = ReadText("Caption", "");
}

void TFrameCanvasPanel::SaveProperties()
{
    WriteText("Caption", Caption);
}

// ---- Group box ---------------------------------------------------------------------------

TFrameCanvasGroupBox::TFrameCanvasGroupBox(QWidget* owner)
    : TFrameCanvas(owner, "FrameCanvasGroupBox"), FGroupBox(new QGroupBox)
{
    SourceKind = 1;
    DoubleClickEdits = true;
    FGroupBox->setAutoFillBackground(true);
    FGroupBox->setBackgroundRole(QPalette::Button);
    SetInnerControl(FGroupBox);
}

void TFrameCanvasGroupBox::LoadProperties()
{
    Caption = ReadText("Caption", "");
    Hint = ReadText("Hint", "");
    FGroupBox->setTitle(ToQt(Caption));
    FGroupBox->setToolTip(ToQt(Hint));
}

void TFrameCanvasGroupBox::SaveProperties()
{
    WriteText("Caption", Caption);
    WriteText("Hint", Hint);
}

// ---- Page control ---------------------------------------------------------------------------

TFrameCanvasPageControl::TFrameCanvasPageControl(QWidget* owner)
    : TFrameCanvas(owner, "FrameCanvasPageControl"), FTabs(new QTabWidget)
{
    SetInnerControl(FTabs);
    WatchControl(FTabs->tabBar());
    FMoveTabAction = PopupMenu()->addAction(QStringLiteral("Move TabSheet.."));
    connect(FMoveTabAction, &QAction::triggered, this, [this] { Guarded([this] { TabIndex1Click(); }); });
    connect(FTabs, &QTabWidget::currentChanged, this, [this] { Guarded([this] { PageControlChange(); }); });
    KeepFocusOnTabBar(FTabs);
}

// The base's destructor frees the sub-items and with them their sheets; the
// tab changes that follow must not reach this part of the item, gone by then.
TFrameCanvasPageControl::~TFrameCanvasPageControl()
{
    disconnect(FTabs, nullptr, this, nullptr);
}

void TFrameCanvasPageControl::AddItem(TFrameCanvas* item)
{
    TFrameCanvas::AddItem(item);
    // Exactly this class: a kind derived from it lays its sub-items out itself.
    if (!item || ClassName() != "TFrameCanvasPageControl")
        return;
    const std::string caption = item->ReadText("Caption", "");
    auto* sheet = new TTabSheet;
    int index = 0;
    {
        TArranging arranging(FArranging);
        index = FTabs->addTab(sheet, ToQt(caption));
    }
    item->WriteText("Align", "alClient");
    item->WriteText("PageIndex", std::to_string(index));
    item->Align = alClient;
    item->setParent(sheet);
    item->show();
    AlignChildren(sheet);
}

void TFrameCanvasPageControl::PageControlChange()
{
    if (FArranging || Busy) {
        FLastSheet = FTabs->currentWidget();
        return;
    }
    // What was typed on the tab left goes into the document before the
    // values of the new tab are read. (A tab that went away with its item
    // leaves nothing to commit.) It is a commit pass: an item that writes
    // its edits through a command has it run at once, never dropped.
    if (QWidget* left = FLastSheet.data())
        for (TFrameCanvas* item : std::vector<TFrameCanvas*>(SubItems))
            if (item->parentWidget() == left)
                item->CommitPass();
    Refresh(0);
    FLastSheet = FTabs->currentWidget();
}

void TFrameCanvasPageControl::TabIndex1Click()
{
    std::string source;
    std::string destination;
    InputQuery(MoveCaption, "Enter source index", source);
    InputQuery(MoveCaption, "Enter destination index", destination);
    const int from = StrToIntDef(source, -1);
    const int to = StrToIntDef(destination, -1);
    const int count = FTabs->count();
    if (from < 0 || to < 0 || from >= count || to >= count)
        return;
    {
        TArranging arranging(FArranging);
        FTabs->tabBar()->moveTab(from, to);
    }
    if (!Node)
        return;
    // Only the nodes that made a tab are numbered: a node of an unknown kind
    // has none and must not shift the node that moves.
    TGlobalLock lock;
    int fromChild = 0;
    int toChild = 0;
    int number = 0;
    for (int i = 0; i < Node->Count(); ++i) {
        if (!FindCanvasKind(Node->Items(i)->Name()))
            continue;
        if (number == from)
            fromChild = i;
        if (number == to)
            toChild = i;
        ++number;
    }
    Node->Move(fromChild, toChild);
}
