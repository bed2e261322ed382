// Lexical analysis of the script dialect: source lines to tokens.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tree/BulkMemory.h"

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

// The reserved words of the dialect, type names included, in any letter case.
enum class Kw : std::uint8_t {
  None,  // any other identifier
  If, Else, While, Do, For, Switch, Case, Default, Break, Continue, Return, Try, Catch, Finally, Throw, True,
  False, Null,
  // type names, from here on
  Int, Integer, Long, Byte, Word, Bool, Boolean, Double, Float, Extended, TDateTime, String, Variant, Array, Void
};
// The reserved word an identifier is, or Kw::None.
Kw KeywordOf(std::string_view identifier);

// A token in 24 bytes: a large source has one for every few bytes. Its text
// (identifier as written, string value, or punctuation) lies in the token
// itself when it is short, which most are, and otherwise in the text pool of
// its TokenList; a number keeps its value where the text would be.
struct Token {
  Tok kind = Tok::Eof;
  // Ident: the reserved word it is. The parser asks this of most tokens, some
  // many times over.
  Kw word = Kw::None;
  std::uint32_t size = 0;  // of the text
  int line = 1;
  int col = 1;
  union {
    std::int64_t i = 0;  // Int
    double d;            // Float
    const char* far;     // text longer than kNear
    char near[8];        // text of up to kNear characters
  };
  static constexpr std::uint32_t kNear = sizeof near;

  // The text, valid while the token and its list are.
  std::string_view text() const {
    if (kind == Tok::Int || kind == Tok::Float) return {};
    return size <= kNear ? std::string_view(near, size) : std::string_view(far, size);
  }
};

// The tokens of a source and the texts too long to lie in them. Moving the
// list keeps every text where it is.
class TokenList {
public:
  TokenList() = default;
  TokenList(TokenList&&) noexcept = default;
  TokenList& operator=(TokenList&&) noexcept = default;

  std::size_t size() const { return tokens_.size(); }
  bool empty() const { return tokens_.empty(); }
  const Token& operator[](std::size_t k) const { return tokens_[k]; }
  const Token& back() const { return tokens_.back(); }
  auto begin() const { return tokens_.begin(); }
  auto end() const { return tokens_.end(); }
  void reserve(std::size_t n) { tokens_.reserve(n); }
  void clear();

  // Appends a token; text is copied (ignored for Int and Float), and the
  // reserved word of an identifier noted.
  void push_back(const Token& t, std::string_view text = {});

  // The bytes the list holds: its tokens and its pool.
  std::size_t MemoryBytes() const { return tokens_.capacity() * sizeof(Token) + poolBytes_; }

private:
  void Place(Token& t, std::string_view text);

  // The tokens of a large source take tens of megabytes: blocks that fill
  // with a few page faults instead of thousands.
  std::vector<Token, TBulkAllocator<Token>> tokens_;
  std::vector<std::unique_ptr<char[]>> pool_;
  char* poolNext_ = nullptr;  // the free end of the block long texts go to
  std::size_t poolLeft_ = 0;
  std::size_t poolBytes_ = 0;
};

// Cuts the source (the lines joined with line ends) into tokens ending with
// Eof. Throws CompileError.
TokenList Tokenize(const std::vector<std::string>& lines);

// True when text is one of the dialect's punctuation tokens.
bool IsPunctuation(std::string_view text);
// True when text is a well-formed identifier.
bool IsIdentifier(std::string_view text);

std::string UpperCase(std::string_view s);

}  // namespace cscript
