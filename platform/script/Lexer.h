// Lexical analysis of the script dialect: source lines to tokens.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cscript {

// A compile error with its position (line and column from 1; line counted
// over the whole source).
class CompileError : public std::runtime_error {
public:
  CompileError(const std::string& msg, int line, int col) : std::runtime_error(msg), line(line), col(col) {}
  int line;
  int col;
};

enum class Tok : std::uint8_t { Eof = 0, Ident = 1, Int = 2, Float = 3, String = 4, Punct = 5 };

struct Token {
  Tok kind = Tok::Eof;
  int line = 1;
  int col = 1;
  std::string text;  // identifier as written, string value, or punctuation
  // A token is an Int or a Float, never both; one field keeps the token
  // list of a large source a good deal smaller.
  union {
    std::int64_t i = 0;  // Int
    double d;            // Float
  };
};

// Cuts the source (the lines joined with line ends) into tokens ending with
// Eof. Throws CompileError.
std::vector<Token> Tokenize(const std::vector<std::string>& lines);

// True when text is one of the dialect's punctuation tokens.
bool IsPunctuation(std::string_view text);
// True when text is a well-formed identifier.
bool IsIdentifier(std::string_view text);

std::string UpperCase(std::string_view s);

}  // namespace cscript
