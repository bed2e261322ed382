// What the three live-view benchmarks share: a document window read from a
// module whose "/DATA/MONITORING" values change at the pace of the module
// simulator, run as a process of its own on a simulated bus of its own.
//
// The simulator sends a CAN frame every 5 ms with a counter in its first
// byte; a thread of the benchmark stands in for the module's script and, at
// every frame, unpacks a new image of the monitoring table (each value moved)
// and asks for a refresh, as a script's SetData and Refresh do. The document
// window's own timer, at 200 refreshes per second, brings the values into the
// views on the main thread.
//
// The figures: the main thread's CPU time as a share of one core (from
// CLOCK_THREAD_CPUTIME_ID), the worst and mean refresh pass (the window's
// timer event: reading the values into the views) and the worst repaint of
// the window (the update requests that paint what the passes changed). The
// reference is the same window for the same time with the simulator's frames
// still arriving but no value changed: the fixed cost of the 200-per-second
// tick.
#pragma once

#include "bench/ProcessFigures.h"
#include "shell/ChildDocument.h"
#include "shell/WorkSpace.h"

#include "modules/Ecu.h"
#include "modules/ScriptVar.h"
#include "modules/TreeText.h"
#include "platform/canbus/TempBus.h"
#include "tree/DbNumbers.h"
#include "tree/DbTable.h"
#include "tree/Dialogs.h"
#include "tree/ProgramFolder.h"
#include "tree/Stream.h"
#include "tree/ThreadSafe.h"
#include "views/UserSettings.h"

#include <QApplication>
#include <QEventLoop>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace livebench {

using TClock = std::chrono::steady_clock;

constexpr std::uint32_t kTickId = 0x3A0;

inline double Ms(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

using benchfigures::LoadAverage;
using benchfigures::ResidentMiB;

// Times the refresh timer's events and the repaints of the window.
class TTimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    QObject* RefreshTimer = nullptr;
    // Paint events by widget class and name (KESTRUNE_BENCH_PAINTS set).
    bool CountPaints = qEnvironmentVariableIsSet("KESTRUNE_BENCH_PAINTS");
    std::map<QString, int> PaintsByWidget;
    bool Timing = false;
    int Passes = 0;
    int Repaints = 0;
    TClock::duration PassTime{}, WorstPass{}, RepaintTime{}, WorstRepaint{};

    void ResetTimes()
    {
        Passes = Repaints = 0;
        PassTime = WorstPass = RepaintTime = WorstRepaint = {};
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool pass = Timing && event->type() == QEvent::Timer && receiver == RefreshTimer;
        // A window's update request (the widget layer may pass it on to the
        // top-level widget: only the outer one is timed).
        const bool repaint = Timing && FDepth == 0 && event->type() == QEvent::UpdateRequest &&
                             (receiver->isWindowType() ||
                              (receiver->isWidgetType() && static_cast<QWidget*>(receiver)->isWindow()));
        if (CountPaints && event->type() == QEvent::Paint && receiver->isWidgetType())
            ++PaintsByWidget[QString::fromLatin1(receiver->metaObject()->className()) + " " + receiver->objectName()];
        if (!pass && !repaint)
            return QApplication::notify(receiver, event);
        ++FDepth;
        const auto t0 = TClock::now();
        const bool done = QApplication::notify(receiver, event);
        const auto spent = TClock::now() - t0;
        --FDepth;
        if (pass) {
            ++Passes;
            PassTime += spent;
            WorstPass = std::max(WorstPass, spent);
        } else {
            ++Repaints;
            RepaintTime += spent;
            WorstRepaint = std::max(WorstRepaint, spent);
        }
        return done;
    }

private:
    int FDepth = 0;
};

// Boxes become lines on the console, answered with their default button (a
// box in a benchmark is a fault of its set-up).
class TConsoleDialogs : public TDialogService {
public:
    QMessageBox::StandardButton Message(const TMessageRequest& request) override
    {
        std::fprintf(stderr, "  [%s] %s\n", request.Caption.toLocal8Bit().constData(),
                     request.Text.toLocal8Bit().constData());
        return request.DefaultButton != QMessageBox::NoButton ? request.DefaultButton : QMessageBox::Ok;
    }
    bool Input(const TInputRequest&, QString&) override { return false; }
    bool ChooseFile(const TFileRequest&, QString&, int&) override { return false; }
};

inline const char* const kModuleScript = R"(
bool Connect() { return true; }
bool CheckCompatibility() { return true; }
bool Download() { return true; }
bool Upload() { return true; }
bool Close() { return true; }
)";

struct TFigures {
    double Seconds = 0;
    double CpuShare = 0; // of one core, 0..1
    int Passes = 0;
    int Repaints = 0;
    int Samples = 0;
    double MeanPassMs = 0, WorstPassMs = 0, MeanRepaintMs = 0, WorstRepaintMs = 0;
};

