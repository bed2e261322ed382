// Copies one package file as the update utility does, in a process of its
// own, so that a test can limit what it may write or watch what it syncs:
//   updater_copy_probe <source> <folder> <name> <installation folder>
// Exit code 0 when the copy was made, 1 when it failed, 2 on bad arguments.
//
// With KESTRUNE_TEST_SYNC_LOG set, every fsync of the process is appended to
// that file as it happens, so that a test sees what reached the disk and
// under which name:
//   file <path> <size>        a file, under the name it had at that moment
//   folder <path>: <entries>  a folder, with its entries at that moment
#include "updater/FileOps.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace copyprobe {

std::string PathOf(int fd)
{
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = ::readlink(link.c_str(), path, sizeof path - 1);
    return size < 0 ? std::string("?") : std::string(path, std::size_t(size));
}

std::string EntriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += " " + name;
    return text;
}

void RecordSync(int fd)
{
    const char* log = std::getenv("KESTRUNE_TEST_SYNC_LOG");
    struct stat info {};
    if (!log || !*log || ::fstat(fd, &info) != 0)
        return;
    const std::string path = PathOf(fd);
    const std::string line = S_ISDIR(info.st_mode) ? "folder " + path + ":" + EntriesOf(path) + "\n"
                                                   : "file " + path + " " + std::to_string(info.st_size) + "\n";
    const int out = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0)
        return;
    const ssize_t written = ::write(out, line.data(), line.size());
    (void)written;
    ::close(out);
}

} // namespace copyprobe

// Takes the place of the C library's fsync in this program only.
extern "C" int fsync(int fd)
{
    using TFsync = int (*)(int);
    static const TFsync next = reinterpret_cast<TFsync>(::dlsym(RTLD_NEXT, "fsync"));
    copyprobe::RecordSync(fd);
    return next ? next(fd) : -1;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5)
        return 2;
    return ReplaceWithCopy(arguments[1], arguments[2], arguments[3], arguments[4]) ? 0 : 1;
}
