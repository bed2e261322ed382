// The display items of the dashboard: bars, meters, the 270-degree gauge, the
// compass and the value indicator. Each shows one live value of the module
// document on an instrument of this folder; none writes into the document or
// runs a command.
//
// Properties, in the order each kind writes them (defaults: texts empty,
// numbers 0, ShowValue false; the value indicator's Format "0"; Gain 1):
//   Bar       From, To, Unit, Format
//   HBar/VBar Caption, From, To, Unit, Format, ShowValue
//   HMeter    Caption, From, To, Unit, Format, Steps
//   VMeter    Caption, From, To, Unit, Format, Steps
//   Gauge270  Caption, From, To, Unit, Format, Steps, Gain
//   Compass   Caption
//   ValueInd  Caption, Unit, Format
//
// Every refresh, periodic or full, shows the bound variable's element in the
// user's unit system; an unbound item keeps what it shows. Two kinds differ:
// the 270-degree gauge multiplies by Gain, and the horizontal meter reads its
// Source by path on every refresh (0 when it names nothing), bound or not.
//
// Main thread only; the page passes (FrameCanvas.h) call the overrides.
#pragma once

#include "views/dashboard/FrameCanvas.h"
#include "views/dashboard/instruments/InstrumentScale.h"

class TInstrument;

// What the gauge items share: an instrument as the inner control and the
// mapping of the stored properties onto its settings.
class TFrameCanvasGauge : public TFrameCanvas {
    Q_OBJECT
public:
    // The stored properties a kind has; written in this order.
    enum TGaugeProperty : unsigned {
        gpCaption = 1,
        gpFrom = 2,
        gpTo = 4,
        gpUnit = 8,
        gpFormat = 16,
        gpShowValue = 32,
        gpSteps = 64,
    };

    TInstrument* Instrument() const { return FInstrument; }

    void LoadProperties() override;
    void SaveProperties() override;

protected:
    TFrameCanvasGauge(QWidget* owner, const char* formName, TInstrument* instrument, unsigned properties,
                      const char* defaultFormat = "");
    void RefreshItem(std::uint64_t stamp) override;
    // The value to show from the bound variable; false keeps what is shown.
    virtual bool ReadValue(float& value);

private:
    TInstrument* FInstrument;
    unsigned FProperties;
    std::string FDefaultFormat;
};

class TFrameCanvasBar : public TFrameCanvasGauge {
    Q_OBJECT
public:
    explicit TFrameCanvasBar(QWidget* owner = nullptr);
};

class TFrameCanvasHBar : public TFrameCanvasGauge {
    Q_OBJECT
public:
    explicit TFrameCanvasHBar(QWidget* owner = nullptr);
};

class TFrameCanvasVBar : public TFrameCanvasGauge {
    Q_OBJECT
public:
    explicit TFrameCanvasVBar(QWidget* owner = nullptr);
};

class TFrameCanvasHMeter : public TFrameCanvasGauge {
    Q_OBJECT
public:
    explicit TFrameCanvasHMeter(QWidget* owner = nullptr);

protected:
    bool ReadValue(float& value) override;
};

class TFrameCanvasVMeter : public TFrameCanvasGauge {
    Q_OBJECT
public:
    explicit TFrameCanvasVMeter(QWidget* owner = nullptr);
};

class TFrameCanvasGauge270 : public TFrameCanvasGauge {
    Q_OBJECT
public:
    explicit TFrameCanvasGauge270(QWidget* owner = nullptr);
    void LoadProperties() override;
    void SaveProperties() override;

    double Gain = 1;

protected:
    bool ReadValue(float& value) override;
};

class TFrameCanvasCompass : public TFrameCanvasGauge {
    Q_OBJECT
public:
    explicit TFrameCanvasCompass(QWidget* owner = nullptr);
};

class TFrameCanvasValueInd : public TFrameCanvasGauge {
    Q_OBJECT
public:
    explicit TFrameCanvasValueInd(QWidget* owner = nullptr);
};
