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
