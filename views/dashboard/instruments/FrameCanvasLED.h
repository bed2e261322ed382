// The LED item of the dashboard: a lamp with its caption right of it, lit
// while the bound variable's raw value says so.
//
// Properties, in the order written: Caption, Hint, ValueOn, ValueOff, ColorOn
// (default lime 0x00FF00), ColorOff (default the button face, 0x8000000F).
// Colours are stored as 0x00BBGGRR, or a system colour 0x80000000 | index.
//
// Every refresh, with a bound variable: with ValueOn empty the lamp is lit
// while the element's 64-bit raw value is not 0; otherwise while it equals
// ValueOn read as an integer (1 when ValueOn is no number). ValueOff is kept
// for the stored pages and plays no part. Unbound, the lamp keeps its state.
// The item paints no background of its own outside editing mode.
#pragma once

#include "views/dashboard/FrameCanvas.h"

#include <cstdint>
#include <string>

class TLed;

class TFrameCanvasLED : public TFrameCanvas {
    Q_OBJECT
public:
    static constexpr std::uint32_t DefaultColorOn = 0x00FF00;  // lime
    static constexpr std::uint32_t DefaultColorOff = 0x8000000F; // button face

    explicit TFrameCanvasLED(QWidget* owner = nullptr);

    TLed* Led() const { return FLed; }
    void LoadProperties() override;
    void SaveProperties() override;

    std::string Caption;
    std::string Hint;
    std::string ValueOn;
    std::string ValueOff;
    std::uint32_t ColorOn = DefaultColorOn;
    std::uint32_t ColorOff = DefaultColorOff;

    // Whether a raw value lights the lamp, by ValueOn.
    bool LitBy(std::uint64_t raw) const;

protected:
    void RefreshItem(std::uint64_t stamp) override;

private:
    TLed* FLed;
};
