/*
 * Two module kinds that talk to the bus through the current board of the global network. Request
 * texts are written as hex into a stream, exchanged on the module's channel and logged through the
 * module engine. TEcuCan connects in one of two ways: it asks engine 1's connect function, or,
 * when the configuration gives a mask, it derives the database name from a raw answer. It checks
 * compatibility against database rules before asking the scripts. TEcuKwp2000 replaces the
 * exchange, unwrapping each answer by the request's first byte.
 */
#include "modules/EcuCan.h"

#include "modules/EcuLayout.h"
#include "modules/EcuMessages.h"
#include "modules/EcuScript.h"
#include "modules/Network.h"
#include "modules/ScriptList.h"
#include "tree/StreamHelpers.h"
#include "tree/ThreadSafe.h"

#include <vector>

namespace {

TBoard* CurrentBoard() { return GlobalNetwork ? GlobalNetwork->CurrentBoard : nullptr; }

std::vector<std::uint8_t> StreamBytes(TMemoryStream& stream) { return stream.Bytes(); }

} // namespace

TEcuCan::TEcuCan() { TypeName = "TEcuCan"; }

bool TEcuCan::SendReceive(int channel, TStream& request, std::string& errorText, TStream& answer)
{
    TBoard* board = CurrentBoard();
    if (!board) {
        errorText = "Working Offline";
        return false;
    }
    // The request is rewound so that the board sends it from its first byte; the channel is used
    // as given.
    request.SetPosition(0);
    return board->SendReceive(channel, request, errorText, answer);
}

void TEcuCan::LogTraffic(TMemoryStream& stream, bool transmit)
{
    if (!CfgScript || !CfgScript->OnLog)
        return;
    const std::int64_t size = stream.Size();
    std::int64_t pos = 0;
    bool first = true;
    // An empty stream logs nothing; the first line carries the direction, and later lines carry
    // only the indentation.
    while (pos < size) {
        const char* prefix = first ? (transmit ? "Out:  \t" : "In:   \t") : "      \t";
        first = false;
        CfgScript->Log(prefix + HexDumpLine(stream, pos));
    }
}

bool TEcuCan::Exchange(const std::string& requestText, TMemoryStream& answer, std::string& errorText)
{
    TMemoryStream request;
    WriteStreamHex(request, requestText, 0);
    request.SetPosition(0);
    const bool ok = SendReceive(Channel, request, errorText, answer);
    // Both sides are logged after the exchange, the answer even when the exchange failed.
    LogTraffic(request, true);
    LogTraffic(answer, false);
    return ok;
}

bool TEcuCan::Execute(const std::string& cmdLine)
{
    // Only a case-sensitive "SID" prefix goes straight to the bus; anything else goes through the
    // command runner.
    if (cmdLine.compare(0, 3, "SID") != 0)
        return RunCommand(cmdLine);
    TMemoryStream answer;
    std::string error;
    const bool ok = Exchange(EcuMessages::StripSid(cmdLine), answer, error);
    if (!ok)
        SetErrorText(error);
    return ok;
}

bool TEcuCan::Connect()
{
    std::string request, mask;
    {
        TGlobalLock lock;
        request = ConfigNode->ReadString("DB-SEND", std::string());
        mask = ConfigNode->ReadString("DB-MASK", std::string());
    }
    mask = EcuMessages::CompactHex(mask);

    if (mask.empty()) {
        // The script decides. A failed call leaves its reason.
        SetErrorText(std::string());
        cscript::Variant result;
        Scripts->ErrorText.clear();
        if (!Scripts->Call(1, EcuLayout::kCmdConnect, result)) {
            SetErrorText(Scripts->ErrorText);
            return false;
        }
        if (!VarHasValue(result)) {
            SetErrorText("Connect service not defined");
            return false;
        }
        bool connected = false;
        try {
            // ToBool may throw for a value it cannot convert; the exception text then becomes the
            // error.
            connected = result.ToBool();
        } catch (const std::exception& e) {
            SetErrorText(e.what());
            return false;
        }
        if (connected)
            return LoadScripts(nullptr, Find("SCRIPTS", false));
        // ErrorText was emptied before the call, so any text here came from the script; only when
        // there is none is the generic reason set.
        if (ErrorText().empty())
            SetErrorText("Connect failed");
        return false;
    }

    const std::string requestText = EcuMessages::StripSid(request);
    TMemoryStream answer;
    std::string error;
    if (!Exchange(requestText, answer, error)) {
        SetErrorText("Cannot execute " + requestText + ".");
        return false;
    }
    // The database name comes from the answer filtered by the mask; an empty name fails the
    // connect.
    const std::string name = EcuMessages::DatabaseName(StreamBytes(answer), EcuMessages::HexToBytes(mask));
    if (name.empty()) {
        SetErrorText("Connect failed.");
        return false;
    }
    if (!LoadDatabase(name, true))
        return false;
    return LoadScripts(nullptr, Find(EcuLayout::kScripts, false));
}

