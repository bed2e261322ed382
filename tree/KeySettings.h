// The one place that holds the fixed keys stored files and peers depend on:
// the document key, the script-text key and the peer-check multipliers,
// and the work factor of the password digest.
// Their current values are the defaults; a deployment overrides them through
// the environment (read once, on first use) or a test through the setters.
//
// Free of Qt on purpose: the communication library compiles this file too.
#pragma once

#include <array>
#include <cstdint>

namespace Keys {

using TKey8 = std::array<std::uint8_t, 8>;
using TPeerMultipliers = std::array<std::uint32_t, 8>;

// Key of every tree document container. Override: KESTRUNE_DOCUMENT_KEY, 16 hex digits.
const TKey8& DocumentKey();
void SetDocumentKey(const TKey8& key);

// Key of script texts stored enciphered in variables. Override: KESTRUNE_SCRIPT_KEY, 16 hex digits.
const TKey8& ScriptTextKey();
void SetScriptTextKey(const TKey8& key);

// Multipliers of the check by which the program and the communication library
// recognise each other. Override: KESTRUNE_PEER_MULTIPLIERS, 8 values of 8 hex digits
// separated by commas.
const TPeerMultipliers& PeerMultipliers();
void SetPeerMultipliers(const TPeerMultipliers& values);

// The peer-check answer for a challenge: the exclusive-or of the challenge's
// low 16 bits times each multiplier, in 32-bit wrap-around arithmetic.
std::uint32_t PeerCheckAnswer(std::uint32_t challenge);

// Iterations of the password digest of new or renewed account passwords
// (stored ones keep the count written beside them). Override:
// KESTRUNE_PASSWORD_ITERATIONS, a decimal count from 1 to
// kMaxPasswordIterations; tests lower it to stay fast. Logon refuses a stored
// count above its own cap, which is never below this one.
inline constexpr int kDefaultPasswordIterations = 200000;
inline constexpr int kMaxPasswordIterations = 2000000;
int PasswordIterations();
void SetPasswordIterations(int count);

// Puts every key back to its built-in default (tests).
void ResetKeysToDefaults();

} // namespace Keys
