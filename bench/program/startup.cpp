// Start-up to the logon box against a bare Qt Widgets program on the same
// display (the one given, else off screen): each round starts a process that runs the program's
// own start-up (the splash, then the workspace, windows and logon box, as
// `main` does) and ends it as soon as the logon box has been painted, and a
// process of `bench_startup_bare` that ends once its window has been
// painted. The figures are medians of the wall time from start to end and of
// the CPU time the process used (all its threads), and their ratios.
//
//   bench_startup [rounds, 15]          (xvfb-run -a bench_startup: on an X server)
#include "ProgramBench.h"

#include "shell/FormSplash.h"

#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// Ends the process once a widget of the watched kind has been painted.
class TEndAtFirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<TFormLogin*>(watched))
            QMetaObject::invokeMethod(this, [] { std::_Exit(0); }, Qt::QueuedConnection);
        return false;
    }
};

int RunProgram(const char* folder)
{
    SetHeapThresholds();
    SetProgramFolder(QString::fromLocal8Bit(folder));
    programbench::TConsoleDialogs dialogs;
    SetDialogService(&dialogs);
    static int appArgc = 1;
    static char appName[] = "Kestrune";
    static char* appArgv[] = {appName, nullptr};
    TApplication app(appArgc, appArgv);
    app.installEventFilter(new TEndAtFirstPaint);
    SetApplicationIcon();
    auto* splash = new TFormSplash;
    splash->ShowAndPaint();
    app.processEvents();
    TProgram program;
    program.Run(std::string());
    return 1; // the logon box was never painted
}

struct TRun {
    double Wall = 0, Cpu = 0;
    bool Ok = false;
};

TRun Measure(const std::vector<std::string>& args)
{
    TRun run;
    const double t0 = programbench::WallSeconds();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.Wall = programbench::WallSeconds() - t0;
    run.Cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // The display given (for example a virtual X server: xvfb-run -a), else
    // off screen; both programs run on the same one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 2 && std::string(argv[1]) == "--program")
        return RunProgram(argv[2]);

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QCoreApplication app(argc, argv);
    simtest::TTempBus bus; // the adapters the installation's configuration names
    QTemporaryDir folder;
    if (!programbench::TProgramBench::MakeInstallation(QString::fromStdString(simtest::BinDir()), folder.path())) {
        std::printf("no demo installation in %s\n", simtest::BinDir().c_str());
        return 1;
    }
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string bare = QCoreApplication::applicationDirPath().toStdString() + "/bench_startup_bare";
    const std::string installation = folder.path().toStdString();

    std::printf("Start-up to the logon box against a bare Qt Widgets program, %d rounds; load average %.2f\n", rounds,
                programbench::LoadAverage());
    // One of each first: the files come into the page cache.
    Measure({self, "--program", installation});
    Measure({bare});
    std::vector<double> programWall, programCpu, bareWall, bareCpu, wallRatio, cpuRatio;
    for (int i = 0; i < rounds; ++i) {
        const TRun p = Measure({self, "--program", installation});
        const TRun b = Measure({bare});
        if (!p.Ok || !b.Ok) {
            std::printf("a start-up failed (program %s, bare %s)\n", p.Ok ? "ok" : "failed", b.Ok ? "ok" : "failed");
            return 1;
        }
        programWall.push_back(p.Wall);
        programCpu.push_back(p.Cpu);
        bareWall.push_back(b.Wall);
        bareCpu.push_back(b.Cpu);
        wallRatio.push_back(p.Wall / b.Wall);
        cpuRatio.push_back(p.Cpu / b.Cpu);
    }
    std::printf("  program to the logon box: wall %.0f ms, CPU %.0f ms (medians)\n", Median(programWall) * 1000,
                Median(programCpu) * 1000);
    std::printf("  bare Qt Widgets program:  wall %.0f ms, CPU %.0f ms\n", Median(bareWall) * 1000,
                Median(bareCpu) * 1000);
    std::printf("  ratio (median of the rounds' ratios): wall %.2f, CPU %.2f (aim at most 1.2 both)\n",
                Median(wallRatio), Median(cpuRatio));
    return 0;
}
