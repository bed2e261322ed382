/*
 * Finds a vendor library file in one folder (the test override if set, otherwise the folder of the
 * binary holding this code) and opens it with every symbol bound at once and kept local. Load
 * always unloads first, so an object holds at most one handle, and the registered hook runs after
 * each successful load.
 */
#include "network/VendorLibrary.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

namespace netlib {
namespace {

std::mutex folderLock;
std::string folderOverride;
std::atomic<void (*)()> loadedHook{nullptr};

std::string OwnFolder()
{
    Dl_info info{};
    // dladdr on a function of this code yields the file of the shared object that contains it;
    // when that cannot be found, the current folder is used.
    if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return ".";
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // A file at the root gives "/", so the joined path becomes "//name", which still resolves.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool IsFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path of `fileName` in `folder`, exact name first, then any letter case.
std::string FindInFolder(const std::string& folder, const std::string& fileName)
{
    const std::string exact = folder + "/" + fileName;
    if (IsFile(exact)) return exact;
    std::string found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (::strcasecmp(entry->d_name, fileName.c_str()) == 0 && IsFile(folder + "/" + entry->d_name)) {
                found = folder + "/" + entry->d_name;
                break;
            }
        }
        ::closedir(dir);
    }
    return found;
}

} // namespace

std::string LibraryFolder()
{
    {
        std::lock_guard guard(folderLock);
        // The override is copied out while the lock is held; OwnFolder touches no shared state and
        // runs without it.
        if (!folderOverride.empty()) return folderOverride;
    }
    return OwnFolder();
}

void SetLibraryFolder(const std::string& folder)
{
    std::lock_guard guard(folderLock);
    folderOverride = folder;
}

void SetVendorLibraryLoadedHook(void (*hook)())
{
    loadedHook = hook;
}

bool TVendorLibrary::Load(const std::string& fileName)
{
    Unload();
    // A name containing a slash is refused, so the file can only come from LibraryFolder.
    if (fileName.empty() || fileName.find('/') != std::string::npos) return false;
    const std::string path = FindInFolder(LibraryFolder(), fileName);
    if (path.empty()) return false;
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return false;
    path_ = path;
    if (auto hook = loadedHook.load()) hook();
    return true;
}

void TVendorLibrary::Unload()
{
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
    path_.clear();
}

void* TVendorLibrary::Symbol(const char* name) const
{
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

} // namespace netlib
