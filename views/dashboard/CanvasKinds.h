// The list of dashboard item kinds: which class name in a page's node makes
// which item, and where the popup's "Add" menu offers it.
//
// Every kind registers itself once (main thread, before pages are built):
//   RegisterCanvasKind({"TFrameCanvasLED", "Graphic", "LED", [](QWidget* p) { return new TFrameCanvasLED(p); }});
// Names are compared exactly (letter case counts). The "Add" menu shows the
// groups "Standard", "Custom", "Graphic", "Meters" and "Cursor" in that order;
// a group text "Custom/Obsolete" puts the entry into the sub-menu "Obsolete"
// of "Custom". Within a group the entries keep their registration order; an
// entry with the caption "-" and no creator is a separator.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;
class TFrameCanvas;

struct TCanvasKind {
    std::string ClassName;
    std::string Group;   // "Standard", "Custom", "Custom/Obsolete", "Graphic", "Meters", "Cursor"
    std::string Caption; // the "Add" menu entry
    // Makes a new, unbound item whose parent widget is `owner`.
    std::function<TFrameCanvas*(QWidget* owner)> Create;
};

// Adds a kind; a kind registered again under the same class name replaces the
// earlier entry in place. Separators ("-") are always appended.
void RegisterCanvasKind(const TCanvasKind& kind);
// Removes the kind of that class name (nothing when unknown).
void UnregisterCanvasKind(const std::string& className);
// The registered kinds, in registration order (separators included).
const std::vector<TCanvasKind>& CanvasKinds();
// The kind of exactly that class name; null when none.
const TCanvasKind* FindCanvasKind(const std::string& className);
// A new item of that kind, or null for an unknown name.
TFrameCanvas* CreateCanvasItem(const std::string& className, QWidget* owner);
