#language C++Script
// Services of the CA12 engine module over KWP2000. The calibration lives in
// the module's memory at 0x010000; live values and identification are read by
// identifier.

int CalAddress = 0x010000;
int CalSize = 32;
int MonitorTimer = -1;

// Sends a request (a byte array) and returns the positive answer; a failed
// exchange ends the service with the reason.
variant Request(variant bytes)
{
  variant a = SendReceive(-1, bytes);
  if (a[0] < 1)
    throw "No answer from the engine module";
  return a;
}

// The bytes first .. first + count - 1 of an answer as a byte array.
variant Part(variant a, int first, int count)
{
  variant d = VarArrayCreate([0, count], varInteger);
  d[0] = count;
  for (int i = 1; i <= count; i++)
    d[i] = a[first + i - 1];
  return d;
}

bool Unlock()
{
  variant s = Request([2, 0x27, 0x01]);
  int seed = s[3] * 256 + s[4];
  if (seed == 0)
    return true;
  int key = seed ^ 0x5AA5;
  Request([4, 0x27, 0x02, (key >> 8) & 0xFF, key & 0xFF]);
  return true;
}

bool CheckCompatibility()
{
  variant a = SendReceive(-1, [3, 0x22, 0xF1, 0x90]);
  return a[0] >= 7;
}

bool ReadInformation()
{
  variant a = Request([3, 0x22, 0xF1, 0x90]);
  SetData(Part(a, 4, a[0] - 3), "/DATA/INFORMATION/PartNumber");
  a = Request([3, 0x22, 0xF1, 0x8C]);
  SetData(Part(a, 4, a[0] - 3), "/DATA/INFORMATION/SerialNumber");
  return true;
}

bool ReadCalibration()
{
  variant a = Request([5, 0x23, (CalAddress >> 16) & 0xFF, (CalAddress >> 8) & 0xFF, CalAddress & 0xFF, CalSize]);
  if (a[0] != CalSize + 1)
    throw "Unexpected calibration size";
  SetData(Part(a, 2, CalSize), "/DATA/CALIBRATION");
  Refresh(true);
  return true;
}

bool WriteCalibration()
{
  variant d = GetData("/DATA/CALIBRATION");
  int n = d[0];
  variant r = VarArrayCreate([0, n + 5], varInteger);
  r[0] = n + 5;
  r[1] = 0x3D;
  r[2] = (CalAddress >> 16) & 0xFF;
  r[3] = (CalAddress >> 8) & 0xFF;
  r[4] = CalAddress & 0xFF;
  r[5] = n;
  for (int i = 1; i <= n; i++)
    r[5 + i] = d[i];
  Unlock();
  Request(r);
  return true;
}

bool DownloadFaults()
{
  variant a = Request([4, 0x18, 0x00, 0xFF, 0x00]);
  int count = a[2];
  if (count > 8)
    count = 8;
  SetValue("/DATA/FAULTS/Count", IntToStr(count));
  for (int i = 0; i < 8; i++) {
    string code = "0";
    string status = "0";
    if (i < count) {
      code = IntToStr(a[3 + i * 3] * 256 + a[4 + i * 3]);
      status = IntToStr(a[5 + i * 3]);
    }
    SetValue("/DATA/FAULTS/Code[" + IntToStr(i) + "]", code);
    SetValue("/DATA/FAULTS/Status[" + IntToStr(i) + "]", status);
  }
  Refresh(true);
  return true;
}

bool ClearAllFaults()
{
  Request([3, 0x14, 0xFF, 0x00]);
  return DownloadFaults();
}

bool ClearFault(int code)
{
  Request([3, 0x14, (code >> 8) & 0xFF, code & 0xFF]);
  return DownloadFaults();
}

// The monitoring view's refresh: live values by local identifier.
bool RefreshMonitoring()
{
  variant a = Request([2, 0x21, 0x10]);
  SetData(Part(a, 3, 2), "/DATA/MONITORING/EngineSpeed");
  a = Request([2, 0x21, 0x11]);
  SetData(Part(a, 3, 1), "/DATA/MONITORING/CoolantTemp");
  Refresh(false);
  return true;
}

bool StartMonitoring()
{
  if (MonitorTimer < 0)
    MonitorTimer = NewTimer("RefreshMonitoring", 200, true);
  return MonitorTimer >= 0;
}

bool StopMonitoring()
{
  if (MonitorTimer >= 0)
    DeleteTimer(MonitorTimer);
  MonitorTimer = -1;
  return true;
}

// Firmware update from an S-record image kept in a variable of the document.
bool UpdateEcu(string path)
{
  int sections = LoadS19(path);
  if (sections <= 0)
    throw "No firmware image in " + path;
  Unlock();
  InitProgress(0, sections, "Firmware update", "Sending the firmware");
  for (int s = 0; s < sections; s++) {
    int from = SectionFrom(s);
    int size = SectionSize(s);
    Request([8, 0x34, (from >> 16) & 0xFF, (from >> 8) & 0xFF, from & 0xFF, 0,
             (size >> 16) & 0xFF, (size >> 8) & 0xFF, size & 0xFF]);
    SectionToBuffer(s);
    BufferPos(0);
    int left = size;
    while (left > 0) {
      int n = Min(left, 128);
      variant block = ReadFromBuffer(n);
      variant r = VarArrayCreate([0, n + 1], varInteger);
      r[0] = n + 1;
      r[1] = 0x36;
      for (int i = 1; i <= n; i++)
        r[1 + i] = block[i];
      Request(r);
      left = left - n;
    }
    Request([1, 0x37]);
    Progress(s + 1, "Section " + IntToStr(s + 1) + " sent");
  }
  return true;
}

bool Close()
{
  return StopMonitoring();
}
