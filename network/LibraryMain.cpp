// Load and unload of the library: the workspace exists from load to unload.
// Unloading stops and joins every worker thread before the boards and the
// vendor libraries go, so the library can be loaded and unloaded again and
// again in one process.

#include "network/Bindings.h"
#include "network/TransportSettings.h"
#include "network/VendorLibrary.h"
#include "network/WorkSpace.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<netlib::TWorkSpace*> libraryWorkSpace{nullptr};

void ReleaseWorkSpace()
{
    delete libraryWorkSpace.exchange(nullptr);
}

// A program may exit with this library still loaded and boards connected.
// The exit handlers of a vendor library (its static objects) were registered
// when it loaded, after this library's, and run before this library's unload
// handler: letting the boards go from there would call into a library whose
// objects are gone. So after every vendor library that loads, the release is
// registered as an exit handler of this library too, and runs first. On an
// ordinary unload the same handlers run just before the unload handler.
void ReleaseAtExitFirst()
{
    std::atexit(ReleaseWorkSpace);
}

__attribute__((constructor)) void LibraryLoaded()
{
    if (libraryWorkSpace) return;
    netlib::ReadTransportSettings();
    netlib::SetVendorLibraryLoadedHook(ReleaseAtExitFirst);
    libraryWorkSpace = new netlib::TWorkSpace(netlib::TBindings::CreateDefault());
    netlib::TWorkSpace::SetCurrent(libraryWorkSpace);
}

__attribute__((destructor)) void LibraryUnloaded()
{
    netlib::SetVendorLibraryLoadedHook(nullptr);
    ReleaseWorkSpace();
}

} // namespace
