// Times five workloads written in the script dialect and in Lua, each as a
// whole process: `cscript-run` (from beside this program, or named by the
// CSCRIPT_RUN environment variable) against the lua5.4 program (on the path,
// or named by LUA). Start-up, compiling and running all count, as they do
// for a user. Each program runs several times in turn with the other; the
// figures are medians of the wall time and of the processor time (user and
// system) of the child process, and the ratio is ours / Lua.
//
//   script_bench [runs]      (default 11)
//
// Pin it to one core (taskset -c N script_bench) for steadier figures: the
// children inherit the affinity.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Workload {
  const char* name;
  const char* script;  // for cscript-run: defines run(), or nothing
  const char* lua;     // prints the value of the same program
};

const Workload kWorkloads[] = {
    {"fib(27)",
     "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
     "variant run() { return fib(27); }\n",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "print(fib(27))\n"},
    {"10M additions",
     "variant run() {\n"
     "  long s = 0;\n"
     "  for (int i = 0; i < 10000000; i++) s = s + i;\n"
     "  return s;\n"
     "}\n",
     "local s = 0\n"
     "for i = 0, 9999999 do s = s + i end\n"
     "print(s)\n"},
    {"100k string pieces",
     "variant run() {\n"
     "  string s = \"\";\n"
     "  for (int i = 0; i < 100000; i++) s += IntToStr(i) + \",\";\n"
     "  return Length(s);\n"
     "}\n",
     "local t = {}\n"
     "for i = 0, 99999 do t[#t + 1] = tostring(i) .. \",\" end\n"
     "print(#table.concat(t))\n"},
    {"1M array fill+sum",
     "variant run() {\n"
     "  int a[1000000];\n"
     "  for (int i = 0; i < 1000000; i++) a[i] = i * 2;\n"
     "  long total = 0;\n"
     "  for (int i = 0; i < 1000000; i++) total += a[i];\n"
     "  return total;\n"
     "}\n",
     "local a = {}\n"
     "for i = 1, 1000000 do a[i] = (i - 1) * 2 end\n"
     "local total = 0\n"
     "for i = 1, 1000000 do total = total + a[i] end\n"
     "print(total)\n"},
    {"empty script", "", ""},
};

struct Sample {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds of the child
};

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string SelfFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  return Folder(std::string(buf, static_cast<std::size_t>(n)));
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return static_cast<bool>(f);
}

// Runs argv with its output into outFile; false when it cannot start or
// does not exit with 0.
bool RunOnce(const std::vector<std::string>& argv, const std::string& outFile, Sample& s) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  const auto t1 = std::chrono::steady_clock::now();
  s.wall = std::chrono::duration<double>(t1 - t0).count();
  s.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadFirstLine(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  std::getline(f, line);
  return line;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const char* luaEnv = std::getenv("LUA");
  const std::string lua = luaEnv && *luaEnv ? luaEnv : "lua5.4";
  const char* runEnv = std::getenv("CSCRIPT_RUN");
  const std::string runner = runEnv && *runEnv ? runEnv : SelfFolder() + "/cscript-run";

  char dirTemplate[] = "/tmp/script_bench_XXXXXX";
  if (!mkdtemp(dirTemplate)) return 1;
  const std::string dir = dirTemplate;
  const std::string out = dir + "/out.txt";

  std::printf("%-20s %10s %10s %7s %10s %10s %7s\n", "workload", "ours ms", "lua ms", "wall", "ours cpu",
              "lua cpu", "cpu");
  bool allOk = true;
  double worst = 0;
  for (const Workload& w : kWorkloads) {
    const std::string ours = dir + "/w.cs", theirs = dir + "/w.lua";
    if (!WriteFile(ours, w.script) || !WriteFile(theirs, w.lua)) return 1;
    std::vector<std::string> oursArgs{runner, ours};
    if (*w.script) oursArgs.push_back("run");
    const std::vector<std::string> luaArgs{lua, theirs};
    std::vector<double> ow, oc, lw, lc;
    std::string ov, lv;
    for (int k = 0; k < runs; ++k) {
      Sample s;
      if (!RunOnce(oursArgs, out, s)) {
        std::cerr << w.name << ": " << runner << " failed: " << ReadFirstLine(out) << "\n";
        return 1;
      }
      ov = ReadFirstLine(out);
      ow.push_back(s.wall);
      oc.push_back(s.cpu);
      if (!RunOnce(luaArgs, out, s)) {
        std::cerr << "cannot run " << lua << " (install the lua5.4 package)\n";
        return 1;
      }
      lv = ReadFirstLine(out);
      lw.push_back(s.wall);
      lc.push_back(s.cpu);
    }
    if (*w.script && ov != lv) {
      std::cerr << w.name << ": results differ: " << ov << " / " << lv << "\n";
      allOk = false;
    }
    const double wallRatio = Median(ow) / std::max(Median(lw), 1e-9);
    const double cpuRatio = Median(oc) / std::max(Median(lc), 1e-9);
    worst = std::max(worst, wallRatio);
    std::printf("%-20s %10.2f %10.2f %7.2f %10.2f %10.2f %7.2f\n", w.name, Median(ow) * 1000, Median(lw) * 1000,
                wallRatio, Median(oc) * 1000, Median(lc) * 1000, cpuRatio);
  }
  std::remove(out.c_str());
  std::remove((dir + "/w.cs").c_str());
  std::remove((dir + "/w.lua").c_str());
  rmdir(dir.c_str());
  std::printf("worst wall ratio %.2f (aim: at most 1.5)\n", worst);
  return allOk ? 0 : 1;
}
