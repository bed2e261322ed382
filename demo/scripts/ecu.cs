#language C++Script
// Module engine of every module of the demo vehicle: created and initialised
// by the network, tested every second, and asked to connect when the module
// entry has no identification mask.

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
}
