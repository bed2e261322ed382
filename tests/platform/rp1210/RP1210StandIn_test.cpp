// The RP1210 stand-in libraries, loaded by absolute path as the
// communication library loads them, against a bus of their own.
#include "platform/canbus/SimControl.h"
#include "platform/canbus/TempBus.h"
#include "platform/rp1210/RP1210Api.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

struct TApi {
    void* handle = nullptr;
    rp1210::TClientConnect connect = nullptr;
    rp1210::TClientDisconnect disconnect = nullptr;
    rp1210::TSendMessage send = nullptr;
    rp1210::TReadMessage read = nullptr;
    rp1210::TSendCommand command = nullptr;
    rp1210::TReadVersion version = nullptr;
    rp1210::TGetErrorMsg errorMsg = nullptr;
    rp1210::TGetHardwareStatus status = nullptr;
    rp1210::TWaitForMessage wait = nullptr;

    explicit TApi(const std::string& file)
    {
        std::string path = simtest::BinDir() + "/" + file;
        // RTLD_NOW resolves every symbol at load, so a broken library fails here. RTLD_LOCAL keeps
        // this library's symbols out of the global scope, so the second library does not bind to
        // them.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // When loading fails, every pointer stays null and Complete() is false; the fixture then
        // reports dlerror().
        if (!handle) return;
        connect = reinterpret_cast<rp1210::TClientConnect>(dlsym(handle, "RP1210_ClientConnect"));
        disconnect = reinterpret_cast<rp1210::TClientDisconnect>(dlsym(handle, "RP1210_ClientDisconnect"));
        send = reinterpret_cast<rp1210::TSendMessage>(dlsym(handle, "RP1210_SendMessage"));
        read = reinterpret_cast<rp1210::TReadMessage>(dlsym(handle, "RP1210_ReadMessage"));
        command = reinterpret_cast<rp1210::TSendCommand>(dlsym(handle, "RP1210_SendCommand"));
        version = reinterpret_cast<rp1210::TReadVersion>(dlsym(handle, "RP1210_ReadVersion"));
        errorMsg = reinterpret_cast<rp1210::TGetErrorMsg>(dlsym(handle, "RP1210_GetErrorMsg"));
        status = reinterpret_cast<rp1210::TGetHardwareStatus>(dlsym(handle, "RP1210_GetHardwareStatus"));
        wait = reinterpret_cast<rp1210::TWaitForMessage>(dlsym(handle, "RP1210_WaitForMessage"));
    }
    ~TApi()
    {
        if (handle) dlclose(handle);
    }
    // The wait entry point is left out here; the test that uses it checks it on its own.
    bool Complete() const { return connect && disconnect && send && read && command && version && errorMsg && status; }

    // The call log records this call with the null first argument written as 0.
    std::int16_t Connect(int device) { return connect(nullptr, std::int16_t(device), "CAN", 8192, 16384, 1); }
    std::int16_t Send(int client, std::vector<std::uint8_t> msg)
    {
        return send(std::int16_t(client), reinterpret_cast<const char*>(msg.data()), std::int16_t(msg.size()), 0, 0);
    }
    // The vector is taken by value because the command entry point wants a non-const buffer.
    std::int16_t Command(int cmd, int client, std::vector<std::uint8_t> data)
    {
        return command(std::int16_t(cmd), std::int16_t(client), reinterpret_cast<char*>(data.data()), std::int16_t(data.size()));
    }
    // Reads with waiting up to 5 s; the message bytes without the 4 time stamp bytes.
    std::vector<std::uint8_t> Read(int client, int waitMs = 5000, std::uint32_t* stamp = nullptr)
    {
        char buf[20];
        // The loop polls about once a millisecond, waitMs + 1 times in all. With waitMs 20 that is
        // up to 21 reads over about 20 ms; with waitMs 0 it reads just once and never sleeps.
        for (int t = 0; t <= waitMs; ++t) {
            std::int16_t n = read(std::int16_t(client), buf, 20, 0);
            if (n > 4) {
                auto* b = reinterpret_cast<std::uint8_t*>(buf);
                // The stamp is big-endian: bytes 12 34 56 78 give 0x12345678.
                if (stamp) *stamp = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
                return {b + 4, b + n};
            }
            // Any nonzero result that is not a full message, whether a negative error or 1 to 4
            // bytes, comes back as a single byte cut from n. That way it never looks like an empty
            // read or a real message.
            if (n != 0) return {std::uint8_t(n)};
            if (waitMs) usleep(1000);
        }
        return {};
    }
};

