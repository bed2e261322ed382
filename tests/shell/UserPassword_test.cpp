#include "shell/UserPassword.h"

#include "tree/KeySettings.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
                      TMatchCase{"SHA256$6B6573742D61646D$767BDB", "demo", false},
                      // Same length, only the first character differs: every
                      // byte of the comparison counts, not just the last one.
                      TMatchCase{kDemoAdmin, "xemo", false}, TMatchCase{kDemoTechnician, "eervice", false},
                      TMatchCase{"Abc1", "Xbc1", false}));

TEST(UserPassword, HashIsSaltedAndNeverHoldsTheClearPassword)
{
    const std::string a = UserPassword::Hash("Abc1");
    const std::string b = UserPassword::Hash("Abc1");
    EXPECT_TRUE(UserPassword::IsHashed(a));
    EXPECT_EQ(a.find("Abc1"), std::string::npos);
    EXPECT_EQ(a.find("ABC1"), std::string::npos);
    EXPECT_NE(a, b) << "each digest has its own salt";
    // "$pbkdf2-sha256$" + count + "$" + 22 base64 digits of the salt + "$" +
    // 43 of the key.
    const std::string prefix = "$pbkdf2-sha256$" + std::to_string(Keys::PasswordIterations()) + "$";
    EXPECT_EQ(a.substr(0, prefix.size()), prefix);
    EXPECT_EQ(a.size(), prefix.size() + 22u + 1u + 43u);
    EXPECT_FALSE(UserPassword::NeedsRenewal(a));
    EXPECT_TRUE(UserPassword::Matches(a, "aBC1"));
    EXPECT_TRUE(UserPassword::Matches(b, "ABC1"));
    EXPECT_FALSE(UserPassword::Matches(a, "Abc2"));
    EXPECT_EQ(UserPassword::Hash(""), "");
}

TEST(UserPassword, OlderFormAsTheDemoInstallationKeepsIt)
{
    EXPECT_EQ(UserPassword::LegacyHashWithSalt("Demo", "kest-adm"), kDemoAdmin);
    EXPECT_EQ(UserPassword::LegacyHashWithSalt("service", "kest-tec"), kDemoTechnician);
    EXPECT_TRUE(UserPassword::NeedsRenewal(kDemoAdmin));
    EXPECT_TRUE(UserPassword::NeedsRenewal("Abc1"));
    EXPECT_FALSE(UserPassword::NeedsRenewal(""));
}

// The published PBKDF2-HMAC-SHA256 test vectors (RFC 7914, section 11) and
// a single-block one with a 4096 count.
struct TPbkdf2Case {
    const char* Password;
    const char* Salt;
    int Iterations;
    int Length;
    const char* Hex;
};

class Pbkdf2Vector : public ::testing::TestWithParam<TPbkdf2Case> {};

TEST_P(Pbkdf2Vector, GivesThePublishedKey)
{
    const TPbkdf2Case& c = GetParam();
    const std::string key = UserPassword::Pbkdf2Sha256(c.Password, c.Salt, c.Iterations, c.Length);
    EXPECT_EQ(QByteArray(key.data(), qsizetype(key.size())).toHex().toStdString(), c.Hex);
}

