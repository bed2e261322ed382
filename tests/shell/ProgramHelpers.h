// Helpers of the tests that run the program itself on a copy of the demo
// installation: the installation, the technician's logon, grid rows, the
// simulator's fault memory and the screenshots of KESTRUNE_E2E_SHOTS.
#pragma once

#include "shell/FormLogin.h"
#include "modules/EcuCan.h"
#include "tree/Stream.h"
#include "views/StringGrid.h"
#include "views/StringGridManager.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <map>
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

} // namespace programtest
