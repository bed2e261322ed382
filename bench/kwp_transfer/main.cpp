// Times KWP2000 transfers through "network.dll", the RP1210 stand-in and the
// simulated bus at 500 kbit/s (block size 0, separation time 0), and prints
// each next to the bus time of the frames it put on the bus, which is the
// physical limit: a ratio of 1 would mean no time lost outside the wire.
// Then lets the library sit with two open channels and nothing to receive, and
// prints the CPU time the process spent meanwhile as a share of one core.
//
//   bench_kwp_transfer [runs] [idle seconds, 10]
#include "platform/canbus/SimControl.h"
#include "platform/canbus/TempBus.h"
#include "platform/ecusim/ModuleSimulator.h"
#include "tools/netprobe/NetLibrary.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <sstream>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

std::string Hex(const TBytes& b)
{
    std::string s;
    char buf[4];
    for (auto x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct TResult {
    int frames = 0;
    double busMs = 0, measuredMs = 0;
};

class TBench {
public:
    TBench(netprobe::TNetLibrary& net, std::shared_ptr<simbus::TCanBus> bus, int board, int channel)
        : net_(net), observer_(bus, 500), board_(board), channel_(channel)
    {
    }

    // Median over `runs` exchanges of the request; false when one failed.
    bool Run(const TBytes& request, std::size_t answerSize, int runs, TResult& result)
    {
        std::vector<double> measured, bus;
        for (int i = -2; i < runs; ++i) { // two rounds to warm up
            observer_.Skip();
            std::uint8_t rx[NetworkAbi::kKwpAnswerSize];
            std::uint16_t len = 0;
            std::uint32_t stamp = 0;
            std::int64_t t0 = simbus::NowNs();
            bool ok = net_.SendReceive(std::uint8_t(board_), std::uint16_t(channel_), request.data(),
                                       std::uint16_t(request.size()), rx, &len, &stamp);
            std::int64_t t1 = simbus::NowNs();
            if (!ok || len != answerSize + 2) {
                std::fprintf(stderr, "exchange failed: %s (length %u)\n", ok ? "wrong length" : net_.LastError().c_str(), len);
                return false;
            }
            // Every frame of the exchange has passed the wire by now.
            simbus::TSimFrame f;
            std::int64_t wire = 0;
            int frames = 0;
            while (observer_.TryRead(f)) {
                wire += simbus::FrameTimeNs(f, 500);
                ++frames;
            }
            if (i < 0) continue;
            measured.push_back((t1 - t0) / 1e6);
            bus.push_back(wire / 1e6);
            result.frames = frames;
        }
        result.measuredMs = Median(measured);
        result.busMs = Median(bus);
        return true;
    }

private:
    netprobe::TNetLibrary& net_;
    simbus::TBusParticipant observer_;
    int board_, channel_;
};

void Report(const char* what, const TResult& r, double target)
{
    double ratio = r.measuredMs / r.busMs;
    std::printf("%s\n  %d frames, bus time %.3f ms, measured %.3f ms, ratio %.2f (target %.2f: %s)\n", what, r.frames,
                r.busMs, r.measuredMs, ratio, target, ratio <= target ? "met" : "not met");
}

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    simtest::TTempBus bus;
    simbus::SetCallLogEnabled(false);

    // One module that answers a 1024-byte request with 1024 bytes.
    TBytes request(1024), answer(1024);
    for (std::size_t i = 0; i < request.size(); ++i) {
        request[i] = std::uint8_t(i * 7 + 1);
        answer[i] = std::uint8_t(i * 13 + 5);
    }
    request[0] = 0x31;
    answer[0] = 0x71;
    std::ostringstream def;
    def << "<ECUSIM><MODULE><NAME>Bench</NAME><RX-ID>0x7E0</RX-ID><TX-ID>0x7E8</TX-ID><ADDRESS>0x10</ADDRESS>"
           "<TESTER>0xF1</TESTER><BLOCK-SIZE>0</BLOCK-SIZE><SEPARATION-TIME>0</SEPARATION-TIME>"
        << "<ANSWER><REQUEST>" << Hex(request) << "</REQUEST><RESPONSE>" << Hex(answer) << "</RESPONSE></ANSWER>"
        << "</MODULE></ECUSIM>";
    ecusim::TModuleSimulator sim;
    std::string error;
    if (!sim.LoadText(def.str(), bus.Bus(), error)) {
        std::fprintf(stderr, "module: %s\n", error.c_str());
        return 1;
    }
    sim.Start();

    netprobe::TNetLibrary net;
    if (!net.Load(simtest::BinDir() + "/" + NetworkAbi::kLibraryFileName, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    net.EnumBoards();
    int board = net.FindBoard("USB LINK CAN #1");
    if (board < 0 || !net.AcquireBoard(std::uint8_t(board))) {
        std::fprintf(stderr, "no simulated USB LINK CAN #1 adapter\n");
        return 1;
    }
    net.SetCan(std::uint8_t(board), 500, 11);
    int channel = net.OpenKwpChannel(std::uint8_t(board), 0x7E0, 0x7E8, 0xF1, 0x10);
    if (channel < 0) {
        std::fprintf(stderr, "%s\n", net.LastError().c_str());
        return 1;
    }

    TBench bench(net, bus.Bus(), board, channel);
    TResult big, small;
    if (!bench.Run(request, answer.size(), runs, big) || !bench.Run({0x3E}, 1, runs * 10, small)) return 1;
    std::printf("KWP2000 through network.dll, RP1210 stand-in and simulated bus, 500 kbit/s, medians of %d runs\n", runs);
    Report("1024-byte request and 1024-byte answer (block size 0, separation time 0):", big, 1.05);
    Report("single-frame request and answer:", small, 1.25);
    sim.Stop();

    // Idle: the module is gone, the bus is quiet, two channels stay open.
    int second = net.OpenKwpChannel(std::uint8_t(board), 0x7E1, 0x7E9, 0xF1, 0x11);
    if (second < 0) {
        std::fprintf(stderr, "%s\n", net.LastError().c_str());
        return 1;
    }
    double cpu0 = CpuSeconds();
    std::int64_t t0 = simbus::NowNs();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    double cpu = CpuSeconds() - cpu0, wall = (simbus::NowNs() - t0) / 1e9;
    std::printf("idle library with two open channels for %.1f s:\n  CPU time %.1f ms, %.3f%% of one core\n", wall,
                cpu * 1e3, 100 * cpu / wall);
    return 0;
}
