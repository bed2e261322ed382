#include "shell/StartUp.h"

#include "shell/ApplicationStyle.h"
#include "shell/ChildRealTime.h"
#include "shell/ChildWorkSpace.h"
#include "shell/FormAbout.h"
#include "shell/FormCanvasViewer.h"
#include "shell/FormLogin.h"
#include "shell/FormPrint.h"
#include "shell/FormSplash.h"
#include "shell/FormTopMessage.h"
#include "shell/FormUsers.h"
#include "shell/FormViewer.h"
#include "shell/FormVCI.h"
#include "shell/MainForm.h"
#include "shell/WorkSpace.h"

#include "modules/Ecu.h"
#include "modules/EcuScript.h"
#include "views/report/Report.h"
#include "modules/Network.h"
#include "views/dashboard/DashboardKinds.h"
#include "views/dashboard/FormEditCanvasEditor.h"
#include "views/dashboard/FrameCanvas.h"
#include "views/EcuFormUpdate.h"
#include "views/FormParamsSelect.h"

#include "tree/Dialogs.h"
#include "tree/Pictures.h"
#include "tree/TextCodec.h"

#include <QApplication>
#include <QEvent>
#include <QMdiSubWindow>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <utility>
#include <exception>
#include <vector>

namespace {

// Frees the print dialog when the frame window closes.
class TCloseWatcher : public QObject {
public:
    TCloseWatcher(QObject* parent, std::function<void()> closed) : QObject(parent), FClosed(std::move(closed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && FClosed)
            FClosed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FClosed;
};

} // namespace

TProgram::TProgram() = default;

TFormPrint* TProgram::Print() const
{
    return print_;
}

TProgram::~TProgram()
{
    TEcuScript::SetPictureViewer(nullptr);
    TFrameCanvas::SetItemEditor(nullptr);
    // The frame window owns the global dialogs.
    FormParamsSelect = nullptr;
    FormUpdate = nullptr;
    TECU::SetCanvasViewer(nullptr);
    TNetwork::SetTopMessage(nullptr);
    main_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Report = nullptr;
    report_.reset();
    workspace_.reset();
}

bool TProgram::Start(const std::string& commandLineDocument, bool showMaximized)
{
    // The application title. Not the display name: the platform would append
    // a display name to every window's title.
    QApplication::setApplicationName("KESTRUNE");
    // Our own icon for the frame window and every window it opens.
    SetApplicationIcon();
    RegisterDashboardKinds();
    workspace_ = std::make_unique<TWorkSpace>();

    // The dialogs, made once; the frame window owns them.
    TFormMain::TDialogs dialogs;
    dialogs.About = [this] { about_->exec(); };
    dialogs.Users = [this] { users_->exec(); };
    dialogs.VciInformation = [this] { vci_->exec(); };
    dialogs.Print = [this](TChildDocument* window) {
        if (!print_)
            print_ = new TFormPrint(*Report, main_.get());
        print_->SetDocument(window);
        print_->exec();
    };
    dialogs.Update = [](TECU* module) {
        FormUpdate->SetDocument(module);
        FormUpdate->Rebuild();
        FormUpdate->exec();
        // The module may be closed before the next showing binds another.
        FormUpdate->SetDocument(nullptr);
        return FormUpdate->Updated;
    };
    dialogs.WorkSpaceWindow = [this](TFormMain* frame) {
        auto* window = new TChildWorkSpace;
        window->ShowVci = [this] { vci_->exec(); };
        window->ShowLogin = [this](int index) {
            login_->InitialIndex = index;
            return login_->exec() == QDialog::Accepted;
        };
        window->NewDocument = [frame] { return frame->NewDocumentWindow(); };
        // The script console, minimised, reachable from the Window menu.
        if (TChildRealTime* console = window->RealTime())
            frame->AddWindow(console)->showMinimized();
        frame->AddWindow(window);
        return window;
    };
    main_ = std::make_unique<TFormMain>(dialogs, commandLineDocument);
    about_ = new TFormAbout(main_.get());
    users_ = new TFormUsers(main_.get());
    // One parameter selection for every view, so that its choices (Sort)
    // stay from one showing to the next.
    FormParamsSelect = new TFormParamsSelect(main_.get());
    vci_ = new TFormVCI(main_.get());
    login_ = new TFormLogin(main_.get());
    report_ = std::make_unique<TReport>();
    Report = report_.get();
    main_->installEventFilter(new TCloseWatcher(main_.get(), [this] { delete print_; }));
    // "Edit..." of dashboard items.
    FormEditCanvasEditor = new TFormEditCanvasEditor(main_.get());
    TFrameCanvas::SetItemEditor([](TECU* document, TDbNode* node, int sourceKind) {
        if (FormEditCanvasEditor)
            FormEditCanvasEditor->Edit(document, node, sourceKind);
    });
    FormUpdate = new TFormUpdate(main_.get());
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

    // The splash stays on top of every window; a window manager that honours
    // that would hide the logon box behind it, and the program would look
    // hung. It steps aside while the logon is open.
    if (FormSplash)
        FormSplash->hide();
    if (login_->exec() != QDialog::Accepted) {
        delete FormSplash;
        return false;
    }
    // The splash releases itself two seconds after the logon.
    if (FormSplash) {
        FormSplash->show();
        FormSplash->Timer->setInterval(2000);
        FormSplash->Timer->start();
    }
    if (showMaximized)
        main_->showMaximized();
    else
        main_->show();
    return true;
}

int TProgram::Run(const std::string& commandLineDocument, bool showMaximized)
{
    if (!Start(commandLineDocument, showMaximized))
        return 0;
    return QApplication::exec();
}

// ---- Program entry helpers ----------------------------------------------------------

void SetApplicationIcon()
{
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(ApplicationIcon());
}

std::string CommandLineDocument(int argc, char** argv)
{
    if (argc < 2 || !argv || !argv[1])
        return std::string();
    return FromQt(QString::fromLocal8Bit(argv[1]));
}

bool DeliverShowingExceptions(const std::function<bool()>& deliver)
{
    QString text;
    try {
        return deliver();
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    TMessageRequest request;
    request.Caption = ApplicationCaption();
    request.Text = text;
    request.Icon = QMessageBox::Critical;
    DialogService().Message(request);
    return false;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setStyle(new TApplicationStyle);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    return DeliverShowingExceptions([&] { return QApplication::notify(receiver, event); });
}
