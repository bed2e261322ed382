// What the program benchmarks share: the program itself, started through the
// same start-up as `main` with its windows drawn off screen, on a copy of the
// demo installation, with the module simulator running the demo vehicle as a
// process of its own on a simulated bus of its own (as the end-to-end test
// does). Boxes become lines on the console, answered with their default.
//
// The figures come from the kernel's accounting of this process: its CPU
// time (all threads; the simulator is another process and not counted), the
// CPU time of each thread, the main thread's context switches (each one a
// wake-up) and the resident memory.
#pragma once

#include "bench/ProcessFigures.h"
#include "shell/ChildDocument.h"
#include "shell/ChildWorkSpace.h"
#include "shell/FormLogin.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"
#include "tree/HeapThresholds.h"

#include "modules/Ecu.h"
#include "platform/canbus/TempBus.h"
#include "tree/Dialogs.h"
#include "tree/ProgramFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace programbench {

inline double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline double WallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

using benchfigures::LoadAverage;
using benchfigures::ResidentMiB;

// The main thread's context switches so far (voluntary and not): each is a
// sleep ended or a slice taken, about one per wake-up of an idle thread.
inline long MainThreadSwitches()
{
    const std::string path = "/proc/self/task/" + std::to_string(getpid()) + "/status";
    long total = 0;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char line[256];
        long value = 0;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &value) == 1 ||
                std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &value) == 1)
                total += value;
        std::fclose(f);
    }
    return total;
}

// CPU seconds of each thread of the process by thread id, with its name.
struct TThreadTimes {
    std::map<long, std::pair<std::string, double>> Threads;

    static TThreadTimes Now()
    {
        TThreadTimes times;
        const double tick = double(sysconf(_SC_CLK_TCK));
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(tid) + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const int open = text.indexOf('('), close = text.lastIndexOf(')');
            if (open < 0 || close < open)
                continue;
            const QList<QByteArray> fields = text.mid(close + 2).split(' ');
            // After the name: state is field 3 of the line, utime 14, stime 15.
            if (fields.size() < 13)
                continue;
            const double seconds = (fields[11].toDouble() + fields[12].toDouble()) / tick;
            times.Threads[tid.toLong()] = {text.mid(open + 1, close - open - 1).toStdString(), seconds};
        }
        return times;
    }

    // The threads that used CPU since `before`, busiest first: "name share%".
    std::string BusiestSince(const TThreadTimes& before, double seconds, int count = 6) const
    {
        std::vector<std::pair<double, std::string>> used;
        for (const auto& [tid, entry] : Threads) {
            auto it = before.Threads.find(tid);
            const double spent = entry.second - (it != before.Threads.end() ? it->second.second : 0.0);
            if (spent > 0)
                used.push_back({spent, entry.first + (tid == getpid() ? " (main)" : "")});
        }
        std::sort(used.rbegin(), used.rend());
        std::string text;
        for (int i = 0; i < count && i < int(used.size()); ++i) {
            char part[128];
            std::snprintf(part, sizeof part, "%s%s %.2f%%", i ? ", " : "", used[std::size_t(i)].second.c_str(),
                          used[std::size_t(i)].first / seconds * 100);
            text += part;
        }
        return text.empty() ? "none" : text;
    }
};

// CPU share of one core, main-thread wake-ups and memory over a stretch of
// the event loop.
struct TIdleFigures {
    double Seconds = 0;
    double CpuShare = 0;
    double WakeupsPerSecond = 0;
    double StartMiB = 0, EndMiB = 0;
    std::string Busiest;
};

// Runs the event loop for `seconds`; `each` runs every `everySeconds` with
// the seconds elapsed.
inline TIdleFigures RunFor(double seconds, const std::function<void(double)>& each = {}, double everySeconds = 60)
{
    TIdleFigures f;
    f.StartMiB = ResidentMiB();
    const TThreadTimes threads0 = TThreadTimes::Now();
    const long switches0 = MainThreadSwitches();
    const double cpu0 = ProcessCpuSeconds(), wall0 = WallSeconds();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    QTimer every;
    if (each) {
        QObject::connect(&every, &QTimer::timeout, [&] { each(WallSeconds() - wall0); });
        every.start(int(everySeconds * 1000));
    }
    loop.exec();
    f.Seconds = WallSeconds() - wall0;
    f.CpuShare = (ProcessCpuSeconds() - cpu0) / f.Seconds;
    f.WakeupsPerSecond = double(MainThreadSwitches() - switches0) / f.Seconds;
    f.EndMiB = ResidentMiB();
    f.Busiest = TThreadTimes::Now().BusiestSince(threads0, f.Seconds);
    return f;
}

inline void PrintIdle(const char* what, const TIdleFigures& f)
{
    std::printf("  %s: %.0f s, %.2f%% of one core, main thread woken %.0f times a second, %.1f -> %.1f MiB\n"
                "    threads: %s\n",
                what, f.Seconds, f.CpuShare * 100, f.WakeupsPerSecond, f.StartMiB, f.EndMiB, f.Busiest.c_str());
}

// A bare Qt Widgets window of the same size, shown and left alone: the
// reference for what doing nothing costs on this machine and display.
inline TIdleFigures BareWindowIdle(double seconds)
{
    QWidget window;
    window.resize(1200, 800);
    window.show();
    QApplication::processEvents();
    return RunFor(seconds);
}

