// Registration of the dashboard's item kinds with the list of kinds
// (CanvasKinds.h), each replacing its placeholder. The program calls
// RegisterDashboardKinds once at start, before any page is built; tests call
// the families they need.
#pragma once

// Bar, HBar, VBar, HMeter, VMeter, Gauge270, Compass, ValueInd and LED.
void RegisterGaugeKinds();
// VSlider, HSlider, Dial, Switch, CheckBox, Edit, SpinEdit, RadioGroup and
// ComboBox.
void RegisterInputKinds();
// Panel, GroupBox and PageControl.
void RegisterContainerKinds();
// Button, HotSpot, Label, Image, Chart and HArray.
void RegisterDisplayKinds();
// Table and Tree Values.
void RegisterTableKinds();
// Items Values and Items List.
void RegisterListKinds();
// Every kind built so far.
void RegisterDashboardKinds();
