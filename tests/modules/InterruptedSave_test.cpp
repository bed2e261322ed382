// Saves killed at random points: a child process saves a file over and over,
// each save with the next version; the test kills it (SIGKILL) at a random
// moment and reads the file. Whatever the moment, the file must be one whole
// version, old or new, that loads.
#include "savekill/SaveKinds.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Starts the child and waits for its "ready"; its pid, or -1.
pid_t StartSaving(const std::string& kind, const std::string& path)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = SAVEKILL_CHILD;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(kind.c_str()),
                    const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char line[8] = {};
    const bool ready = spawned == 0 && read(out[0], line, 5) == 5 && std::string(line, 5) == "ready";
    close(out[0]);
    if (spawned == 0 && !ready) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return spawned == 0 ? pid : -1;
}

struct TCase {
    const char* kind;
    const char* file; // empty: the folder itself (users.dat is saved in it)
};

class InterruptedSave : public ::testing::TestWithParam<TCase> {};

TEST_P(InterruptedSave, LeavesTheOldOrTheNewFileWhole)
{
    const TCase c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = *c.file ? QDir(dir.path()).filePath(c.file).toStdString() : dir.path().toStdString();
    ASSERT_TRUE(savekill::Save(c.kind, path, 200));
    ASSERT_EQ(savekill::Version(c.kind, path), 200);

    // Kills land anywhere in the child's first few saves: up to three times
    // as long as one save takes here.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(savekill::Save(c.kind, path, 200));
    const auto oneSave =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    std::mt19937 rng(20261213);
    std::uniform_int_distribution<long long> delay(0, 3 * std::max<long long>(oneSave, 1000));
    int changed = 0;
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        const pid_t child = StartSaving(c.kind, path);
        ASSERT_GT(child, 0) << "round " << round;
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const int version = savekill::Version(c.kind, path);
        ASSERT_GE(version, 0) << "round " << round << ": the file is damaged";
        if (version != 200)
            ++changed;
        // Temporary files of a killed save may stay; the file itself is whole.
    }
    std::printf("[ %s ] %d of %d kills left a newer version\n", c.kind, changed, kRounds);
}

INSTANTIATE_TEST_SUITE_P(Files, InterruptedSave,
                         ::testing::Values(TCase{"document", "doc.ecu"}, TCase{"users", ""},
                                           TCase{"xml", "tree.xml"}, TCase{"s19", "cal.s19"},
                                           TCase{"datalog", "log.txt"}),
                         [](const auto& info) { return std::string(info.param.kind); });

} // namespace