INSTANTIATE_TEST_SUITE_P(
    Published, Pbkdf2Vector,
    ::testing::Values(
        TPbkdf2Case{"passwd", "salt", 1, 64,
                    "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                    "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        TPbkdf2Case{"Password", "NaCl", 80000, 64,
                    "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                    "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        TPbkdf2Case{"password", "salt", 4096, 32,
                    "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"}));

TEST(UserPassword, StoredFormCarriesItsOwnCount)
{
    // A value stored with another count than today's still matches.
    const std::string salt(16, 'k');
    const std::string stored = UserPassword::HashWithSalt("Abc1", salt, 3);
    EXPECT_EQ(stored.substr(0, 17), "$pbkdf2-sha256$3$");
    EXPECT_TRUE(UserPassword::Matches(stored, "aBC1"));
    // Only the first character differs.
    EXPECT_FALSE(UserPassword::Matches(stored, "Xbc1"));
    EXPECT_FALSE(UserPassword::Matches(stored, "Abc2"));
    EXPECT_FALSE(UserPassword::Matches(stored, "Abc"));
    // The key is PBKDF2 of the upper-cased password.
    const std::string key = UserPassword::Pbkdf2Sha256("ABC1", salt, 3, 32);
    EXPECT_EQ(stored.substr(stored.rfind('$') + 1),
              QByteArray(key.data(), 32).toBase64(QByteArray::OmitTrailingEquals).toStdString());
}

// The cap on what a stored digest may ask for lies well above every count
// this program writes; above it an entry is refused with a reason, below it
// nothing is refused.
TEST(UserPassword, StoredIterationCountsAreCapped)
{
    EXPECT_LE(Keys::kMaxPasswordIterations, UserPassword::kMaxIterations);
    EXPECT_GE(UserPassword::kMaxIterations, 10 * Keys::kDefaultPasswordIterations);
    // A deployment cannot set a count that logon would refuse.
    const int before = Keys::PasswordIterations();
    Keys::SetPasswordIterations(UserPassword::kMaxIterations + 1);
    EXPECT_EQ(Keys::PasswordIterations(), before);
    Keys::SetPasswordIterations(before);

    const std::string good = UserPassword::HashWithSalt("Abc1", std::string(16, 's'), 2);
    const std::string saltAndKey = good.substr(good.rfind('$', good.rfind('$') - 1));
    struct Case {
        std::string count;
        bool refused;
    };
    const Case cases[] = {
        {"2", false},
        {std::to_string(Keys::kDefaultPasswordIterations), false},
        {std::to_string(UserPassword::kMaxIterations), false},
        {std::to_string(UserPassword::kMaxIterations + 1), true},
        {"10000000", true},
        {"99999999", true},
        {"2147483648", true},
        {"18446744073709551617", true},
        {std::string(4000, '9'), true},
        // Malformed counts are no refusal: they take nothing, as before.
        {"0", false},
        {"02", false},
        {"x2", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const std::string stored = "$pbkdf2-sha256$" + c.count + saltAndKey;
        EXPECT_EQ(!UserPassword::Refusal(stored).empty(), c.refused) << c.count.substr(0, 24);
        if (c.refused)
            EXPECT_FALSE(UserPassword::Matches(stored, "Abc1")) << c.count.substr(0, 24);
    }
    EXPECT_TRUE(UserPassword::Refusal(good).empty());
    EXPECT_TRUE(UserPassword::Refusal("").empty());
    EXPECT_TRUE(UserPassword::Refusal("Secret").empty());
    EXPECT_TRUE(UserPassword::Matches(good, "ABC1"));
}

TEST(UserPassword, MalformedCurrentFormsTakeNothing)
{
    const std::string good = UserPassword::HashWithSalt("Abc1", std::string(16, 's'), 2);
    const std::size_t keyAt = good.rfind('$') + 1;
    const std::size_t saltAt = good.rfind('$', keyAt - 2) + 1;
    for (const std::string& bad : {std::string("$pbkdf2-sha256$"), std::string("$pbkdf2-sha256$2$$"),
                                   "$pbkdf2-sha256$0$" + good.substr(saltAt),
                                   "$pbkdf2-sha256$99999999$" + good.substr(saltAt),
                                   "$pbkdf2-sha256$x2$" + good.substr(saltAt),
                                   good.substr(0, keyAt) + good.substr(keyAt, 20),
                                   good.substr(0, saltAt) + "!!" + good.substr(saltAt + 2), good + "A"}) {
        EXPECT_TRUE(UserPassword::IsHashed(bad)) << bad;
        EXPECT_FALSE(UserPassword::Matches(bad, "Abc1")) << bad;
        EXPECT_FALSE(UserPassword::Matches(bad, bad)) << bad;
    }
    EXPECT_TRUE(UserPassword::Matches(good, "abc1"));
}

// A wrong password of the same length, differing only in its first letter,
// whose digest ends like the right one's: the comparison must weigh every
// byte, not just the last. Such a password is looked for among the
// printable first letters (with a count of 1 the search is quick).
TEST(UserPassword, DigestsEndingAlikeStillDiffer)
{
    auto wrongFirstLetters = [] {
        std::vector<std::string> typed;
        for (int first = 0x21; first < 0x7F; ++first) {
            std::string text = "Abc1";
            text[0] = static_cast<char>(first);
            if (UserPassword::UpperCase(text) != "ABC1")
                typed.push_back(text);
        }
        return typed;
    };
    int current = 0;
    for (char saltByte = 'a'; current == 0 && saltByte <= 'z'; ++saltByte) {
        const std::string salt(16, saltByte);
        const std::string stored = UserPassword::HashWithSalt("Abc1", salt, 1);
        const std::string key = UserPassword::Pbkdf2Sha256("ABC1", salt, 1, 32);
        for (const std::string& typed : wrongFirstLetters())
            if (UserPassword::Pbkdf2Sha256(UserPassword::UpperCase(typed), salt, 1, 32).back() == key.back()) {
                EXPECT_FALSE(UserPassword::Matches(stored, typed)) << typed << " salt " << saltByte;
                ++current;
            }
    }
    EXPECT_GT(current, 0) << "no wrong password ending alike found";

    // The older form compares hexadecimal text: its last digit.
    const std::string legacy = UserPassword::LegacyHashWithSalt("Abc1", "kest-tst");
    int older = 0;
    for (const std::string& typed : wrongFirstLetters())
        if (UserPassword::LegacyHashWithSalt(typed, "kest-tst").back() == legacy.back()) {
            EXPECT_FALSE(UserPassword::Matches(legacy, typed)) << typed;
            ++older;
        }
    EXPECT_GT(older, 0) << "no wrong password ending alike found";

    // The clear form of older files: the last letter is the same anyway.
    EXPECT_FALSE(UserPassword::Matches("Abc1", "Xbc1"));
}

TEST(UserPassword, AccentedLettersIgnoreCaseToo)
{
    // "été" and "ÉTÉ", "œ" and "Œ", "ÿ" and "Ÿ" in Windows-1252.
    EXPECT_EQ(UserPassword::UpperCase("\xE9t\xE9\x9C\xFF\xDF\xF7"), "\xC9T\xC9\x8C\x9F\xDF\xF7");
    const std::string stored = UserPassword::Hash("\xE9t\xE9");
    EXPECT_TRUE(UserPassword::Matches(stored, "\xC9T\xC9"));
}

} // namespace
