/*
 * Tests the last-error texts, which each thread keeps for itself. Codes from each adapter family
 * turn into fixed texts, while the family's success codes leave the earlier text in place. Only
 * the first 128 threads that fail get a text; texts are cut to 261 characters when stored and
 * copied into a caller's buffer within its bound. SetUp and TearDown clear every thread's text, so
 * no text carries over from one test to the next.
 */
#include "FakeFamily.h"

#include "network/ErrorTexts.h"
#include "network/NetworkExports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace netlib;

namespace {

class ErrorTextsTest : public ::testing::Test {
protected:
    // After clearing, a thread with no text reads "Error not available", as the tests below
    // expect.
    void SetUp() override { ClearLastErrors(); }
    void TearDown() override { ClearLastErrors(); }
};

// Runs `body` on a thread of its own and waits for it.
template <class F>
void OnNewThread(F body)
{
    std::thread t(body);
    t.join();
}

// A null expected text marks a success code, after which the "earlier" text must remain.
constexpr const char* kUnchanged = nullptr;

struct TCodeCase {
    const char* family;
    int code;
    const char* expected;  // kUnchanged: the earlier text stays
};

void SetFamilyError(const std::string& family, int code)
{
    // Dispatches on the family name; an unknown name sets nothing.
    if (family == "RP1210") SetRP1210Error(code);
    else if (family == "VCI2") SetVci2Error(code);
    else if (family == "CP210X") SetCp210xError(code);
    else if (family == "KWP") SetKwpError(code);
}

} // namespace

TEST_F(ErrorTextsTest, CodesTurnIntoTheirTextsAndSuccessLeavesTheTextAlone)
{
    const TCodeCase cases[] = {
        {"RP1210", 0, kUnchanged},
        {"RP1210", 127, kUnchanged},
        {"RP1210", 128, "RP1210: Dll not initialized"},
        {"RP1210", 137, "RP1210: Tx Queue Full"},
        {"RP1210", 148, "RP1210: Client disconnected"},
        {"RP1210", 152, "RP1210: Not Tx Aaddress claimed"},
        {"RP1210", 158, "RP1210: Window Handle Required"},
        {"RP1210", 162, "RP1210: Hardware status change"},
        {"RP1210", 163, "RP1210: Unknown error"},
        {"RP1210", 1000, "RP1210: Unknown error"},
        {"VCI2", 1, kUnchanged},
        {"VCI2", 5, kUnchanged},
        {"VCI2", 0, "VCI2: General error"},
        {"VCI2", -1, "VCI2: Hardware error"},
        {"VCI2", -2, "VCI2: Supp"},
        {"VCI2", -4, "VCI2: Res"},
        {"VCI2", -5, "VCI2: Queue"},
        {"VCI2", -6, "VCI2: Tx"},
        {"VCI2", -7, "VCI2: Unknown error"},
        {"CP210X", 0, kUnchanged},
        {"CP210X", 1, "CP210X: Invalid handle"},
        {"CP210X", 3, "CP210X: Unknown error"},
        {"CP210X", 15, "CP210X: I/O pending"},
        {"CP210X", 16, "CP210X: Unknown error"},
        {"CP210X", 255, "CP210X: Device not found"},
        {"KWP", 1, kUnchanged},
        {"KWP", 0, "KWP: Unknown error"},
        {"KWP", 3, "KWP: Can Bus Off"},
        {"KWP", 9, "KWP: Wait overrun"},
        {"KWP", 12, "KWP: Unknown error"},
        {"KWP", 16, "KWP: No ack"},
        {"KWP", 17, "KWP: Waiting answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.code));
        // Setting "earlier" before each case lets the success cases check that their text was left
        // alone.
        SetLastErrorText("earlier");
        SetFamilyError(c.family, c.code);
        EXPECT_EQ(GetLastErrorText(), c.expected ? c.expected : "earlier");
    }
}

TEST_F(ErrorTextsTest, PlainTexts)
{
    const std::pair<void (*)(), const char*> cases[] = {
        {SetBadParameter, "Bad parameter"}, {SetInvalidHandle, "Invalid Handle"},
        {SetNotConnected, "Not connected"}, {SetTimeOut, "Time-Out"},
        {SetDllNotLoaded, "Dll not loaded"},
    };
    for (const auto& [set, text] : cases) {
        set();
        EXPECT_EQ(GetLastErrorText(), text);
    }
}

TEST_F(ErrorTextsTest, EachThreadReadsItsOwnText)
{
    std::atomic<int> ready{0};
    std::string seenA, seenB, seenC;
    auto worker = [&](const char* text, std::string& seen) {
        SetLastErrorText(text);
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        for (int i = 0; i < 1000; ++i) SetLastErrorText(text);
        seen = GetLastErrorText();
    };
    std::thread a(worker, "text of A", std::ref(seenA));
    std::thread b(worker, "text of B", std::ref(seenB));
    a.join();
    b.join();
    // A thread that never set a text reads the default text.
    OnNewThread([&] { seenC = GetLastErrorText(); });
    EXPECT_EQ(seenA, "text of A");
    EXPECT_EQ(seenB, "text of B");
    EXPECT_EQ(seenC, "Error not available");
}

TEST_F(ErrorTextsTest, OnlyTheFirst128FailingThreadsAreRecorded)
{
    std::vector<std::string> seen(129);
    // Threads run one after another, so ids are not reused while each is
    // still recorded: every thread stays alive until all have failed.
    std::atomic<int> failed{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 128; ++i) {
        threads.emplace_back([&, i] {
            SetLastErrorText("failure " + std::to_string(i));
            seen[static_cast<std::size_t>(i)] = GetLastErrorText();
            ++failed;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    while (failed.load() < 128) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // All 128 recorded threads are still alive, so this 129th finds no room: its text is not kept
    // and it reads "Error not available".
    OnNewThread([&] {
        SetLastErrorText("failure 128");
        seen[128] = GetLastErrorText();
    });
    release = true;
    for (auto& t : threads) t.join();
    for (int i = 0; i < 128; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], "failure " + std::to_string(i));
    EXPECT_EQ(seen[128], "Error not available");
}

TEST_F(ErrorTextsTest, LongestVendorTextFitsTheCallersBufferExactly)
{
    fake::TFakeVci3 vci3;
    vci3.message = std::string(300, 'v');
    // The text stays at the cleared default.
    SetVci3Error(vci3, 0);
    EXPECT_EQ(GetLastErrorText(), "Error not available");  // 0 is success
    SetVci3Error(vci3, 7);
    // The vendor text is cut to 255 characters; with the 6-character "VCI3: " that makes 261.
    const std::string expected = "VCI3: " + std::string(255, 'v');
    EXPECT_EQ(GetLastErrorText(), expected);

    char buffer[NetworkAbi::kErrorTextSize + 8];
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(GetLastErrorMsg(buffer), 1);
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(std::strlen(buffer), 261u);
    // Bytes from kErrorTextSize on keep 0x5A, so the copy, terminator included, stays within
    // kErrorTextSize bytes.
    for (std::size_t i = NetworkAbi::kErrorTextSize; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0x5A) << i;
}

TEST_F(ErrorTextsTest, OverlongTextIsCutWhenStored)
{
    SetLastErrorText(std::string(400, 'e'));
    // 400 characters are stored as 261, the same length as the longest vendor text above.
    EXPECT_EQ(GetLastErrorText(), std::string(261, 'e'));
}
