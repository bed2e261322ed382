#include "network/vci2/ControllerChoice.h"

#include "network/VendorLibrary.h"

#include <dlfcn.h>

namespace netlib {

int ChooseController(int count)
{
    if (count <= 1) return 0;
    // Only asks whether the widgets library is in the process; loads nothing.
    void* widgets = ::dlopen("libQt6Widgets.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!widgets) return 0;
    ::dlclose(widgets);
    TVendorLibrary dialogs;
    int (*choose)(int) = nullptr;
    if (!dialogs.Load(kDialogLibraryFile) || !dialogs.Resolve(kChooseControllerName, choose)) return 0;
    const int controller = choose(count);
    return controller >= 0 && controller < count ? controller : 0;
}

} // namespace netlib