// The bench: a temporary program folder, bus and simulator, the module and
// its document window.
class TLiveBench {
public:
    // valueAt(i, n): the raw value of monitoring byte-pair i in sample n.
    explicit TLiveBench(TTimedApplication& app) : FApp(app) {}

    ~TLiveBench()
    {
        StopFeeder();
        delete Window;
        Window = nullptr;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (Module)
            Module->Release();
        SetUserEntrySource({});
        delete GlobalThreadSafe;
        GlobalThreadSafe = nullptr;
        SetProgramFolder(QString());
        SetDialogService(nullptr);
    }

    // moduleXml: the module's tree (an <ECU> element); fill(image, n): the
    // monitoring table's image at sample n.
    bool Start(const std::string& moduleXml, std::function<void(std::vector<std::uint8_t>&, std::uint32_t)> fill)
    {
        SetDecimalSeparator('.');
        SetDialogService(&FDialogs);
        GlobalThreadSafe = new TThreadSafe;
        SetProgramFolder(FFolder.path());
        SetUserEntrySource([this] { return &UserEntry; });
        RefreshRate = 200;

        // The simulator: one CAN module sending the tick frame every 5 ms.
        FBus = std::make_unique<simtest::TTempBus>();
        const std::string modules = FBus->WriteFile(
            "modules.xml", "<ECUSIM><MODULE><NAME>Ticker</NAME><KIND>CAN</KIND><RX-ID>0x610</RX-ID>"
                           "<TX-ID>0x611</TX-ID><PERIODIC><ID>0x3A0</ID><PERIOD>5</PERIOD><DATA>00 00 00 00</DATA>"
                           "<COUNTER>0</COUNTER></PERIODIC></MODULE></ECUSIM>");
        FSim = std::make_unique<simtest::TSimProcess>(std::vector<std::string>{modules});
        if (!FSim->Ready()) {
            std::fprintf(stderr, "module simulator: %s\n", FSim->Output().c_str());
            return false;
        }

        Module = new TECU;
        Module->AddRef();
        {
            TMemoryStream stream;
            stream.WriteBuffer(moduleXml.data(), static_cast<std::int64_t>(moduleXml.size()));
            Module->ReindexSize(0);
            Module->LoadFromStream(stream, true);
            Module->Reindex();
        }
        Module->DatabaseFileName = "BENCH.edb";
        Module->Caption = "Bench";
        TDbNode cfg("SCRIPTS"), db("SCRIPTS");
        AddScript(cfg, "Module", kModuleScript);
        AddScript(db, "Db", "int X = 0;\n");
        if (!Module->LoadScripts(&cfg, &db)) {
            std::fprintf(stderr, "scripts: %s\n", Module->ErrorText().c_str());
            return false;
        }
        Table = AsTable(Module->Find("/DATA/MONITORING", false));
        if (Table == nullptr) {
            std::fprintf(stderr, "no /DATA/MONITORING table\n");
            return false;
        }
        FFill = std::move(fill);
        FImage.assign(std::size_t(Table->ByteSize()), 0);
        FFill(FImage, 0);
        Table->Unpack(FImage.data(), int(FImage.size()));
        return true;
    }

    // The user's choices of the views, then the window read from the module.
    bool Open()
    {
        Window = new TChildDocument;
        Window->resize(1000, 700);
        Window->show();
        if (!Window->ReadFromModule(Module)) {
            std::fprintf(stderr, "reading the module failed\n");
            return false;
        }
        FApp.RefreshTimer = Window->RefreshTimer();
        StartFeeder();
        return true;
    }

    // Runs the event loop for `seconds`, values changing at every simulator
    // frame when `feeding`; `tick` runs once a second.
    TFigures Run(double seconds, bool feeding, const std::function<void(double elapsed)>& tick = {})
    {
        FFeeding = feeding;
        FSamples = 0;
        FApp.ResetTimes();
        FApp.Timing = true;
        const double cpu0 = ThreadCpuSeconds();
        const auto t0 = TClock::now();
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        QTimer second;
        QObject::connect(&second, &QTimer::timeout, [&] {
            if (tick)
                tick(Ms(TClock::now() - t0) / 1000);
        });
        second.start(1000);
        loop.exec();
        FApp.Timing = false;
        FFeeding = false;
        TFigures f;
        f.Seconds = Ms(TClock::now() - t0) / 1000;
        f.CpuShare = (ThreadCpuSeconds() - cpu0) / f.Seconds;
        f.Passes = FApp.Passes;
        f.Repaints = FApp.Repaints;
        f.Samples = FSamples;
        f.MeanPassMs = f.Passes ? Ms(FApp.PassTime) / f.Passes : 0;
        f.WorstPassMs = Ms(FApp.WorstPass);
        f.MeanRepaintMs = f.Repaints ? Ms(FApp.RepaintTime) / f.Repaints : 0;
        f.WorstRepaintMs = Ms(FApp.WorstRepaint);
        return f;
    }

