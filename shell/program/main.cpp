// Kestrune: the service tool's main program. It shows the splash window,
// creates the workspace (users, configurations, network object) and the
// dialogs, runs the logon, and runs the frame window until it closes.
//
//   Kestrune [DOCUMENT.ecu]
//
// A document named on the command line is opened once an interface is
// online.
#include "shell/ChildWorkSpace.h"
#include "shell/FormAbout.h"
#include "shell/FormLogin.h"
#include "shell/FormSplash.h"
#include "shell/FormUsers.h"
#include "shell/FormViewer.h"
#include "shell/FormVCI.h"
#include "shell/MainForm.h"
#include "shell/WorkSpace.h"

#include "modules/EcuScript.h"
#include "modules/Network.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <exception>
#include <memory>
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
    QApplication::setApplicationDisplayName("KESTRUNE");

    int result = 0;
    {
        TWorkSpace workspace;

        // The dialogs, made once.
        TFormMain::TDialogs dialogs;
        TFormAbout* about = nullptr; // owned by the frame window
        TFormUsers* users = nullptr; // owned by the frame window
        TFormVCI* vci = nullptr; // owned by the frame window
        TFormLogin* login = nullptr; // owned by the frame window
        dialogs.About = [&about] { about->exec(); };
        dialogs.Users = [&users] { users->exec(); };
        dialogs.VciInformation = [&vci] { vci->exec(); };
        dialogs.WorkSpaceWindow = [&vci, &login](TFormMain* frame) {
            auto* window = new TChildWorkSpace;
            window->ShowVci = [&vci] { vci->exec(); };
            window->ShowLogin = [&login](int index) {
                login->InitialIndex = index;
                return login->exec() == QDialog::Accepted;
            };
            window->NewDocument = [frame] { return frame->NewDocumentWindow(); };
            frame->AddWindow(window);
            return window;
        };
        const std::string document = argc > 1 ? argv[1] : std::string();
        auto main = std::make_unique<TFormMain>(dialogs, document);
        about = new TFormAbout(main.get());
        users = new TFormUsers(main.get());
        vci = new TFormVCI(main.get());
        login = new TFormLogin(main.get());
        // Pictures that module scripts show.
        TFormMain* frame = main.get();
        TEcuScript::SetPictureViewer([frame](const std::vector<std::uint8_t>& bytes, const std::string& type) {
            ShowPictureWindow(frame, bytes, type);
        });

        if (login->exec() != QDialog::Accepted) {
            TEcuScript::SetPictureViewer(nullptr);
            delete FormSplash;
            return 0;
        }
        // The splash releases itself two seconds after the logon.
        if (FormSplash) {
            FormSplash->Timer->setInterval(2000);
            FormSplash->Timer->start();
        }

        main->showMaximized();
        result = app.exec();
        TEcuScript::SetPictureViewer(nullptr);
        main.reset();
    }
    return result;
}
