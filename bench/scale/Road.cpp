// The road the program takes with the demo installation, measured whole in
// a process of its own: the program started off screen through its own
// start-up (users.dat, config1.dat, the network object, the frame window)
// with the technician logged on; the Engine module's database loaded by the
// module with its index; the document saved from it unless the installation
// holds one; the document opened in a document window and every tab shown;
// the report laid out from the print dialog with every section and table
// ticked; the document saved as another file and that one opened in a
// second window, every tab shown again; the frame window closed and the
// program ended.
#include "Road.h"

#include "Dimensions.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "shell/ChildDocument.h"
#include "shell/FormLogin.h"
#include "shell/FormPrint.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"
#include "tree/Dialogs.h"
#include "tree/HeapThresholds.h"
#include "tree/ProgramFolder.h"
#include "views/report/Report.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Boxes are answered with their default button; the first error or warning
// is kept as the road's outcome. A file dialog gives the path set before.
class TRoadDialogs : public TDialogService {
public:
    QMessageBox::StandardButton Message(const TMessageRequest& request) override
    {
        ++Boxes;
        if (FirstRefusal.empty() && (request.Caption == "Error" || request.Caption == "Warning"))
            FirstRefusal = request.Text.left(160).simplified().toStdString();
        return request.DefaultButton != QMessageBox::NoButton ? request.DefaultButton
               : request.Buttons & QMessageBox::Yes           ? QMessageBox::Yes
                                                               : QMessageBox::Ok;
    }
    bool Input(const TInputRequest&, QString&) override { return false; }
    bool ChooseFile(const TFileRequest&, QString& path, int& filterIndex) override
    {
        path = QString::fromStdString(NextPath);
        filterIndex = 1;
        return !NextPath.empty();
    }

    int Boxes = 0;
    std::string FirstRefusal;
    std::string NextPath;
};

void ShowEveryTab(TChildDocument& window)
{
    QTabWidget* tabs = window.PageControl();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        window.TimerTimer();
    }
}

// The technician logs on once the logon box shows.
void LogOnWhenAsked(QTimer& timer)
{
    QObject::connect(&timer, &QTimer::timeout, [&timer] {
        auto* login = qobject_cast<TFormLogin*>(QApplication::activeModalWidget());
        if (!login || !login->isVisible())
            return;
        timer.stop();
        login->ComboBoxUser->setCurrentIndex(login->ComboBoxUser->findText(QStringLiteral("Technician")));
        login->EditPassword->setText(QStringLiteral("service"));
        login->BitBtnOK->click();
    });
    timer.start(10);
}

std::string Road(const std::string& folder, TRoadDialogs& dialogs)
{
    TProgram program;
    QTimer logon;
    LogOnWhenAsked(logon);
    if (!program.Start(std::string(), false))
        return "the logon failed";
    TFormMain* main = program.Main();
    main->resize(1200, 800);
    QApplication::processEvents();

    const std::string document = folder + "/Ecu Files/" + kRoadDocument;
    {
        TEcuDocument read;
        if (!read.OwnEcu->LoadDatabase(kEngineDatabase, false))
            return "refused at load: " + read.OwnEcu->ErrorText();
        if (!std::filesystem::exists(document) && !read.SaveToFile(document))
            return "the document was not saved: " + read.ErrorText;
    }
    TChildDocument* window = main->NewDocumentWindow();
    if (!window->OpenFile(document))
        return "refused at load of the document: " + dialogs.FirstRefusal;
    ShowEveryTab(*window);

    int pages = 0;
    {
        TReport report;
        TFormPrint form(report);
        form.SetDocument(window);
        form.ButtonSelectAll->click();
        form.BuildReport();
        pages = report.PageCount();
    }

    const std::string saved = folder + "/Ecu Files/saved.ecu";
    dialogs.NextPath = saved;
    if (!window->SaveToFile() || !std::filesystem::exists(saved))
        return "the document was not saved";
    dialogs.NextPath.clear();
    TChildDocument* again = main->NewDocumentWindow();
    if (!again->OpenFile(saved))
        return "the saved document did not open";
    ShowEveryTab(*again);

    main->close();
    QApplication::processEvents();
    return "road ended, report of " + std::to_string(pages) + " pages";
}

} // namespace

int RunRoad(const std::string& folder)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin's and the program's warnings go beside the outcome.
    if (!std::freopen((folder + "/stderr.txt").c_str(), "w", stderr))
        return 1;
    SetHeapThresholds(); // as the program does
    static int argc = 1;
    static char name[] = "Kestrune";
    static char* argv[] = {name, nullptr};
    std::string outcome;
    TRoadDialogs dialogs;
    {
        TApplication app(argc, argv);
        SetProgramFolder(QString::fromStdString(folder));
        SetDialogService(&dialogs);
        try {
            outcome = Road(folder, dialogs);
        } catch (const std::exception& e) {
            outcome = std::string("exception: ") + e.what();
        }
        SetDialogService(nullptr);
        SetProgramFolder(QString());
    }
    if (!dialogs.FirstRefusal.empty())
        outcome += " (first box: " + dialogs.FirstRefusal + ")";
    std::ofstream(folder + "/outcome.txt") << outcome;
    return 0;
}
