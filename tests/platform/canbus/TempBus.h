// Test helpers for the simulated hardware: a bus of its own in a temporary
// folder (so that tests running in parallel never share one), and the module
// simulator program run as a separate process.
#pragma once

#include "platform/canbus/CanBus.h"

#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace simtest {

// The folder of the programs and libraries under test.
inline std::string BinDir()
{
    const char* d = std::getenv("KESTRUNE_BIN_DIR");
    return d && *d ? d : simbus::ExecutableFolder() + "/../bin";
}

inline std::string SourceDir()
{
    const char* d = std::getenv("KESTRUNE_SOURCE_DIR");
    return d && *d ? d : ".";
}

// The adapters every temporary bus has, as the stand-ins expect them.
inline const char* kStandardAdapters = R"(
[adapter pdm]
family = RP1210
library = dx121032.dll
vendor = NEXIQ
name = PDM
serial = PDM-1
devices = 202:250
present = yes
dllversion = 2.7
apiversion = 3.1

[adapter usblink1]
family = RP1210
library = NXULNK32.dll
vendor = NEXIQ
name = USB LINK CAN #1
serial = UL-1
devices = 111:250 112:500
present = yes
dllversion = 4.2
apiversion = 2.0

[adapter usblink2]
family = RP1210
library = NXULNK32.dll
vendor = NEXIQ
name = USB LINK CAN #2
serial = UL-2
devices = 114:250 115:500
present = yes

[adapter dearborn]
family = RP1210
library = __DG121032.dll
vendor = Dearborn
name = CAN (Not supported)
devices = 150:250
present = yes
)";

// A bus in a fresh temporary folder, made current for this process and, via
// the environment, for the processes it starts.
class TTempBus {
public:
    explicit TTempBus(const std::string& adapters = kStandardAdapters, int bitRateKbit = 500)
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kestrune-bus-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = buf.data();
        definition_ = folder_ + "/simbus.ini";
        std::ofstream(definition_) << "[bus]\nfolder = .\nbitrate = " << bitRateKbit << "\n" << adapters;
        setenv(simbus::kDefinitionVariable, definition_.c_str(), 1);
        simbus::UseDefinition(definition_);
        std::string error;
        bus_ = simbus::CurrentBus(&error);
        if (!bus_) throw std::runtime_error(error);
    }
    ~TTempBus()
    {
        bus_.reset();
        simbus::UseDefinition("");
        unsetenv(simbus::kDefinitionVariable);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    TTempBus(const TTempBus&) = delete;
    TTempBus& operator=(const TTempBus&) = delete;

    const std::shared_ptr<simbus::TCanBus>& Bus() const { return bus_; }
    // Lets go of the bus, as a process that ended would: the next program
    // to open it finds nobody holding it. The folder and the definition stay.
    void Detach()
    {
        bus_.reset();
        simbus::UseDefinition(definition_);
    }
    // Writes the definition file again with other adapters.
    void Rewrite(const std::string& adapters, int bitRateKbit = 500) const
    {
        std::ofstream(definition_) << "[bus]\nfolder = .\nbitrate = " << bitRateKbit << "\n" << adapters;
    }
    const std::string& Folder() const { return folder_; }
    const std::string& Definition() const { return definition_; }

    // Writes a file into the bus folder and returns its path.
    std::string WriteFile(const std::string& name, const std::string& text) const
    {
        std::string path = folder_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

private:
    std::string folder_, definition_;
    std::shared_ptr<simbus::TCanBus> bus_;
};

// Runs a program with arguments and waits for it; its exit code, or -1.
inline int RunProgram(const std::vector<std::string>& argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Runs a shell command to its end; its exit code (-1 when it did not end
// normally) and everything it wrote to stdout and stderr.
inline int RunShell(const std::string& command, std::string& output)
{
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    output.clear();
    if (!p) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) output += buf;
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The module simulator as a process of its own; started with "run" and the
// given arguments, stopped (SIGTERM) when the object goes.
class TSimProcess {
public:
    explicit TSimProcess(const std::vector<std::string>& runArgs)
    {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> argv{BinDir() + "/ecusim", "run"};
        argv.insert(argv.end(), runArgs.begin(), runArgs.end());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        // Wait for its "ready" line (or its end).
        FILE* out = fdopen(fds[0], "r");
        char line[512];
        while (out && std::fgets(line, sizeof line, out)) {
            first_ += line;
            if (first_.find("ecusim: ready") != std::string::npos) {
                ready_ = true;
                break;
            }
        }
        if (out) std::fclose(out);
    }
    ~TSimProcess() { Stop(); }
    TSimProcess(const TSimProcess&) = delete;
    TSimProcess& operator=(const TSimProcess&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Output() const { return first_; }
    pid_t Pid() const { return pid_; }

    // Ends the simulator; its exit code (-1 when it did not end normally).
    int Stop()
    {
        if (pid_ <= 0) return exitCode_;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exitCode_;
    }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    int exitCode_ = -1;
    std::string first_;
};

} // namespace simtest
