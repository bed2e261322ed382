#include "views/dashboard/DashboardKinds.h"

#include "views/dashboard/CanvasKinds.h"
#include "views/dashboard/FrameCanvasContainers.h"
#include "views/dashboard/inputs/FrameCanvasChoices.h"
#include "views/dashboard/inputs/FrameCanvasCursors.h"
#include "views/dashboard/inputs/FrameCanvasInputs.h"
#include "views/dashboard/instruments/FrameCanvasGauges.h"
#include "views/dashboard/instruments/FrameCanvasLED.h"

namespace {

template <class T>
void Register(const char* group, const char* caption)
{
    RegisterCanvasKind({T::staticMetaObject.className(), group, caption,
                        [](QWidget* owner) -> TFrameCanvas* { return new T(owner); }});
}

} // namespace

void RegisterGaugeKinds()
{
    Register<TFrameCanvasLED>("Graphic", "LED");
    Register<TFrameCanvasCompass>("Meters", "Compass");
    Register<TFrameCanvasGauge270>("Meters", "Gauge270");
    Register<TFrameCanvasBar>("Meters", "Bar");
    Register<TFrameCanvasHMeter>("Meters", "HMeter");
    Register<TFrameCanvasVMeter>("Meters", "VMeter");
    Register<TFrameCanvasHBar>("Meters", "HBar");
    Register<TFrameCanvasVBar>("Meters", "VBar");
    Register<TFrameCanvasValueInd>("Meters", "Value Ind.");
}

void RegisterInputKinds()
{
    Register<TFrameCanvasEdit>("Standard", "Edit");
    Register<TFrameCanvasCheckBox>("Standard", "CheckBox");
    Register<TFrameCanvasComboBox>("Standard", "ComboBox");
    Register<TFrameCanvasRadioGroup>("Standard", "RadioGroup");
    Register<TFrameCanvasSpinEdit>("Standard", "SpinEdit");
    Register<TFrameCanvasDial>("Cursor", "Dial");
    Register<TFrameCanvasHSlider>("Cursor", "HSlider");
    Register<TFrameCanvasVSlider>("Cursor", "VSlider");
    Register<TFrameCanvasSwitch>("Cursor", "Switch");
}

void RegisterContainerKinds()
{
    Register<TFrameCanvasGroupBox>("Standard", "GroupBox");
    Register<TFrameCanvasPageControl>("Standard", "PageControl");
    Register<TFrameCanvasPanel>("Standard", "Panel");
}

void RegisterDashboardKinds()
{
    RegisterContainerKinds();
    RegisterInputKinds();
    RegisterGaugeKinds();
}