// Boxes become lines on the console, answered with their default button.
class TConsoleDialogs : public TDialogService {
public:
    QMessageBox::StandardButton Message(const TMessageRequest& request) override
    {
        std::fprintf(stderr, "  [%s] %s\n", request.Caption.toLocal8Bit().constData(),
                     request.Text.toLocal8Bit().constData());
        return request.DefaultButton != QMessageBox::NoButton ? request.DefaultButton
               : request.Buttons & QMessageBox::Yes           ? QMessageBox::Yes
                                                               : QMessageBox::Ok;
    }
    bool Input(const TInputRequest&, QString&) override { return false; }
    bool ChooseFile(const TFileRequest&, QString&, int&) override { return false; }
};

inline bool WaitFor(const std::function<bool()>& done, int seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// The program on the demo vehicle: simulator, installation, start-up.
class TProgramBench {
public:
    TProgramBench()
    {
        SetDialogService(&FDialogs);
    }
    ~TProgramBench()
    {
        FProgram.reset();
        SetProgramFolder(QString());
        SetDialogService(nullptr);
    }

    // The simulator and a copy of the installation beside the benchmark.
    bool Prepare()
    {
        FSim = std::make_unique<simtest::TSimProcess>(std::vector<std::string>{simtest::BinDir() + "/demo-vehicle.xml"});
        if (!FSim->Ready()) {
            std::fprintf(stderr, "module simulator: %s\n", FSim->Output().c_str());
            return false;
        }
        if (!MakeInstallation(QString::fromStdString(simtest::BinDir()), FFolder.path())) {
            std::fprintf(stderr, "no demo installation in %s\n", simtest::BinDir().c_str());
            return false;
        }
        SetProgramFolder(FFolder.path());
        return true;
    }

    // Starts the program; `atLogon` runs while the logon box waits (its
    // figures are the box's), then the technician logs on.
    bool Start(const std::function<void()>& atLogon = {})
    {
        bool answered = false;
        QTimer logon;
        QObject::connect(&logon, &QTimer::timeout, [&] {
            auto* login = qobject_cast<TFormLogin*>(QApplication::activeModalWidget());
            if (!login || !login->isVisible() || answered)
                return;
            logon.stop();
            answered = true;
            if (atLogon)
                atLogon();
            login->ComboBoxUser->setCurrentIndex(login->ComboBoxUser->findText(QStringLiteral("Technician")));
            login->EditPassword->setText(QStringLiteral("service"));
            login->BitBtnOK->click();
        });
        logon.start(50);
        FProgram = std::make_unique<TProgram>();
        if (!FProgram->Start(std::string(), false)) {
            std::fprintf(stderr, "logon failed\n");
            return false;
        }
        Main = FProgram->Main();
        Main->resize(1200, 800);
        QApplication::processEvents();
        Workspace = Main->findChild<TChildWorkSpace*>();
        return Workspace != nullptr;
    }

    // Both demo modules shown connected in the workspace.
    bool WaitForModules()
    {
        const bool connected = WaitFor([&] { return ConnectedModule("Engine") && ConnectedModule("Dashboard"); }, 60);
        if (!connected)
            std::fprintf(stderr, "the demo modules did not connect\n");
        return connected;
    }

    // Reads the engine module with the main window's Read command.
    TChildDocument* ReadEngine()
    {
        QTreeWidgetItem* node = ConnectedModule("Engine");
        if (!node)
            return nullptr;
        Workspace->TreeView()->setCurrentItem(node);
        Main->TimerTimer();
        QAction* read = Main->Action(QStringLiteral("ActionRead"));
        if (!read || !read->isEnabled())
            return nullptr;
        read->trigger();
        TChildDocument* window = Main->ActiveDocument();
        return window && window->Module() && window->Module()->Opened ? window : nullptr;
    }

    QTreeWidgetItem* ConnectedModule(const char* caption) const
    {
        for (QTreeWidgetItemIterator it(Workspace->TreeView()); *it; ++it)
            if ((*it)->text(0) == QLatin1String(caption) &&
                TChildWorkSpace::ImageOf(*it) == TChildWorkSpace::imgModuleConnected)
                return *it;
        return nullptr;
    }

    QString Path(const char* name) const { return FFolder.filePath(QString::fromLatin1(name)); }

    // The window as a picture in the folder KESTRUNE_BENCH_SHOTS names.
    static void Shot(QWidget* widget, const char* name)
    {
        const QString folder = qEnvironmentVariable("KESTRUNE_BENCH_SHOTS");
        if (!folder.isEmpty())
            widget->grab().save(folder + "/" + QString::fromLatin1(name) + ".png");
    }

    TFormMain* Main = nullptr;
    TChildWorkSpace* Workspace = nullptr;

    // The installation beside the benchmark linked in; the files the program
    // writes (users.dat, "Ecu Files") as copies of their own.
    static bool MakeInstallation(const QString& bin, const QString& folder)
    {
        const QDir from(bin);
        if (!from.exists(QStringLiteral("users.dat")))
            return false;
        for (const QString& name : from.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (name == "users.dat" || name == "Ecu Files")
                continue;
            if (!QFile::link(from.filePath(name), folder + "/" + name))
                return false;
        }
        return QFile::copy(from.filePath("users.dat"), folder + "/users.dat") && QDir(folder).mkdir("Ecu Files");
    }

private:
    TConsoleDialogs FDialogs;
    simtest::TTempBus FBus;
    std::unique_ptr<simtest::TSimProcess> FSim;
    QTemporaryDir FFolder;
    std::unique_ptr<TProgram> FProgram;
};

} // namespace programbench
