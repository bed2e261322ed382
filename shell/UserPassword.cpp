#include "shell/UserPassword.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>
#include <cstdint>

namespace UserPassword {

namespace {

char UpperChar(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z')
        return static_cast<char>(b - 32);
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7)
        return static_cast<char>(b - 32);
    switch (b) {
    case 0x9A: // s caron
    case 0x9C: // oe
    case 0x9E: // z caron
        return static_cast<char>(b - 16);
    case 0xFF: // y diaeresis
        return static_cast<char>(0x9F);
    default:
        return c;
    }
}

std::string Digest(std::string_view salt, std::string_view password)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(salt.data(), static_cast<qsizetype>(salt.size())));
    const std::string upper = UpperCase(password);
    hash.addData(QByteArrayView(upper.data(), static_cast<qsizetype>(upper.size())));
    return hash.result().toHex().toUpper().toStdString();
}

// Compares without stopping at the first difference.
bool SameBytes(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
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

std::string Prefix()
{
    return std::string(kScheme) + "$";
}

} // namespace

std::string UpperCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = UpperChar(c);
    return result;
}

std::string HashWithSalt(std::string_view password, std::string_view salt)
{
    if (password.empty())
        return std::string();
    const QByteArray saltHex =
        QByteArray(salt.data(), static_cast<qsizetype>(salt.size())).toHex().toUpper();
    return Prefix() + saltHex.toStdString() + "$" + Digest(salt, password);
}

std::string Hash(std::string_view password)
{
    if (password.empty())
        return std::string();
    std::array<std::uint32_t, (kSaltSize + 3) / 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    const std::string salt(reinterpret_cast<const char*>(words.data()), kSaltSize);
    return HashWithSalt(password, salt);
}

bool IsHashed(std::string_view stored)
{
    return stored.substr(0, Prefix().size()) == Prefix();
}

bool Matches(std::string_view stored, std::string_view typed)
{
    if (stored.empty())
        return typed.empty();
    if (!IsHashed(stored))
        return SameBytes(UpperCase(stored), UpperCase(typed));
    const std::string_view rest = stored.substr(Prefix().size());
    const std::size_t dollar = rest.find('$');
    if (dollar == std::string_view::npos)
        return false;
    const std::string_view saltHex = rest.substr(0, dollar);
    const std::string_view digest = rest.substr(dollar + 1);
    if (!IsHexText(saltHex) || !IsHexText(digest) || digest.size() != 64)
        return false;
    const QByteArray salt =
        QByteArray::fromHex(QByteArray(saltHex.data(), static_cast<qsizetype>(saltHex.size())));
    const std::string expected = Digest(std::string_view(salt.constData(), static_cast<std::size_t>(salt.size())),
                                        typed);
    return SameBytes(expected, UpperCase(digest));
}

} // namespace UserPassword
