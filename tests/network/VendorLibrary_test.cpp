/*
 * Tests that TVendorLibrary loads only a bare file name found in the folder given to
 * SetLibraryFolder, matching the name in any letter case, and then resolves symbols from it. The
 * system library that holds cos serves as a file that surely exists, and dladdr finds its folder
 * and file name. The fixture's TearDown clears the folder after each test.
 */
#include "network/VendorLibrary.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>

using namespace netlib;

namespace {

// A library that is surely there: the one that holds `cos`.
bool SystemLibrary(std::string& folder, std::string& file)
{
    Dl_info info{};
    double (*cosine)(double) = &std::cos;
    // dladdr maps the address of cos to the loaded object that contains it. The helper fails if no
    // file name comes back.
    if (!dladdr(reinterpret_cast<void*>(cosine), &info) || !info.dli_fname) return false;
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    // A file name without a slash gives no folder to split off.
    if (slash == std::string::npos) return false;
    folder = path.substr(0, slash);
    file = path.substr(slash + 1);
    return true;
}

std::string Upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class VendorLibraryTest : public ::testing::Test {
protected:
    void TearDown() override { SetLibraryFolder(""); }
};

} // namespace

TEST_F(VendorLibraryTest, LoadsFromTheLibraryFolderWhateverTheLetterCase)
{
    std::string folder, file;
    ASSERT_TRUE(SystemLibrary(folder, file));
    SetLibraryFolder(folder);
    EXPECT_EQ(LibraryFolder(), folder);

    TVendorLibrary lib;
    // The name is upper-cased, yet Path shows the file's real spelling, so the load found it by a
    // case-insensitive match.
    ASSERT_TRUE(lib.Load(Upper(file)));
    EXPECT_EQ(lib.Path(), folder + "/" + file);
    double (*cosine)(double) = nullptr;
    ASSERT_TRUE(lib.Resolve("cos", cosine));
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    void (*missing)() = nullptr;
    EXPECT_FALSE(lib.Resolve("NoSuchFunctionAnywhere", missing));
    lib.Unload();
    EXPECT_FALSE(lib.Loaded());
}

TEST_F(VendorLibraryTest, NeverSearchesOutsideTheFolder)
{
    std::string folder, file;
    ASSERT_TRUE(SystemLibrary(folder, file));
    SetLibraryFolder(::testing::TempDir());
    TVendorLibrary lib;
    // Known to the system's search path, but not in this folder.
    EXPECT_FALSE(lib.Load(file));
    // A full path is refused even though it names an existing file.
    EXPECT_FALSE(lib.Load(folder + "/" + file));  // a path is not a file name
    EXPECT_FALSE(lib.Load("../" + file));
    EXPECT_FALSE(lib.Loaded());
    // A failed load leaves nothing to resolve, so Symbol returns null.
    EXPECT_EQ(lib.Symbol("cos"), nullptr);
}
