// A stand-in for the communication library whose behaviour the tests script
// through a shared state block: it exports the 22 functions (one build leaves
// out FlushQueues) and records what the program passed in.
#pragma once

#include <cstdint>

struct TFakeNetState {
    // Boards 0..boardCount-1 answer GetBoardStatus; the rest refuse.
    int boardCount = 0;
    bool acquired[32] = {};
    bool present[32] = {};
    // The peer check answers wrongly.
    bool wrongPeer = false;
    // Transfers fail with errorText as the thread's last error.
    bool failTransfers = false;
    char errorText[262] = {};

    int enumCalls = 0;
    int info1Calls = 0;
    int info2Calls = 0;
    int acquireChannelCalls = 0;
    int releaseChannelCalls = 0;
    std::uint8_t acquireFirstIndex = 0;

    // Arguments of the last channel calls.
    std::uint16_t lastChannel = 0;
    std::uint32_t lastTxId = 0, lastRxId = 0, lastRxMask = 0;
    std::uint8_t lastIdBits = 0, lastSource = 0, lastTarget = 0, lastIdPrefix = 0;
    std::int16_t lastTimeOut = 0, lastQueue = 0;
    std::uint16_t lastBitRate = 0, lastCanIdBits = 0;
    int sendCalls = 0;
    std::uint16_t lastSendLength = 0;
    std::uint8_t lastSend[2048] = {};

    // What Receive and SendReceive answer: answerLength bytes of answer.
    // They always fill 1026 bytes of the caller's buffer, as the library may.
    std::uint16_t answerLength = 0;
    std::uint8_t answer[1026] = {};
    std::uint32_t timeStamp = 0;
};

using TFakeNetworkState = TFakeNetState* (*)();
using TFakeNetworkReset = void (*)();
