// Nothing but a library that loads, and says so when asked: its constructor,
// which runs inside whatever loads it, writes "loaded" into the file named by
// UPDATER_DRIVER_MARK.
#include <cstdio>
#include <cstdlib>

namespace {

[[gnu::constructor]] void MarkLoaded()
{
    const char* path = std::getenv("UPDATER_DRIVER_MARK");
    if (!path || !*path)
        return;
    if (std::FILE* file = std::fopen(path, "w")) {
        std::fputs("loaded", file);
        std::fclose(file);
    }
}

} // namespace

extern "C" int UpdaterDriverStub()
{
    return 1;
}
