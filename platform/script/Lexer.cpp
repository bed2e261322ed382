/*
 * Turns source lines into a TokenList ending in Eof, throwing CompileError with a line and column
 * at the first bad character. Tokenize runs Scan twice: once to count, so the list is reserved to
 * its exact size, then to fill it. Scan keeps block comments open across lines, consumes a whole
 * line for a directive, and reads identifiers, decimal and hex numbers, quoted strings with
 * escapes, and the longest punctuation. TokenList::push_back notes each identifier's reserved word
 * through KeywordOf. Place stores text of up to eight bytes inside the token and longer text in
 * pooled blocks.
 */
#include "platform/script/Lexer.h"

#include <array>
#include <cstring>
#include <limits>

#include "platform/script/Variant.h"

namespace cscript {

namespace {

// Scan takes the longest entry matching at the cursor, so order does not matter there.
// IsPunctuation matches exactly.
constexpr std::array<std::string_view, 47> kPunct = {
    "<<=", ">>=", "==", "!=", "<=", ">=", "<<", ">>", "&&", "||", "++", "--", "+=", "-=", "*=", "/=",
    "%=",  "&=",  "|=", "^=", "(",  ")",  "[",  "]",  "{",  "}",  ",",  ";",  ":",  "?",  "=",  "<",
    ">",   "+",   "-",  "*",  "/",  "%",  "&",  "|",  "^",  "~",  "!",  ".",  "@",  "$",  "\\"};

bool IsIdStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdChar(char c) { return IsIdStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// s begins at the '#', hence p starts at 1. At least one blank must separate the two words, and
// nothing but blanks may follow. For example, "# Language  c++script" passes and
// "#languageC++Script" does not.
bool IsLanguageDirective(std::string_view s) {
  // "#language C++Script" with any blanks and letter case.
  std::size_t p = 1;
  auto skip = [&] {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\r')) ++p;
  };
  skip();
  // Near the end of the line substr returns fewer than 8 characters, so the comparison simply
  // fails.
  if (UpperCase(s.substr(p, 8)) != "LANGUAGE") return false;
  p += 8;
  std::size_t before = p;
  skip();
  if (p == before) return false;
  if (UpperCase(s.substr(p, 9)) != "C++SCRIPT") return false;
  p += 9;
  skip();
  return p == s.size();
}

}  // namespace

// Only ASCII letters change. Other bytes pass through as they are.
std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

bool IsPunctuation(std::string_view text) {
  for (auto p : kPunct)
    if (p == text) return true;
  return false;
}

bool IsIdentifier(std::string_view text) {
  if (text.empty() || !IsIdStart(text[0])) return false;
  for (char c : text)
    if (!IsIdChar(c)) return false;
  return true;
}

namespace {

// One pass over the source. Without out it only counts the tokens: the
// tokens of a large source take a hundred megabytes, and a vector grown by
// doubling would write every one of them twice into fresh memory, which costs
// more than reading the source again.
std::size_t Scan(const std::vector<std::string>& lines, TokenList* out) {
  std::size_t count = 0;
  // inComment carries a block comment from one line to the next. commentLine and commentCol keep
  // where it opened for the error at the end.
  bool inComment = false;
  int commentLine = 0, commentCol = 0;
  for (std::size_t ln = 0; ln < lines.size(); ++ln) {
    const std::string& s = lines[ln];
    const int line = static_cast<int>(ln) + 1;
    std::size_t p = 0;
    auto err = [&](const std::string& msg, std::size_t at) { throw CompileError(msg, line, static_cast<int>(at) + 1); };
    // A '#' line is seen only outside a comment. Any directive other than the language line is an
    // error, and the accepted one yields no tokens.
    if (!inComment) {
      std::size_t q = 0;
      while (q < s.size() && (s[q] == ' ' || s[q] == '\t')) ++q;
      if (q < s.size() && s[q] == '#') {
        if (!IsLanguageDirective(std::string_view(s).substr(q))) err("Unsupported directive", q);
        continue;
      }
    }
    while (p < s.size()) {
      if (inComment) {
        std::size_t e = s.find("*/", p);
        if (e == std::string::npos) {
          p = s.size();
          break;
        }
        p = e + 2;
        inComment = false;
        continue;
      }
      char c = s[p];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n') {
        ++p;
        continue;
      }
      // A line comment drops the rest of the line, but an open block comment was handled above.
      if (c == '/' && p + 1 < s.size() && s[p + 1] == '/') break;
      if (c == '/' && p + 1 < s.size() && s[p + 1] == '*') {
        inComment = true;
        commentLine = line;
        commentCol = static_cast<int>(p) + 1;
        p += 2;
        continue;
      }
      Token t;
      t.line = line;
      t.col = static_cast<int>(p) + 1;
      std::string_view text;
      std::string value;  // of a string literal
      if (IsIdStart(c)) {
        std::size_t b = p;
        while (p < s.size() && IsIdChar(s[p])) ++p;
        t.kind = Tok::Ident;
        text = std::string_view(s).substr(b, p - b);
        if (text.size() > 255) err("Identifier too long", b);
      } else if (IsDigit(c) || (c == '.' && p + 1 < s.size() && IsDigit(s[p + 1]))) {
        std::size_t b = p;
        // At most 16 hex digits fit in 64 bits. The cast keeps the bits, so 0xFFFFFFFFFFFFFFFF
        // becomes the Int -1.
        if (c == '0' && p + 1 < s.size() && (s[p + 1] == 'x' || s[p + 1] == 'X')) {
          p += 2;
          std::uint64_t v = 0;
          std::size_t nd = 0;
          while (p < s.size() && HexValue(s[p]) >= 0) {
            if (++nd > 16) err("Number out of range", b);
            v = v * 16 + static_cast<std::uint64_t>(HexValue(s[p++]));
          }
          if (nd == 0) err("Invalid number", b);
          t.kind = Tok::Int;
          t.i = static_cast<std::int64_t>(v);
        } else {
          bool isFloat = false;
          while (p < s.size() && IsDigit(s[p])) ++p;
          if (p < s.size() && s[p] == '.') {
            isFloat = true;
            ++p;
            while (p < s.size() && IsDigit(s[p])) ++p;
          }
          // An exponent counts only when digits follow. In "1e" the scan stops at 'e', and the
          // check at the end of the number rejects it.
          if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
            std::size_t q = p + 1;
            if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
            if (q < s.size() && IsDigit(s[q])) {
              isFloat = true;
              p = q;
              while (p < s.size() && IsDigit(s[p])) ++p;
            }
          }
          std::string text = s.substr(b, p - b);
          // ".5" is read as "0.5".
          if (text[0] == '.') text = "0" + text;
          bool isD;
          std::int64_t i;
          double d;
          // A literal with neither a point nor an exponent that ParseNumber yields as a double is
          // refused.
          if (!ParseNumber(text, isD, i, d) || (isD && !isFloat)) err("Number out of range", b);
          if (isFloat || isD) {
            t.kind = Tok::Float;
            // A float literal parsed to an integer is widened to double.
            t.d = isD ? d : static_cast<double>(i);
          } else {
            t.kind = Tok::Int;
            t.i = i;
          }
        }
        // A number must not run into a letter, digit or underscore, so "12abc" and "0x1g" are
        // errors.
        if (p < s.size() && IsIdChar(s[p])) err("Invalid number", b);
      } else if (c == '"' || c == '\'') {
        // Either quote opens a string and only the same quote closes it, so the other kind may
        // appear inside unescaped.
        const char quote = c;
        std::size_t b = p++;
        std::string& v = value;
        bool closed = false;
        while (p < s.size()) {
          char ch = s[p++];
          if (ch == quote) {
            closed = true;
            break;
          }
          if (ch != '\\') {
            v += ch;
            continue;
          }
          // A backslash at the end of the line leaves closed false, which reports an unterminated
          // string.
          if (p >= s.size()) break;
          char e = s[p++];
          switch (e) {
            case 'n': v += '\n'; break;
            case 't': v += '\t'; break;
            case 'r': v += '\r'; break;
            case '0': v += '\0'; break;
            case '\\': v += '\\'; break;
            case '"': v += '"'; break;
            case '\'': v += '\''; break;
            // One or two hex digits follow x. "\x41" gives the byte 65, while "\x4z" gives 4 and
            // then a literal 'z'.
            case 'x': {
              int h1 = p < s.size() ? HexValue(s[p]) : -1;
              if (h1 < 0) err("Invalid escape sequence", p - 2);
              ++p;
              int val = h1;
              int h2 = p < s.size() ? HexValue(s[p]) : -1;
              if (h2 >= 0) {
                val = val * 16 + h2;
                ++p;
              }
              v += static_cast<char>(val);
              break;
            }
            // p - 2 points at the backslash.
            default: err("Invalid escape sequence", p - 2);
          }
        }
        if (!closed) err("Unterminated string", b);
        t.kind = Tok::String;
        // text views value, which is declared outside the branches so that it stays alive until
        // push_back copies it.
        text = v;
      } else {
        // Of the entries starting with c, the longest present wins, so "<<=" is taken over "<<"
        // and "<".
        std::string_view rest = std::string_view(s).substr(p);
        std::string_view found;
        for (auto pu : kPunct)
          if (pu[0] == c && rest.substr(0, pu.size()) == pu && pu.size() > found.size()) found = pu;
        if (found.empty()) err("Invalid character", p);
        t.kind = Tok::Punct;
        text = found;
        p += found.size();
      }
      // Both passes count the same tokens. Only the second, with out set, stores them.
      ++count;
      if (out) out->push_back(t, text);
    }
  }
  // An unclosed block comment is reported where it opened.
  if (inComment) throw CompileError("Unterminated comment", commentLine, commentCol);
  return count;
}

}  // namespace

