// The built library as the program sees it: loaded by absolute path,
// resolved by name, unloaded again, several times in one process.

#include "network/NetworkExports.h"

#include <dirent.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace {

// When the environment variable is set, it names the folder holding the built library, and the
// ABI's file name is appended to it. Otherwise the path compiled in as NETWORK_LIBRARY_PATH is
// used.
std::string LibraryPath()
{
    if (const char* bin = std::getenv("KESTRUNE_BIN_DIR")) return std::string(bin) + "/" + NetworkAbi::kLibraryFileName;
    return NETWORK_LIBRARY_PATH;
}

// Counts the entries of /proc/self/task, which has one entry per thread of this process, skipping
// "." and "..". Returns 0 if the folder cannot be opened.
int ThreadCount()
{
    int n = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') ++n;
        ::closedir(dir);
    }
    return n;
}

// Waits up to `seconds` for the thread count to drop to `count` or below.
bool ThreadsBackTo(int count, int seconds)
{
    // The deadline uses the steady clock, so changes to the wall clock cannot shorten or lengthen
    // the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (ThreadCount() > count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

template <class F>
F Resolve(void* handle, const char* name)
{
    // dlsym yields a void pointer, which is cast to the function type F. The result is null when
    // the name is not exported.
    return reinterpret_cast<F>(::dlsym(handle, name));
}

} // namespace

TEST(NetworkLibraryTest, ExportsExactlyTheTwentyTwoFunctions)
{
    // nm -D --defined-only lists the dynamic symbols the library defines. Its error output is
    // discarded, so only symbol lines reach the pipe.
    const std::string command = "nm -D --defined-only '" + LibraryPath() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[256];
        // Only lines that split into address, type and name are kept. The widths keep each field
        // inside its buffer.
        if (std::sscanf(line, "%63s %7s %255s", address, type, name) == 3) names.insert(name);
    }
    ASSERT_EQ(::pclose(pipe), 0) << command;
    const std::set<std::string> expected(std::begin(NetworkAbi::kExportNames), std::end(NetworkAbi::kExportNames));
    // Comparing whole sets fails on an extra export just as on a missing one.
    EXPECT_EQ(names, expected);
}

TEST(NetworkLibraryTest, LoadsAndUnloadsRepeatedlyWithoutLeavingThreads)
{
    const std::string path = LibraryPath();
    // This is the baseline the thread counts after loading and after unloading are compared with.
    const int before = ThreadCount();
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        // RTLD_NOW resolves everything at load time. RTLD_LOCAL keeps the symbols out of the
        // global scope, so every lookup below must go through this handle.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        // One poll thread and five enumeration threads.
        EXPECT_EQ(ThreadCount(), before + 6);

        for (const char* name : NetworkAbi::kExportNames) EXPECT_NE(::dlsym(handle, name), nullptr) << name;

        auto getChannelInfo = Resolve<NetworkAbi::TGetChannelInfo>(handle, "GetChannelInfo");
        auto getLastErrorMsg = Resolve<NetworkAbi::TGetLastErrorMsg>(handle, "GetLastErrorMsg");
        auto enumBoards = Resolve<NetworkAbi::TEnumBoards>(handle, "EnumBoards");
        auto getBoardStatus = Resolve<NetworkAbi::TGetBoardStatus>(handle, "GetBoardStatus");
        ASSERT_TRUE(getChannelInfo && getLastErrorMsg && enumBoards && getBoardStatus);

        // The peer check answers from the challenge's low 16 bits alone.
        const std::uint32_t answer = getChannelInfo(1, 2, 3, 0x00012345u);
        // The two calls share nothing but the low 16 bits (0x2345) of the last argument, so equal
        // answers show that all the other arguments are ignored.
        EXPECT_EQ(answer, getChannelInfo(9, 8, 7, 0xABCD2345u));
        EXPECT_EQ(answer, NetworkAbi::PeerCheck(0x2345u));
        char text[NetworkAbi::kErrorTextSize];
        // The peer-check calls leave "Bad parameter" as the last error, and GetLastErrorMsg
        // returns 1 with that text.
        EXPECT_EQ(getLastErrorMsg(text), 1);
        EXPECT_STREQ(text, "Bad parameter");

        // No adapter family is available here: the enumeration finds nothing.
        EXPECT_EQ(enumBoards(), 0);
        bool acquired = true, present = true;
        // An empty enumeration lists no board 0, so the status call fails.
        EXPECT_FALSE(getBoardStatus(0, &acquired, &present));
        auto selectBoard = Resolve<NetworkAbi::TSelectBoard>(handle, "SelectBoard");
        auto acquireFirstBoard = Resolve<NetworkAbi::TAcquireFirstBoard>(handle, "AcquireFirstBoard");
        ASSERT_TRUE(selectBoard && acquireFirstBoard);
        std::uint8_t board = 9;
        EXPECT_EQ(selectBoard(&board), 0);  // VCI 2 not available
        EXPECT_FALSE(acquireFirstBoard(&board));

        EXPECT_EQ(::dlclose(handle), 0);
        // The library's threads end some time after dlclose returns, so the count is polled for up
        // to 5 s.
        EXPECT_TRUE(ThreadsBackTo(before, 5)) << ThreadCount() << " threads, " << before << " before";
        // Really gone, not merely released.
        void* still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr);
        // A handle returned here would raise the reference count, so it is closed before the next
        // cycle loads the library afresh.
        if (still) ::dlclose(still);
    }
}
