/*
 * Tests the round trip between a text and a variable's byte buffer through EncodeVar and
 * DecodeVar. EncodeVar turns a text or stream into a UINT8 array that begins with the "EF1.1" mark
 * and holds the text enciphered. DecodeVar reverses this, and with allowPlain it also hands back
 * plain bytes unchanged. It reports false for a refused layout, for damaged cipher text, and for a
 * text that would inflate past kMaxDecodedTextBytes. The key test changes the process-wide script
 * key, so TKeyGuard puts the defaults back even when an assertion ends that test early.
 */
#include "tree/CipherStream.h"
#include "tree/DbVar.h"
#include "tree/DbVarCipher.h"
#include "tree/KeySettings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies Size() bytes from Data() into a string so that byte offsets in the stored form can be
// checked.
std::string Bytes(TDbVar& v)
{
    return std::string(reinterpret_cast<const char*>(v.Data()), static_cast<std::size_t>(v.Size()));
}

// A long script text with CR LF line ends and the degree sign.
std::string LongText()
{
    std::string text;
    int i = 0;
    // Appends numbered lines until the text reaches at least 100000 bytes, so the round trip also
    // covers a long input besides the empty and one-byte ones.
    while (text.size() < 100000)
        text += "  SetLimit(" + std::to_string(i++) + ", \"Temp \xB0" "C\");\r\n";
    return text;
}

// Restores the default keys after a test that changes one.
struct TKeyGuard {
    ~TKeyGuard() { Keys::ResetKeysToDefaults(); }
};

} // namespace

TEST(DbVarCipher, EncodeThenDecodeGivesTheTextBack)
{
    // The empty text, a single byte and the long text each go into a fresh variable.
    for (const std::string& text : {std::string(), std::string("x"), LongText()}) {
        SCOPED_TRACE(text.size());
        TDbVar v("Script");
        EncodeVar(v, text);
        EXPECT_EQ(v.Type(), "UINT8");
        EXPECT_EQ(v.ArrayCount(), v.Size());
        EXPECT_FALSE(v.Undefined());
        const std::string stored = Bytes(v);
        // At least 48 stored bytes are required even for the empty text.
        ASSERT_GE(stored.size(), 48u);
        EXPECT_EQ(stored.substr(0, 5), "EF1.1");
        EXPECT_EQ(stored[19], 0); // no CRC
        EXPECT_EQ(stored[22], 0); // the compression is not marked
        if (!text.empty()) {
            // The first 12 bytes of the text must not occur anywhere in the stored bytes, so the
            // text cannot have been stored as it is.
            EXPECT_EQ(stored.find(text.substr(0, 12)), std::string::npos);
        }

        // The output starts as "stale", so the check shows that DecodeVar replaces its output and
        // does not append to it.
        std::string back = "stale";
        EXPECT_TRUE(DecodeVar(v, back, false));
        EXPECT_EQ(back, text);
    }
    // Encoding again into the same variable replaces its bytes.
    TDbVar v("Script");
    EncodeVar(v, LongText());
    EncodeVar(v, "short");
    std::string back;
    EXPECT_TRUE(DecodeVar(v, back, false));
    EXPECT_EQ(back, "short");
}

TEST(DbVarCipher, EncodeTakesTheSourceFromItsPosition)
{
    TMemoryStream source;
    source.WriteBuffer("skip|keep", 9);
    // Position 5 skips "skip|", so only "keep" should be encoded.
    source.SetPosition(5);
    TDbVar v("Script");
    EncodeVar(v, source);
    TMemoryStream out;
    // The output stream already holds bytes, and the expected result is exactly "keep", so
    // decoding replaces the old content.
    out.WriteBuffer("old content", 11);
    ASSERT_TRUE(DecodeVar(v, out, false));
    EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), "keep");
}

TEST(DbVarCipher, PlainTextAndRefusedOrDamagedBytes)
{
    struct Case {
        const char* what;
        std::string bytes; // empty: undefined variable
        bool allowPlain;
        bool result;
        std::string text;
    };
    TDbVar encoded("E");
    EncodeVar(encoded, "function Main; begin end;");
    std::string badLayout = Bytes(encoded);
    // Overwrites byte 4 of the "EF1.1" mark, which makes the layout one that DecodeVar refuses.
    badLayout[4] = 'x';
    std::string damaged = Bytes(encoded);
    // XORs every byte from offset 32 onward with 0x5A, so the first 32 bytes stay intact and only
    // the bytes after them are damaged.
    for (std::size_t i = 32; i < damaged.size(); ++i)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);

    const Case cases[] = {
        {"plain with allowPlain", "begin end;", true, true, "begin end;"},
        {"plain without", "begin end;", false, false, ""},
        {"short plain", "EF", true, true, "EF"},
        {"undefined", "", true, true, ""},
        {"layout x", badLayout, true, false, ""},
        {"damaged cipher text", damaged, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDbVar v("V");
        // An empty byte string leaves the variable undefined, and an undefined variable decodes to
        // an empty text with success.
        if (!c.bytes.empty()) {
            // The buffer is sized to the bytes first, so that LoadData has room for all of them.
            v.SetCount(static_cast<std::int64_t>(c.bytes.size()));
            TMemoryStream m;
            m.WriteBuffer(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()));
            m.SetPosition(0);
            v.LoadData(m);
        }
        std::string text = "stale";
        EXPECT_EQ(DecodeVar(v, text, c.allowPlain), c.result);
        EXPECT_EQ(text, c.text);
    }
}

// Kept as it always was: bytes enciphered under another key decode to
// nothing with success; callers must not write such a text back.
TEST(DbVarCipher, AnotherKeyGivesTrueAndNothing)
{
    TKeyGuard guard;
    TDbVar v("Script");
    Keys::SetScriptTextKey({1, 2, 3, 4, 5, 6, 7, 8});
    EncodeVar(v, "secret text");
    Keys::ResetKeysToDefaults();
    std::string text = "stale";
    EXPECT_TRUE(DecodeVar(v, text, true));
    EXPECT_EQ(text, "");
}

TEST(DbVarCipher, TheScriptKeyIsTheSettingsKey)
{
    TDbVar v("Script");
    EncodeVar(v, "abc");
    TMemoryStream m;
    v.SaveData(m);
    m.SetPosition(0);
    TCipherStream cipher(m);
    // Sets the key that the settings hold for script texts; SetKey returning true on the stored
    // bytes shows they were enciphered under it.
    const std::uint8_t key[8] = {'*', ' ', 'Q', 'O', 'P', ' ', '*', 0};
    EXPECT_TRUE(cipher.SetKey(key));
}

TEST(DbVarCipher, ATextThatInflatesBeyondItsLimitCountsAsDamaged)
{
    // A byte beyond the limit, stored in some tens of kilobytes.
    TDbVar var("Bomb");
    {
        // One byte more than the limit, made of a single repeated letter, so the stored form stays
        // under 1 MiB, as the next assertion requires.
        const std::string text(static_cast<std::size_t>(kMaxDecodedTextBytes) + 1, 'A');
        EncodeVar(var, text);
    }
    ASSERT_LT(var.Size(), 1 << 20);
    std::string out = "previous";
    // A text that would decode past the limit is treated like damage: DecodeVar returns false and
    // leaves the output empty.
    EXPECT_FALSE(DecodeVar(var, out, true));
    EXPECT_TRUE(out.empty());
}
