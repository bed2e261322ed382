// What a module definition may ask of the simulator: memory in total, the
// length of identification answers, and what idle modules cost, through
// the definition reader, the modules on the bus and the ecusim program.
#include "platform/canbus/TempBus.h"
#include "platform/ecusim/KwpTester.h"
#include "platform/ecusim/ModuleSimulator.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using ecusim::TModuleDefinition;
using simtest::TBytes;

namespace {

// A definition of `count` modules, each with its own address (the first at
// the tester's 0x10) and `body`.
std::string Modules(int count, const std::string& body)
{
    std::string text = "<ECUSIM>\n";
    for (int i = 0; i < count; ++i)
        text += "<MODULE><NAME>M" + std::to_string(i) + "</NAME><ADDRESS>" + std::to_string((0x10 + i) % 256) +
                "</ADDRESS>" + body + "</MODULE>\n";
    return text + "</ECUSIM>\n";
}

std::string Memory(int bytes)
{
    return "<MEMORY><SIZE>" + std::to_string(bytes) + "</SIZE></MEMORY>";
}

// Runs "ecusim run" on a definition the simulator must refuse. A definition
// it takes runs until stopped: the time limit ends it with 124.
int RunRefused(const std::string& definition, std::string& output)
{
    return simtest::RunShell("timeout 120 '" + simtest::BinDir() + "/ecusim' run '" + definition + "'", output);
}

// A number from /proc/PID/status ("VmHWM:", in kB) or a thread's status.
long StatusField(const std::string& statusFile, const std::string& field)
{
    std::ifstream in(statusFile);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size(), field) == 0) return std::atol(line.c_str() + field.size());
    return -1;
}

// Context switches of all threads of a process so far: a thread that sleeps
// until there is work adds none.
long ContextSwitches(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    long total = 0;
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return -1;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string status = tasks + "/" + e->d_name + "/status";
        const long voluntary = StatusField(status, "voluntary_ctxt_switches:");
        const long forced = StatusField(status, "nonvoluntary_ctxt_switches:");
        if (voluntary > 0) total += voluntary;
        if (forced > 0) total += forced;
    }
    closedir(dir);
    return total;
}

const int kMiB = 1 << 20;

} // namespace

TEST(SimulatorLimits, TheModulesMemoryIsBoundedInTotal)
{
    struct TCase {
        int modules, memoryEach;
        const char* reason; // null: taken
    };
    const TCase cases[] = {
        {4, 16 * kMiB, nullptr},
        {5, 16 * kMiB, "Module M4: MEMORY SIZE of all modules together is more than 67108864 bytes"},
        {1, 16 * kMiB + 1, "Bad number in SIZE"},
        {100, kMiB, "Module M64: MEMORY SIZE of all modules together is more than 67108864 bytes"},
    };
    for (const auto& c : cases) {
        std::vector<TModuleDefinition> mods;
        std::string error;
        const bool loaded = ecusim::LoadModulesFromText(Modules(c.modules, Memory(c.memoryEach)), mods, error);
        if (!c.reason) {
            EXPECT_TRUE(loaded) << error;
            continue;
        }
        EXPECT_FALSE(loaded) << c.modules << " modules";
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }

    // So are the modules themselves, each a thread of its own.
    for (const int count : {256, 257, 2500}) {
        std::vector<TModuleDefinition> mods;
        std::string error;
        const bool loaded = ecusim::LoadModulesFromText(Modules(count, ""), mods, error);
        EXPECT_EQ(loaded, count <= 256) << count << ": " << error;
        if (!loaded)
            EXPECT_EQ(error, "More than 256 MODULE definitions (" + std::to_string(count) + ")");
    }

    // The program says so and ends.
    simtest::TTempBus bus;
    const std::string file = bus.WriteFile("big.xml", Modules(5, Memory(16 * kMiB)));
    std::string output;
    EXPECT_EQ(RunRefused(file, output), 1) << output;
    EXPECT_NE(output.find("more than 67108864 bytes"), std::string::npos) << output;
}

TEST(SimulatorLimits, EachModulesMemoryIsHeldOnce)
{
    // The same modules with and without 64 MiB of memory between them: the
    // program's peak differs by that memory, not twice that.
    simtest::TTempBus bus;
    long peakKb[2] = {0, 0};
    for (int withMemory = 0; withMemory < 2; ++withMemory) {
        const std::string file =
            bus.WriteFile("mem.xml", Modules(4, Memory(withMemory ? 16 * kMiB : 0)));
        simtest::TSimProcess sim({file});
        ASSERT_TRUE(sim.Ready()) << sim.Output();
        peakKb[withMemory] = StatusField("/proc/" + std::to_string(sim.Pid()) + "/status", "VmHWM:");
        EXPECT_EQ(sim.Stop(), 0);
    }
    ASSERT_GT(peakKb[0], 0);
    const long grownKb = peakKb[1] - peakKb[0];
    EXPECT_GE(grownKb, 60 * 1024) << "the memory is there";
    EXPECT_LT(grownKb, 96 * 1024) << "held once, not copied";
}

