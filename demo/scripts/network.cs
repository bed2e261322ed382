#language C++Script
// Network engine of the demo vehicle. The modules themselves come from the
// configuration; nothing is added here.

int Modules = 0;

bool Init()
{
  LogLine("Demo vehicle network started");
  return true;
}

void Destroy()
{
  LogLine("Demo vehicle network ended");
}
