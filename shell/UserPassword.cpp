/*
 * Checks and makes the stored values of account passwords, which come in three forms: the current
 * PBKDF2 text, the older salted SHA-256 hex, and clear text. Matches chooses the form by its
 * prefix and hands it to MatchesCurrent or MatchesLegacy, which parse strictly and reject
 * malformed text before any hashing. Hash and HashWithSalt write only the current form. Every
 * derivation runs through Pbkdf2Sha256, which counts itself for KeyDerivations, and Refusal reuses
 * the iteration parser to tell a count that is too large from a malformed one.
 */
#include "shell/UserPassword.h"

#include "tree/KeySettings.h"
#include "tree/TextUtils.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <array>
#include <atomic>
#include <cstdint>

namespace UserPassword {

namespace {

// Counts the Pbkdf2Sha256 calls of the whole process; being atomic, a read from any thread sees a
// whole value.
std::atomic<std::uint64_t> Derivations{0};

// The older digest is upper-case hex of SHA-256 over the raw salt bytes followed by the
// upper-cased password, 64 characters long.
std::string LegacyDigest(std::string_view salt, std::string_view password)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(salt.data(), static_cast<qsizetype>(salt.size())));
    const std::string upper = UpperCase(password);
    hash.addData(QByteArrayView(upper.data(), static_cast<qsizetype>(upper.size())));
    return hash.result().toHex().toUpper().toStdString();
}

QByteArray Bytes(std::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Leaves out the trailing "=" as the stored form does; FromBase64 accepts text without it.
std::string ToBase64(std::string_view bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))
        .toBase64(QByteArray::OmitTrailingEquals)
        .toStdString();
}

// Strict base64 of exactly `size` bytes.
bool FromBase64(std::string_view text, int size, std::string& bytes)
{
    // Any character outside the base64 alphabet fails the decoding, and the size test then rejects
    // a salt or key of another length (16 salt bytes are 22 characters).
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors |
                                                            QByteArray::OmitTrailingEquals);
    if (!decoded || decoded.decoded.size() != size)
        return false;
    bytes.assign(decoded.decoded.constData(), static_cast<std::size_t>(decoded.decoded.size()));
    return true;
}

// The iteration count of a digest in the current form: the text before its
// second "$" (empty when there is none).
std::string_view IterationText(std::string_view stored)
{
    // Callers check IsCurrentForm first, so the prefix is there to skip.
    const std::string_view rest = stored.substr(std::string_view(kScheme).size());
    const std::size_t dollar = rest.find('$');
    return dollar == std::string_view::npos ? std::string_view() : rest.substr(0, dollar);
}

