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
