// Opening the bus file: whose file it is, whether the state it keeps is still
// valid, and making it afresh when it is not and nobody holds it.
//
// Every process that has the bus open holds a shared lock on the file; the
// openings themselves go one after the other under a lock on the bus folder,
// so that the look at who holds the bus and a fresh start of its state are
// one step.
#include "platform/canbus/BusLayout.h"
#include "platform/canbus/CanBus.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace simbus {

namespace {

// The machine's boot: the monotonic clock's times are those of one boot.
const std::string& BootId()
{
    static const std::string id = [] {
        std::ifstream in("/proc/sys/kernel/random/boot_id");
        std::string text;
        std::getline(in, text);
        return text.substr(0, kBootIdBytes - 1);
    }();
    return id;
}

// What the shared state is made from: the adapters of the definition and
// whether each is plugged in at the start.
std::uint64_t Fingerprint(const TBusDefinition& definition)
{
    std::uint64_t h = 0xCBF29CE484222325ull; // FNV-1a
    auto add = [&h](const std::string& text) {
        for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ull;
        h = (h ^ 0xFF) * 0x100000001B3ull; // ends each text
    };
    for (const auto& a : definition.adapters) {
        add(a.key);
        add(a.present ? "yes" : "no");
    }
    return h;
}

// The process that holds the file open, by the kernel's list of file locks,
// as "process 1234 (ecusim)".
std::string HolderOf(const struct stat& st)
{
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        char type[16] = {}, kind[16] = {}, mode[16] = {};
        int pid = 0;
        unsigned devMajor = 0, devMinor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%*[^:]: %15s %15s %15s %d %x:%x:%lu", type, kind, mode, &pid, &devMajor, &devMinor,
                        &inode) != 7)
            continue; // a waiter ("->") or another shape
        if (std::strcmp(type, "FLOCK") != 0 || inode != st.st_ino || devMajor != major(st.st_dev) ||
            devMinor != minor(st.st_dev) || pid <= 0)
            continue;
        std::ifstream commFile("/proc/" + std::to_string(pid) + "/comm");
        std::string comm;
        std::getline(commFile, comm);
        return "process " + std::to_string(pid) + (comm.empty() ? "" : " (" + comm + ")");
    }
    return "another process";
}

// Why the state in the mapping cannot be kept, or "" when it can.
std::string Stale(const TShmHeader& shm, const TBusDefinition& definition)
{
    if (shm.magic != kMagic || shm.layout != kLayout || shm.slotCount != kSlots)
        return "was made by another version of the bus";
    if (std::strncmp(shm.bootId, BootId().c_str(), kBootIdBytes) != 0) return "was made on another boot of the machine";
    // Beyond what a sender books ahead: times of another clock (a clock that
    // began again, or that of another time namespace).
    const std::int64_t limit = NowNs() + kMaxBacklogNs + 1'000'000'000;
    bool ahead = shm.busFreeAt > limit;
    for (std::uint32_t i = 0; i < shm.adapterCount && i < kAdapters; ++i)
        ahead = ahead || shm.adapters[i].stampBaseNs.load() > limit;
    if (ahead) return "keeps times ahead of this machine's clock";
    if (shm.madeFrom != Fingerprint(definition)) return "was made from another version of " + definition.path;
    return "";
}

void MakeAfresh(TShmHeader& shm, const TBusDefinition& definition)
{
    std::memset(static_cast<void*>(&shm), 0, sizeof shm);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&shm.mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    shm.slotCount = kSlots;
    shm.layout = kLayout;
    std::memcpy(shm.bootId, BootId().data(), BootId().size());
    shm.madeFrom = Fingerprint(definition);
    shm.nextParticipant.store(1);
    const std::int64_t now = NowNs();
    for (const auto& a : definition.adapters) {
        if (shm.adapterCount >= kAdapters) break; // the definition refuses more
        TShmAdapter& s = shm.adapters[shm.adapterCount++];
        std::memcpy(s.key, a.key.data(), std::min(a.key.size(), kMaxAdapterKey));
        s.present.store(a.present ? 1 : 0);
        s.stampBaseNs.store(now);
    }
    shm.magic = kMagic;
}

