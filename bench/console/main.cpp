// The script console under a heavy log: four threads log 10,000 lines per
// second in total for 10 s with the display and the log file on. Prints the
// main thread's share of one core and the largest batch one tick moved, next
// to a reference measured in the same run: writing the same bytes to a file
// alone, in batches of the same size. Target: under 25% of a core.
#include "modules/ThreadedScript.h"
#include "shell/ChildRealTime.h"
#include "views/FilenameEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kLinesPerSecond = 10000;
constexpr int kSeconds = 10;

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One logging thread: its share of the lines, paced every 2 ms.
void LogPaced(TThreadedScript* engine, int index, const std::atomic<bool>& stop)
{
    using Clock = std::chrono::steady_clock;
    const int perTurn = kLinesPerSecond / kThreads / 500; // 500 turns a second
    auto next = Clock::now();
    long n = 0;
    while (!stop.load()) {
        for (int i = 0; i < perTurn; ++i)
            engine->Log("In:   \t" + std::to_string(index) + " 62 F1 90 31 32 33 34 35 36 #" + std::to_string(n++));
        next += std::chrono::milliseconds(2);
        std::this_thread::sleep_until(next);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;

    std::vector<std::unique_ptr<TThreadedScript>> engines;
    auto window = std::make_unique<TChildRealTime>();
    for (int i = 0; i < kThreads; ++i) {
        engines.push_back(std::make_unique<TThreadedScript>());
        engines.back()->Name = "E" + std::to_string(i);
        window->AddScriptEngine(engines.back().get());
    }
    window->CheckBoxDisplay->setChecked(true);
    window->CheckBoxClick();
    const QString logPath = dir.filePath("console.txt");
    window->EditFileName->SetFileName(logPath);
    window->ButtonStartStopClick();
    if (!window->LogFileOpen()) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(logPath));
        return 1;
    }

    // The console's run: the main thread's CPU time over the 10 s.
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    const double cpuStart = ThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < kThreads; ++i)
        loggers.emplace_back(LogPaced, engines[static_cast<std::size_t>(i)].get(), i, std::cref(stop));
    QTimer::singleShot(kSeconds * 1000, &app, [&] {
        stop = true;
        app.quit();
    });
    app.exec();
    for (std::thread& t : loggers)
        t.join();
    window->TimerTimer(); // the last lines
    const double cpu = ThreadCpuSeconds() - cpuStart;
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    const int largest = window->LargestBatch();
    window->ButtonStartStopClick();
    window.reset();

    // The reference: the same bytes written alone, in batches of about the
    // same size as the console's ticks (one tick holds about 100 lines).
    QFile logged(logPath);
    if (!logged.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = logged.readAll();
    const qsizetype lines = bytes.count('\n');
    const qsizetype batch = std::max<qsizetype>(1, bytes.size() / std::max<qsizetype>(1, lines) * 100);
    QFile copy(dir.filePath("copy.txt"));
    if (!copy.open(QIODevice::WriteOnly))
        return 1;
    const double refStart = ThreadCpuSeconds();
    for (qsizetype at = 0; at < bytes.size(); at += batch) {
        copy.write(bytes.constData() + at, std::min(batch, bytes.size() - at));
        copy.flush();
    }
    copy.close();
    const double refCpu = ThreadCpuSeconds() - refStart;

    const double share = 100.0 * cpu / seconds;
    const double refShare = 100.0 * refCpu / seconds;
    std::printf("lines logged: %lld in %.2f s (%.0f lines/s), %.1f MB\n", static_cast<long long>(lines), seconds,
                static_cast<double>(lines) / seconds, static_cast<double>(bytes.size()) / 1e6);
    std::printf("console main thread: %.1f%% of one core (target: under 25%%)\n", share);
    std::printf("largest batch per tick: %d lines\n", largest);
    std::printf("reference, the same bytes written to a file alone: %.2f%% of one core\n", refShare);
    std::printf("ratio console / reference: %.1f\n", refShare > 0 ? share / refShare : 0.0);
    return 0;
}