using TBytes = std::vector<std::uint8_t>;

class RP1210StandIn : public ::testing::Test {
protected:
    // Call logs and forced results outlast the library unloading, so each test starts with
    // neither.
    void SetUp() override
    {
        simbus::ClearCallLog();
        simbus::ClearFailures();
        ASSERT_TRUE(link.Complete()) << dlerror();
        ASSERT_TRUE(pdm.Complete());
    }
    void TearDown() override
    {
        // Forced results are cleared first, so that the disconnects below do real work and none of
        // them receives a forced answer.
        simbus::ClearFailures();
        // The libraries may stay loaded after dlclose (tools that watch the
        // process keep them): leave no client behind for the next test.
        for (int i = 0; i < 127; ++i) {
            // Client ids run from 0 to 126. Most of them are not connected, so the errors these
            // disconnects return are ignored.
            link.disconnect(std::int16_t(i));
            pdm.disconnect(std::int16_t(i));
        }
    }

    // Members are built in declaration order, so the bus exists before either library is loaded
    // and is destroyed after both are unloaded.
    simtest::TTempBus bus;
    TApi link{"NXULNK32.dll"};
    TApi pdm{"dx121032.dll"};
};

} // namespace

TEST_F(RP1210StandIn, ConnectAnswersAClientOrTheReason)
{
    struct TCase {
        TApi* api;
        int device;
        const char* protocol;
        int expected; // -1: a client id
    };
    TCase cases[] = {
        {&link, 111, "CAN", -1},
        {&link, 115, "CAN", -1},
        {&link, 202, "CAN", rp1210::kErrInvalidDevice},  // the other library's device
        {&pdm, 202, "CAN", -1},
        {&pdm, -1, "CAN", rp1210::kErrInvalidDevice},    // PDM has no 500 kbit/s device
        {&link, 111, "J1939", rp1210::kErrInvalidProtocol},
    };
    for (const auto& c : cases) {
        // When expected is -1, any client id from 0 to 126 is accepted; otherwise the exact error
        // must come back.
        std::int16_t r = c.api->connect(nullptr, std::int16_t(c.device), c.protocol, 8192, 16384, 1);
        if (c.expected < 0) {
            EXPECT_GE(r, 0) << c.device;
            EXPECT_LT(r, 127) << c.device;
        } else {
            EXPECT_EQ(r, c.expected) << c.device;
        }
    }
    // Client connections at device 114 fail once adapter "usblink2" is absent.
    bus.Bus()->SetAdapterPresent("usblink2", false);
    EXPECT_EQ(link.Connect(114), rp1210::kErrHardwareNotResponding);

    auto log = simbus::CallLog("RP1210_ClientConnect");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].library, "NXULNK32.dll");
    EXPECT_EQ(log[0].call, "RP1210_ClientConnect(0, 111, \"CAN\", 8192, 16384, 1)");
}

TEST_F(RP1210StandIn, ClientsAreKeptPerLibraryAndRunOut)
{
    // Each library counts its clients from 0 on its own. The 128th connect finds every id from 0
    // to 126 in use. A freed id is handed out again, and a second disconnect of the same id, or a
    // disconnect of an id out of range, is refused.
    int first = link.Connect(111);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(pdm.Connect(202), 0) << "each library has its own clients";
    for (int i = 1; i < 127; ++i) ASSERT_EQ(link.Connect(111), i);
    EXPECT_EQ(link.Connect(111), rp1210::kErrClientAreaFull);
    EXPECT_EQ(link.disconnect(5), 0);
    EXPECT_EQ(link.disconnect(5), rp1210::kErrInvalidClient);
    EXPECT_EQ(link.Connect(111), 5);
    EXPECT_EQ(link.disconnect(200), rp1210::kErrInvalidClient);
}

