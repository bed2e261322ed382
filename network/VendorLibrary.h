// A vendor library loaded at run time by absolute path from the folder of the
// communication library itself (never through the library search path), with
// its symbols kept local.
#pragma once

#include <string>

namespace netlib {

// The folder this library was loaded from (no trailing separator).
std::string LibraryFolder();
// Tests point the lookup at another folder; an empty text restores it.
void SetLibraryFolder(const std::string& folder);
// Called after every vendor library that loads (null: nothing is called).
// The built library uses it to order its own shut-down at process exit
// before the exit handlers of the vendor libraries it loaded.
void SetVendorLibraryLoadedHook(void (*hook)());

class TVendorLibrary {
public:
    TVendorLibrary() = default;
    ~TVendorLibrary() { Unload(); }
    TVendorLibrary(const TVendorLibrary&) = delete;
    TVendorLibrary& operator=(const TVendorLibrary&) = delete;

    // Loads `fileName` from LibraryFolder(); the name is matched without
    // regard to letter case when no file has it exactly. False when missing
    // or not loadable.
    bool Load(const std::string& fileName);
    void Unload();
    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Path() const { return path_; }

    // The address of an exported function, or nullptr.
    void* Symbol(const char* name) const;
    // Resolves `name` into a function pointer; false when missing.
    template <class F>
    bool Resolve(const char* name, F& function) const
    {
        function = reinterpret_cast<F>(Symbol(name));
        return function != nullptr;
    }

private:
    void* handle_ = nullptr;
    std::string path_;
};

} // namespace netlib
