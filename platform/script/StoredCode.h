// The stored form of compiled scripts: a checked container of the token
// stream. Loading validates every byte and then compiles the tokens with the
// same parser and linker as source text, so stored code can do nothing that
// the same source could not.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/script/Lexer.h"

namespace cscript {

std::vector<std::uint8_t> WriteStoredCode(const TokenList& tokens);
// False for foreign, truncated or damaged code.
bool ReadStoredCode(std::span<const std::uint8_t> code, TokenList& tokens);
std::uint32_t Crc32(std::span<const std::uint8_t> data);

}  // namespace cscript
