// The cursor items of the dashboard: the vertical and horizontal sliders, the
// dial and the toggle switch, on the float input instruments of
// views/dashboard/instruments. Each reads its value at Start and on every
// full refresh (stamp 0), so it shows what the document holds after a change
// made elsewhere; periodic refreshes leave it alone.
//
// Properties, in the order written (defaults: texts empty, numbers 0,
// ShowValue false):
//   VSlider/HSlider Caption, From, To, Unit, Format, OnChange
//   Dial            Caption, From, To, Unit, Format, ShowValue, Steps
//   Switch          none
//
// A user change (never one the program makes while Busy):
//   - sliders: nothing unbound; when Editable the value is written into the
//     bound variable as general float text; the slider then shows the value
//     read back; then the page is refreshed, or with OnChange set the command
//     OnChange + " " + the value read back, truncated (run in editing mode
//     too);
//   - dial: nothing unbound; when Editable the value is stored in the bound
//     variable (display units); then the page is refreshed; no command;
//   - switch: nothing without a document; when Editable 1 or 0 is stored by
//     the Source path; the switch then shows the raw value read back; no page
//     refresh, no command.
// Main thread only.
#pragma once

#include "views/dashboard/FrameCanvas.h"

class TFloatDial;
class TFloatInput;
class TFloatSlider;
class TToggleSwitch;

// What the two sliders share.
class TFrameCanvasSlider : public TFrameCanvas {
    Q_OBJECT
public:
    TFloatSlider* Slider() const { return FSlider; }
    void LoadProperties() override;
    void SaveProperties() override;

    std::string OnChange;

    // The value-change handler of the slider (user changes only reach it).
    void SliderValueChange();

protected:
    TFrameCanvasSlider(QWidget* owner, const char* formName, Qt::Orientation orientation);
    void StartItem() override;
    void RefreshItem(std::uint64_t stamp) override;

private:
    TFloatSlider* FSlider;
};

class TFrameCanvasVSlider : public TFrameCanvasSlider {
    Q_OBJECT
public:
    explicit TFrameCanvasVSlider(QWidget* owner = nullptr);
    void AbVSliderValueChange() { SliderValueChange(); }
};

class TFrameCanvasHSlider : public TFrameCanvasSlider {
    Q_OBJECT
public:
    explicit TFrameCanvasHSlider(QWidget* owner = nullptr);
    void AbHSliderValueChange() { SliderValueChange(); }
};

class TFrameCanvasDial : public TFrameCanvas {
    Q_OBJECT
public:
    explicit TFrameCanvasDial(QWidget* owner = nullptr);
    TFloatDial* Dial() const { return FDial; }
    void LoadProperties() override;
    void SaveProperties() override;
    void AbDialValueChanged();

protected:
    void StartItem() override;
    void RefreshItem(std::uint64_t stamp) override;

private:
    TFloatDial* FDial;
};

class TFrameCanvasSwitch : public TFrameCanvas {
    Q_OBJECT
public:
    explicit TFrameCanvasSwitch(QWidget* owner = nullptr);
    TToggleSwitch* Switch() const { return FSwitch; }
    void LoadProperties() override {}
    void SaveProperties() override {}
    void AbToggleSwitchStatusChanged();

protected:
    void StartItem() override;
    void RefreshItem(std::uint64_t stamp) override;

private:
    TToggleSwitch* FSwitch;
};
