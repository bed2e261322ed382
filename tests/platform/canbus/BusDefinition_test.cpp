/*
 * Tests reading the simulated bus's INI definition, its limits and its error texts, and opening
 * the shared bus from a definition that loads. TTempBus supplies a temporary folder with a sample
 * definition and writes test files into it. Each case loads a fresh TBusDefinition and checks
 * Load's result and the reason and line number it puts into the error string. Definitions that
 * load are passed to TCanBus::Open, where one bus folder is held by only one table of adapters at
 * a time. The last test also runs the ecusim program through a shell with a directory given as the
 * bus file.
 */
#include "platform/canbus/BusDefinition.h"
#include "platform/canbus/TempBus.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

TEST(BusDefinition, ReadsTheBusAndItsAdapters)
{
    simtest::TTempBus tb;
    simbus::TBusDefinition d;
    std::string error;
    ASSERT_TRUE(d.Load(tb.Definition(), error)) << error;
    // These are the sample definition's values. Of its four adapters, usblink1 has two devices.
    EXPECT_EQ(d.bitRateKbit, 500);
    EXPECT_EQ(d.folder, tb.Folder() + "/.");
    ASSERT_EQ(d.adapters.size(), 4u);
    const auto* u = d.Adapter("usblink1");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->library, "NXULNK32.dll");
    EXPECT_EQ(u->name, "USB LINK CAN #1");
    ASSERT_EQ(u->devices.size(), 2u);
    EXPECT_EQ(u->devices[1].id, 112);
    EXPECT_EQ(u->devices[1].bitRateKbit, 500);
    EXPECT_EQ(u->dllVersion, "4.2");
    EXPECT_TRUE(u->present);
}

