// netprobe: the communication library from the command line. It loads
// "network.dll" from its own folder by absolute path, binds all 22 exports,
// passes the peer check, then runs the commands given, in order:
//
//   enum                                 list the boards
//   info B                               texts and state of a board
//   acquire B | acquire-first | release B | reset B
//   setcan B KBIT BITS                   e.g. setcan 0 500 11
//   open-can B TX RX MASK BITS           raw CAN channel (BITS 255: the board's)
//   open-kwp B TX RX SOURCE TARGET       KWP2000 channel, e.g. open-kwp 0 7E0 7E8 F1 10
//   timeout B CH MS                      the channel's receive time-out
//   prefix B CH 0|1                      identifier prefix on raw receives
//   send B CH HEX | receive B CH | sendreceive B CH HEX | flush B CH
//
// B is a board index, a board name ("USB LINK CAN #1") or "-" for the board
// of the previous command; CH a channel index or "-" for the channel opened
// last. Identifiers and addresses are hexadecimal; HEX is a byte string like
// "22 F1 90". Options before the commands: --lib PATH (the library, absolute),
// --sim FILE (the simulated bus definition for the adapter stand-ins).
// The exit code is 0 when every command succeeded; it stops at the first failure.
// "enum" fails, naming the reason, when it finds no board because the
// simulated bus definition was refused.
#include "platform/canbus/CanBus.h"
#include "tools/netprobe/NetLibrary.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string ProgramFolder()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    std::string path = buf;
    return path.substr(0, path.rfind('/'));
}

class TProbe {
public:
    explicit TProbe(netprobe::TNetLibrary& net) : net_(net) {}

    // Runs the commands; false at the first failure.
    bool Run(const std::vector<std::string>& args)
    {
        args_ = args;
        pos_ = 0;
        while (pos_ < args_.size()) {
            std::string cmd = args_[pos_++];
            std::string line = "> " + cmd;
            for (std::size_t i = 0; i < ArgCount(cmd) && pos_ + i < args_.size(); ++i) line += " " + args_[pos_ + i];
            std::printf("%s\n", line.c_str());
            if (!Command(cmd)) return false;
        }
        return true;
    }

private:
    static std::size_t ArgCount(const std::string& cmd)
    {
        static const struct {
            const char* name;
            std::size_t args;
        } kArgs[] = {{"info", 1}, {"acquire", 1}, {"release", 1}, {"reset", 1}, {"setcan", 3}, {"open-can", 5},
                     {"open-kwp", 5}, {"timeout", 3}, {"prefix", 3}, {"flush", 2}, {"send", 3}, {"receive", 2},
                     {"sendreceive", 3}};
        for (const auto& a : kArgs)
            if (cmd == a.name) return a.args;
        return 0;
    }

