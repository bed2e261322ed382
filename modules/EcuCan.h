// Modules reached over the current board of the network: TEcuCan talks to
// its module on one CAN channel, TEcuKwp2000 on a KWP2000 channel whose
// answers it unwraps. Both find the database a module needs (from its
// identification answer, or by the script function "Connect"), load it and
// its scripts, and check the module against the database's compatibility
// rules.
#pragma once

#include "modules/Ecu.h"

#include <string>

class TMemoryStream;
class TStream;

class TEcuCan : public TECU {
public:
    TEcuCan();

    // Handle of the module's channel on the current board; -1 before one is opened.
    int Channel = -1;
    // Identifier the program sends to, and the module answers with (-1: no channel).
    int TxCanId = -1;
    int RxCanId = -1;
    int RxMask = 0;

    // Through the network's current board; "Working Offline" without one.
    virtual bool SendReceive(int channel, TStream& request, std::string& errorText, TStream& answer);
    // "SID ..." sends the hex request on the module's channel (the answer is
    // dropped); any other text goes to the command runner.
    virtual bool Execute(const std::string& cmdLine);
    // Database detection from DB-SEND / DB-MASK of the configuration entry,
    // or the script function "Connect" when the mask is empty.
    bool Connect() override;
    // The "/FILE-INFO/COMPATIBILITY" rules, then the script function
    // "CheckCompatibility".
    bool CheckCompatibility() override;
    int GetChannel() const { return Channel; }

protected:
    // The request text without "SID", as hex, sent on the module's channel;
    // both buffers go to the module engine's traffic log.
    bool Exchange(const std::string& requestText, TMemoryStream& answer, std::string& errorText);
    void LogTraffic(TMemoryStream& stream, bool transmit);
};

class TEcuKwp2000 : public TEcuCan {
public:
    TEcuKwp2000();

    // KWP2000 source and target addresses.
    int Source = 0;
    int Target = 0;

    // A negative channel is the module's own. The answer comes back without
    // its length, checked against the request's service identifier.
    bool SendReceive(int channel, TStream& request, std::string& errorText, TStream& answer) override;
};
