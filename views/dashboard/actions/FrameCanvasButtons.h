// The push button and the hot spot of the dashboard: items that run module
// commands when the user clicks.
//
// Properties, in the order written (texts empty by default):
//   Button   Caption, Hint, OnMouseUp, OnMouseDown
//   HotSpot  Hint, OnClick, OnMouseDown, OnMouseUp, DeactivateDelay (-1)
//
// Button: a press with any mouse button runs OnMouseDown, a click runs
// Source, a release runs OnMouseUp, in that order. Every one goes through the
// event runner, so an empty command still commits and refreshes the page.
// HotSpot: an area laid over a picture, clickable and showing its hint,
// that paints nothing outside editing mode (its marker inside it). A click
// runs OnClick, or Source when OnClick is empty; a left press runs
// OnMouseDown and, with DeactivateDelay above 0, OnMouseUp that long after;
// a release with any button runs OnMouseUp when it is set. Main thread only.
#pragma once

#include "views/dashboard/FrameCanvas.h"

#include <QPushButton>

#include <string>

class QMouseEvent;

// A push button that reports presses and releases of every mouse button
// (a plain one ignores all but the left), the release after the click.
class TCanvasPushButton : public QPushButton {
    Q_OBJECT
public:
    explicit TCanvasPushButton(QWidget* parent = nullptr);

signals:
    void MouseDown(Qt::MouseButton button);
    void MouseUp(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TFrameCanvasButton : public TFrameCanvas {
    Q_OBJECT
public:
    explicit TFrameCanvasButton(QWidget* owner = nullptr);
    TCanvasPushButton* Button() const { return FButton; }
    void LoadProperties() override;
    void SaveProperties() override;

    void ButtonClick();
    void ButtonMouseDown();
    void ButtonMouseUp();

    std::string OnMouseUp;
    std::string OnMouseDown;

private:
    TCanvasPushButton* FButton;
};

// The hot spot's picture: the marker in editing mode, nothing outside it.
class THotSpotArea : public QWidget {
    Q_OBJECT
public:
    explicit THotSpotArea(QWidget* parent = nullptr);
    void SetMarkerShown(bool shown);
    bool MarkerShown() const { return FMarker; }

signals:
    void Clicked();
    void MouseDown(Qt::MouseButton button);
    void MouseUp(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool FMarker = false;
    bool FPressed = false;
};

class TFrameCanvasHotSpot : public TFrameCanvas {
    Q_OBJECT
public:
    // The longest deactivation wait: the delay is a document value and
    // blocks the program while it runs.
    static constexpr int MaxDeactivateDelay = 10000;
    // The milliseconds a left press waits before its OnMouseUp: the stored
    // delay held to 0..MaxDeactivateDelay (0: no wait, no OnMouseUp).
    static int DeactivateWait(int stored);

    explicit TFrameCanvasHotSpot(QWidget* owner = nullptr);
    THotSpotArea* Area() const { return FArea; }
    void LoadProperties() override;
    void SaveProperties() override;
    void SetEditingMode(bool on, bool recurse) override;

    void HotSpotClick();
    void ImageMouseDown(Qt::MouseButton button);
    void ImageMouseUp();

    std::string Hint;
    std::string OnClick;
    std::string OnMouseDown;
    std::string OnMouseUp;
    int DeactivateDelay = -1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyHint();

    THotSpotArea* FArea;
    bool FPressed = false;
};
