#language C++Script
// Services of the dashboard module on its raw CAN channel (the database
// engine "Db"): the status request 01 is answered with 41, a status byte and
// the lamp level; a live value is asked for by its identifier and answered
// with the identifier + 0x40 and the value. What the module reports comes in
// as data read (SetData), as in the engine's script: SetValue is an edit, and
// would mark the document modified at every live value.

int MonitorTimer = -1;

bool ReadStatus()
{
  variant a = SendReceive(-1, [1, 0x01]);
  if (a[0] < 3)
    throw "No answer from the dashboard";
  SetData([1, a[2]], "/DATA/INFORMATION/Status");
  SetData([1, a[3]], "/DATA/MONITORING/LampLevel");
  Refresh(true);
  return true;
}

bool RefreshMonitoring()
{
  variant a = SendReceive(-1, [1, 0x02]);
  if (a[0] < 2)
    return false;
  if (a[1] == 0x42)
    SetData([1, a[2]], "/DATA/MONITORING/LampLevel");
  a = SendReceive(-1, [1, 0x03]);
  if (a[0] >= 3) {
    if (a[1] == 0x43)
      SetData([2, a[2], a[3]], "/DATA/MONITORING/DisplayedSpeed");
  }
  Refresh(false);
  return true;
}

bool StartMonitoring()
{
  if (MonitorTimer < 0)
    MonitorTimer = NewTimer("RefreshMonitoring", 250, true);
  return MonitorTimer >= 0;
}

bool StopMonitoring()
{
  if (MonitorTimer >= 0)
    DeleteTimer(MonitorTimer);
  MonitorTimer = -1;
  return true;
}

bool Close()
{
  return StopMonitoring();
}