TEST(BusDefinition, RejectsBrokenFilesWithAReason)
{
    simtest::TTempBus tb;
    struct TCase {
        const char* text;
        const char* reason;
    };
    // Each text is written over the same bad.ini and must fail with an error containing the
    // reason.
    const TCase cases[] = {
        {"[bus]\nbitrate = fast\n", "Bad value for bitrate"},
        {"[bus]\nbitrate = 0\n", "Bad value for bitrate"},
        {"[adapter]\n", "Adapter without a name"},
        {"[adapter a]\n[adapter a]\n", "defined twice"},
        {"[adapter a]\ndevices = 111\n", "Bad value for devices"},
        {"[adapter a]\npresent = maybe\n", "Bad value for present"},
        {"[bus\n", "Bad section header"},
        {"[bus]\njust words\n", "Expected name = value"},
    };
    for (const auto& c : cases) {
        std::string path = tb.WriteFile("bad.ini", c.text);
        simbus::TBusDefinition d;
        std::string error;
        EXPECT_FALSE(d.Load(path, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    simbus::TBusDefinition d;
    std::string error;
    // A missing file fails with a reason of its own.
    EXPECT_FALSE(d.Load(tb.Folder() + "/missing.ini", error));
    EXPECT_NE(error.find("Cannot open bus definition"), std::string::npos);
}

TEST(BusDefinition, TheEnvironmentNamesTheFileElseItLiesBesideTheProgram)
{
    // When the variable is set, its value is used as given. When it is unset, the file is
    // simbus.ini in the program's folder.
    setenv(simbus::kDefinitionVariable, "/some/where/bus.ini", 1);
    EXPECT_EQ(simbus::DefinitionPath(), "/some/where/bus.ini");
    unsetenv(simbus::kDefinitionVariable);
    EXPECT_EQ(simbus::DefinitionPath(), simbus::ExecutableFolder() + "/simbus.ini");
    // File name comparison ignores case.
    EXPECT_TRUE(simbus::SameFileName("nxulnk32.DLL", "NXULNK32.dll"));
}

namespace {

// An adapter section; keys of up to 47 characters fit the bus's table.
std::string AdapterSection(const std::string& key, bool present = true)
{
    // Each section is exactly four lines long, which the line numbers expected in the error test
    // rely on.
    return "[adapter " + key + "]\nfamily = RP1210\nlibrary = NXULNK32.dll\npresent = " + (present ? "yes" : "no") + "\n";
}

std::string AdapterSections(int count, const std::string& keyPrefix)
{
    std::string text;
    // Keys run from keyPrefix plus "100" upward, so each key is three characters longer than the
    // prefix. Even indices are written present and odd ones absent.
    for (int i = 0; i < count; ++i) text += AdapterSection(keyPrefix + std::to_string(100 + i), i % 2 == 0);
    return text;
}

} // namespace

TEST(BusDefinition, EveryEntryItCannotHoldIsAnErrorNamingItsLine)
{
    struct TCase {
        std::string text;
        const char* reason;
        int line;
    };
    // A 47-character key is accepted and a 48-character key is rejected.
    const std::string key47(47, 'k'), key48(48, 'k');
    const TCase cases[] = {
        {"bitrate = 250\n[bus]\n", "Setting bitrate outside a section", 1},
        {"[bus]\nbitrat = 250\n", "Unknown setting bitrat", 2},
        {"[adapter a]\nfamily = RP1210\n\npresnt = no\n", "Unknown setting presnt", 4},
        {"[bus]\n[adaptr x]\nname = X\n", "Unknown section [adaptr x]", 2},
        {"[bus main]\n", "Unknown section [bus main]", 1},
        {"[adapter usb link]\n", "Adapter name with blanks", 1},
        {"[adapter a]\ndevices = 111:250 -1:250\n", "Bad value for devices", 2},
        {"[adapter a]\ndevices = 2147483647:500\n", "Bad value for devices", 2},
        {"[adapter a]\ndevices = 32768:500\n", "Bad value for devices", 2},
        {"[adapter a]\nfamily = VCI2\ncontrollers = 256\n", "Bad value for controllers", 3},
        {"[adapter a]\nfamily = VCI2\n\ncontrollers = 3000000\n", "Bad value for controllers", 4},
        {"[adapter a]\ncontrollers = 2000000000\n", "Bad value for controllers", 2},
        {"[adapter a]\ncontrollers = 0\n", "Bad value for controllers", 2},
        {"[adapter a]\ncontrollers = 2x\n", "Bad value for controllers", 2},
        {AdapterSection(key47) + "[adapter " + key48 + "]\n", "Adapter name longer than 47 characters", 5},
        {AdapterSections(33, "a"), "More than 32 adapters", 32 * 4 + 1},
    };
    simtest::TTempBus tb;
    for (const auto& c : cases) {
        const std::string path = tb.WriteFile("bad.ini", c.text);
        simbus::TBusDefinition d;
        std::string error;
        EXPECT_FALSE(d.Load(path, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        const std::string where = "bad.ini line " + std::to_string(c.line);
        const std::size_t at = error.find(where);
        EXPECT_TRUE(at != std::string::npos && !std::isdigit(static_cast<unsigned char>(error[at + where.size()])))
            << where << ": " << error;
    }
    // The largest ids and tables that fit are taken.
    const std::string path = tb.WriteFile(
        "full.ini", "[bus]\nfolder = full\n" + AdapterSections(31, "a") + AdapterSection(key47) +
                        "devices = 0:250 32767:500\nvid = 10C4\nobjectid = 0x77\nboardnumber = 2\ncontrollers = 255\n");
    simbus::TBusDefinition d;
    std::string error;
    ASSERT_TRUE(d.Load(path, error)) << error;
    ASSERT_EQ(d.adapters.size(), 32u);
    ASSERT_EQ(d.adapters.back().devices.size(), 2u);
    EXPECT_EQ(d.adapters.back().devices[1].id, 32767);
}

TEST(BusDefinition, AdaptersOfLongNamesKeepSlotsOfTheirOwn)
{
    // 32 adapters whose 47-character keys differ in their last characters.
    const std::string prefix(44, 'p');
    simtest::TTempBus tb;
    // 44 characters plus three digits give 47-character keys that differ only at the end.
    const std::string path = tb.WriteFile("long.ini", "[bus]\nfolder = long\n" + AdapterSections(32, prefix));
    simbus::TBusDefinition d;
    std::string error;
    ASSERT_TRUE(d.Load(path, error)) << error;
    auto bus = simbus::TCanBus::Open(d, error);
    ASSERT_TRUE(bus) << error;
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(bus->AdapterPresent(prefix + std::to_string(100 + i)), i % 2 == 0) << i;
    ASSERT_TRUE(bus->SetAdapterPresent(prefix + "101", true));
    EXPECT_TRUE(bus->AdapterPresent(prefix + "101"));
    EXPECT_TRUE(bus->AdapterPresent(prefix + "100"));
    EXPECT_FALSE(bus->AdapterPresent(prefix + "103")) << "only the one plugged in";
    EXPECT_FALSE(bus->SetAdapterPresent(prefix + "1000", true)) << "a longer key names no adapter";

    // A second definition of the same bus folder does not join the bus
    // while another holds it, and names who holds it; once nobody does, the
    // bus starts again with its adapters alone.
    const std::string more = tb.WriteFile("more.ini", "[bus]\nfolder = long\n" + AdapterSection("extra"));
    simbus::TBusDefinition d2;
    ASSERT_TRUE(d2.Load(more, error)) << error;
    EXPECT_FALSE(simbus::TCanBus::Open(d2, error));
    // The message names the definition's path and this process's id, since the first bus is held
    // within this process.
    EXPECT_NE(error.find("was made from another version of " + d2.path + " and is in use by process " +
                         std::to_string(getpid())),
              std::string::npos)
        << error;
    // Releasing the only holder lets the second definition open the folder with its own table.
    bus.reset();
    auto again = simbus::TCanBus::Open(d2, error);
    ASSERT_TRUE(again) << error;
    EXPECT_TRUE(again->AdapterPresent("extra"));
    EXPECT_FALSE(again->AdapterPresent(prefix + "100")) << "nothing of the earlier table is left";
}

TEST(BusDefinition, OnlyARegularFileIsADefinition)
{
    simtest::TTempBus tb;
    const std::string fifo = tb.Folder() + "/pipe.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // 1<<20 characters after the six-byte header exceed the 1048576-byte limit.
    const std::string big = tb.WriteFile("big.ini", "[bus]\n" + std::string(1 << 20, '#'));
    std::filesystem::create_directory(tb.Folder() + "/defs");
    struct TCase {
        std::string path;
        const char* reason;
    };
    // A directory, a device, a FIFO and an oversized file each fail with the reason given.
    const TCase cases[] = {
        {tb.Folder() + "/defs", "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {fifo, "is not a regular file"},
        {big, "is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        simbus::TBusDefinition d;
        std::string error;
        EXPECT_FALSE(d.Load(c.path, error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // The simulator program says why and leaves the folder's parent alone.
    std::string output;
    // Given the directory as its bus file, ecusim exits with 1 and prints the reason.
    EXPECT_EQ(simtest::RunShell("'" + simtest::BinDir() + "/ecusim' --bus '" + tb.Folder() + "/defs' status", output), 1);
    EXPECT_NE(output.find("is not a regular file"), std::string::npos) << output;
    // No simbus entry may be created in the folder that holds the rejected path.
    EXPECT_FALSE(std::filesystem::exists(tb.Folder() + "/simbus"));
}
