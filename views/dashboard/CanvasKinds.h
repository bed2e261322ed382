// The list of dashboard item kinds: which class name in a page's node makes
// which item, and where the popup's "Add" menu offers it.
//
// The list knows the 32 kinds of the product from the start, in the order the
// factory tests the names. A kind that is not built yet is a placeholder: a
// plain frame under the kind's class name, with the kind's Source kind and
// minimum size and no properties of its own, so a stored page loads, keeps
// every property of its nodes and saves them back unchanged. A kind replaces
// its placeholder once, on the main thread, before pages are built:
//     RegisterCanvasKind<TFrameCanvasLED>();
// (the class declares Q_OBJECT; its class name is the name of its nodes).
// Names are compared exactly (letter case counts).
//
// Tests may register kinds of other names; those follow the 32, and the "Add"
// menu shows them after the product's entries of their group ("Custom/Obsolete"
// is the sub-menu "Obsolete" of "Custom"; a caption "-" without a creator is a
// separator).
//
// Every item is made in two phases: the creator only constructs it, then
// CreateCanvasItem calls TFrameCanvas::Init, which reaches the kind's
// overrides (a constructor cannot).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class TFrameCanvas;

using TCanvasCreator = std::function<TFrameCanvas*(QWidget* owner)>;

struct TCanvasKind {
    std::string ClassName;
    std::string Group;   // "Standard", "Custom", "Custom/Obsolete", "Graphic", "Meters", "Cursor"
    std::string Caption; // the "Add" menu entry
    // Constructs a new, unbound item whose parent widget is `owner`; null for
    // a separator.
    TCanvasCreator Create;
    // What the kind's Source names (TFrameCanvas::SourceKind).
    std::uint8_t SourceKind = 0;
    // The kinds that may shrink to nothing (Edit, ComboBox, RadioGroup,
    // HotSpot); the others keep 10 x 10.
    bool NoMinimumSize = false;
    // Still the stand-in of a kind not built yet.
    bool Placeholder = false;
};

// The class name of kind i of the product, in factory order (0-31).
constexpr int kCanvasKindCount = 32;
const char* CanvasKindName(int index);

// A kind of the product replaces its placeholder (menu place, Source kind and
// minimum size stay the list's; a copy of an entry of CanvasKinds() puts that
// entry back); another name is added at the end, or replaces the earlier kind
// of that name. Separators are always added.
void RegisterCanvasKind(const TCanvasKind& kind);
void RegisterCanvasKind(const std::string& className, TCanvasCreator create);
template <class T>
void RegisterCanvasKind()
{
    RegisterCanvasKind(T::staticMetaObject.className(), [](QWidget* owner) -> TFrameCanvas* { return new T(owner); });
}
// A kind of the product becomes a placeholder again; another is removed.
void UnregisterCanvasKind(const std::string& className);
// The kinds: the product's 32 in factory order, then the others in
// registration order (separators included).
const std::vector<TCanvasKind>& CanvasKinds();
// The kind of exactly that class name; null when none.
const TCanvasKind* FindCanvasKind(const std::string& className);
// A new item of that kind, constructed and initialised (two phases), or null
// for an unknown name.
TFrameCanvas* CreateCanvasItem(const std::string& className, QWidget* owner);
