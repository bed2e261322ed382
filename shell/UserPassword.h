// How account passwords are kept in the user list: never in the clear, but as
// a PBKDF2-HMAC-SHA256 key of the upper-cased password (so that a password is
// checked without regard to case) with a 16-byte random salt:
//     "$pbkdf2-sha256$" <iterations> "$" <salt, base64> "$" <32-byte key, base64>
// (base64 without the trailing "="). The iteration count is kept in the text,
// so that stored values stay valid when the count of new ones changes
// (Keys::PasswordIterations).
//
// Older files hold "SHA256$" <salt hex> "$" <hex of SHA-256(salt + PASSWORD)>
// or the password in the clear; both still log on and are replaced by the
// current form at that logon (TUsers::CheckPassword), and users.dat is saved
// then; a save hashes nothing. An empty stored value is an account without a
// password (it logs on by itself). Texts are Windows-1252 bytes.
#pragma once

#include "tree/KeySettings.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace UserPassword {

inline constexpr const char* kScheme = "$pbkdf2-sha256$";
inline constexpr const char* kLegacyScheme = "SHA256";
inline constexpr int kSaltSize = 16;
inline constexpr int kKeySize = 32;

// The most iterations a stored digest may ask for. New digests take
// Keys::PasswordIterations() (200,000 unless a deployment sets another count,
// at most Keys::kMaxPasswordIterations), so every digest this program writes
// stays below it. users.dat comes from outside as well: an entry asking for
// more would hold the logon for minutes (about two seconds per million here)
// and is refused with a reason (Refusal) before any hashing.
inline constexpr int kMaxIterations = 2000000;
static_assert(Keys::kMaxPasswordIterations <= kMaxIterations, "the program must accept what it writes");
static_assert(Keys::kDefaultPasswordIterations * 10 <= kMaxIterations, "room above the default");

// Upper case of Windows-1252 text: a-z and the accented small letters
// (0xE0-0xFE except 0xF7, and 0x9A, 0x9C, 0x9E, 0xFF); others stay.
std::string UpperCase(std::string_view text);

// PBKDF2 with HMAC-SHA256: `length` bytes derived from password and salt.
std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations, int length);
// How many derivations (Pbkdf2Sha256 calls) this process ran: each costs a
// noticeable fraction of a second at the default count, so a logon or an
// exit is held to one (tests count them here).
std::uint64_t KeyDerivations();

// The stored form of a typed password with a new random salt and the
// current iteration count; empty for an empty password.
std::string Hash(std::string_view password);
// The same with the salt (bytes) and the iteration count given.
std::string HashWithSalt(std::string_view password, std::string_view salt, int iterations);
// The older "SHA256$" form with the salt given (reading older files, tests).
std::string LegacyHashWithSalt(std::string_view password, std::string_view salt);

// Whether the stored value is in one of the digest forms (well formed or not).
bool IsHashed(std::string_view stored);
// Whether the stored value is not empty and not in the current form: it is
// replaced once the password is known.
bool NeedsRenewal(std::string_view stored);

// Why a stored value can never be checked, in words for the user; empty when
// it can. A digest asking for more than kMaxIterations is refused so.
std::string Refusal(std::string_view stored);

// Whether `typed` is the password of an account whose PASSWORD is `stored`,
// case ignored, compared in constant time. An empty stored value takes only
// an empty input; a malformed or refused digest takes nothing (and costs no
// hashing). A value in neither digest form is an older clear password and is
// compared in upper case.
bool Matches(std::string_view stored, std::string_view typed);

} // namespace UserPassword