    bool Command(const std::string& cmd)
    {
        int b = 0, ch = 0;
        std::uint32_t a1 = 0, a2 = 0, a3 = 0, a4 = 0;
        std::vector<std::uint8_t> bytes;
        if (cmd == "enum") {
            int n = net_.EnumBoards();
            std::printf("  %d board%s\n", n, n == 1 ? "" : "s");
            for (int i = 0; i < n; ++i) Info(i);
            // The adapters' stand-ins find no board on a bus whose definition
            // was refused; say why rather than report an empty bus.
            std::string refused;
            if (n == 0 && !simbus::CurrentBus(&refused)) return Fail("simulated bus: " + refused);
            return true;
        }
        if (cmd == "info") return BoardArg(b) && Info(b);
        if (cmd == "acquire") return BoardArg(b) && Check(net_.AcquireBoard(std::uint8_t(b)));
        if (cmd == "release") return BoardArg(b) && Check(net_.ReleaseBoard(std::uint8_t(b)));
        if (cmd == "reset") return BoardArg(b) && Check(net_.ResetBoard(std::uint8_t(b)));
        if (cmd == "acquire-first") {
            std::uint8_t first = 0;
            if (!Check(net_.AcquireFirstBoard(&first))) return false;
            board_ = first;
            std::printf("  board %d\n", first);
            return true;
        }
        if (cmd == "setcan") {
            if (!BoardArg(b) || !Number(a1, 10) || !Number(a2, 10)) return false;
            net_.SetCan(std::uint8_t(b), std::uint16_t(a1), std::uint16_t(a2));
            bool acquired = false, present = false;
            net_.GetBoardStatus(std::uint8_t(b), &acquired, &present);
            if (!present) return Fail("the board is not present at " + std::to_string(a1) + " kbit/s");
            return true;
        }
        if (cmd == "open-can" || cmd == "open-kwp") {
            if (!BoardArg(b) || !Number(a1, 16) || !Number(a2, 16) || !Number(a3, 16) || !Number(a4, cmd == "open-can" ? 10 : 16))
                return false;
            std::int16_t c = cmd == "open-can"
                                 ? net_.OpenCanChannel(std::uint8_t(b), a1, a2, a3, std::uint8_t(a4))
                                 : net_.OpenKwpChannel(std::uint8_t(b), a1, a2, std::uint8_t(a3), std::uint8_t(a4));
            if (c < 0) return Fail(net_.LastError());
            channel_ = c;
            kwp_ = cmd == "open-kwp";
            std::printf("  channel %d\n", c);
            return true;
        }
        if (cmd == "timeout" || cmd == "prefix") {
            if (!BoardArg(b) || !ChannelArg(ch) || !Number(a1, 10)) return false;
            bool ok = cmd == "timeout" ? net_.SetChannel(std::uint8_t(b), std::uint16_t(ch), std::int16_t(a1 > 32767 ? 32767 : a1), -1, prefix_)
                                       : net_.SetChannel(std::uint8_t(b), std::uint16_t(ch), -1, -1, std::uint8_t(a1 != 0));
            if (cmd == "prefix") prefix_ = a1 != 0;
            return Check(ok);
        }
        if (cmd == "flush") return BoardArg(b) && ChannelArg(ch) && Check(net_.FlushQueues(std::uint8_t(b), std::uint16_t(ch)));
        if (cmd == "send") {
            if (!BoardArg(b) || !ChannelArg(ch) || !Hex(bytes)) return false;
            return Check(net_.Send(std::uint8_t(b), std::uint16_t(ch), bytes.data(), std::uint16_t(bytes.size())));
        }
        if (cmd == "receive" || cmd == "sendreceive") {
            if (!BoardArg(b) || !ChannelArg(ch) || (cmd == "sendreceive" && !Hex(bytes))) return false;
            std::uint8_t rx[NetworkAbi::kKwpAnswerSize] = {};
            std::uint16_t len = 0;
            std::uint32_t stamp = 0;
            bool ok = cmd == "receive"
                          ? net_.Receive(std::uint8_t(b), std::uint16_t(ch), rx, &len, &stamp)
                          : net_.SendReceive(std::uint8_t(b), std::uint16_t(ch), bytes.data(), std::uint16_t(bytes.size()), rx, &len, &stamp);
            if (!ok) return Fail(net_.LastError());
            if (len > sizeof rx) len = sizeof rx;
            Dump(rx, len, stamp);
            return true;
        }
        return Fail("unknown command \"" + cmd + "\"");
    }

    bool Info(int b)
    {
        char vendor[NetworkAbi::kBoardTextSize] = {}, name[NetworkAbi::kBoardTextSize] = {}, extra[NetworkAbi::kBoardTextSize] = {};
        char serial[NetworkAbi::kBoardTextSize] = {}, version[NetworkAbi::kBoardTextSize] = {};
        bool acquired = false, present = false;
        if (net_.GetBoardInfo1(std::uint8_t(b), vendor, name, extra) != 1 || !net_.GetBoardInfo2(std::uint8_t(b), serial, version) ||
            !net_.GetBoardStatus(std::uint8_t(b), &acquired, &present))
            return Fail(net_.LastError());
        std::printf("  %2d  %-10s %-22s %s%s%s  %s%s\n", b, vendor, name, version, *serial ? "  serial " : "", serial,
                    present ? "present" : "absent", acquired ? ", acquired" : "");
        if (*extra) std::printf("      %s\n", extra);
        return true;
    }

    void Dump(const std::uint8_t* rx, int len, std::uint32_t stamp)
    {
        std::printf("  answer, %d bytes, time stamp %u:", len, stamp);
        for (int i = 0; i < len; ++i) std::printf("%s%02X", i % 16 == 0 ? "\n    " : " ", rx[i]);
        std::printf("\n");
        // KWP2000 answers: the payload after the length as text, where it is text.
        if (kwp_ && len > 2) {
            std::string text;
            for (int i = 2; i < len; ++i) text += std::isprint(rx[i]) ? char(rx[i]) : '.';
            std::printf("  text: %s\n", text.c_str());
        }
    }

