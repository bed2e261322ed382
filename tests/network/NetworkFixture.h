// A fixture that lists fake boards in the library's board list and drives
// them through the exported functions, without worker threads.
#pragma once

#include "FakeFamily.h"

#include "network/BoardList.h"
#include "network/ErrorTexts.h"
#include "network/NetworkExports.h"
#include "network/Tick.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class NetworkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        netlib::DestroyBoards();
        netlib::ClearLastErrors();
    }
    void TearDown() override
    {
        netlib::DestroyBoards();
        netlib::ClearLastErrors();
        netlib::SetTickSource(nullptr);
    }

    // Lists a fake board (acquired unless asked otherwise); its index is
    // the order of creation.
    fake::TBoardFake* AddFakeBoard(int kind = netlib::kBoardRP1210, bool present = true, bool acquire = true)
    {
        auto board = std::make_unique<fake::TBoardFake>(kind, binding, present);
        fake::TBoardFake* raw = board.get();
        EXPECT_GE(netlib::AddBoard(std::move(board)), 0);
        if (acquire) raw->Acquire();
        return raw;
    }

    static std::string LastError()
    {
        char text[NetworkAbi::kErrorTextSize];
        GetLastErrorMsg(text);
        return text;
    }

    fake::TFakeBinding binding;  // outlives the boards
};
