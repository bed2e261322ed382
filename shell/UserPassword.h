// How account passwords are kept in the user list: never in the clear, but as
// a salted SHA-256 digest of the upper-cased password, so that a password is
// checked without regard to case:
//     "SHA256$" <salt as hex digits> "$" <hex digits of SHA-256(salt + PASSWORD)>
// The salt is 8 random bytes. An empty stored value is an account without a
// password (it logs on by itself). Texts are Windows-1252 bytes.
#pragma once

#include <string>
#include <string_view>

namespace UserPassword {

inline constexpr const char* kScheme = "SHA256";
inline constexpr int kSaltSize = 8;

// Upper case of Windows-1252 text: a-z and the accented small letters
// (0xE0-0xFE except 0xF7, and 0x9A, 0x9C, 0x9E, 0xFF); others stay.
std::string UpperCase(std::string_view text);

// The stored form of a typed password with a new random salt; empty for an
// empty password.
std::string Hash(std::string_view password);
// The same with the salt given (bytes, not hex digits).
std::string HashWithSalt(std::string_view password, std::string_view salt);

// Whether the stored value is in the digest form above (well formed or not).
bool IsHashed(std::string_view stored);

// Whether `typed` is the password of an account whose PASSWORD is `stored`,
// case ignored. An empty stored value takes only an empty input; a malformed
// digest takes nothing. A value not in the digest form is an older clear
// password and is compared in upper case.
bool Matches(std::string_view stored, std::string_view typed);

} // namespace UserPassword
