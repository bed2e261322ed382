#language C++Script
// Module engine of every module of the demo vehicle: created and initialised
// by the network, and tested every second by the command the configuration
// names for the module (TestEngine, TestDashboard). The test keeps the
// module's state for the program: Connected (the module answers), Caption
// (its name in the workspace, the window titles and the proposed file name)
// and Locked (the module refuses security access after too many wrong keys).
// The dashboard, whose entry has no identification mask, connects through
// Connect below.

int TestCount = 0;
int InitCount = 0;

void Create()
{
  TestCount = 0;
}

void Init()
{
  InitCount = InitCount + 1;
  SetChannel(-1, 1000, false);
}

// The engine answers "tester present"; a refused seed request (the module
// refuses security access once too many wrong keys were sent) means the
// module is locked.
void TestEngine()
{
  TestCount = TestCount + 1;
  Caption = "Engine";
  variant a = SendReceive(-1, [2, 0x3E, 0x01]);
  Connected = a[0] >= 1;
  if (!Connected)
    return;
  variant s = SendReceive(-1, [2, 0x27, 0x01]);
  Locked = s[0] < 1;
}

// The dashboard answers its status request 01 on its raw channel.
void TestDashboard()
{
  TestCount = TestCount + 1;
  Caption = "Dashboard";
  variant a = SendReceive(-1, [1, 0x01]);
  Connected = a[0] >= 3;
  Locked = false;
}

// Modules whose entry names no test command.
void Test()
{
  TestCount = TestCount + 1;
}

// The dashboard answers its identification request 01 on its raw channel.
bool Connect()
{
  variant a = SendReceive(-1, [1, 0x01]);
  if (a[0] < 1)
    return false;
  return LoadDataBase("DASH");
}

void Destroy()
{
  Connected = false;
}