void TokenList::clear() {
  tokens_.clear();
  pool_.clear();
  poolNext_ = nullptr;
  poolLeft_ = 0;
  poolBytes_ = 0;
}

// Lengths outside 2 to 9 cannot be reserved words, so the 9-byte buffer ("TDATETIME" is the
// longest) is never overrun. The word is upper-cased there and compared linearly.
Kw KeywordOf(std::string_view id) {
  static constexpr struct {
    std::string_view name;
    Kw word;
  } kWords[] = {{"IF", Kw::If},           {"ELSE", Kw::Else},         {"WHILE", Kw::While},       {"DO", Kw::Do},
                {"FOR", Kw::For},         {"SWITCH", Kw::Switch},     {"CASE", Kw::Case},         {"DEFAULT", Kw::Default},
                {"BREAK", Kw::Break},     {"CONTINUE", Kw::Continue}, {"RETURN", Kw::Return},     {"TRY", Kw::Try},
                {"CATCH", Kw::Catch},     {"FINALLY", Kw::Finally},   {"THROW", Kw::Throw},       {"TRUE", Kw::True},
                {"FALSE", Kw::False},     {"NULL", Kw::Null},         {"INT", Kw::Int},           {"INTEGER", Kw::Integer},
                {"LONG", Kw::Long},       {"BYTE", Kw::Byte},         {"WORD", Kw::Word},         {"BOOL", Kw::Bool},
                {"BOOLEAN", Kw::Boolean}, {"DOUBLE", Kw::Double},     {"FLOAT", Kw::Float},       {"EXTENDED", Kw::Extended},
                {"TDATETIME", Kw::TDateTime}, {"STRING", Kw::String}, {"VARIANT", Kw::Variant},   {"ARRAY", Kw::Array},
                {"VOID", Kw::Void}};
  constexpr std::size_t kLongest = 9;
  if (id.size() < 2 || id.size() > kLongest) return Kw::None;
  char upper[kLongest];
  for (std::size_t k = 0; k < id.size(); ++k) {
    const char c = id[k];
    upper[k] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  const std::string_view u(upper, id.size());
  for (const auto& w : kWords)
    if (w.name == u) return w.word;
  return Kw::None;
}

void TokenList::push_back(const Token& t, std::string_view text) {
  tokens_.push_back(t);
  Token& added = tokens_.back();
  // The keyword is looked up once here, so the parser reads a field instead of comparing text.
  added.word = t.kind == Tok::Ident ? KeywordOf(text) : Kw::None;
  // Numbers keep their value in the union, which Place would overwrite.
  if (t.kind != Tok::Int && t.kind != Tok::Float) Place(added, text);
}

// Short text is not NUL-terminated. Readers must use size.
void TokenList::Place(Token& t, std::string_view text) {
  t.size = static_cast<std::uint32_t>(text.size());
  if (text.size() <= Token::kNear) {
    if (!text.empty()) std::memcpy(t.near, text.data(), text.size());
    return;
  }
  // Long texts are few: they share blocks of a fair size, and one larger
  // than a quarter block has one of its own.
  constexpr std::size_t kBlock = 64 * 1024;
  char* at;
  // Text over 16 KiB gets an allocation of its own size. Anything shorter is cut from a shared 64
  // KiB block.
  if (text.size() > kBlock / 4) {
    pool_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    poolBytes_ += text.size();
    at = pool_.back().get();
  } else {
    // When the current block cannot hold the text, its remainder is left unused and a fresh block
    // starts.
    if (poolLeft_ < text.size()) {
      pool_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
      poolBytes_ += kBlock;
      poolNext_ = pool_.back().get();
      poolLeft_ = kBlock;
    }
    at = poolNext_;
    poolNext_ += text.size();
    poolLeft_ -= text.size();
  }
  std::memcpy(at, text.data(), text.size());
  t.far = at;
}

TokenList Tokenize(const std::vector<std::string>& lines) {
  TokenList out;
  // The counting pass also raises any CompileError before memory is reserved. The extra one is for
  // Eof.
  out.reserve(Scan(lines, nullptr) + 1);
  Scan(lines, &out);
  Token eof;
  eof.kind = Tok::Eof;
  eof.line = static_cast<int>(lines.size()) + (lines.empty() ? 1 : 0);
  if (!lines.empty()) eof.col = static_cast<int>(lines.back().size()) + 1;
  out.push_back(eof);
  return out;
}

}  // namespace cscript
