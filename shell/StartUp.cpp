#include "shell/StartUp.h"

#include "shell/ChildWorkSpace.h"
#include "shell/FormAbout.h"
#include "shell/FormCanvasViewer.h"
#include "shell/FormLogin.h"
#include "shell/FormSplash.h"
#include "shell/FormTopMessage.h"
#include "shell/FormUsers.h"
#include "shell/FormViewer.h"
#include "shell/FormVCI.h"
#include "shell/MainForm.h"
#include "shell/WorkSpace.h"

#include "modules/Ecu.h"
#include "modules/EcuScript.h"
#include "modules/Network.h"
#include "views/dashboard/DashboardKinds.h"
#include "views/dashboard/FormEditCanvasEditor.h"
#include "views/dashboard/FrameCanvas.h"

#include <QApplication>
#include <QTimer>

#include <cstdint>
#include <vector>

TProgram::TProgram() = default;

TProgram::~TProgram()
{
    TEcuScript::SetPictureViewer(nullptr);
    TFrameCanvas::SetItemEditor(nullptr);
    TECU::SetCanvasViewer(nullptr);
    TNetwork::SetTopMessage(nullptr);
    main_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    workspace_.reset();
}

bool TProgram::Start(const std::string& commandLineDocument, bool showMaximized)
{
    QApplication::setApplicationDisplayName("KESTRUNE");
    RegisterDashboardKinds();
    workspace_ = std::make_unique<TWorkSpace>();

    // The dialogs, made once; the frame window owns them.
    TFormMain::TDialogs dialogs;
    dialogs.About = [this] { about_->exec(); };
    dialogs.Users = [this] { users_->exec(); };
    dialogs.VciInformation = [this] { vci_->exec(); };
    dialogs.WorkSpaceWindow = [this](TFormMain* frame) {
        auto* window = new TChildWorkSpace;
        window->ShowVci = [this] { vci_->exec(); };
        window->ShowLogin = [this](int index) {
            login_->InitialIndex = index;
            return login_->exec() == QDialog::Accepted;
        };
        window->NewDocument = [frame] { return frame->NewDocumentWindow(); };
        frame->AddWindow(window);
        return window;
    };
    main_ = std::make_unique<TFormMain>(dialogs, commandLineDocument);
    about_ = new TFormAbout(main_.get());
    users_ = new TFormUsers(main_.get());
    vci_ = new TFormVCI(main_.get());
    login_ = new TFormLogin(main_.get());
    // "Edit..." of dashboard items.
    FormEditCanvasEditor = new TFormEditCanvasEditor(main_.get());
    TFrameCanvas::SetItemEditor([](TECU* document, TDbNode* node, int sourceKind) {
        if (FormEditCanvasEditor)
            FormEditCanvasEditor->Edit(document, node, sourceKind);
    });
    // Pictures that module scripts show.
    TFormMain* frame = main_.get();
    TEcuScript::SetPictureViewer([frame](const std::vector<std::uint8_t>& bytes, const std::string& type) {
        ShowPictureWindow(frame, bytes, type);
    });

    // Dashboard pages that module scripts show, and the notice of the
    // network's long work.
    new TFormCanvasViewer(frame);
    TECU::SetCanvasViewer([](TECU* module, TDbNode* page) { TFormCanvasViewer::ShowCanvas(module, page); });
    TNetwork::SetTopMessage([frame](const std::string& text) { ShowTopMessage(frame, text); });

    if (login_->exec() != QDialog::Accepted) {
        delete FormSplash;
        return false;
    }
    // The splash releases itself two seconds after the logon.
    if (FormSplash) {
        FormSplash->Timer->setInterval(2000);
        FormSplash->Timer->start();
    }
    if (showMaximized)
        main_->showMaximized();
    else
        main_->show();
    return true;
}