TEST_F(RP1210StandIn, FramesTravelInTheByteFormatsBothWays)
{
    int tx = link.Connect(111), rx = link.Connect(114);
    ASSERT_GE(tx, 0);
    ASSERT_GE(rx, 0);
    // The first byte says 11-bit (0x00, followed by a two-byte identifier) or 29-bit (0x01,
    // followed by four bytes), and up to 8 data bytes come after it. The receiver gets the same
    // bytes back once the time stamp is stripped.
    EXPECT_EQ(link.Send(tx, {0x00, 0x07, 0xE0, 0xD1, 0xD2, 0xD3}), 0);
    EXPECT_EQ(link.Read(rx), (TBytes{0x00, 0x07, 0xE0, 0xD1, 0xD2, 0xD3}));
    EXPECT_EQ(link.Send(tx, {0x01, 0x18, 0xDA, 0xF1, 0x10, 1, 2, 3, 4, 5, 6, 7, 8}), 0);
    EXPECT_EQ(link.Read(rx), (TBytes{0x01, 0x18, 0xDA, 0xF1, 0x10, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(link.Send(tx, {0x00, 0x07, 0xE0}), 0) << "no data bytes";
    EXPECT_EQ(link.Read(rx), (TBytes{0x00, 0x07, 0xE0}));
    // Malformed messages.
    EXPECT_EQ(link.Send(tx, {0x00, 0x07}), rp1210::kErrMessageTooLong);
    EXPECT_EQ(link.Send(tx, {0x00, 0x07, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), rp1210::kErrMessageTooLong);
    EXPECT_EQ(link.Send(tx, {0x01, 0x18, 0xDA}), rp1210::kErrMessageTooLong);
    EXPECT_EQ(link.Send(99, {0x00, 0x07, 0xE0}), rp1210::kErrInvalidClient);
    // The sender does not hear itself until echo is on.
    EXPECT_EQ(link.Read(tx, 20), TBytes{});
    EXPECT_EQ(link.Command(rp1210::kCommandEcho, tx, {1}), 0);
    EXPECT_EQ(link.Send(tx, {0x00, 0x01, 0x23, 9}), 0);
    EXPECT_EQ(link.Read(tx), (TBytes{0x00, 0x01, 0x23, 9}));

    auto sends = simbus::CallLog("RP1210_SendMessage");
    ASSERT_FALSE(sends.empty());
    EXPECT_EQ(sends[0].call, "RP1210_SendMessage(" + std::to_string(tx) + ", [00 07 E0 D1 D2 D3], 6, 0, 0)");
}

TEST_F(RP1210StandIn, FiltersPassOnlyTheirIdentifiers)
{
    int tx = link.Connect(111), rx = link.Connect(114), rxPdm = pdm.Connect(202);
    // 11-bit 0x7E8 in the four-byte form; 29-bit 0x18DAF110.
    EXPECT_EQ(link.Command(rp1210::kCommandSetCanFilter, rx, {0x00, 0, 0, 0x07, 0xFF, 0, 0, 0x07, 0xE8}), 0);
    EXPECT_EQ(link.Command(rp1210::kCommandSetCanFilter, rx, {0x01, 0x1F, 0xFF, 0xFF, 0xFF, 0x18, 0xDA, 0xF1, 0x10}), 0);
    // The PDM's two-byte form.
    EXPECT_EQ(pdm.Command(rp1210::kCommandSetCanFilter, rxPdm, {0x00, 0x07, 0xFF, 0, 0, 0x07, 0xE8, 0, 0}), 0);
    link.Send(tx, {0x00, 0x07, 0xE0, 1});                   // blocked
    link.Send(tx, {0x01, 0x00, 0x00, 0x07, 0xE8, 2});       // right number, 29 bits: blocked
    link.Send(tx, {0x00, 0x07, 0xE8, 3});                   // passes
    link.Send(tx, {0x01, 0x18, 0xDA, 0xF1, 0x10, 4});       // passes
    EXPECT_EQ(link.Read(rx), (TBytes{0x00, 0x07, 0xE8, 3}));
    EXPECT_EQ(link.Read(rx), (TBytes{0x01, 0x18, 0xDA, 0xF1, 0x10, 4}));
    EXPECT_EQ(link.Read(rx, 30), TBytes{});
    // The PDM client has only an 11-bit filter, so the 29-bit frame that the link client let
    // through does not reach it.
    EXPECT_EQ(pdm.Read(rxPdm), (TBytes{0x00, 0x07, 0xE8, 3}));
    EXPECT_EQ(pdm.Read(rxPdm, 30), TBytes{});
    EXPECT_EQ(link.Command(rp1210::kCommandSetAllFiltersToPass, rx, {}), 0);
    // Filter data of two bytes is too short to be a filter and is rejected; the unknown command 99
    // is reported as not supported.
    EXPECT_EQ(link.Command(rp1210::kCommandSetCanFilter, rx, {0x00, 0x07}), rp1210::kErrInvalidCommand);
    EXPECT_EQ(link.Command(99, rx, {0}), rp1210::kErrCommandNotSupported);
}

TEST_F(RP1210StandIn, OnlyClientsAtTheSameBitRateHearEachOther)
{
    // Device 111 of one library and 202 of the other hear each other because both run at 250
    // kbit/s; the client at 115 runs at 500 kbit/s and hears nothing.
    int at250 = link.Connect(111), at500 = link.Connect(115), other250 = pdm.Connect(202);
    link.Send(at250, {0x00, 0x01, 0x00, 0xAA});
    EXPECT_EQ(pdm.Read(other250), (TBytes{0x00, 0x01, 0x00, 0xAA}));
    EXPECT_EQ(link.Read(at500, 50), TBytes{});
}

TEST_F(RP1210StandIn, PullingTheAdapterOutShowsInStatusAndSends)
{
    int c = link.Connect(111);
    char info[16];
    ASSERT_EQ(link.status(std::int16_t(c), info, 16, 0), 0);
    // Bit 0 of the first status byte shows whether the adapter is present; unplugging "usblink1"
    // through the ecusim program clears it for the client on 111.
    EXPECT_EQ(info[0] & 1, 1);
    ASSERT_EQ(simtest::RunProgram({simtest::BinDir() + "/ecusim", "unplug", "usblink1"}), 0);
    ASSERT_EQ(link.status(std::int16_t(c), info, 16, 0), 0);
    EXPECT_EQ(info[0] & 1, 0);
    EXPECT_EQ(link.Send(c, {0x00, 0x07, 0xE0, 1}), rp1210::kErrHardwareNotResponding);
    EXPECT_EQ(link.status(99, info, 16, 0), rp1210::kErrInvalidClient);
    bus.Bus()->SetAdapterPresent("usblink1", true);
    EXPECT_EQ(link.Send(c, {0x00, 0x07, 0xE0, 1}), 0);
}

TEST_F(RP1210StandIn, ForcedResultsReplaceTheWork)
{
    simbus::FailCall("NXULNK32.dll", "RP1210_ClientConnect", 127);
    // A forced result with no count replaces only one call: the next connect does the real work.
    EXPECT_EQ(link.Connect(111), 127);
    EXPECT_EQ(pdm.Connect(202), 0) << "the switch was for the other library";
    int c = link.Connect(111);
    ASSERT_GE(c, 0);
    // This switch names no library and takes the next two reads; the third read finds nothing
    // queued and returns 0.
    simbus::FailCall("", "RP1210_ReadMessage", rp1210::kErrClientDisconnected, 2);
    char buf[20];
    EXPECT_EQ(link.read(std::int16_t(c), buf, 20, 0), rp1210::kErrClientDisconnected);
    EXPECT_EQ(link.read(std::int16_t(c), buf, 20, 0), rp1210::kErrClientDisconnected);
    EXPECT_EQ(link.read(std::int16_t(c), buf, 20, 0), 0);
}

TEST_F(RP1210StandIn, VersionAndTimeStamps)
{
    char a[16], b[16], c[16], d[16];
    link.version(a, b, c, d);
    EXPECT_STREQ(a, "4");
    EXPECT_STREQ(b, "2");
    EXPECT_STREQ(c, "2");
    EXPECT_STREQ(d, "0");
    pdm.version(a, b, c, d);
    EXPECT_STREQ(a, "2");
    EXPECT_STREQ(d, "1");
    char text[80];
    EXPECT_EQ(link.errorMsg(148, text), 0);
    EXPECT_STRNE(text, "");

    // The preset lies 16 ticks below the 32-bit limit, so the stamp of the frame sent next is
    // either still at or above it or has wrapped past zero.
    ASSERT_TRUE(bus.Bus()->PresetAdapterTimeStamp("usblink2", 0xFFFFFFF0u));
    int tx = link.Connect(111), rx = link.Connect(114);
    std::uint32_t stamp = 0;
    link.Send(tx, {0x00, 0x01, 0x00});
    ASSERT_FALSE(link.Read(rx, 5000, &stamp).empty());
    EXPECT_TRUE(stamp >= 0xFFFFFFF0u || stamp < 0x01000000u) << "counted on from the preset, wrapping";
}

TEST_F(RP1210StandIn, ManyThreadsWithTheirOwnClients)
{
    const int threads = 4, frames = 150;
    int rx = pdm.Connect(202);
    std::vector<int> clients;
    for (int t = 0; t < threads; ++t) clients.push_back(link.Connect(111));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < frames; ++i)
                while (link.Send(clients[t], {0x00, 0x01, 0x00, std::uint8_t(t), std::uint8_t(i)}) != 0) usleep(1000);
        });
    std::vector<int> next(threads, 0);
    int got = 0;
    for (; got < threads * frames; ++got) {
        TBytes m = pdm.Read(rx);
        // A message that is not one of these frames ends the count early, and the final check then
        // fails.
        if (m.size() != 5u || m[3] >= threads) break;
        // Frames from one client arrive in the order they were sent: the sequence number must
        // equal the next one expected for that thread.
        EXPECT_EQ(m[4], next[m[3]]++) << "thread " << int(m[3]);
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(got, threads * frames);
}

TEST_F(RP1210StandIn, TheWakeUpEndsWhenAFrameArrivesAndReadsNothing)
{
    ASSERT_NE(link.wait, nullptr);
    int waiting = link.Connect(111), sending = link.Connect(114);
    ASSERT_GE(waiting, 0);
    ASSERT_GE(sending, 0);
    // Nothing on the bus: the wait runs out and answers 0 all the same.
    EXPECT_EQ(link.wait(std::int16_t(waiting), 20), 0);

    const std::int64_t start = simbus::NowNs();
    // The frame is sent 50 ms after the wait begins, well inside its 30 s limit.
    std::thread sender([&] {
        usleep(50'000);
        link.Send(sending, {0x00, 0x07, 0xE8, 0x41, 0x42});
    });
    EXPECT_EQ(link.wait(std::int16_t(waiting), 30'000), 0);
    sender.join();
    EXPECT_LT(simbus::NowNs() - start, std::int64_t(20'000'000'000)) << "the frame ended the wait, not its time-out";
    // A waitMs of 0 reads once, so the frame must already have been queued when the wait ended.
    EXPECT_EQ(link.Read(waiting, 0), (TBytes{0x00, 0x07, 0xE8, 0x41, 0x42})) << "the wait left the frame to read";

    EXPECT_EQ(link.wait(99, 10), rp1210::kErrInvalidClient);
    EXPECT_EQ(link.wait(std::int16_t(waiting), -5), 0) << "a negative time looks once";
    EXPECT_TRUE(simbus::CallLog("RP1210_WaitForMessage").empty()) << "waits stay out of the call log";
}
