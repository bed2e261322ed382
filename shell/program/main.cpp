// Kestrune: the service tool's main program. It shows the splash window,
// creates the workspace (users, configurations, network object) and the
// dialogs, runs the logon, and runs the frame window until it closes.
//
//   Kestrune [DOCUMENT.ecu]
//
// A document named on the command line is opened once an interface is
// online.
#include "shell/FormSplash.h"
#include "shell/StartUp.h"
#include "tree/HeapThresholds.h"

int main(int argc, char** argv)
{
    SetHeapThresholds();
    TApplication app(argc, argv);
    SetApplicationIcon();
    auto* splash = new TFormSplash;
    splash->ShowAndPaint();
    app.processEvents();

    TProgram program;
    return program.Run(CommandLineDocument(argc, argv));
}
