// A minimal KWP2000-on-CAN tester for driving simulated modules in tests:
// extended addressing, block size 0 and no pause in its own flow control.
#pragma once

#include "platform/canbus/CanBus.h"

#include <optional>
#include <vector>

namespace simtest {

using TBytes = std::vector<std::uint8_t>;

class TKwpTester {
public:
    TKwpTester(std::shared_ptr<simbus::TCanBus> bus, int bitRate = 500) : node_(std::move(bus), bitRate) {}

    std::uint32_t txId = 0x7E0, rxId = 0x7E8;
    std::uint8_t target = 0x10, source = 0xF1;
    std::vector<simbus::TSimFrame> received; // every frame of the module, in order
    int flowControls = 0;                    // flow controls the module sent for our requests

    // Copies at most 8 bytes and always sends a full 8-byte frame; the result of the send is not
    // checked.
    void Frame(const TBytes& bytes)
    {
        simbus::TSimFrame f;
        f.id = txId;
        f.dlc = 8;
        for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) f.data[i] = bytes[i];
        node_.Send(f);
    }

    // Polls in 50 ms slices until the deadline and drops frames on other identifiers, so a call
    // can overrun timeoutMs by up to one slice.
    bool Next(simbus::TSimFrame& f, int timeoutMs = 2000)
    {
        std::int64_t deadline = simbus::NowNs() + std::int64_t(timeoutMs) * 1'000'000;
        while (simbus::NowNs() < deadline) {
            if (node_.Read(f, 50) && f.id == rxId) {
                received.push_back(f);
                return true;
            }
        }
        return false;
    }

    // Sends a request; false when the module did not let it go through.
    bool Send(const TBytes& req)
    {
        // A single frame holds the target address, a length byte of 0 to 6 and the bytes
        // themselves.
        if (req.size() <= 6) {
            TBytes sf{target, std::uint8_t(req.size())};
            sf.insert(sf.end(), req.begin(), req.end());
            Frame(sf);
            return true;
        }
        // First frame: type 1 with a 12-bit length split over the low nibble and the next byte,
        // then the first 5 bytes; 59 bytes gives 10 3B.
        Frame({target, std::uint8_t(0x10 | (req.size() >> 8)), std::uint8_t(req.size()), req[0], req[1], req[2], req[3], req[4]});
        std::size_t pos = 5;
        std::uint8_t seq = 0;
        while (pos < req.size()) {
            simbus::TSimFrame fc;
            // Only a flow control with status 0 is accepted; any other status, or no answer within
            // 2 s, fails the request.
            if (!Next(fc) || (fc.data[1] & 0xF0) != 0x30 || (fc.data[1] & 0x0F) != 0) return false;
            ++flowControls;
            int bs = fc.data[2], sent = 0;
            // Block size 0 sends all that is left; sequence numbers run 1 to 15, then wrap to 0.
            while (pos < req.size() && (bs == 0 || sent < bs)) {
                seq = std::uint8_t((seq + 1) & 0x0F);
                TBytes cf{target, std::uint8_t(0x20 | seq)};
                for (int i = 0; i < 6 && pos < req.size(); ++i) cf.push_back(req[pos++]);
                Frame(cf);
                ++sent;
            }
        }
        return true;
    }

    // Collects one answer, skipping response-pending answers.
    std::optional<TBytes> Receive(int timeoutMs = 2000)
    {
        simbus::TSimFrame f;
        for (;;) {
            if (!Next(f, timeoutMs)) return std::nullopt;
            int type = f.data[1] >> 4;
            if (type == 0) {
                TBytes a(f.data + 2, f.data + 2 + (f.data[1] & 0x0F));
                // A single frame 7F xx 78 is a response-pending answer, so reading goes on.
                if (a.size() == 3 && a[0] == 0x7F && a[2] == 0x78) continue;
                return a;
            }
            if (type != 1) return std::nullopt;
            std::size_t length = (std::size_t(f.data[1] & 0x0F) << 8) | f.data[2];
            TBytes a(f.data + 3, f.data + 8);
            // Asks for the rest with block size 0 and no separation time.
            Frame({target, 0x30, 0, 0});
            while (a.size() < length) {
                // Sequence numbers of consecutive frames are not checked, only their type.
                if (!Next(f, timeoutMs) || (f.data[1] >> 4) != 2) return std::nullopt;
                for (int i = 2; i < 8 && a.size() < length; ++i) a.push_back(f.data[i]);
            }
            return a;
        }
    }

    std::optional<TBytes> Exchange(const TBytes& req)
    {
        if (!Send(req)) return std::nullopt;
        return Receive();
    }

private:
    simbus::TBusParticipant node_;
};

} // namespace simtest
