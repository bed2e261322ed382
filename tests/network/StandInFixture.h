// The library's code in this process, driving an adapter family's stand-in
// libraries from the program folder on a simulated bus of the test's own;
// the exports are called directly.
#pragma once

#include "network/BoardList.h"
#include "network/Board.h"
#include "network/ErrorTexts.h"
#include "network/NetworkExports.h"
#include "network/VendorLibrary.h"
#include "platform/canbus/SimControl.h"
#include "platform/canbus/TempBus.h"
#include "platform/ecusim/ModuleSimulator.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class StandInFixture : public ::testing::Test {
protected:
    // The bus with these adapter sections; call first in every test.
    void MakeBus(const std::string& adapters)
    {
        bus = std::make_unique<simtest::TTempBus>(adapters);
    }

    void SetUp() override
    {
        netlib::DestroyBoards();
        netlib::ClearLastErrors();
        netlib::SetLibraryFolder(simtest::BinDir());
        simbus::ClearCallLog();
        simbus::ClearFailures();
        simbus::SetCallLogEnabled(true);
    }
    void TearDown() override
    {
        netlib::DestroyBoards();
        netlib::ClearLastErrors();
        netlib::SetLibraryFolder("");
        simbus::ClearFailures();
        if (modules) modules->Stop();
        for (void* h : controls_) dlclose(h);
    }

    // A test control exported by a stand-in library (the copy the binding
    // loaded: same file, same instance).
    template <class F>
    F Control(const std::string& library, const char* name)
    {
        void* h = dlopen((simtest::BinDir() + "/" + library).c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_TRUE(h) << dlerror();
        if (!h) return nullptr;
        controls_.push_back(h);
        return reinterpret_cast<F>(dlsym(h, name));
    }

    static std::string LastError()
    {
        char text[NetworkAbi::kErrorTextSize];
        GetLastErrorMsg(text);
        return text;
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
    // The latest logged call with that prefix, or "".
    static std::string LastCall(const std::string& prefix)
    {
        auto calls = simbus::CallLog(prefix);
        return calls.empty() ? std::string() : calls.back().call;
    }

    static int FindBoard(const std::string& name)
    {
        for (int i = 0; i < netlib::BoardCount(); ++i) {
            char vendor[256], boardName[256], extra[256];
            if (GetBoardInfo1(std::uint8_t(i), vendor, boardName, extra) && name == boardName) return i;
        }
        return -1;
    }
    static bool Present(int board)
    {
        bool acquired = false, present = false;
        return GetBoardStatus(std::uint8_t(board), &acquired, &present) && present;
    }

    // A raw receive on a channel: the data bytes and the identifier, or nullopt.
    static std::optional<std::vector<std::uint8_t>> ReceiveRaw(int board, int channel)
    {
        std::uint8_t data[NetworkAbi::kCanFramePrefixedSize] = {};
        std::uint16_t len = 0;
        std::uint32_t stamp = 0;
        if (!Receive(std::uint8_t(board), std::uint16_t(channel), data, &len, &stamp)) return std::nullopt;
        return std::vector<std::uint8_t>(data, data + len);
    }

    // Waits (up to `seconds`) for a condition other threads bring about.
    template <class F>
    static bool Eventually(F condition, int seconds = 10)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // The demonstration modules, running in this process on the test's bus;
    // `edit` may change the definition text first.
    void StartModules(const std::function<void(std::string&)>& edit = nullptr)
    {
        std::ifstream in(simtest::BinDir() + "/demo-module.xml");
        std::stringstream text;
        text << in.rdbuf();
        std::string definition = text.str();
        if (edit) edit(definition);
        modules = std::make_unique<ecusim::TModuleSimulator>();
        std::string why;
        ASSERT_TRUE(modules->LoadText(definition, bus->Bus(), why)) << why;
        modules->Start();
    }

    // A KWP2000 request through the exports: the answer's payload, or
    // nullopt with the error text in `kwpError`.
    std::optional<std::vector<std::uint8_t>> Ask(int board, int channel, const std::vector<std::uint8_t>& request)
    {
        std::uint8_t rx[NetworkAbi::kKwpAnswerSize];
        std::uint16_t len = 0;
        std::uint32_t stamp = 0;
        if (!SendReceive(std::uint8_t(board), std::uint16_t(channel), request.data(), std::uint16_t(request.size()), rx,
                         &len, &stamp)) {
            kwpError = LastError();
            return std::nullopt;
        }
        EXPECT_GE(len, 2);
        EXPECT_EQ(std::size_t(len), ((std::size_t(rx[0]) << 8) | rx[1]) + 2) << "length prefix";
        return std::vector<std::uint8_t>(rx + 2, rx + len);
    }

    std::unique_ptr<simtest::TTempBus> bus;
    std::unique_ptr<ecusim::TModuleSimulator> modules;
    std::string kwpError;

private:
    std::vector<void*> controls_;
};
