#language C++Script
// Services of the CA12 engine module over KWP2000 (the database engine "Db").
// The calibration lives in the module's memory at 0x010000; identification
// and live values are read by identifier; the fault memory is read by status.
// The program runs these functions through the services of the database:
// Download and Upload (Read and Write), DownloadFaults, ClearAllFaults,
// "ClearFault n", "FaultDblClick n" and "GetFaultCODE n" (the Faults tab),
// the ACTIVATION services (the Monitoring tab's actions) and UpdateEcu (the
// firmware update dialog).

int CalAddress = 0x010000;
int CalSize = 32;
int MaxFaults = 8;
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

// ---- Read and write ----

bool ReadInformation()
{
  variant a = Request([3, 0x22, 0xF1, 0x90]);
  SetData(Part(a, 4, a[0] - 3), "/DATA/INFORMATION/PartNumber");
  a = Request([3, 0x22, 0xF1, 0x8C]);
  SetData(Part(a, 4, a[0] - 3), "/DATA/INFORMATION/SerialNumber");
  a = Request([3, 0x22, 0xF1, 0x95]);
  SetData(Part(a, 4, a[0] - 3), "/DATA/INFORMATION/SoftwareVersion");
  a = Request([2, 0x21, 0x20]);
  SetData(Part(a, 3, 3), "/DATA/INFORMATION/Odometer");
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

// ---- Faults ----

// The fault memory as the module sends it: the count, then two code bytes
// and the status byte per fault. Elements beyond the count are emptied so
// that a cleared fault leaves nothing behind.
bool DownloadFaults()
{
  variant a = Request([4, 0x18, 0x00, 0xFF, 0x00]);
  int count = a[2];
  if (count > MaxFaults)
    count = MaxFaults;
  variant d = VarArrayCreate([0, MaxFaults * 3], varInteger);
  d[0] = MaxFaults * 3;
  for (int i = 1; i <= MaxFaults * 3; i++) {
    if (i <= count * 3)
      d[i] = a[2 + i];
    else
      d[i] = 0;
  }
  SetData(d, "/DATA/FAULTS/DTC");
  SetData([1, count], "/DATA/FAULTS/NbOfDTC");
  Refresh(false);
  return true;
}

bool ClearAllFaults()
{
  Request([3, 0x14, 0xFF, 0x00]);
  return DownloadFaults();
}

// "GetFaultCODE n": the code of fault candidate n when its database entry
// has none (the Faults tab asks for it); empty for an unknown candidate.
string GetFaultCODE(int candidate)
{
  if (candidate == 3)
    return "0335";
  return "";
}

// The code of fault candidate n of the database ("DTC-INFO" entry DTC<n>),
// as a number.
int CandidateCode(int candidate)
{
  string code = GetText("/DTC-INFO/DTC" + IntToStr(candidate) + "/CODE");
  if (code == "")
    code = GetFaultCODE(candidate);
  if (code == "")
    throw "Unknown fault " + IntToStr(candidate);
  return StrToInt("0x" + code);
}

// "ClearFault n": n is the candidate's index in the database.
bool ClearFault(int candidate)
{
  int code = CandidateCode(candidate);
  Request([3, 0x14, (code >> 8) & 0xFF, code & 0xFF]);
  return DownloadFaults();
}

// "FaultDblClick n": n is the row of the Faults tab. The fault memory is
// read again and shown as the module holds it.
bool FaultDblClick(int row)
{
  DownloadFaults();
  int count = StrToInt(GetValue("/DATA/FAULTS/NbOfDTC"));
  string text = "Fault memory of the engine module: " + IntToStr(count) + " fault(s)";
  for (int i = 0; i < count; i++) {
    int element = StrToInt(GetValue("/DATA/FAULTS/DTC[" + IntToStr(i) + "]"));
    text = text + Chr(10) + "P" + IntToHex(element >> 8, 4) + "  status $" + IntToHex(element & 0xFF, 2);
  }
  ShowMessage(text);
  return true;
}

// ---- Monitoring ----

// Live values by local identifier, every 200 ms while monitoring runs. A
// failed exchange skips this round instead of ending the timer.
bool RefreshMonitoring()
{
  variant a = SendReceive(-1, [2, 0x21, 0x10]);
  if (a[0] < 4)
    return false;
  SetData(Part(a, 3, 2), "/DATA/MONITORING/EngineSpeed");
  a = SendReceive(-1, [2, 0x21, 0x11]);
  if (a[0] >= 3)
    SetData(Part(a, 3, 1), "/DATA/MONITORING/CoolantTemp");
  a = SendReceive(-1, [2, 0x21, 0x12]);
  if (a[0] >= 3)
    SetData(Part(a, 3, 1), "/DATA/MONITORING/EngineLoad");
  a = SendReceive(-1, [2, 0x21, 0x13]);
  if (a[0] >= 3)
    SetData(Part(a, 3, 1), "/DATA/MONITORING/BatteryVoltage");
  Refresh(false);
  return true;
}

bool StartMonitoring()
{
  if (MonitorTimer < 0) {
    RefreshMonitoring();
    MonitorTimer = NewTimer("RefreshMonitoring", 200, true);
  }
  return MonitorTimer >= 0;
}

bool StopMonitoring()
{
  if (MonitorTimer >= 0)
    DeleteTimer(MonitorTimer);
  MonitorTimer = -1;
  return true;
}

bool ResetModule()
{
  Request([2, 0x11, 0x01]);
  return true;
}

// ---- Firmware ----

// Firmware update from an S-record image kept in a variable of the document.
// The progress window follows the bytes sent (the bar from 0 to 100 %), and
// a message says that the update has ended: the dialog it runs from looks
// the same before and after, and a technician who sees no end may apply the
// update again.
bool UpdateEcu(string path)
{
  int sections = LoadS19(path);
  if (sections <= 0)
    throw "No firmware image in " + path;
  int total = 0;
  for (int s = 0; s < sections; s++)
    total = total + SectionSize(s);
  Unlock();
  InitProgress(0, 100, "Firmware update", "Sending the firmware");
  int sent = 0;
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
      sent = sent + n;
      Progress(sent * 100 / total, IntToStr(sent) + " of " + IntToStr(total) + " bytes sent");
    }
    Request([1, 0x37]);
  }
  ShowMessage("The firmware update has ended: " + IntToStr(total) + " bytes in " + IntToStr(sections) +
              " section(s) sent to the engine module.");
  return true;
}

bool Close()
{
  return StopMonitoring();
}
