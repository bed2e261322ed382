#language C++Script
// Sample for the command-line runner's tests.
int calls = 0;

variant Describe(int n, string label = "n") {
  calls++;
  Print("describing " + n);
  return label + "=" + n + ", square " + n * n;
}

int Fail(int x) {
  int y = x - x;
  return x / y;
}

// An array nested n deep around 0.
variant Deep(int n) {
  variant a = [0];
  for (int i = 0; i < n; i++) a = [a];
  return a;
}

// n references to one string of 64 KiB.
variant Many(int n) {
  string s = "0123456789abcdef";
  for (int i = 0; i < 12; i++) s = s + s;
  variant a[n];
  for (int i = 0; i < n; i++) a[i] = s;
  return a;
}

// A text of n KiB thrown, with a NUL after its first letter.
void ThrowText(int n) {
  string piece = "x\0";
  for (int i = 0; i < 9; i++) piece = piece + piece;
  string s = "";
  for (int i = 0; i < n; i++) s += piece;
  throw s;
}
