#include "tree/AppInfo.h"

#include <gtest/gtest.h>

TEST(AppInfo, TrimVersion)
{
    struct Case {
        const char* version;
        bool shortForm;
        const char* expected;
    };
    const Case cases[] = {
        {"7.0.8.0", false, "7.0.8"}, {"7.0.8.1", false, "7.0.8.1"}, {"3.0.2.05", false, "3.0.2"},
        {"3.0.2.10", false, "3.0.2.10"}, {"7.0.8.0", true, "7.0"}, {"7", false, "7"},
        {"7", true, "7"}, {"7.1", true, "7.1"}, {"1.2.3.", false, "1.2.3."}, {"", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrimVersion(c.version, c.shortForm), c.expected) << c.version << " short " << c.shortForm;
}

TEST(AppInfo, TheProgramsValuesAndTheGlobalObject)
{
    {
        TAppInfo info;
        EXPECT_EQ(AppInfo, &info);
        EXPECT_EQ(info.GetProductName(), "");
        ASSERT_TRUE(info.LoadProgramVersionInfo());
        EXPECT_EQ(info.GetProductName(), "Kestrune");
        EXPECT_EQ(info.GetFileVersion().substr(0, 1), "1");
        EXPECT_EQ(info.GetVersionValue("NoSuchKey"), "");
        EXPECT_FALSE(info.LoadVersionInfo("/nonexistent/program"));
        EXPECT_EQ(info.GetProductName(), "");
    }
    EXPECT_EQ(AppInfo, nullptr);
}
