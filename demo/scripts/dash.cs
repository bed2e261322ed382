#language C++Script
// Services of the dashboard module on its raw CAN channel: it answers the
// request 01 with 41, a status byte and its lamp level.

bool ReadStatus()
{
  variant a = SendReceive(-1, [1, 0x01]);
  if (a[0] < 3)
    throw "No answer from the dashboard";
  SetValue("/DATA/MONITORING/LampLevel", IntToStr(a[3]));
  Refresh(false);
  return true;
}

bool Close()
{
  return true;
}
