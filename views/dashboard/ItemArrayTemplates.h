// What the dashboard's item array does to node trees, apart from its widgets:
// the three built-in row templates kept as tree XML text, and the binding of
// a template's copy to one entry (a document node, and an element of it when
// it is a variable).
//
// Binding walks every child of the copy, at any depth, comparing tags and
// values without regard to case:
//   Caption "caption"  -> the hint when ShowHintAsName is set and the hint is
//                         not empty, else the entry name
//   Hint "hint"        -> the hint when not empty, else the entry name
//   OnMouseDown, OnMouseUp, OnCheck, OnUncheck (not empty)
//                      -> value + ' "' + entry name + '"'
//   Source (not empty, with a document bound)
//                      -> "source": entry display path + "/" + entry name;
//                         with "//": every "//" becomes "/" + name + "/";
//                         else name appended after a "/"
// The entry name is the entry's tag, followed by "[i]" when the entry is a
// variable of two or more elements.
//
// Plain node work: the caller holds the global lock when the copy belongs to
// a tree others read (the item array's copies belong to no tree).
#pragma once

#include <string>

class TDbNode;
class TDbVar;

namespace itemarray {

enum class TTemplateKind { ValueBox, Lamp, CheckBox };

// The tree XML text of a built-in template (one TFrameCanvasPanel element
// holding a label and the value item).
const char* TemplateText(TTemplateKind kind);
// The template as a node; the node is the panel itself. The nodes are read
// once and kept: callers copy them (TDbNode::Assign), never change them.
const TDbNode& BuiltInTemplate(TTemplateKind kind);
// The built-in template for a variable entry: binary (TYPE "UINT1" or every
// variable with typeBinary) gives the lamp with typeMonitor, else the check
// box; any other variable the value box.
TTemplateKind TemplateKindFor(const TDbVar& var, bool typeMonitor, bool typeBinary);

struct TEntryBinding {
    // The entry's tag, with "[i]" for an element of a variable of two or more
    // elements.
    std::string Name;
    // The variable's HINT; empty for other nodes.
    std::string Hint;
    // The entry's display path.
    std::string DisplayPath;
    bool ShowHintAsName = true;
    // Source values are rewritten only for an item bound to a document.
    bool HasDocument = true;
};

// The entry name of element `index` of an entry node.
std::string EntryName(const TDbNode& entry, int index);
// The binding values of element `index` of an entry node.
TEntryBinding EntryBinding(const TDbNode& entry, int index, bool showHintAsName, bool hasDocument);
// Rewrites every child of the node, at any depth, for the entry.
void BindCopy(TDbNode& node, const TEntryBinding& binding);
// A row of a built-in template shows its entry: the Source of its second
// item (the value item) becomes the entry's path, with "[index]" for a
// variable of two or more elements.
void BindBuiltInValue(TDbNode& row, const TDbNode& entry, int index);
// The row size a template asks for: the largest Left + Width (horizontal) or
// Top + Height (vertical) over its children whose tag begins "TFrameCanvas";
// 0 without such a child.
int TemplateExtent(const TDbNode& node, bool horizontal);

} // namespace itemarray