// A descriptor closed with its scope (and its locks let go with it).
struct TFd {
    int fd = -1;
    ~TFd()
    {
        if (fd >= 0) close(fd);
    }
};

} // namespace

std::shared_ptr<TCanBus> TCanBus::Open(const TBusDefinition& definition, std::string& error)
{
    if (mkdir(definition.folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "Cannot create bus folder " + definition.folder + ": " + std::strerror(errno);
        return nullptr;
    }
    // As messages name them: a definition's "folder = ." is its own folder.
    std::string shownFolder = std::filesystem::path(definition.folder).lexically_normal().string();
    if (shownFolder.size() > 1 && shownFolder.back() == '/') shownFolder.pop_back();
    const std::string file = (std::filesystem::path(shownFolder) / "bus.shm").string();
    TFd folder{open(definition.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0 || flock(folder.fd, LOCK_EX) != 0) {
        error = "Cannot open bus folder " + definition.folder + ": " + std::strerror(errno);
        return nullptr;
    }
    // Never through a link: a link planted in the bus's place would have the
    // bus empty and grow whatever it names. Non-blocking, so that a pipe in
    // its place does not wait for a writer.
    TFd bus{openat(folder.fd, "bus.shm", O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)};
    if (bus.fd < 0) {
        error = errno == ELOOP    ? "Bus file " + file + " is a link: the bus is never opened through one. Remove it."
                : errno == EISDIR ? "Bus file " + file + " is not the bus's own file (a folder). Remove it."
                                  : "Cannot open bus file " + file + ": " + std::strerror(errno);
        return nullptr;
    }
    // Only a file of this user's that has no other name and holds nothing
    // but a bus is the bus's own: anything else is left as it is.
    struct stat st {};
    std::uint64_t tag = 0;
    const char* foreign = nullptr;
    if (fstat(bus.fd, &st) != 0 || !S_ISREG(st.st_mode)) foreign = "not a regular file";
    else if (st.st_uid != geteuid()) foreign = "another user's file";
    else if (st.st_nlink != 1) foreign = "a file with other names";
    else if (st.st_size != 0 && (pread(bus.fd, &tag, sizeof tag, 0) != static_cast<ssize_t>(sizeof tag) || tag != kMagic))
        foreign = "it holds other data";
    if (foreign) {
        error = "Bus file " + file + " is not the bus's own file (" + foreign + "). Remove it or name another bus folder.";
        return nullptr;
    }

    const bool alone = flock(bus.fd, LOCK_EX | LOCK_NB) == 0;
    const std::size_t size = sizeof(TShmHeader);
    std::string stale = "was made by another version of the bus";
    void* p = MAP_FAILED;
    if (static_cast<std::size_t>(st.st_size) == size) {
        p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, bus.fd, 0);
        if (p != MAP_FAILED) stale = Stale(*static_cast<TShmHeader*>(p), definition);
    }
    if (!stale.empty()) {
        if (!alone) {
            if (p != MAP_FAILED) munmap(p, size);
            error = "The bus in " + shownFolder + " " + stale + " and is in use by " + HolderOf(st) +
                    ": end it, then try again.";
            return nullptr;
        }
        // Nobody else has it open: it starts again from the definition.
        if (p == MAP_FAILED) {
            if (ftruncate(bus.fd, 0) != 0 || ftruncate(bus.fd, static_cast<off_t>(size)) != 0) {
                error = "Cannot size bus file " + file + ": " + std::strerror(errno);
                return nullptr;
            }
            p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, bus.fd, 0);
        }
        if (p != MAP_FAILED) MakeAfresh(*static_cast<TShmHeader*>(p), definition);
    }
    if (p == MAP_FAILED) {
        error = "Cannot map bus file " + file + ": " + std::strerror(errno);
        return nullptr;
    }
    // Held from now on, shared with the others, until the bus object goes.
    flock(bus.fd, LOCK_SH);
    auto opened = std::shared_ptr<TCanBus>(new TCanBus);
    opened->definition_ = definition;
    opened->shm_ = static_cast<TShmHeader*>(p);
    opened->size_ = size;
    opened->fd_ = bus.fd;
    bus.fd = -1;
    return opened;
}

} // namespace simbus
