// The built communication library with the RP1210 stand-ins beside it, on a
// simulated bus of the test's own.
#pragma once

#include "platform/canbus/SimControl.h"
#include "platform/canbus/TempBus.h"
#include "tools/netprobe/NetLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

class Rp1210Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        simbus::ClearCallLog();
        simbus::ClearFailures();
        simbus::SetCallLogEnabled(true);
    }
    void TearDown() override
    {
        net.Unload();
        simbus::ClearFailures();
    }

    // Loads the library and lists the boards.
    void Start()
    {
        std::string error;
        ASSERT_TRUE(net.Load(simtest::BinDir() + "/" + NetworkAbi::kLibraryFileName, error)) << error;
        net.EnumBoards();
    }

    // The board of that name, waiting (up to 10 s) for its enumeration thread.
    int Board(const std::string& name)
    {
        for (int i = 0; i < 200; ++i) {
            int b = net.FindBoard(name);
            if (b >= 0) return b;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    bool Present(int board)
    {
        bool acquired = false, present = false;
        return net.GetBoardStatus(static_cast<std::uint8_t>(board), &acquired, &present) && present;
    }

    // Waits (up to `seconds`) for a condition the worker threads bring about.
    template <class F>
    static bool Eventually(F condition, int seconds = 10)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The calls of the log whose text starts with one of the prefixes.
    static std::vector<std::string> Calls(std::initializer_list<std::string> prefixes)
    {
        std::vector<std::string> out;
        for (const auto& e : simbus::CallLog())
            for (const auto& p : prefixes)
                if (e.call.compare(0, p.size(), p) == 0) out.push_back(e.call);
        return out;
    }

    // The client id the latest successful connect of that library gave.
    static int LastClient(const std::string& library)
    {
        int client = -1;
        for (const auto& e : simbus::CallLog("RP1210_ClientConnect"))
            if (e.library == library && e.result >= 0 && e.result < 127) client = static_cast<int>(e.result);
        return client;
    }

    simtest::TTempBus bus; // outlives the library
    netprobe::TNetLibrary net;
};
