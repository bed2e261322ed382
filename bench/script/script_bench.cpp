// Times five workloads written in the script dialect and in Lua, and prints
// each workload's ratio (ours / Lua). Both sides are timed as processor time
// of the workload alone, the best of several runs; Lua runs as the lua5.4
// program, which must be on the path (or named by the LUA environment
// variable).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/script/Interpreter.h"

namespace {

struct Workload {
  const char* name;
  const char* script;  // defines int/variant run()
  const char* lua;     // defines run() returning the same value
};

const Workload kWorkloads[] = {
    {"recursive fibonacci",
     "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
     "variant run() { return fib(27); }",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "function run() return fib(27) end"},
    {"numeric loop",
     "variant run() {\n"
     "  int s = 0; double d = 0;\n"
     "  for (int i = 0; i < 2000000; i++) { s = s + i % 7; d = d + i * 0.5; }\n"
     "  return s + Trunc(d / 1000);\n"
     "}",
     "function run()\n"
     "  local s, d = 0, 0.0\n"
     "  for i = 0, 1999999 do s = s + i % 7; d = d + i * 0.5 end\n"
     "  return s + math.floor(d / 1000)\n"
     "end"},
    {"string building",
     "variant run() {\n"
     "  string s = \"\";\n"
     "  for (int i = 0; i < 200000; i++) s += IntToStr(i) + \",\";\n"
     "  return Length(s);\n"
     "}",
     "function run()\n"
     "  local t = {}\n"
     "  for i = 0, 199999 do t[#t + 1] = tostring(i) .. \",\" end\n"
     "  return #table.concat(t)\n"
     "end"},
    {"array fill and sum",
     "variant run() {\n"
     "  long total = 0;\n"
     "  for (int r = 0; r < 10; r++) {\n"
     "    int a[100000];\n"
     "    for (int i = 0; i < 100000; i++) a[i] = i * 2;\n"
     "    for (int i = 0; i < 100000; i++) total += a[i];\n"
     "  }\n"
     "  return total;\n"
     "}",
     "function run()\n"
     "  local total = 0\n"
     "  for r = 1, 10 do\n"
     "    local a = {}\n"
     "    for i = 0, 99999 do a[i] = i * 2 end\n"
     "    for i = 0, 99999 do total = total + a[i] end\n"
     "  end\n"
     "  return total\n"
     "end"},
    {"short function calls",
     "int add(int a, int b) { return a + b; }\n"
     "variant run() { int s = 0; for (int i = 0; i < 1000000; i++) s = add(s, i & 3); return s; }",
     "local function add(a, b) return a + b end\n"
     "function run() local s = 0 for i = 0, 999999 do s = add(s, i & 3) end return s end"},
};

constexpr int kRuns = 9;

double Seconds(std::clock_t a, std::clock_t b) { return static_cast<double>(b - a) / CLOCKS_PER_SEC; }

bool Ours(const Workload& w, double& best, std::string& value) {
  cscript::Interpreter in;
  std::istringstream ss(w.script);
  for (std::string line; std::getline(ss, line);) in.Lines().push_back(line);
  if (!in.Compile()) {
    std::cerr << w.name << ": " << in.ErrorMessage() << " at " << in.ErrorPosition() << "\n";
    return false;
  }
  best = 1e30;
  for (int k = 0; k < kRuns; ++k) {
    std::clock_t t0 = std::clock();
    cscript::Variant r = in.CallFunction("run");
    std::clock_t t1 = std::clock();
    best = std::min(best, Seconds(t0, t1));
    value = r.ToString();
  }
  return true;
}

bool Lua(const std::string& lua, const Workload& w, double& best, std::string& value) {
  char path[] = "/tmp/script_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  {
    std::ofstream f(path);
    f << w.lua << "\n"
      << "local best = 1e30\nlocal value\n"
      << "for k = 1, " << kRuns << " do\n"
      << "  local t0 = os.clock()\n  value = run()\n  local t = os.clock() - t0\n"
      << "  if t < best then best = t end\nend\n"
      << "print(string.format('%.6f %s', best, tostring(math.tointeger(value) or value)))\n";
  }
  std::string cmd = lua + " " + path;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[256] = {0};
  bool ok = std::fgets(buf, sizeof buf, p) != nullptr;
  int rc = pclose(p);
  std::remove(path);
  if (!ok || rc != 0) return false;
  std::istringstream in(buf);
  in >> best >> value;
  return static_cast<bool>(in);
}

}  // namespace

int main() {
  const char* env = std::getenv("LUA");
  std::string lua = env && *env ? env : "lua5.4";
  std::printf("%-22s %12s %12s %8s\n", "workload", "ours (ms)", "lua (ms)", "ratio");
  bool allOk = true;
  double worst = 0;
  for (const Workload& w : kWorkloads) {
    double ours = 0, theirs = 0;
    std::string v1, v2;
    if (!Ours(w, ours, v1)) return 1;
    if (!Lua(lua, w, theirs, v2)) {
      std::cerr << "cannot run " << lua << " (install the lua5.4 package)\n";
      return 1;
    }
    if (v1 != v2) {
      std::cerr << w.name << ": results differ: " << v1 << " / " << v2 << "\n";
      allOk = false;
    }
    double ratio = theirs > 0 ? ours / theirs : 0;
    worst = std::max(worst, ratio);
    std::printf("%-22s %12.1f %12.1f %8.2f\n", w.name, ours * 1000, theirs * 1000, ratio);
  }
  std::printf("worst ratio %.2f (target: at most 2.0)\n", worst);
  return allOk ? 0 : 1;
}
