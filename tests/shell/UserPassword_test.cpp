#include "shell/UserPassword.h"

#include <gtest/gtest.h>

namespace {

// The demo installation's accounts: Administrator "demo", Technician "service".
const char* const kDemoAdmin = "SHA256$6B6573742D61646D$767BDBFDE83C4BBB575CB737BDC53D1AA024C883594B93F59C446FDEE03B5155";
const char* const kDemoTechnician =
    "SHA256$6B6573742D746563$680F4F250173A9D1D8D821510362D7BB4656927D57B70875D926B7BCAB87363A";

struct TMatchCase {
    const char* Stored;
    const char* Typed;
    bool Expected;
};

class PasswordMatch : public ::testing::TestWithParam<TMatchCase> {};

TEST_P(PasswordMatch, ComparesWithoutRegardToCase)
{
    const TMatchCase& c = GetParam();
    EXPECT_EQ(UserPassword::Matches(c.Stored, c.Typed), c.Expected) << c.Stored << " / " << c.Typed;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordMatch,
    ::testing::Values(TMatchCase{kDemoAdmin, "demo", true}, TMatchCase{kDemoAdmin, "DEMO", true},
                      TMatchCase{kDemoAdmin, "dEmO", true}, TMatchCase{kDemoAdmin, "demo ", false},
                      TMatchCase{kDemoAdmin, "service", false}, TMatchCase{kDemoAdmin, "", false},
                      TMatchCase{kDemoTechnician, "Service", true}, TMatchCase{kDemoTechnician, "demo", false},
                      // No password: only an empty input.
                      TMatchCase{"", "", true}, TMatchCase{"", "x", false},
                      // A password an older file keeps in the clear.
                      TMatchCase{"Abc1", "aBC1", true}, TMatchCase{"Abc1", "Abc", false},
                      // Malformed digests accept nothing, not even their own text.
                      TMatchCase{"SHA256$", "", false}, TMatchCase{"SHA256$00$12", "SHA256$00$12", false},
                      TMatchCase{"SHA256$6B65$XYZ", "demo", false},
                      TMatchCase{"SHA256$6B6573742D61646D$767BDB", "demo", false}));

TEST(UserPassword, HashIsSaltedAndNeverHoldsTheClearPassword)
{
    const std::string a = UserPassword::Hash("Abc1");
    const std::string b = UserPassword::Hash("Abc1");
    EXPECT_TRUE(UserPassword::IsHashed(a));
    EXPECT_EQ(a.find("Abc1"), std::string::npos);
    EXPECT_EQ(a.find("ABC1"), std::string::npos);
    EXPECT_NE(a, b) << "each digest has its own salt";
    // "SHA256$" + 16 hex digits + "$" + 64 hex digits.
    EXPECT_EQ(a.size(), 7u + 16u + 1u + 64u);
    EXPECT_TRUE(UserPassword::Matches(a, "aBC1"));
    EXPECT_TRUE(UserPassword::Matches(b, "ABC1"));
    EXPECT_FALSE(UserPassword::Matches(a, "Abc2"));
    EXPECT_EQ(UserPassword::Hash(""), "");
}

TEST(UserPassword, SameFormAsTheDemoInstallation)
{
    EXPECT_EQ(UserPassword::HashWithSalt("Demo", "kest-adm"), kDemoAdmin);
    EXPECT_EQ(UserPassword::HashWithSalt("service", "kest-tec"), kDemoTechnician);
}

TEST(UserPassword, AccentedLettersIgnoreCaseToo)
{
    // "été" and "ÉTÉ", "œ" and "Œ", "ÿ" and "Ÿ" in Windows-1252.
    EXPECT_EQ(UserPassword::UpperCase("\xE9t\xE9\x9C\xFF\xDF\xF7"), "\xC9T\xC9\x8C\x9F\xDF\xF7");
    const std::string stored = UserPassword::Hash("\xE9t\xE9");
    EXPECT_TRUE(UserPassword::Matches(stored, "\xC9T\xC9"));
}

} // namespace