// A count written in decimal digits without a leading zero, whatever its size.
bool IsCountText(std::string_view text)
{
    if (text.empty() || text[0] == '0')
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A decimal count from 1 to kMaxIterations.
bool ParseIterations(std::string_view text, int& count)
{
    // Bounding the digit count first keeps the sum small: kMaxIterations has 7 digits, so at most
    // 9999999 is built, and "2000001" passes this test but fails the value test below.
    if (!IsCountText(text) || text.size() > std::to_string(kMaxIterations).size())
        return false;
    long long value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    if (value > kMaxIterations)
        return false;
    count = static_cast<int>(value);
    return true;
}

// Compares without stopping at the first difference.
bool SameBytes(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // OR-ing every XOR makes the time independent of where the bytes differ; only a length
    // difference ends the comparison early.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool IsHexText(std::string_view text)
{
    if (text.empty() || text.size() % 2 != 0)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string LegacyPrefix()
{
    return std::string(kLegacyScheme) + "$";
}

bool IsCurrentForm(std::string_view stored)
{
    return stored.substr(0, std::string_view(kScheme).size()) == kScheme;
}

bool IsLegacyForm(std::string_view stored)
{
    return stored.substr(0, LegacyPrefix().size()) == LegacyPrefix();
}

bool MatchesLegacy(std::string_view stored, std::string_view typed)
{
    const std::string_view rest = stored.substr(LegacyPrefix().size());
    const std::size_t dollar = rest.find('$');
    if (dollar == std::string_view::npos)
        return false;
    const std::string_view saltHex = rest.substr(0, dollar);
    const std::string_view digest = rest.substr(dollar + 1);
    // A SHA-256 digest is 64 hex digits, and the salt must be hex of even length; an empty salt
    // fails IsHexText, so "SHA256$$…" never matches.
    if (!IsHexText(saltHex) || !IsHexText(digest) || digest.size() != 64)
        return false;
    const QByteArray salt = QByteArray::fromHex(QByteArray(saltHex.data(), static_cast<qsizetype>(saltHex.size())));
    const std::string expected =
        LegacyDigest(std::string_view(salt.constData(), static_cast<std::size_t>(salt.size())), typed);
    // A stored digest written in lower-case hex still matches the upper-case digest computed here.
    return SameBytes(expected, UpperCase(digest));
}

bool MatchesCurrent(std::string_view stored, std::string_view typed)
{
    // <iterations>$<salt>$<key>
    const std::string_view rest = stored.substr(std::string_view(kScheme).size());
    const std::size_t first = rest.find('$');
    // The second "$" is searched only after the first; when either is missing the result is false
    // and nothing is hashed.
    const std::size_t second = first == std::string_view::npos ? first : rest.find('$', first + 1);
    if (second == std::string_view::npos)
        return false;
    int iterations = 0;
    std::string salt, key;
    if (!ParseIterations(rest.substr(0, first), iterations) ||
        !FromBase64(rest.substr(first + 1, second - first - 1), kSaltSize, salt) ||
        !FromBase64(rest.substr(second + 1), kKeySize, key))
        return false;
    // The typed text is upper-cased as in HashWithSalt, which is how case is ignored.
    return SameBytes(Pbkdf2Sha256(UpperCase(typed), salt, iterations, kKeySize), key);
}

} // namespace

std::string UpperCase(std::string_view text)
{
    return AnsiUpperCase(text);
}

std::uint64_t KeyDerivations()
{
    return Derivations.load();
}

std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations, int length)
{
    ++Derivations;
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, Bytes(password));
    std::string result;
    // Each block adds 32 bytes of HMAC output, with its 1-based index in big-endian bytes after
    // the salt; a 32-byte key takes one block. With iterations below 2 the inner loop does not run
    // and the block is the first HMAC.
    for (std::uint32_t block = 1; static_cast<int>(result.size()) < length; ++block) {
        const char index[4] = {static_cast<char>(block >> 24), static_cast<char>(block >> 16),
                               static_cast<char>(block >> 8), static_cast<char>(block)};
        // reset clears the data but keeps the key, the password given at construction.
        mac.reset();
        mac.addData(salt.data(), static_cast<qsizetype>(salt.size()));
        mac.addData(index, 4);
        QByteArray u = mac.result();
        QByteArray t = u;
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype k = 0; k < t.size(); ++k)
                t[k] = static_cast<char>(t[k] ^ u[k]);
        }
        result.append(t.constData(), static_cast<std::size_t>(t.size()));
    }
    // Cuts the last block when length is not a multiple of 32: a length of 40 runs two blocks, 64
    // bytes, trimmed to 40.
    result.resize(static_cast<std::size_t>(length));
    return result;
}

std::string HashWithSalt(std::string_view password, std::string_view salt, int iterations)
{
    // An empty stored value means an account without a password, which Matches opens only with an
    // empty input.
    if (password.empty())
        return std::string();
    const std::string key = Pbkdf2Sha256(UpperCase(password), salt, iterations, kKeySize);
    return std::string(kScheme) + std::to_string(iterations) + "$" + ToBase64(salt) + "$" + ToBase64(key);
}

std::string LegacyHashWithSalt(std::string_view password, std::string_view salt)
{
    if (password.empty())
        return std::string();
    const QByteArray saltHex = QByteArray(salt.data(), static_cast<qsizetype>(salt.size())).toHex().toUpper();
    return LegacyPrefix() + saltHex.toStdString() + "$" + LegacyDigest(salt, password);
}

std::string Hash(std::string_view password)
{
    if (password.empty())
        return std::string();
    // Four 32-bit words from the system generator make the 16 salt bytes, taken in the host's
    // memory order.
    std::array<std::uint32_t, kSaltSize / 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    const std::string salt(reinterpret_cast<const char*>(words.data()), kSaltSize);
    return HashWithSalt(password, salt, Keys::PasswordIterations());
}

bool IsHashed(std::string_view stored)
{
    return IsCurrentForm(stored) || IsLegacyForm(stored);
}

bool NeedsRenewal(std::string_view stored)
{
    // Clear and older values are renewed; an empty value is left as it is.
    return !stored.empty() && !IsCurrentForm(stored);
}

std::string Refusal(std::string_view stored)
{
    if (!IsCurrentForm(stored))
        return std::string();
    const std::string_view count = IterationText(stored);
    int iterations = 0;
    // A reason is given only for a count written as plain digits that ParseIterations still
    // rejects, that is, one above kMaxIterations; a malformed count gets no reason, and Matches
    // rejects it anyway.
    if (!IsCountText(count) || ParseIterations(count, iterations))
        return std::string();
    return "The password of this account cannot be checked: its stored digest asks for more than " +
           std::to_string(kMaxIterations) + " iterations. Have the administrator set the password again.";
}

bool Matches(std::string_view stored, std::string_view typed)
{
    if (stored.empty())
        return typed.empty();
    if (IsCurrentForm(stored))
        return MatchesCurrent(stored, typed);
    if (IsLegacyForm(stored))
        return MatchesLegacy(stored, typed);
    // A value in neither digest form is taken as a clear password, and both sides are upper-cased.
    return SameBytes(UpperCase(stored), UpperCase(typed));
}

} // namespace UserPassword
