#include "views/dashboard/CanvasKinds.h"

#include "views/dashboard/FrameCanvas.h"

#include <QtGlobal>

#include <algorithm>

namespace {

std::vector<TCanvasKind>& KindList()
{
    static std::vector<TCanvasKind> kinds;
    return kinds;
}

} // namespace

void RegisterCanvasKind(const TCanvasKind& kind)
{
    auto& kinds = KindList();
    if (!kind.ClassName.empty()) {
        auto it = std::find_if(kinds.begin(), kinds.end(),
                               [&](const TCanvasKind& k) { return k.ClassName == kind.ClassName; });
        if (it != kinds.end()) {
            *it = kind;
            return;
        }
    }
    kinds.push_back(kind);
}

void UnregisterCanvasKind(const std::string& className)
{
    auto& kinds = KindList();
    kinds.erase(std::remove_if(kinds.begin(), kinds.end(),
                               [&](const TCanvasKind& k) { return !className.empty() && k.ClassName == className; }),
                kinds.end());
}

const std::vector<TCanvasKind>& CanvasKinds()
{
    return KindList();
}

const TCanvasKind* FindCanvasKind(const std::string& className)
{
    if (className.empty())
        return nullptr;
    for (const TCanvasKind& kind : KindList())
        if (kind.ClassName == className)
            return &kind;
    return nullptr;
}

TFrameCanvas* CreateCanvasItem(const std::string& className, QWidget* owner)
{
    const TCanvasKind* kind = FindCanvasKind(className);
    if (!kind || !kind->Create)
        return nullptr;
    TFrameCanvas* item = kind->Create(owner);
    // An item writes its class name into the node it creates: a kind that
    // reports another name would store nodes that load as something else.
    Q_ASSERT(!item || item->ClassName() == className);
    return item;
}
