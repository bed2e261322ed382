// What a simulated control module is: its identifiers, addresses, data,
// memory, fault codes, live values, scripted answers and injected faults,
// read from a definition file in tree XML form:
//
//   <ECUSIM>
//     <MODULE>
//       <NAME>Engine</NAME> <KIND>KWP2000</KIND>      (or CAN)
//       <RX-ID>0x7E0</RX-ID> <TX-ID>0x7E8</TX-ID>     (EXTENDED 1 for 29-bit)
//       <ADDRESS>0x10</ADDRESS> <TESTER>0xF1</TESTER> (extended addressing)
//       <BLOCK-SIZE>0</BLOCK-SIZE> <SEPARATION-TIME>0</SEPARATION-TIME>
//       <PENDING>0</PENDING> <PENDING-DELAY>10</PENDING-DELAY>
//       <ANSWER-FRAME-DELAY>0</ANSWER-FRAME-DELAY>
//       <IDENTIFICATION><OPTION>0x90</OPTION><TEXT>CA12</TEXT></IDENTIFICATION>
//       <COMMON-ID><ID>0xF190</ID><DATA>..</DATA></COMMON-ID>
//       <LOCAL-ID><ID>1</ID><DATA>..</DATA><PROTECTED>1</PROTECTED></LOCAL-ID>
//       <LIVE><ID>5</ID><SIZE>2</SIZE><MIN>0</MIN><MAX>1000</MAX><PERIOD>2000</PERIOD></LIVE>
//       <MEMORY><ADDRESS>0</ADDRESS><SIZE>65536</SIZE><FILL>0xFF</FILL><DATA>..</DATA></MEMORY>
//       <SECURITY><SEED>0x1234</SEED><KEY-XOR>0x5AA5</KEY-XOR><ATTEMPTS>3</ATTEMPTS></SECURITY>
//       <DTC><CODE>0x0123</CODE><STATUS>0xE0</STATUS><CONDITION>1</CONDITION></DTC>
//       <ANSWER><REQUEST>31 01</REQUEST><RESPONSE>71 01</RESPONSE><PENDING>2</PENDING><INJECT>..</INJECT>
//               <PENDING-SERVICE>0x27</PENDING-SERVICE></ANSWER>
//       <PERIODIC><ID>0x100</ID><PERIOD>100</PERIOD><DATA>..</DATA><COUNTER>0</COUNTER></PERIODIC>
//       <INJECT>NONE</INJECT>
//     </MODULE>
//   </ECUSIM>
//
// ANSWER-FRAME-DELAY paces the module's long answers: it waits that many
// milliseconds before each consecutive frame, or the tester's separation time
// when that is longer. An ANSWER's PENDING-SERVICE is the service its
// "response pending" answers name, by default the request's: another one
// plays a module still busy with an earlier request.
//
// A fault's CONDITION (0 or 1; by default the status's bit 6, "test failed")
// says whether what caused it still lasts: clearing stores such a fault again
// at once with its status, as a real module's next test would.
//
// A MEMORY holds at most 16 MiB, the modules of a file together 64 MiB.
// Identification data must fit an answer of 4095 bytes, as RESPONSE does.
//
// Numbers are decimal, or hexadecimal with "0x"; byte strings (DATA, REQUEST,
// RESPONSE) are hex pairs, blanks and commas ignored; TEXT gives bytes as text
// and follows DATA when both are there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ecusim {

using TBytes = std::vector<std::uint8_t>;

// Faults a module can be told to make in its answers.
enum class TInject {
    None,
    WrongAddress,    // answer frames carry another tester address
    BadSequence,     // a consecutive frame of a long answer skips a number
    Wait,            // flow control "wait" for the tester's long request
    LongFirstFrame,  // an answer announced with 1025 bytes
    ShortFirstFrame, // an answer's first frame announcing 3 bytes
    ShortFrame,      // an answer's last frame without the last two bytes its length says it carries
    Silent,          // no answer at all
};
bool ParseInject(const std::string& text, TInject& inject);
const char* InjectName(TInject inject);

struct TIdData {
    std::uint32_t id = 0;
    TBytes data;
    bool isProtected = false;
};

struct TLiveValue {
    std::uint8_t id = 0;
    int size = 2;             // bytes, big-endian
    std::int64_t min = 0, max = 1000;
    int periodMs = 2000;      // one rise and fall
};

struct TMemory {
    std::uint32_t address = 0;
    TBytes bytes;
};

struct TDtc {
    std::uint16_t code = 0;
    std::uint8_t status = 0;
    bool condition = false;   // the cause lasts: a clear does not remove it
};

struct TScriptedAnswer {
    TBytes request;
    TBytes response;          // empty: no answer
    int pending = -1;         // -1: the module's setting
    int pendingService = -1;  // -1: the request's
    TInject inject = TInject::None;
};

struct TPeriodicFrame {
    std::uint32_t id = 0;
    bool extended = false;
    int periodMs = 100;
    TBytes data;
    int counterByte = -1;     // index of a byte counted up with every frame
};

struct TModuleDefinition {
    std::string name;
    bool kwp = true;          // false: raw CAN module
    int bitRateKbit = 0;      // 0: the bus definition's
    std::uint32_t rxId = 0x7E0, txId = 0x7E8;
    bool extended = false;
    std::uint8_t address = 0x10, tester = 0xF1;
    int blockSize = 0, separationMs = 0;
    int pending = 0, pendingDelayMs = 10;
    int answerFrameDelayMs = 0;
    std::vector<TIdData> identification; // by option byte
    std::vector<TIdData> commonIds;
    std::vector<TIdData> localIds;
    std::vector<TLiveValue> live;
    TMemory memory;
    bool security = false;
    std::uint16_t seed = 0x1234, keyXor = 0x5AA5;
    int attempts = 3;
    std::vector<TDtc> dtcs;
    std::vector<TScriptedAnswer> answers;
    std::vector<TPeriodicFrame> periodic;
    TInject inject = TInject::None;
};

// Reads every MODULE of a definition file; false with a reason.
bool LoadModules(const std::string& path, std::vector<TModuleDefinition>& modules, std::string& error);
bool LoadModulesFromText(const std::string& text, std::vector<TModuleDefinition>& modules, std::string& error);

// "22 F1 90", "22,F1,90", "22F190" -> bytes; false on an odd digit count or a non-hex character.
bool ParseHexBytes(const std::string& text, TBytes& out);

} // namespace ecusim
