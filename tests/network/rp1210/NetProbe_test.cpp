// The command-line probe, run as the demonstration runs it.
#include "platform/canbus/TempBus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

// Runs netprobe with the arguments; its exit code and output.
int Probe(const std::string& args, std::string& output)
{
    std::string cmd = "'" + simtest::BinDir() + "/netprobe' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    output.clear();
    while (std::fgets(buf, sizeof buf, p)) output += buf;
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(NetProbe, ReadsTheModulesIdentificationAndADataBlock)
{
    simtest::TTempBus bus;
    simtest::TSimProcess sim({simtest::BinDir() + "/demo-module.xml"});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    std::string out;
    EXPECT_EQ(Probe("enum acquire 'USB LINK CAN #1' setcan - 500 11 open-kwp - 7E0 7E8 F1 10 "
                    "sendreceive - - '22 F1 90' sendreceive - - '21 01'",
                    out),
              0)
        << out;
    EXPECT_NE(out.find("peer check passed"), std::string::npos) << out;
    EXPECT_NE(out.find("USB LINK CAN #1"), std::string::npos) << out;
    EXPECT_NE(out.find("00 13 62 F1 90 43 41 31 32"), std::string::npos) << out;
    EXPECT_NE(out.find("text: b..CA12-ENGINE-0042"), std::string::npos) << out;
    EXPECT_NE(out.find("answer, 52 bytes"), std::string::npos) << out;
}

TEST(NetProbe, StopsAtTheFirstFailureWithTheLibrarysText)
{
    simtest::TTempBus bus; // no module listens
    std::string out;
    EXPECT_EQ(Probe("enum acquire 'USB LINK CAN #1' setcan - 500 11 open-kwp - 7E0 7E8 F1 10 "
                    "timeout - - 200 sendreceive - - '3E' enum",
                    out),
              1)
        << out;
    EXPECT_NE(out.find("failed: KWP: Wait overrun"), std::string::npos) << out;
    EXPECT_EQ(out.rfind("> enum"), out.find("> enum")) << "nothing runs after the failure";
    EXPECT_EQ(Probe("info 7", out), 1);
    EXPECT_NE(out.find("failed: Bad parameter"), std::string::npos) << out;
    EXPECT_EQ(Probe("--lib network.dll enum", out), 1) << "a bare name is refused";
    EXPECT_NE(out.find("absolute path"), std::string::npos) << out;
}

TEST(NetProbe, EnumSaysWhyTheBusDefinitionWasRefused)
{
    simtest::TTempBus bus;
    const std::string bad = bus.WriteFile("bad.ini", "[bus]\nfolder = .\n[adaptr usblink1]\nfamily = RP1210\n");
    // A board of three million controllers would take gigabytes when acquired.
    const std::string controllers = bus.WriteFile(
        "controllers.ini", "[bus]\nfolder = .\n[adapter ixxat]\nfamily = VCI2\nname = iPC-I 320\ncontrollers = 3000000\n");
    std::filesystem::create_directory(bus.Folder() + "/defs");
    struct TCase {
        std::string definition;
        std::string reason;
    };
    const TCase cases[] = {
        {bad, "Unknown section [adaptr usblink1] in"},
        {bus.Folder() + "/defs", "is not a regular file"},
        {controllers, "Bad value for controllers in " + controllers + " line 6 (1 to 255)"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(Probe("--sim '" + c.definition + "' enum", out), 1) << out;
        EXPECT_NE(out.find("0 boards"), std::string::npos) << out;
        EXPECT_NE(out.find("failed: simulated bus:"), std::string::npos) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    }
    // A good definition still enumerates.
    std::string out;
    EXPECT_EQ(Probe("enum", out), 0) << out;
    EXPECT_NE(out.find("USB LINK CAN #1"), std::string::npos) << out;
}

namespace {

// "ecusim status" on the current bus definition: its exit code and output.
int Status(std::string& output)
{
    return simtest::RunShell("'" + simtest::BinDir() + "/ecusim' status", output);
}

// The state on the line naming an adapter in the status of ecusim (its key)
// or of netprobe's enum (its name): "present" or "absent"; "" without one.
std::string StatusOf(const std::string& status, const std::string& key)
{
    const std::size_t at = status.find(" " + key + " ");
    if (at == std::string::npos) return "";
    const std::size_t end = status.find('\n', at);
    const std::string line = status.substr(at, end - at);
    return line.find(" present") != std::string::npos ? "present" : line.find(" absent") != std::string::npos ? "absent" : "?";
}

std::string Adapter(const std::string& key, const std::string& name, int device, bool present)
{
    return "[adapter " + key + "]\nfamily = RP1210\nlibrary = NXULNK32.dll\nvendor = NEXIQ\nname = " + name +
           "\ndevices = " + std::to_string(device) + ":500\npresent = " + (present ? "yes" : "no") + "\n";
}

const std::int64_t kDayNs = 86'400'000'000'000;

} // namespace

// A machine that restarts keeps the bus folder but not its clock, which
// begins again at zero: what the last boot left must not hold the bus up.
TEST(NetProbe, TalksOnABusLeftByAnotherBootOrClock)
{
    struct TCase {
        const char* what;
        const char* bootId; // "": this boot
        std::int64_t aheadNs;
    };
    const TCase cases[] = {
        {"a reboot", "00000000-1111-2222-3333-444444444444", 3 * kDayNs},
        {"a clock of another time namespace", "", 3 * kDayNs},
        {"another boot whose clock was behind", "00000000-1111-2222-3333-444444444444", -kDayNs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        simtest::TTempBus bus;
        bus.Bus()->LeaveAsIfFrom(c.bootId, c.aheadNs);
        bus.Detach();
        simtest::TSimProcess sim({simtest::BinDir() + "/demo-module.xml"});
        ASSERT_TRUE(sim.Ready()) << sim.Output();
        std::string out;
        EXPECT_EQ(Probe("enum acquire 'USB LINK CAN #1' setcan - 500 11 open-kwp - 7E0 7E8 F1 10 "
                        "sendreceive - - '1A 90'",
                        out),
                  0)
            << out;
        EXPECT_NE(out.find("text: Z.CA12-ENGINE-0042"), std::string::npos) << out;
        std::string status;
        EXPECT_EQ(Status(status), 0) << status;
        EXPECT_EQ(status.find(" 0 frames so far"), std::string::npos) << status;
    }
}

// The bus file is the definition in use: an edit takes effect at the next
// start of the tools, unless a program still holds the bus, which is named.
TEST(NetProbe, LaterEditsOfTheBusDefinitionAreTaken)
{
    simtest::TTempBus bus;
    bus.Detach();
    std::string status, out;

    bus.Rewrite(Adapter("first", "FIRST", 111, false) + Adapter("second", "SECOND", 114, true));
    ASSERT_EQ(Status(status), 0) << status;
    EXPECT_EQ(StatusOf(status, "first"), "absent") << status;
    EXPECT_EQ(StatusOf(status, "second"), "present") << status;
    // The library lists the adapters it finds plugged in.
    EXPECT_EQ(Probe("enum", out), 0) << out;
    EXPECT_EQ(StatusOf(out, "USB LINK CAN #2"), "present") << out;
    EXPECT_EQ(StatusOf(out, "USB LINK CAN #1"), "") << out;

    bus.Rewrite(Adapter("first", "FIRST", 111, true) + Adapter("second", "SECOND", 114, false));
    ASSERT_EQ(Status(status), 0) << status;
    EXPECT_EQ(StatusOf(status, "first"), "present") << status;
    EXPECT_EQ(StatusOf(status, "second"), "absent") << status;
    EXPECT_EQ(Probe("enum", out), 0) << out;
    EXPECT_EQ(StatusOf(out, "USB LINK CAN #1"), "present") << out;
    EXPECT_EQ(StatusOf(out, "USB LINK CAN #2"), "") << out;

    // A full table of another version leaves no adapter behind.
    std::string full;
    for (int i = 0; i < 32; ++i) full += Adapter("a" + std::to_string(i), "A" + std::to_string(i), 120 + i, true);
    bus.Rewrite(full);
    ASSERT_EQ(Status(status), 0) << status;
    EXPECT_EQ(StatusOf(status, "a31"), "present") << status;
    bus.Rewrite(Adapter("fresh", "FRESH", 111, true));
    ASSERT_EQ(Status(status), 0) << status;
    EXPECT_EQ(StatusOf(status, "fresh"), "present") << status;
    EXPECT_EQ(Probe("enum acquire 'USB LINK CAN #1'", out), 0) << out;

    // While the simulator holds the bus, another version is refused with the
    // simulator named; once it has ended, the edit is taken.
    simtest::TSimProcess sim({simtest::BinDir() + "/demo-module.xml"});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    bus.Rewrite(Adapter("fresh", "FRESH", 111, false));
    EXPECT_EQ(Status(status), 1) << status;
    EXPECT_NE(status.find("in use by process " + std::to_string(sim.Pid()) + " (ecusim)"), std::string::npos) << status;
    EXPECT_EQ(Probe("enum", out), 1) << out;
    EXPECT_NE(out.find("in use by process " + std::to_string(sim.Pid())), std::string::npos) << out;
    EXPECT_EQ(sim.Stop(), 0);
    ASSERT_EQ(Status(status), 0) << status;
    EXPECT_EQ(StatusOf(status, "fresh"), "absent") << status;
}

// The module answers "1A 90" with one frame whose length says 6 bytes while
// only 4 come ("F1 06 5A 90"): refused, no answer made up with zero bytes.
TEST(NetProbe, AnAnswerShorterThanItsLengthIsRefused)
{
    simtest::TTempBus bus;
    const std::string module = bus.WriteFile(
        "short.xml", "<ECUSIM><MODULE><NAME>Engine</NAME><RX-ID>0x7E0</RX-ID><TX-ID>0x7E8</TX-ID>"
                     "<ADDRESS>0x10</ADDRESS><TESTER>0xF1</TESTER>"
                     "<ANSWER><REQUEST>1A 90</REQUEST><RESPONSE>5A 90 41 42 43 44</RESPONSE>"
                     "<INJECT>SHORT-FRAME</INJECT></ANSWER>"
                     "<ANSWER><REQUEST>1A 91</REQUEST><RESPONSE>5A 91 41 42 43 44</RESPONSE></ANSWER>"
                     "</MODULE></ECUSIM>");
    simtest::TSimProcess sim({module});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    const std::string open = "enum acquire 'USB LINK CAN #1' setcan - 500 11 open-kwp - 7E0 7E8 F1 10 ";
    std::string out;
    EXPECT_EQ(Probe(open + "timeout - - 20000 sendreceive - - '1A 91' sendreceive - - '1A 90'", out), 1) << out;
    EXPECT_NE(out.find("00 06 5A 91 41 42 43 44"), std::string::npos) << "the whole frame is taken: " << out;
    EXPECT_NE(out.find("failed: KWP: Wrong value"), std::string::npos) << out;
    EXPECT_EQ(out.find("5A 90 41 42"), std::string::npos) << out;
}

// A CP210x bridge passes 8-bit identifiers only: a module sending on 0x318
// is not heard on 0x18, so a tester waiting there for a silent module gets
// nothing, not that module's frame.
TEST(NetProbe, AFrameTheCp210xBridgeCannotCarryIsLeftOut)
{
    simtest::TTempBus bus(std::string(simtest::kStandardAdapters) + R"(
[adapter bridge1]
family = CP210X
library = SiUSBXp.dll
name = CAN bridge
vid = 1234
pid = ABCD
)");
    const std::string module = bus.WriteFile(
        "gauge.xml", "<ECUSIM><MODULE><NAME>Gauge</NAME><KIND>CAN</KIND>"
                     "<PERIODIC><ID>0x318</ID><PERIOD>10</PERIOD><DATA>F1 04 5A 90 41 42</DATA></PERIODIC>"
                     "<PERIODIC><ID>0x19</ID><PERIOD>10</PERIOD><DATA>F1 04 5A 90 43 44</DATA></PERIODIC>"
                     "</MODULE></ECUSIM>");
    simtest::TSimProcess sim({module});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    // The bridges are listed by a thread of their own, which "enum" does not
    // wait for: a run that came too early is run again.
    auto probeBridge = [](const std::string& commands, std::string& out) {
        int code = -1;
        for (int tries = 0; tries < 20; ++tries) {
            code = Probe("enum acquire 'CAN bridge' " + commands, out);
            if (out.find("no board named") == std::string::npos) break;
        }
        return code;
    };
    std::string out;
    EXPECT_EQ(probeBridge("open-kwp - 10 18 F1 10 timeout - - 500 sendreceive - - '1A 90'", out), 1) << out;
    EXPECT_NE(out.find("failed: KWP: Wait overrun"), std::string::npos) << out;
    EXPECT_EQ(out.find("5A 90 41 42"), std::string::npos) << out;
    // What the bridge does carry still comes: the frames on 0x19.
    EXPECT_EQ(probeBridge("open-kwp - 10 19 F1 10 timeout - - 20000 sendreceive - - '1A 90'", out), 0) << out;
    EXPECT_NE(out.find("5A 90 43 44"), std::string::npos) << out;
}
