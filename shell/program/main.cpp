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

#include <QApplication>
#include <QMessageBox>

#include <exception>
#include <string>

namespace {

// An exception that reaches the event loop is shown and the loop goes on.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            QMessageBox::critical(activeWindow(), applicationDisplayName(), QString::fromLocal8Bit(e.what()));
        } catch (...) {
            QMessageBox::critical(activeWindow(), applicationDisplayName(), "Unknown error");
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    auto* splash = new TFormSplash;
    splash->show();
    splash->repaint();
    app.processEvents();

    TProgram program;
    if (!program.Start(argc > 1 ? argv[1] : std::string()))
        return 0;
    return app.exec();
}