    bool Check(bool ok) { return ok ? true : Fail(net_.LastError()); }

    bool Fail(const std::string& why)
    {
        std::printf("  failed: %s\n", why.c_str());
        return false;
    }

    bool Next(std::string& arg)
    {
        if (pos_ >= args_.size()) return Fail("missing argument");
        arg = args_[pos_++];
        return true;
    }

    bool BoardArg(int& b)
    {
        std::string a;
        if (!Next(a)) return false;
        if (a == "-") {
            if (board_ < 0) return Fail("no board used yet");
            b = board_;
            return true;
        }
        if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos) {
            b = std::atoi(a.c_str());
        } else {
            b = net_.FindBoard(a);
            if (b < 0) return Fail("no board named \"" + a + "\" (run enum first)");
        }
        if (b > 255) return Fail("bad board " + a);
        board_ = b;
        return true;
    }

    bool ChannelArg(int& ch)
    {
        std::string a;
        if (!Next(a)) return false;
        if (a == "-") {
            if (channel_ < 0) return Fail("no channel opened yet");
            ch = channel_;
            return true;
        }
        std::uint32_t v = 0;
        if (!Parse(a, 10, v) || v > 65535) return Fail("bad channel " + a);
        ch = int(v);
        return true;
    }

    bool Number(std::uint32_t& v, int base)
    {
        std::string a;
        if (!Next(a)) return false;
        if (!Parse(a, base, v)) return Fail("bad number " + a);
        return true;
    }

    static bool Parse(const std::string& a, int base, std::uint32_t& v)
    {
        std::string t = a;
        if (base == 16 && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
        if (t.empty()) return false;
        char* end = nullptr;
        unsigned long long x = std::strtoull(t.c_str(), &end, base);
        if (*end || x > 0xFFFFFFFFull) return false;
        v = std::uint32_t(x);
        return true;
    }

    bool Hex(std::vector<std::uint8_t>& out)
    {
        std::string a;
        if (!Next(a)) return false;
        out.clear();
        int high = -1;
        for (char c : a) {
            if (c == ' ' || c == ',') continue;
            if (!std::isxdigit(static_cast<unsigned char>(c))) return Fail("bad hex bytes \"" + a + "\"");
            int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
            if (high < 0) {
                high = d;
            } else {
                out.push_back(std::uint8_t(high * 16 + d));
                high = -1;
            }
        }
        if (high >= 0 || out.empty()) return Fail("bad hex bytes \"" + a + "\"");
        if (out.size() > NetworkAbi::kKwpMaxPayload) return Fail("at most 1024 bytes");
        return true;
    }

    netprobe::TNetLibrary& net_;
    std::vector<std::string> args_;
    std::size_t pos_ = 0;
    int board_ = -1, channel_ = -1;
    bool kwp_ = false;
    std::uint8_t prefix_ = 0;
};

int Usage()
{
    std::fprintf(stderr, "usage: netprobe [--lib PATH] [--sim FILE] COMMAND...\n"
                         "commands: enum | info B | acquire B | acquire-first | release B | reset B\n"
                         "          setcan B KBIT BITS | open-can B TX RX MASK BITS | open-kwp B TX RX SOURCE TARGET\n"
                         "          timeout B CH MS | prefix B CH 0|1 | flush B CH\n"
                         "          send B CH HEX | receive B CH | sendreceive B CH HEX\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string lib = ProgramFolder() + "/" + NetworkAbi::kLibraryFileName;
    while (args.size() >= 2 && (args[0] == "--lib" || args[0] == "--sim")) {
        if (args[0] == "--lib") {
            lib = args[1];
        } else {
            char resolved[PATH_MAX];
            setenv("KESTRUNE_SIMBUS", realpath(args[1].c_str(), resolved) ? resolved : args[1].c_str(), 1);
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return Usage();
    netprobe::TNetLibrary net;
    std::string error;
    if (!net.Load(lib, error)) {
        std::fprintf(stderr, "netprobe: %s\n", error.c_str());
        return 1;
    }
    std::printf("netprobe: %s bound, peer check passed\n", lib.c_str());
    TProbe probe(net);
    bool ok = probe.Run(args);
    std::fflush(stdout);
    return ok ? 0 : 1;
}