    // The machine's own floor: the window's timer stopped, a bare timer
    // restarted every 5 ms as the window's is, doing nothing.
    double BareTimerShare(double seconds)
    {
        QTimer* own = Window->RefreshTimer();
        own->stop();
        QTimer bare;
        bare.setSingleShot(true);
        bare.setInterval(5);
        QObject::connect(&bare, &QTimer::timeout, &bare, [&bare] { bare.start(); });
        bare.start();
        const double cpu0 = ThreadCpuSeconds();
        const auto t0 = TClock::now();
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        const double share = (ThreadCpuSeconds() - cpu0) / (Ms(TClock::now() - t0) / 1000);
        bare.stop();
        own->start();
        return share;
    }

    static void Print(const char* what, const TFigures& f)
    {
        std::printf("  %s: %.1f s, main thread %.1f%% of one core; %d value samples, %d refresh passes "
                    "(mean %.3f ms, worst %.3f ms), %d repaints (mean %.3f ms, worst %.3f ms)\n",
                    what, f.Seconds, f.CpuShare * 100, f.Samples, f.Passes, f.MeanPassMs, f.WorstPassMs, f.Repaints,
                    f.MeanRepaintMs, f.WorstRepaintMs);
    }

    void PrintPaints() const
    {
        for (const auto& [widget, count] : FApp.PaintsByWidget)
            std::printf("    %6d paints of %s\n", count, widget.toLocal8Bit().constData());
        FApp.PaintsByWidget.clear();
    }

    // The window as a picture in the folder KESTRUNE_BENCH_SHOTS names.
    void Shot(const char* name) const
    {
        const QString folder = qEnvironmentVariable("KESTRUNE_BENCH_SHOTS");
        if (!folder.isEmpty())
            Window->grab().save(folder + "/" + QString::fromLatin1(name) + ".png");
    }

    void PrintMachine()
    {
        std::printf("  load average at the start: %.2f on %ld cores; a bare 5 ms timer takes %.1f%% of one core\n",
                    LoadAverage(), sysconf(_SC_NPROCESSORS_ONLN), BareTimerShare(3) * 100);
    }

    // A node of the user's settings for the bench database (made when missing).
    TDbNode* Settings(const char* view) { return UserViewSettings(Module->DatabaseFileName, view); }
    // A file in the bench's temporary folder.
    QString Path(const char* name) const { return FFolder.filePath(QString::fromLatin1(name)); }

    TDbNode UserEntry{"USER"};
    TECU* Module = nullptr;
    TDbTable* Table = nullptr;
    TChildDocument* Window = nullptr;

private:
    void StartFeeder()
    {
        FRunning = true;
        FFeeder = std::thread([this] {
            simbus::TBusParticipant port(FBus->Bus(), 500);
            std::vector<std::uint8_t> image(FImage.size());
            std::uint32_t n = 0;
            while (FRunning) {
                simbus::TSimFrame frame;
                if (!port.Read(frame, 50) || frame.id != kTickId || !FFeeding)
                    continue;
                FFill(image, ++n);
                {
                    TGlobalLock lock;
                    Table->Unpack(image.data(), int(image.size()));
                }
                Module->Refresh(false);
                ++FSamples;
            }
        });
    }

    void StopFeeder()
    {
        FRunning = false;
        if (FFeeder.joinable())
            FFeeder.join();
    }

    TTimedApplication& FApp;
    TConsoleDialogs FDialogs;
    QTemporaryDir FFolder;
    std::unique_ptr<simtest::TTempBus> FBus;
    std::unique_ptr<simtest::TSimProcess> FSim;
    std::function<void(std::vector<std::uint8_t>&, std::uint32_t)> FFill;
    std::vector<std::uint8_t> FImage;
    std::thread FFeeder;
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FFeeding{false};
    std::atomic<int> FSamples{0};
};

// "V" and the number (appended: GCC 12 warns falsely on "V" + text).
inline std::string VarName(int i)
{
    std::string name = "V";
    name += std::to_string(i);
    return name;
}

// `count` UINT16 variables V0.. in percent-friendly ranges, as tree text.
inline std::string MonitoringVars(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "<VAR><NAME>" + VarName(i) + "</NAME><TYPE>UINT16</TYPE><GAIN>0.1</GAIN><UNITS>bar</UNITS>"
                "<MIN>0</MIN><MAX>6000</MAX></VAR>";
    return text;
}

// Big-endian UINT16 i of the image.
inline void PutWord(std::vector<std::uint8_t>& image, int i, unsigned value)
{
    const std::size_t at = std::size_t(i) * 2;
    if (at + 1 < image.size()) {
        image[at] = std::uint8_t(value >> 8);
        image[at + 1] = std::uint8_t(value & 0xFF);
    }
}

} // namespace livebench
