// KWP2000 reception: the fuzzer's bytes as the CAN frames a module sends
// while the library makes two exchanges of a short (single frame) or a
// segmented request (first byte, low bit) through the fake adapter family
// of the library's tests. After the first byte, every 9 bytes are a frame:
// its length (low nibble, at most 8; bit 7 sends it with another
// identifier) and its 8 data bytes. Text input in the "#hex" form of the
// seeds is decoded first.
// Properties: an answer is the 2-byte big-endian length and at most 1024
// bytes after it, never written past the 1026-byte answer; every frame the
// library sends carries the module's address; the pauses a flow control
// asks for stay within the separation time per consecutive frame.
#include "FuzzSupport.h"

#include "network/FakeFamily.h"

#include "network/BoardList.h"
#include "network/ErrorTexts.h"
#include "network/NetworkExports.h"
#include "network/Tick.h"

#include <cstring>
#include <memory>

namespace {

constexpr std::uint8_t kSource = 0xF1; // the tester
constexpr std::uint8_t kTarget = 0x10; // the module
constexpr std::uint32_t kTxId = 0x7E0;
constexpr std::uint32_t kRxId = 0x7E8;
constexpr std::size_t kCanary = 64;

long long sleptMs = 0;

void CountSleep(int ms)
{
    sleptMs += ms;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize)
{
    // Regression inputs are kept as text in the "#hex" form.
    const fuzz::TInput bytes(input, inputSize);
    const std::uint8_t* data = bytes.Data;
    const std::size_t size = bytes.Size;
    if (size == 0)
        return 0;
    netlib::SetSleeper(CountSleep);
    sleptMs = 0;
    netlib::DestroyBoards();
    netlib::ClearLastErrors();
    static fake::TFakeBinding binding;
    auto owned = std::make_unique<fake::TBoardFake>(netlib::kBoardRP1210, binding, true);
    fake::TBoardFake* board = owned.get();
    FUZZ_CHECK(netlib::AddBoard(std::move(owned)) == 0);
    board->Acquire();
    const std::int16_t channel = OpenKwpChannel(0, kTxId, kRxId, kSource, kTarget);
    FUZZ_CHECK(channel == 0);
    // No waiting: what the module sent is all there is.
    FUZZ_CHECK(SetChannel(0, channel, 0, -1, 0));

    for (std::size_t at = 1; at + 9 <= size; at += 9) {
        const std::uint8_t head = data[at];
        const fake::TBytes bytes(data + at + 1, data + at + 1 + std::min(8, head & 0x0F));
        board->Inject((head & 0x80) ? kRxId + 1 : kRxId, bytes);
    }

    const bool segmented = (data[0] & 1) != 0;
    std::uint8_t request[20];
    for (std::size_t i = 0; i < sizeof request; ++i)
        request[i] = std::uint8_t(0x21 + i);
    const std::uint16_t length = segmented ? sizeof request : 6;
    std::uint8_t answer[NetworkAbi::kKwpAnswerSize + kCanary];
    for (int exchange = 0; exchange < 2; ++exchange) {
        Send(0, channel, request, length);
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::memset(answer, 0xCC, sizeof answer);
            std::uint16_t len = 0;
            std::uint32_t timestamp = 0;
            const bool ok = Receive(0, channel, answer, &len, &timestamp);
            for (std::size_t i = NetworkAbi::kKwpAnswerSize; i < sizeof answer; ++i)
                FUZZ_CHECK(answer[i] == 0xCC);
            if (ok) {
                FUZZ_CHECK(len >= 3 && len <= NetworkAbi::kKwpAnswerSize);
                FUZZ_CHECK(len == 2 + (answer[0] << 8 | answer[1]));
                break;
            }
        }
    }

    int consecutive = 0;
    for (const fake::TSentFrame& frame : board->Sent()) {
        FUZZ_CHECK(frame.id == kTxId);
        FUZZ_CHECK(!frame.data.empty() && frame.data[0] == kTarget);
        if (frame.data.size() > 1 && (frame.data[1] >> 4) == 2)
            ++consecutive;
    }
    FUZZ_CHECK(sleptMs <= 255LL * (consecutive + 2));
    netlib::DestroyBoards();
    return 0;
}
