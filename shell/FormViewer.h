// The "Viewer" window: shows one picture in a zoomable, scrollable view with
// move and zoom tools, a zoom list, fit-to-window commands and, when the
// caller allows it, Open and Save.
#pragma once

#include "views/ImageLoader.h"
#include "tree/Dialogs.h"

#include <QDialog>
#include <QPoint>

#include <cstdint>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QPushButton;
class QScrollArea;
class QToolBar;
class TImage;

class TFormViewer : public QDialog {
    Q_OBJECT
public:
    explicit TFormViewer(QWidget* owner = nullptr);
    ~TFormViewer() override;

    // Shows the picture at 100 %; Open and Save are visible only with
    // allowOpenSave.
    void ShowImage(TStream& stream, const std::string& type, bool allowOpenSave);
    // Shows the picture at a zoom in percent, from the top left, centred in
    // a direction where it is smaller than the view.
    void ApplyZoom(double percent);
    // Maximized and modal.
    int ShowModal();

    // Handlers, public so that the start-up, scripts and tests can drive them.
    void ActionOpenExecute();
    void ActionSaveExecute();
    void ActionPrintExecute();
    void ActionMoveExecute();
    void ActionZoomInExecute();
    void ActionZoomOutExecute();
    void ActionAdjustExecute();
    void ActionAdjustWidthExecute();
    void ComboBoxRatioChange();
    void ComboBoxRatioKeyPress(int key);
    void ImageMouseMove(Qt::MouseButtons buttons, QPoint point);
    void ImageMouseDown(Qt::MouseButton button, QPoint point);
    void ButtonCloseClick();

    // Components.
    QToolBar* ToolBar = nullptr;
    QAction* ActionOpen = nullptr;
    QAction* ActionSave = nullptr;
    QAction* ActionPrint = nullptr;
    QAction* ActionMove = nullptr;
    QAction* ActionZoomIn = nullptr;
    QAction* ActionZoomOut = nullptr;
    QAction* ActionAdjustWidth = nullptr;
    QAction* ActionAdjust = nullptr;
    QComboBox* ComboBoxRatio = nullptr;
    QPushButton* ButtonClose = nullptr;
    QScrollArea* ScrollBox = nullptr;
    TImage* Image = nullptr;
    // The open and save dialogs, shown through the dialog service.
    TFileRequest OpenDialog;
    TFileRequest SaveDialog;

    TImageLoader& Loader() { return *FLoader; }

    // The cursors of the tools under their screen cursor numbers: -33 move
    // (hand), -34 zoom in, -35 zoom out; any other number the arrow.
    static QCursor ToolCursor(int number);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetTool(QAction* tool);
    void UpdateCursor();
    void FitZoom(double percent);
    QString ChooseFile(const TFileRequest& dialog);

    TImageLoader* FLoader = nullptr;
    bool FLoading = false;
    QPoint FLastPoint;
};

// What the script function ShowPicture opens: a viewer owned by `owner`
// showing the bytes without Open and Save, modal, freed when closed.
void ShowPictureWindow(QWidget* owner, const std::vector<std::uint8_t>& bytes, const std::string& type);
