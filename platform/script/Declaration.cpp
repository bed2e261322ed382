/*
 * Parses a Pascal-style declaration text into a Declaration: a "procedure" or "function" keyword,
 * a name, optional parenthesised parameter groups with types and defaults, an optional result type
 * and an optional semicolon. DeclParser keeps one cursor into the text and writes straight into
 * the caller's Declaration, and every failure throws a ScriptError carrying the 1-based column.
 * Parse catches that error and turns it into false plus a message. After the text is read, Parse
 * checks the parameters for duplicate names and for defaults that are not at the end.
 */
#include "platform/script/Declaration.h"

#include "platform/script/Lexer.h"

namespace cscript {

// The Pascal aliases are matched first, on the capitalised name. Any other name goes on to
// TypeFromName, except VOID, which is refused.
bool DeclTypeFromName(std::string_view name, TypeKind& out) {
  std::string u = UpperCase(name);
  if (u == "INTEGER" || u == "LONGINT" || u == "CARDINAL" || u == "SMALLINT" || u == "SHORTINT") {
    out = TypeKind::Int;
    return true;
  }
  if (u == "INT64") {
    out = TypeKind::Long;
    return true;
  }
  if (u == "REAL" || u == "SINGLE" || u == "CURRENCY") {
    out = TypeKind::Double;
    return true;
  }
  if (u == "ANSISTRING" || u == "WIDESTRING" || u == "CHAR") {
    out = TypeKind::String;
    return true;
  }
  // Refusing VOID keeps it out of parameter and result types; a procedure gets Void only from the
  // branch with no ':'.
  if (u == "VOID") return false;
  return TypeFromName(u, out);
}

namespace {

class DeclParser {
public:
  DeclParser(std::string_view t, Declaration& d) : s_(t), d_(d) {}

  bool Parse(std::string& error) {
    try {
      Ws();
      std::string kw = UpperCase(Word());
      if (kw == "FUNCTION")
        d_.isFunction = true;
      else if (kw != "PROCEDURE")
        Fail("'procedure' or 'function' expected");
      Ws();
      d_.name = Word();
      if (d_.name.empty()) Fail("Identifier expected");
      Ws();
      if (Accept('(')) {
        Params();
        Ws();
        if (!Accept(')')) Fail("')' expected");
      }
      Ws();
      if (Accept(':')) {
        if (!d_.isFunction) Fail("A procedure has no result");
        Ws();
        d_.resultTypeName = Word();
        if (!DeclTypeFromName(d_.resultTypeName, d_.result)) Fail("Unknown type: '" + d_.resultTypeName + "'");
      } else {
        // An untyped function returns Variant, and a procedure returns Void.
        d_.result = d_.isFunction ? TypeKind::Variant : TypeKind::Void;
      }
      Ws();
      // The closing semicolon is optional, but any text after it is not: "procedure P; x" fails
      // with "Syntax error".
      Accept(';');
      Ws();
      if (p_ != s_.size()) Fail("Syntax error");
      // Names are compared without regard to case, so "(a: integer; A: string)" fails on A.
      for (std::size_t i = 0; i < d_.params.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
          if (UpperCase(d_.params[i].name) == UpperCase(d_.params[j].name))
            Fail("Identifier redeclared: '" + d_.params[i].name + "'");
      // Once one parameter has a default, every later one needs one too: "(a: integer = 1; b:
      // integer)" fails on b.
      bool seenDefault = false;
      for (auto& prm : d_.params) {
        if (prm.hasDefault)
          seenDefault = true;
        else if (seenDefault)
          Fail("Default value required for '" + prm.name + "'");
      }
      return true;
    } catch (const ScriptError& e) {
      error = e.what();
      return false;
    }
  }

private:
  [[noreturn]] void Fail(const std::string& m) {
    throw ScriptError(m + " at column " + std::to_string(p_ + 1));
  }
  void Ws() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\r' || s_[p_] == '\n')) ++p_;
  }
  bool Accept(char c) {
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  std::string Word() {
    std::size_t b = p_;
    while (p_ < s_.size()) {
      char c = s_[p_];
      // A digit counts only after the first character, so at "1abc" the word is empty and the
      // caller reports "Identifier expected".
      bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (p_ > b && c >= '0' && c <= '9');
      if (!ok) break;
      ++p_;
    }
    return std::string(s_.substr(b, p_ - b));
  }

  void Params() {
    for (;;) {
      Ws();
      if (p_ < s_.size() && s_[p_] == ')') return;
      // Optional "var"/"const" modifier, when another name follows it.
      std::size_t save = p_;
      // "var" or "const" is taken as a modifier only when a letter or underscore follows it. In
      // "var: integer" the cursor goes back, and var becomes the parameter's name.
      std::string uw = UpperCase(Word());
      if (uw == "VAR" || uw == "CONST") {
        Ws();
        char c = p_ < s_.size() ? s_[p_] : '\0';
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) p_ = save;
      } else {
        p_ = save;
      }
      std::vector<std::string> names;
      for (;;) {
        Ws();
        std::string n = Word();
        if (n.empty()) Fail("Identifier expected");
        names.push_back(n);
        Ws();
        if (Accept(',')) continue;
        break;
      }
      Ws();
      if (!Accept(':')) Fail("':' expected");
      Ws();
      std::string tn = Word();
      TypeKind tk;
      if (tn.empty() || !DeclTypeFromName(tn, tk)) Fail("Unknown type: '" + tn + "'");
      Ws();
      bool hasDef = false;
      Variant def;
      if (Accept('=')) {
        Ws();
        // The default is converted to the declared type while parsing, so "b: integer = '5'" keeps
        // an integer. A ScriptError thrown by the conversion reaches Parse like any other failure.
        def = Default();
        ConvertTo(def, tk);
        hasDef = true;
      }
      // Every name in a group shares its type and default: "a, b: integer = 0" gives two
      // parameters, each with the default 0.
      for (auto& n : names) {
        DeclParam prm;
        prm.name = n;
        prm.typeName = tn;
        prm.type = tk;
        prm.hasDefault = hasDef;
        prm.defaultValue = def;
        d_.params.push_back(std::move(prm));
      }
      Ws();
      if (Accept(';') || Accept(',')) continue;
      if (p_ < s_.size() && s_[p_] == ')') return;
      Fail("')' expected");
    }
  }

