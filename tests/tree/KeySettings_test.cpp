/*
 * Checks the default keys and how the peer check answer follows the multipliers set with
 * SetPeerMultipliers.
 */
#include "tree/KeySettings.h"

#include <gtest/gtest.h>

TEST(KeySettings, DefaultsAreTheStoredFilesKeys)
{
    Keys::ResetKeysToDefaults();
    const Keys::TKey8 doc{0x3a, 0x91, 0xc2, 0xe0, 0x5d, 0x7b, 0x68, 0xf4};
    EXPECT_EQ(Keys::DocumentKey(), doc);
    const Keys::TKey8 script{'*', ' ', 'Q', 'O', 'P', ' ', '*', 0};
    EXPECT_EQ(Keys::ScriptTextKey(), script);
}

TEST(KeySettings, PeerAnswerUsesOnlyTheLow16BitsAndFollowsTheMultipliers)
{
    Keys::ResetKeysToDefaults();
    // Only the low 16 bits count, so 0x12345678 answers like 0x5678.
    EXPECT_EQ(Keys::PeerCheckAnswer(0x12345678u), Keys::PeerCheckAnswer(0x5678u));
    EXPECT_EQ(Keys::PeerCheckAnswer(0), 0u);

    Keys::TPeerMultipliers ones{1, 0, 0, 0, 0, 0, 0, 0};
    Keys::SetPeerMultipliers(ones);
    EXPECT_EQ(Keys::PeerCheckAnswer(0xABCD1234u), 0x1234u);
    Keys::TPeerMultipliers pair{3, 5, 0, 0, 0, 0, 0, 0};
    Keys::SetPeerMultipliers(pair);
    // The products are XORed: 21 ^ 35 = 54.
    EXPECT_EQ(Keys::PeerCheckAnswer(7), (7u * 3u) ^ (7u * 5u));
    // Restores the defaults for later tests.
    Keys::ResetKeysToDefaults();
}
