#language C++Script
// A seed for the script fuzzer: the dialect's statements, types and built-ins.
int counter = 0;
string text = "abc";
double ratio = 1.5;
variant list = VarArrayCreate([0, 3], 12);

int Loop(int n) {
  int sum = 0;
  for (int i = 0; i < n; i++) {
    if (i % 2 == 0) sum += i; else sum -= 1;
  }
  while (sum > 100) { sum = sum / 2; }
  do { sum++; } while (sum < 3);
  return sum;
}

string Texts(string s) {
  string t = UpperCase(s) + LowerCase("XY") + Copy(s, 1, 2) + IntToStr(Pos("b", s));
  t = t + Trim("  x  ") + IntToHex(255, 4) + FloatToStr(ratio) + Format("%d-%s", [7, "q"]);
  return t + Chr(65) + IntToStr(Ord("A")) + IntToStr(Length(t));
}

variant Arrays(int n) {
  variant a = VarArrayCreate([0, n], 12);
  for (int i = 0; i <= n; i++) a[i] = i * ratio;
  VarArrayRedim(a, n + 2);
  return VarArrayHighBound(a, 1) + VarArrayLowBound(a, 1);
}

double Numbers(double x) {
  try {
    return Round(x) + Trunc(x) + Sqrt(Abs(x)) + Min(x, 2) + Max(x, 3) + StrToFloat("2.5") + StrToInt("12");
  } catch {
    return -1;
  }
}

string Dates() {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", EncodeDate(2026, 12, 13) + EncodeTime(7, 25, 0, 0));
}

int Fail(int x) {
  switch (x) {
    case 1: return StrToIntDef("z", 4);
    default: throw "failed";
  }
}

{
  counter = Loop(10);
  text = Texts(text);
}
