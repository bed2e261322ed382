// Load and unload of the library: the workspace exists from load to unload.
// Unloading stops and joins every worker thread before the boards and the
// vendor libraries go, so the library can be loaded and unloaded again and
// again in one process.

#include "network/Bindings.h"
#include "network/WorkSpace.h"

namespace {

netlib::TWorkSpace* libraryWorkSpace = nullptr;

__attribute__((constructor)) void LibraryLoaded()
{
    if (libraryWorkSpace) return;
    libraryWorkSpace = new netlib::TWorkSpace(netlib::TBindings::CreateDefault());
    netlib::TWorkSpace::SetCurrent(libraryWorkSpace);
}

__attribute__((destructor)) void LibraryUnloaded()
{
    delete libraryWorkSpace;
    libraryWorkSpace = nullptr;
}

} // namespace
