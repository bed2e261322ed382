/*
 * Stores a text in a variable as deflated, enciphered bytes and reads it back. EncodeVar
 * compresses through a cipher stream keyed with the script-text key, then refills the variable
 * with one UINT8 element per byte. DecodeVar deciphers and inflates bytes starting with "EF1."
 * into the emptied destination; it copies other bytes only when plain text is allowed.
 */
#include "tree/DbVarCipher.h"

#include "tree/CipherStream.h"
#include "tree/DbVar.h"
#include "tree/KeySettings.h"
#include "tree/StreamHelpers.h"
#include "tree/Zlib.h"

#include <exception>

namespace {

void Empty(TStream& stream)
{
    // Both size and position return to zero, so a refused or failed decode leaves nothing behind.
    stream.SetSize(0);
    stream.SetPosition(0);
}

} // namespace

void EncodeVar(TDbVar& variable, TStream& source)
{
    TCipherStream cipher;
    cipher.SetKey(Keys::ScriptTextKey().data());
    TZlib zlib;
    zlib.Compress(source, cipher, 9);
    TStream& bytes = cipher.UnderlyingStream();
    variable.SetType("UINT8");
    // SetType must come first: SetCount sizes the buffer from the type.
    variable.SetCount(bytes.Size());
    // Compression leaves the position at the end; LoadData reads from the position.
    bytes.SetPosition(0);
    variable.LoadData(bytes);
}

void EncodeVar(TDbVar& variable, const std::string& text)
{
    TMemoryStream source;
    source.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    source.SetPosition(0);
    EncodeVar(variable, source);
}

bool DecodeVar(TDbVar& variable, TStream& destination, bool allowPlain)
{
    Empty(destination);
    // GetByte gives 0 outside the buffer, so fewer than four bytes count as plain.
    const bool enciphered = variable.GetByte(0) == 'E' && variable.GetByte(1) == 'F' && variable.GetByte(2) == '1'
                            && variable.GetByte(3) == '.';
    if (!enciphered) {
        if (!allowPlain)
            return false;
        variable.SaveData(destination);
        return true;
    }
    try {
        TMemoryStream bytes;
        variable.SaveData(bytes);
        bytes.SetPosition(0);
        TCipherStream cipher(bytes);
        if (!cipher.SetKey(Keys::ScriptTextKey().data()))
            return true; // refused key: nothing, as always reported
        cipher.SetPosition(0);
        TZlib zlib;
        TLimitedWriter limited(destination, kMaxDecodedTextBytes);
        if (zlib.Decompress(cipher, limited) != 0) {
            // Partial output from damaged bytes is discarded.
            Empty(destination);
            return false;
        }
        return true;
    } catch (const std::exception&) {
        Empty(destination);
        return false;
    }
}

bool DecodeVar(TDbVar& variable, std::string& text, bool allowPlain)
{
    TMemoryStream out;
    const bool ok = DecodeVar(variable, out, allowPlain);
    text.assign(reinterpret_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.Size()));
    return ok;
}
