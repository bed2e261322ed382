// The program's start-up, apart from `main` so that tests can drive the
// program itself: it creates the workspace (users, configurations, network
// object), the frame window and its dialogs, runs the logon and shows the
// frame window. The caller owns the application object and runs its event
// loop between Start and the object's destruction.
//
// Main thread only; one instance at a time (the workspace and the dialogs
// are the program's globals).
#pragma once

#include <QPointer>

#include <QApplication>

#include <functional>
#include <memory>
#include <string>

class TFormAbout;
class TFormLogin;
class TFormMain;
class TFormPrint;
class TFormUsers;
class TFormVCI;
class TReport;
class TWorkSpace;

class TProgram {
public:
    TProgram();
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    // Builds the windows and runs the logon. commandLineDocument: the
    // document named on the command line (empty: none). False when the
    // logon was cancelled: the program then ends with 0. showMaximized:
    // tests show the frame window at its own size instead.
    bool Start(const std::string& commandLineDocument, bool showMaximized = true);
    // The program's whole run: Start, then the application's event loop
    // until the frame window closes. 0 when the logon was cancelled.
    int Run(const std::string& commandLineDocument, bool showMaximized = true);

    TFormMain* Main() const { return main_.get(); }
    TFormLogin* Login() const { return login_; }
    // The print dialog; null until the first Print and after the frame
    // window closed.
    TFormPrint* Print() const;

private:
    std::unique_ptr<TWorkSpace> workspace_;
    std::unique_ptr<TFormMain> main_;
    TFormAbout* about_ = nullptr; // owned by the frame window
    TFormUsers* users_ = nullptr; // owned by the frame window
    TFormVCI* vci_ = nullptr; // owned by the frame window
    TFormLogin* login_ = nullptr; // owned by the frame window
    std::unique_ptr<TReport> report_;
    QPointer<TFormPrint> print_; // made on first use, freed when the frame window closes
};

// Gives the application, and so every window, the program's own icon unless
// it has one already. main does it before the splash is made: a window that
// exists when the icon is set takes it again, at a cost that shows in the
// start-up.
void SetApplicationIcon();

// The document named on the command line (empty: none): argv holds bytes in
// the locale's encoding, converted here to the program's text.
std::string CommandLineDocument(int argc, char** argv);

// Runs `deliver` (an event's delivery); an exception that escapes it is
// shown through the dialog service in a box captioned with the
// application's name, and the event counts as not handled.
bool DeliverShowingExceptions(const std::function<bool()>& deliver);

// The program's application object: an exception that reaches the event
// loop is shown and the loop goes on. It installs the program's style
// (TApplicationStyle) before any widget exists.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