  Variant Default() {
    // A doubled quote inside the string stands for one quote: 'it''s' gives it's.
    if (Accept('\'')) {
      std::string v;
      for (;;) {
        if (p_ >= s_.size()) Fail("Unterminated string");
        char c = s_[p_++];
        if (c == '\'') {
          if (Accept('\'')) {
            v += '\'';
            continue;
          }
          break;
        }
        v += c;
      }
      return Variant(v);
    }
    std::size_t b = p_;
    bool numeric = p_ < s_.size() && ((s_[p_] >= '0' && s_[p_] <= '9') || s_[p_] == '-' || s_[p_] == '+');
    if (p_ < s_.size() && (s_[p_] == '-' || s_[p_] == '+')) ++p_;
    // The hex letters and 'x' are let through so that hexadecimal forms reach ParseNumber, which
    // decides whether the number is valid.
    while (numeric && p_ < s_.size() && ((s_[p_] >= '0' && s_[p_] <= '9') || s_[p_] == '.' || s_[p_] == 'x' || s_[p_] == 'X' ||
                              (s_[p_] >= 'a' && s_[p_] <= 'f') || (s_[p_] >= 'A' && s_[p_] <= 'F')))
      ++p_;
    std::string_view num = s_.substr(b, p_ - b);
    if (!num.empty() && num != "-" && num != "+") {
      bool isD;
      std::int64_t i;
      double d;
      if (!ParseNumber(num, isD, i, d)) Fail("Invalid default value");
      return isD ? Variant(d) : Variant(static_cast<long long>(i));
    }
    // A lone sign or a non-number rewinds to the start, and then only TRUE, FALSE, NIL or NULL are
    // accepted.
    p_ = b;
    std::string w = UpperCase(Word());
    if (w == "TRUE") return Variant(true);
    if (w == "FALSE") return Variant(false);
    if (w == "NIL" || w == "NULL") return Variant::MakeNull();
    Fail("Invalid default value");
  }

  std::string_view s_;
  std::size_t p_ = 0;
  Declaration& d_;
};

}  // namespace

bool ParseDeclaration(std::string_view text, Declaration& out, std::string& error) {
  // Clearing out first stops fields from an earlier parse from surviving into this one.
  out = Declaration();
  DeclParser p(text, out);
  return p.Parse(error);
}

}  // namespace cscript