TEST(SimulatorLimits, IdleModulesSleepUntilThereIsWork)
{
    simtest::TTempBus bus; // no one else on it: nothing to answer
    const std::string file = bus.WriteFile("idle.xml", Modules(200, ""));
    simtest::TSimProcess sim({file});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // every thread has reached its wait
    const long before = ContextSwitches(sim.Pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const long after = ContextSwitches(sim.Pid());
    ASSERT_GT(before, 0);
    // A thread that looked for work every few ms would switch thousands of
    // times in that second across 200 modules.
    EXPECT_LT(after - before, 50);
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(SimulatorLimits, IdentificationDataMustFitOneAnswer)
{
    // The answer carries the service byte and the identifier before the data;
    // a first frame announces at most 4095 bytes.
    struct TCase {
        const char* tag;
        const char* id;
        std::size_t longest;
    };
    const TCase cases[] = {
        {"IDENTIFICATION", "<OPTION>0x90</OPTION>", 4093},
        {"COMMON-ID", "<ID>0xF190</ID>", 4092},
        {"LOCAL-ID", "<ID>1</ID>", 4093},
    };
    for (const auto& c : cases) {
        for (std::size_t length : {c.longest, c.longest + 1, std::size_t(9000)}) {
            const std::string body = std::string("<") + c.tag + ">" + c.id + "<TEXT>" + std::string(length, 'x') +
                                     "</TEXT></" + c.tag + ">";
            std::vector<TModuleDefinition> mods;
            std::string error;
            const bool loaded = ecusim::LoadModulesFromText(Modules(1, body), mods, error);
            if (length == c.longest) {
                EXPECT_TRUE(loaded) << c.tag << ": " << error;
                continue;
            }
            EXPECT_FALSE(loaded) << c.tag << " with " << length << " bytes";
            EXPECT_NE(error.find(std::string(c.tag) + " data is longer than " + std::to_string(c.longest) + " bytes"),
                      std::string::npos)
                << error;
        }
    }

    // The longest that fits reaches the tester whole.
    simtest::TTempBus bus;
    TBytes data(4092);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7);
    std::ostringstream hex;
    for (std::uint8_t b : data) hex << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 15];
    ecusim::TModuleSimulator sim;
    std::string error;
    ASSERT_TRUE(sim.LoadText(Modules(1, "<COMMON-ID><ID>0xF18C</ID><DATA>" + hex.str() + "</DATA></COMMON-ID>"),
                             bus.Bus(), error))
        << error;
    sim.Start();
    simtest::TKwpTester tester(bus.Bus());
    TBytes expected{0x62, 0xF1, 0x8C};
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(tester.Exchange({0x22, 0xF1, 0x8C}), expected);
    sim.Stop();

    // The program refuses a longer one.
    const std::string file =
        bus.WriteFile("long.xml", Modules(1, "<COMMON-ID><ID>0xF18C</ID><TEXT>" + std::string(4100, 'x') + "</TEXT></COMMON-ID>"));
    std::string output;
    EXPECT_EQ(RunRefused(file, output), 1) << output;
    EXPECT_NE(output.find("COMMON-ID data is longer than 4092 bytes"), std::string::npos) << output;
}

// A frame wakes only the modules that listen to it: one module's traffic
// costs the simulator about as much with 255 idle modules beside it as
// alone. Counted as the simulator's context switches per frame on the bus
// (a talking module sending every millisecond) and per exchange (a tester
// talking to one of 256 modules on the same identifier).
TEST(SimulatorLimits, AFrameWakesOnlyTheModulesThatListenToIt)
{
    const std::string talker = "<MODULE><NAME>Talker</NAME><KIND>CAN</KIND><RX-ID>0x600</RX-ID><TX-ID>0x601</TX-ID>"
                               "<PERIODIC><ID>0x100</ID><PERIOD>1</PERIOD><DATA>00 11</DATA><COUNTER>0</COUNTER>"
                               "</PERIODIC></MODULE>\n";
    struct TShape {
        const char* what;
        std::string alone, beside; // module files
        bool tester;               // exchanges with the module at 0x10, else frames of the talker
    };
    const std::string idle = Modules(255, "");
    const TShape shapes[] = {
        {"a module sending every millisecond", "<ECUSIM>\n" + talker + "</ECUSIM>\n",
         idle.substr(0, idle.size() - std::string("</ECUSIM>\n").size()) + talker + "</ECUSIM>\n", false},
        {"a tester talking to one module of the same identifier", Modules(1, ""), Modules(256, ""), true},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.what);
        double perUnit[2] = {0, 0};
        for (int withIdle = 0; withIdle < 2; ++withIdle) {
            simtest::TTempBus bus;
            const std::string file = bus.WriteFile("modules.xml", withIdle ? s.beside : s.alone);
            simtest::TSimProcess sim({file});
            ASSERT_TRUE(sim.Ready()) << sim.Output();
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // every thread has reached its wait
            const long before = ContextSwitches(sim.Pid());
            double units = 0;
            if (s.tester) {
                simtest::TKwpTester tester(bus.Bus());
                for (int i = 0; i < 200; ++i) {
                    ASSERT_EQ(tester.Exchange({0x3E}), TBytes{0x7E}) << i;
                    ++units;
                }
            } else {
                const std::uint64_t frames = bus.Bus()->FrameCount();
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                units = double(bus.Bus()->FrameCount() - frames);
            }
            const long after = ContextSwitches(sim.Pid());
            ASSERT_GT(before, 0);
            ASSERT_GT(units, 0);
            perUnit[withIdle] = double(after - before) / units;
            EXPECT_EQ(sim.Stop(), 0);
        }
        // Every frame waking 255 more threads would switch hundreds of times
        // per frame.
        EXPECT_LE(perUnit[1], 2 * perUnit[0] + 1) << "alone " << perUnit[0] << ", beside 255: " << perUnit[1];
    }
}