bool TEcuCan::CheckCompatibility()
{
    struct TRule {
        std::string Send, Mask, Compare;
    };
    // The rules are collected first: the index's cursor is shared, and the
    // lock is never held during a bus exchange.
    std::vector<TRule> rules;
    {
        TGlobalLock lock;
        for (TDbNode* node = FindFirst(EcuLayout::kCompatibility); node; node = FindNext())
            rules.push_back({node->ReadString(EcuLayout::kCompatibilitySend, std::string()),
                             node->ReadString(EcuLayout::kCompatibilityMask, std::string()),
                             node->ReadString(EcuLayout::kCompatibilityCompare, std::string())});
    }
    for (const TRule& rule : rules) {
        // A rule without a request is skipped; any failed exchange or mismatch fails the whole
        // check with the same message.
        if (rule.Send.empty())
            continue;
        TMemoryStream answer;
        std::string error;
        const bool exchanged = Exchange(EcuMessages::StripSid(rule.Send), answer, error);
        if (!exchanged) {
            SetErrorText("Compatibility check failed.");
            return false;
        }
        if (!EcuMessages::AnswerMatches(StreamBytes(answer), EcuMessages::HexToBytes(rule.Mask),
                                        EcuMessages::HexToBytes(rule.Compare))) {
            SetErrorText("Compatibility check failed.");
            return false;
        }
    }
    cscript::Variant result;
    if (!Scripts->Call(1, EcuLayout::kCmdCheckCompatibility, result)) {
        SetErrorText("Compatibility check failed.");
        return false;
    }
    // A script result without a value counts as compatible; one that cannot be converted to bool
    // counts as incompatible.
    bool compatible = true;
    if (VarHasValue(result)) {
        try {
            compatible = result.ToBool();
        } catch (const std::exception&) {
            compatible = false;
        }
    }
    if (!compatible) {
        SetErrorText("Compatibility check failed.");
        return false;
    }
    return true;
}

TEcuKwp2000::TEcuKwp2000() { TypeName = "TEcuKwp2000"; }

bool TEcuKwp2000::SendReceive(int channel, TStream& request, std::string& errorText, TStream& answer)
{
    // Unlike TEcuCan's version, a negative channel selects the module's own Channel.
    if (channel < 0)
        channel = Channel;
    TBoard* board = CurrentBoard();
    if (!board) {
        errorText = "Working Offline";
        return false;
    }
    request.SetPosition(0);
    TMemoryStream received;
    const bool exchanged = board->SendReceive(channel, request, errorText, received);
    // The answer is emptied before the result is checked, so a failed exchange leaves it empty.
    answer.SetSize(0);
    answer.SetPosition(0);
    if (!exchanged)
        return false;
    // The service id is the request's first byte, or 0 for an empty request; UnwrapKwp2000 decides
    // from it whether the answer is positive.
    const std::uint8_t sid = request.Size() > 0 ? ReadStreamByte(request, 0) : 0;
    const bool positive = EcuMessages::UnwrapKwp2000(sid, received, errorText);
    // The received bytes are copied whether or not the answer was positive.
    if (received.Size() > 0)
        answer.WriteBuffer(received.Memory(), received.Size());
    answer.SetPosition(0);
    return positive;
}
