// Helpers of the tests that run the program itself on a copy of the demo
// installation: the installation, the technician's logon, grid rows, the
// simulator's fault memory and the screenshots of KESTRUNE_E2E_SHOTS.
#pragma once

#include "shell/ChildWorkSpace.h"
#include "shell/FormLogin.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"
#include "modules/DemoVehicle.h"
#include "modules/EcuCan.h"
#include "platform/canbus/TempBus.h"
#include "tree/ProgramFolder.h"
#include "tree/Stream.h"
#include "views/StringGrid.h"
#include "views/StringGridManager.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace programtest {

// An installation of its own: the built demo installation linked in, with
// the files the program writes (users.dat, "Ecu Files") as copies.
// Programs that should run from it are copied too (a program's folder is
// where its file really is).
inline bool MakeInstallation(const QString& bin, const QString& folder, const QStringList& copies = {})
{
    const QDir from(bin);
    for (const QString& name : from.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (name == "users.dat" || name == "Ecu Files")
            continue;
        const bool copied = copies.contains(name) ? QFile::copy(from.filePath(name), folder + "/" + name)
                                                  : QFile::link(from.filePath(name), folder + "/" + name);
        if (!copied)
            return false;
    }
    return QFile::copy(from.filePath("users.dat"), folder + "/users.dat") && QDir(folder).mkdir("Ecu Files");
}

// Answers the logon dialog as the technician does once it shows.
inline void LogOnWhenAsked(const QString& user, const QString& password)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, user, password] {
        auto* login = qobject_cast<TFormLogin*>(QApplication::activeModalWidget());
        if (!login || !login->isVisible())
            return;
        login->ComboBoxUser->setCurrentIndex(login->ComboBoxUser->findText(user));
        login->EditPassword->setText(password);
        timer->stop();
        timer->deleteLater();
        login->BitBtnOK->click();
    });
    timer->start(20);
}

// The first row whose cell in column col reads text; -1 when none does.
inline int RowOf(TStringGridManager& manager, int col, const std::string& text)
{
    for (int r = 0; r < manager.Grid()->RowCount(); ++r)
        if (manager.GetCell(col, r) == text)
            return r;
    return -1;
}

inline void Shot(QWidget* widget, const char* name)
{
    const char* folder = std::getenv("KESTRUNE_E2E_SHOTS");
    if (!folder)
        return;
    QApplication::processEvents();
    widget->grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
}

// The simulator's fault memory: code -> status.
inline std::map<int, int> SimulatorFaults(TEcuCan& module)
{
    TMemoryStream request, answer;
    const std::uint8_t bytes[] = {0x18, 0x00, 0xFF, 0x00};
    request.WriteBuffer(bytes, sizeof bytes);
    std::string error;
    std::map<int, int> faults;
    if (!module.SendReceive(-1, request, error, answer) || answer.Size() < 2)
        return faults;
    const auto& a = answer.Bytes();
    for (std::size_t i = 2; i + 2 < a.size(); i += 3)
        faults[a[i] * 256 + a[i + 1]] = a[i + 2];
    return faults;
}

// The workspace's node of a module by its caption, once the module shows
// connected; null before.
inline QTreeWidgetItem* ConnectedModule(TChildWorkSpace& workspace, const QString& caption)
{
    for (QTreeWidgetItemIterator it(workspace.TreeView()); *it; ++it)
        if ((*it)->text(0) == caption && TChildWorkSpace::ImageOf(*it) == TChildWorkSpace::imgModuleConnected)
            return *it;
    return nullptr;
}

// The demo vehicle simulated by the module simulator as a process of its
// own on a bus of its own, and a folder for an installation.
class TDemoVehicleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Sim = std::make_unique<simtest::TSimProcess>(std::vector<std::string>{simtest::BinDir() + "/demo-vehicle.xml"});
        ASSERT_TRUE(Sim->Ready()) << Sim->Output();
        ASSERT_TRUE(Folder.isValid());
    }
    void TearDown() override { SetProgramFolder(QString()); }

    // Makes the folder the program's installation and program folder, and
    // starts the program through its start-up with the technician logged on;
    // the main window and its workspace window, or null.
    TFormMain* StartAsTechnician(TProgram& program)
    {
        if (!MakeInstallation(QString::fromStdString(simtest::BinDir()), Folder.path()))
            return nullptr;
        SetProgramFolder(Folder.path());
        LogOnWhenAsked("Technician", "service");
        if (!program.Start(std::string(), false))
            return nullptr;
        TFormMain* main = program.Main();
        main->resize(1200, 800);
        QApplication::processEvents();
        Workspace = main->findChild<TChildWorkSpace*>();
        return Workspace ? main : nullptr;
    }

    simtest::TTempBus Bus;
    std::unique_ptr<simtest::TSimProcess> Sim;
    QTemporaryDir Folder;
    TChildWorkSpace* Workspace = nullptr;
};

} // namespace programtest
