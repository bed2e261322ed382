/*
 * Registers each dashboard item class with the list of kinds, one RegisterCanvasKind<T> call per
 * class. The calls are grouped into six family functions, and RegisterDashboardKinds runs all six
 * in turn. The included headers supply the classes. A family function does nothing beyond its own
 * registrations, so calling one alone registers only that family's classes.
 */
#include "views/dashboard/DashboardKinds.h"

#include "views/dashboard/CanvasKinds.h"
#include "views/dashboard/FrameCanvasContainers.h"
#include "views/dashboard/FrameCanvasItemArray.h"
#include "views/dashboard/actions/FrameCanvasButtons.h"
#include "views/dashboard/display/FrameCanvasChart.h"
#include "views/dashboard/display/FrameCanvasHArray.h"
#include "views/dashboard/display/FrameCanvasImage.h"
#include "views/dashboard/display/FrameCanvasLabel.h"
#include "views/dashboard/FrameCanvasTable.h"
#include "views/dashboard/inputs/FrameCanvasChoices.h"
#include "views/dashboard/inputs/FrameCanvasCursors.h"
#include "views/dashboard/inputs/FrameCanvasInputs.h"
#include "views/dashboard/instruments/FrameCanvasGauges.h"
#include "views/dashboard/instruments/FrameCanvasLED.h"
#include "views/dashboard/lists/FrameCanvasItemsList.h"
#include "views/dashboard/lists/FrameCanvasItemsValues.h"

// Nine classes: the LED and the gauge, bar, meter, compass and value-indicator kinds.
void RegisterGaugeKinds()
{
    RegisterCanvasKind<TFrameCanvasLED>();
    RegisterCanvasKind<TFrameCanvasGauge270>();
    RegisterCanvasKind<TFrameCanvasVBar>();
    RegisterCanvasKind<TFrameCanvasHBar>();
    RegisterCanvasKind<TFrameCanvasVMeter>();
    RegisterCanvasKind<TFrameCanvasHMeter>();
    RegisterCanvasKind<TFrameCanvasCompass>();
    RegisterCanvasKind<TFrameCanvasValueInd>();
    RegisterCanvasKind<TFrameCanvasBar>();
}

// Nine input classes, from a single-line edit to a spin edit.
void RegisterInputKinds()
{
    RegisterCanvasKind<TFrameCanvasEdit>();
    RegisterCanvasKind<TFrameCanvasComboBox>();
    RegisterCanvasKind<TFrameCanvasRadioGroup>();
    RegisterCanvasKind<TFrameCanvasCheckBox>();
    RegisterCanvasKind<TFrameCanvasVSlider>();
    RegisterCanvasKind<TFrameCanvasHSlider>();
    RegisterCanvasKind<TFrameCanvasDial>();
    RegisterCanvasKind<TFrameCanvasSwitch>();
    RegisterCanvasKind<TFrameCanvasSpinEdit>();
}

// The three kinds that hold sub-items in a container of their own.
void RegisterContainerKinds()
{
    RegisterCanvasKind<TFrameCanvasGroupBox>();
    RegisterCanvasKind<TFrameCanvasPanel>();
    RegisterCanvasKind<TFrameCanvasPageControl>();
}

// Six classes, including the button and hot-spot kinds from the actions headers.
void RegisterDisplayKinds()
{
    RegisterCanvasKind<TFrameCanvasButton>();
    RegisterCanvasKind<TFrameCanvasHotSpot>();
    RegisterCanvasKind<TFrameCanvasLabel>();
    RegisterCanvasKind<TFrameCanvasImage>();
    RegisterCanvasKind<TFrameCanvasChart>();
    RegisterCanvasKind<TFrameCanvasHArray>();
}

// Three classes, the item array among them.
void RegisterTableKinds()
{
    RegisterCanvasKind<TFrameCanvasTable>();
    RegisterCanvasKind<TFrameCanvasTree>();
    RegisterCanvasKind<TFrameCanvasItemArray>();
}

// The two list kinds.
void RegisterListKinds()
{
    RegisterCanvasKind<TFrameCanvasItemsValues>();
    RegisterCanvasKind<TFrameCanvasItemsList>();
}

// A page loads only child nodes that name a registered kind. A class left out of every family is
// therefore skipped when a page loads, and its node is reported as an unknown item.
void RegisterDashboardKinds()
{
    RegisterGaugeKinds();
    RegisterInputKinds();
    RegisterContainerKinds();
    RegisterDisplayKinds();
    RegisterTableKinds();
    RegisterListKinds();
}
