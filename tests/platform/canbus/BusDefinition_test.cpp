#include "platform/canbus/BusDefinition.h"
#include "platform/canbus/TempBus.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(BusDefinition, ReadsTheBusAndItsAdapters)
{
    simtest::TTempBus tb;
    simbus::TBusDefinition d;
    std::string error;
    ASSERT_TRUE(d.Load(tb.Definition(), error)) << error;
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
    EXPECT_FALSE(d.Load(tb.Folder() + "/missing.ini", error));
    EXPECT_NE(error.find("Cannot open bus definition"), std::string::npos);
}

TEST(BusDefinition, TheEnvironmentNamesTheFileElseItLiesBesideTheProgram)
{
    setenv(simbus::kDefinitionVariable, "/some/where/bus.ini", 1);
    EXPECT_EQ(simbus::DefinitionPath(), "/some/where/bus.ini");
    unsetenv(simbus::kDefinitionVariable);
    EXPECT_EQ(simbus::DefinitionPath(), simbus::ExecutableFolder() + "/simbus.ini");
    EXPECT_TRUE(simbus::SameFileName("nxulnk32.DLL", "NXULNK32.dll"));
}
