// A modal window that shows one dashboard page of a module, sized to the
// page's contents; the module's ShowCanvas opens it for its scripts. One
// instance, FormCanvasViewer, made at start.
//
// While the viewer is open the main-thread call queue of the scripts waits
// (its pass is the one that opened the viewer), so scripts' progress and
// dialogs wait until the viewer is closed.
#pragma once

#include <QDialog>

class TDbNode;
class TECU;
class TFrameCanvas;

class TFormCanvasViewer : public QDialog {
    Q_OBJECT
public:
    explicit TFormCanvasViewer(QWidget* owner = nullptr);
    ~TFormCanvasViewer() override;

    // Binds the viewer to a module (not owned; null unbinds) and empties the
    // page frame.
    void SetDocument(TECU* module);
    // Builds the page of `pageNode` (editing and design off), sizes the
    // window to its contents, shows it modally and unbinds the frame when it
    // closes. The window closes by itself when the page loses its nodes.
    void ShowPage(TDbNode* pageNode);
    // The module's ShowCanvas: the page in FormCanvasViewer, bound to the
    // module for the time it is shown; nothing without a page node or while
    // the viewer is open already.
    static void ShowCanvas(TECU* module, TDbNode* pageNode);

    TFrameCanvas* FrameCanvas() const { return FFrame; }
    TECU* Module() const { return FModule; }

private:
    TFrameCanvas* FFrame;
    TECU* FModule = nullptr;
};

extern TFormCanvasViewer* FormCanvasViewer;
