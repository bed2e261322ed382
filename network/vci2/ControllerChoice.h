// Asking the user which CAN controller of an IXXAT VCI 2 interface to use.
//
// The dialog is shown only when the process runs a QApplication and the
// caller is its thread; everywhere else (no Qt in the process, a worker
// thread, a single controller) controller 0 is taken without asking. The
// dialog lives in "netdialogs.so" beside the library, loaded only when Qt is
// in the process already, so the library itself never brings Qt in.
#pragma once

namespace netlib {

inline constexpr const char* kDialogLibraryFile = "netdialogs.so";
// Exported by the dialog library: int (int count), the controller from 0.
inline constexpr const char* kChooseControllerName = "NetChooseController";

// The controller to use, from 0. Never call it with a lock held that
// another thread may need meanwhile.
int ChooseController(int count);

} // namespace netlib
