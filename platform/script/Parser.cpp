/*
 * Turns a token list into syntax trees by recursive descent, and maps type names and keywords to
 * TypeKind values with their conversions and zero values. The parser runs in two modes.
 * ParseProgram checks the whole program once with checkBlocks_ set, parsing every statement and
 * dropping each tree once it is checked, and keeps only the start of each top-level item.
 * ParseItem and StatementReader later parse again from such positions with checkBlocks_ cleared,
 * so a block comes back as a Block node holding its bodyAt, its contents skipped by brace
 * counting. Nesting depth is capped at 150 through depth_.
 */
#include "platform/script/Parser.h"

#include <cstring>

namespace cscript {

// A value outside the listed kinds also reads as "variant".
const char* TypeKindName(TypeKind t) {
  switch (t) {
    case TypeKind::Variant: return "variant";
    case TypeKind::Int: return "int";
    case TypeKind::Long: return "long";
    case TypeKind::Byte: return "byte";
    case TypeKind::Word: return "word";
    case TypeKind::Bool: return "bool";
    case TypeKind::Double: return "double";
    case TypeKind::String: return "string";
    case TypeKind::Array: return "array";
    case TypeKind::Void: return "void";
  }
  return "variant";
}

// Int keeps the low 32 bits as a signed value, so 2147483648 becomes -2147483648 and 4294967297
// becomes 1. Byte and Word mask the ToInt64 value, so -1 becomes 255 or 65535. Variant, Array and
// Void leave v as it is.
void ConvertTo(Variant& v, TypeKind t) {
  switch (t) {
    case TypeKind::Int:
      if (v.IsInteger())
        v.SetRawInt(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v.RawInt()))));
      else
        v = Variant(static_cast<long long>(v.ToInt32()));
      break;
    case TypeKind::Long:
      if (!v.IsInteger()) v = Variant(static_cast<long long>(v.ToInt64()));
      break;
    case TypeKind::Byte: v = Variant(static_cast<long long>(v.ToInt64() & 0xFF)); break;
    case TypeKind::Word: v = Variant(static_cast<long long>(v.ToInt64() & 0xFFFF)); break;
    case TypeKind::Bool:
      if (!v.IsBoolean()) v = Variant(v.ToBool());
      break;
    case TypeKind::Double:
      if (!v.IsDouble()) v = Variant(v.ToDouble());
      break;
    case TypeKind::String:
      if (!v.IsString()) v = Variant(v.ToString());
      break;
    default: break;
  }
}

// Every integer kind starts as 0. Variant, Array and Void get a default-constructed Variant.
Variant ZeroOf(TypeKind t) {
  switch (t) {
    case TypeKind::Int:
    case TypeKind::Long:
    case TypeKind::Byte:
    case TypeKind::Word: return Variant(0);
    case TypeKind::Bool: return Variant(false);
    case TypeKind::Double: return Variant(0.0);
    case TypeKind::String: return Variant(std::string());
    default: return Variant();
  }
}

// The match is exact, so u must already be in upper case: "INT" is found, "int" is not. Several
// spellings share one kind; FLOAT, EXTENDED and TDATETIME all give Double.
bool TypeFromName(const std::string& u, TypeKind& out) {
  static const struct {
    const char* name;
    TypeKind type;
  } kTypes[] = {{"INT", TypeKind::Int},         {"INTEGER", TypeKind::Int},      {"LONG", TypeKind::Long},
                {"BYTE", TypeKind::Byte},       {"WORD", TypeKind::Word},        {"BOOL", TypeKind::Bool},
                {"BOOLEAN", TypeKind::Bool},    {"DOUBLE", TypeKind::Double},    {"FLOAT", TypeKind::Double},
                {"EXTENDED", TypeKind::Double}, {"TDATETIME", TypeKind::Double}, {"STRING", TypeKind::String},
                {"VARIANT", TypeKind::Variant}, {"ARRAY", TypeKind::Array},      {"VOID", TypeKind::Void}};
  for (auto& t : kTypes)
    if (u == t.name) {
      out = t.type;
      return true;
    }
  return false;
}

namespace {

// Any keyword without a case of its own, Kw::Variant included, gives Variant.
TypeKind TypeOfWord(Kw w) {
  switch (w) {
    case Kw::Int:
    case Kw::Integer: return TypeKind::Int;
    case Kw::Long: return TypeKind::Long;
    case Kw::Byte: return TypeKind::Byte;
    case Kw::Word: return TypeKind::Word;
    case Kw::Bool:
    case Kw::Boolean: return TypeKind::Bool;
    case Kw::Double:
    case Kw::Float:
    case Kw::Extended:
    case Kw::TDateTime: return TypeKind::Double;
    case Kw::String: return TypeKind::String;
    case Kw::Array: return TypeKind::Array;
    case Kw::Void: return TypeKind::Void;
    default: return TypeKind::Variant;
  }
}

// Relies on every type keyword sitting at or after Kw::Int in Kw. Any keyword placed after it
// would be taken as a type by every check that uses this.
bool IsTypeWord(Kw w) { return w >= Kw::Int; }

class Parser {
public:
  explicit Parser(const TokenList& t) : toks_(t) {}

  // Every item is checked through to its last statement and let go; only
  // where it starts is kept.
  ProgramOutline Outline() {
    // outline.items holds the token position of each item, which ParseItem takes back later.
    // globals counts declarators, so "int a, b;" adds 2.
    ProgramOutline outline;
    // The node memory of the thread goes with its last node: held by this
    // one, it serves item after item instead of being taken and given back
    // for each.
    const NodePtr hold = Make(NK::Program, Peek());
    // Stray semicolons between items are skipped and produce no entry.
    while (!AtEof()) {
      if (IsPunct(";")) {
        Next();
        continue;
      }
      outline.items.push_back(static_cast<std::uint32_t>(pos_));
      NodePtr item = TopItem();
      if (item->kind == NK::VarDecl) outline.globals += item->kids.size();
      // Only functions with a body push a count, so bodyLocals follows defined functions in order
      // rather than items. The count is the one left by the body block, which closes last. It
      // therefore counts declarators directly in the body, not those in nested blocks, whose
      // counts are overwritten.
      if (item->kind == NK::FuncDef && !item->flag) outline.bodyLocals.push_back(blockLocals_);
    }
    return outline;
  }

  // An item or a statement is parsed again at the top level, where nothing
  // is open, and from tokens that were checked already: the blocks inside
  // it are passed over, not parsed again.
  NodePtr ItemAt(std::size_t at) {
    // With checkBlocks_ cleared, a function body is not parsed, and FuncDef only records where it
    // starts.
    pos_ = at;
    checkBlocks_ = false;
    return TopItem();
  }
  NodePtr StatementAt(std::size_t& at, bool inCase) {
    pos_ = at;
    checkBlocks_ = false;
    // nullptr marks the end of the block or case; the caller stops reading there. Otherwise at
    // moves past the statement just parsed.
    if (IsPunct("}") || (inCase && (IsWord(Kw::Case) || IsWord(Kw::Default)))) return nullptr;
    NodePtr s = Statement();
    at = pos_;
    return s;
  }

  // The whole token list must be one expression; any token left after it is a syntax error.
  NodePtr SingleExpression() {
    auto e = Expr();
    if (!AtEof()) Fail("Syntax error", Peek());
    return e;
  }

private:
  // A position past the end yields the last token, so lookahead never reads outside the list.
  const Token& Peek(std::size_t ahead = 0) const {
    std::size_t k = pos_ + ahead;
    return k < toks_.size() ? toks_[k] : toks_.back();
  }
  const Token& Next() {
    const Token& t = Peek();
    // Next never moves beyond the last token, so at the end it keeps returning that token.
    if (pos_ < toks_.size() - 1) ++pos_;
    return t;
  }
  bool AtEof() const { return Peek().kind == Tok::Eof; }
  // Punctuation is short enough to lie in its token: compared there
  // character by character, every statement asks this many times.
  static bool PunctIs(const Token& t, const char* p) {
    // Tokens longer than kNear are never matched here. The final test makes lengths agree: a "<"
    // token against "<=" matches '<', then finds '=' instead of the terminator and returns false.
    if (t.kind != Tok::Punct || t.size > Token::kNear) return false;
    std::uint32_t k = 0;
    for (; k < t.size; ++k)
      if (t.near[k] != p[k]) return false;
    return p[k] == '\0';
  }
  bool IsPunct(const char* p, std::size_t ahead = 0) const { return PunctIs(Peek(ahead), p); }
  bool IsWord(Kw w) const {
    const Token& t = Peek();
    return t.kind == Tok::Ident && t.word == w;
  }
  bool AcceptPunct(const char* p) {
    if (!IsPunct(p)) return false;
    Next();
    return true;
  }
  [[noreturn]] void Fail(const std::string& msg, const Token& at) const { throw CompileError(msg, at.line, at.col); }
  void Expect(const char* p) {
    if (!IsPunct(p)) Fail(std::string("'") + p + "' expected", Peek());
    Next();
  }
  void ExpectWord(Kw w) {
    if (!IsWord(w)) Fail("Syntax error", Peek());
    Next();
  }
  bool IsTypeAt(std::size_t k) const {
    return k < toks_.size() && toks_[k].kind == Tok::Ident && IsTypeWord(toks_[k].word);
  }
  TypeKind TypeAt(std::size_t k) const { return TypeOfWord(toks_[k].word); }
  const Token& Ident() {
    const Token& t = Peek();
    // Keywords carry a word other than Kw::None, so "if" or "int" cannot be used as a name.
    if (t.kind != Tok::Ident || t.word != Kw::None) Fail("Identifier expected", t);
    return Next();
  }
  NodePtr Make(NK k, const Token& t) { return std::make_unique<Node>(k, t.line, t.col); }

  void Enter() {
    // More than 150 open levels is a compile error. DepthGuard gives the level back in its
    // destructor, so this also happens when a Fail unwinds.
    if (++depth_ > 150) Fail("Nesting too deep", Peek());
  }
  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& pp) : p(pp) { p.Enter(); }
    ~DepthGuard() { --p.depth_; }
  };

  // Only constants are allowed here, for case labels and parameter defaults. A leading minus
  // applies only to numbers, and the node takes the position of the minus. The integer is negated
  // through uint64, so negating INT64_MIN wraps to itself.
  NodePtr Literal() {
    const Token& t = Peek();
    bool neg = false;
    if (IsPunct("-")) {
      neg = true;
      Next();
    }
    const Token& v = Next();
    NodePtr n;
    if (v.kind == Tok::Int) {
      n = Make(NK::IntLit, t);
      n->value = Variant(static_cast<long long>(neg ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v.i)) : v.i));
    } else if (v.kind == Tok::Float) {
      n = Make(NK::FloatLit, t);
      n->value = Variant(neg ? -v.d : v.d);
    } else if (!neg && v.kind == Tok::String) {
      n = Make(NK::StrLit, t);
      n->value = Variant(std::string(v.text()));
    } else if (!neg && v.kind == Tok::Ident && v.word == Kw::True) {
      n = Make(NK::BoolLit, t);
      n->value = Variant(true);
    } else if (!neg && v.kind == Tok::Ident && v.word == Kw::False) {
      n = Make(NK::BoolLit, t);
      n->value = Variant(false);
    } else if (!neg && v.kind == Tok::Ident && v.word == Kw::Null) {
      n = Make(NK::NullLit, t);
      n->value = Variant::MakeNull();
    } else {
      Fail("Constant expected", v);
    }
    return n;
  }

  // A type word, a name and "(" start a function. Otherwise a type word starts a global
  // declaration ended by ";", where void is rejected. Anything else is an error.
  NodePtr TopItem() {
    const Token& t = Peek();
    if (IsPunct("{")) return Block();
    if (t.kind == Tok::Ident && IsTypeAt(pos_)) {
      if (Peek(1).kind == Tok::Ident && Peek(2).kind == Tok::Punct && Peek(2).text() == "(") return FuncDef();
      if (TypeAt(pos_) == TypeKind::Void) Fail("Identifier expected", Peek(1));
      auto d = VarDecl();
      Expect(";");
      return d;
    }
    Fail("Declaration expected", t);
  }

  // The node takes the position of the function name. kids[0] is a Block of Param nodes and
  // kids[1] is always nullptr, because the body is not kept. flag marks a prototype, and bodyAt
  // points at the "{".
  NodePtr FuncDef() {
    const Token& tt = Next();
    auto f = Make(NK::FuncDef, tt);
    f->type = TypeAt(pos_ - 1);
    const Token& nm = Ident();
    f->name = nm.text();
    f->key = UpperCase(nm.text());
    f->line = nm.line;
    f->col = nm.col;
    Expect("(");
    auto params = std::make_unique<Node>(NK::Block, nm.line, nm.col);
    if (!IsPunct(")")) {
      // "(void)" is read as an empty parameter list.
      if (IsWord(Kw::Void) && IsPunct(")", 1)) {
        Next();
      } else {
        do {
          if (!IsTypeAt(pos_) || TypeAt(pos_) == TypeKind::Void) Fail("Type expected", Peek());
          auto p = Make(NK::Param, Peek());
          p->type = TypeAt(pos_);
          Next();
          const Token& pn = Ident();
          p->name = pn.text();
          p->key = UpperCase(pn.text());
          p->line = pn.line;
          p->col = pn.col;
          // "[]" after a parameter name sets flag, marking an array parameter.
          if (AcceptPunct("[")) {
            Expect("]");
            p->flag = true;
          }
          // A default value must be a constant, read by Literal.
          if (AcceptPunct("=")) p->kids.push_back(Literal());
          params->kids.push_back(std::move(p));
        } while (AcceptPunct(","));
      }
    }
    Expect(")");
    f->kids.push_back(std::move(params));
    if (AcceptPunct(";")) {
      f->flag = true;  // a prototype
      f->kids.push_back(nullptr);
      return f;
    }
    if (!IsPunct("{")) Fail("'{' expected", Peek());
    f->bodyAt = static_cast<std::uint32_t>(pos_);
    // The body is checked only in checking mode. Its Block call also leaves blockLocals_ for
    // Outline. In the other mode pos_ stays at the "{".
    if (checkBlocks_) Block();
    f->kids.push_back(nullptr);
    return f;
  }

  // Every Declarator gets exactly two kids, the size expression and the initializer, each nullptr
  // when absent; flag marks an array. For "int a[3], b = 1;", a holds {3, nullptr} and b holds
  // {nullptr, 1}.
  NodePtr VarDecl() {
    const Token& tt = Next();
    auto d = Make(NK::VarDecl, tt);
    d->type = TypeAt(pos_ - 1);
    if (d->type == TypeKind::Void) Fail("Type expected", tt);
    do {
      const Token& nm = Ident();
      auto v = Make(NK::Declarator, nm);
      v->name = nm.text();
      v->key = UpperCase(nm.text());
      v->type = d->type;
      v->kids.reserve(2);
      if (AcceptPunct("[")) {
        v->flag = true;
        v->kids.push_back(Expr());
        Expect("]");
      } else {
        v->kids.push_back(nullptr);
      }
      if (AcceptPunct("="))
        v->kids.push_back(Expr());
      else
        v->kids.push_back(nullptr);
      d->kids.push_back(std::move(v));
    } while (AcceptPunct(","));
    return d;
  }

  // A block keeps where it starts, not its statements: each is checked and
  // let go before the next, and the compiler reads them again one at a time
  // (StatementReader), so that a tree holds one statement of a block, however
  // long the block is.
  NodePtr Block() {
    // bodyAt is the position of the "{", which is why StatementReader starts one token later.
    DepthGuard g(*this);
    const Token& open = Peek();
    const std::size_t at = pos_;
    Expect("{");
    auto b = Make(NK::Block, open);
    b->bodyAt = static_cast<std::uint32_t>(at);
    if (!checkBlocks_) {
      PassBlock();
      return b;
    }
    std::size_t locals = 0;
    while (!IsPunct("}")) {
      // Running out of tokens before the closing brace is reported at the end of file.
      if (AtEof()) Fail("'}' expected", Peek());
      // Each statement tree is dropped at the end of its iteration, so only one is alive at a
      // time; only declarations add to the count.
      const NodePtr s = Statement();
      if (s->kind == NK::VarDecl) locals += s->kids.size();
    }
    Next();
    blockLocals_ = locals;
    return b;
  }

  // Past the closing brace of a checked block whose "{" was just read.
  void PassBlock() {
    for (std::size_t open = 1; open;) {
      const Token& t = Next();
      if (t.kind == Tok::Punct) {
        if (t.text() == "{")
          ++open;
        else if (t.text() == "}")
          --open;
      }
    }
  }

  // Up to the next case, default or the end of the switch of a checked case.
  void PassCase() {
    // The token that ends the case is left unread, at nesting depth 0: the switch's "}", or a case
    // or default word. Labels inside nested braces, such as an inner switch, are passed over.
    for (std::size_t open = 0;;) {
      const Token& t = Peek();
      if (t.kind == Tok::Punct && t.text() == "{") {
        ++open;
      } else if (t.kind == Tok::Punct && t.text() == "}") {
        if (!open) return;
        --open;
      } else if (!open && t.kind == Tok::Ident && (t.word == Kw::Case || t.word == Kw::Default)) {
        return;
      }
      Next();
    }
  }

  NodePtr Statement() {
    DepthGuard g(*this);
    const Token& t = Peek();
    if (IsPunct("{")) return Block();
    if (IsPunct(";")) {
      Next();
      return Make(NK::Empty, t);
    }
    if (t.kind == Tok::Ident) {
      const Kw u = t.word;
      // A type word followed by a name is a declaration. A type word followed by "(" is a
      // conversion and falls through to an expression statement.
      if (IsTypeAt(pos_) && Peek(1).kind == Tok::Ident) {
        auto d = VarDecl();
        Expect(";");
        return d;
      }
      if (u == Kw::If) {
        Next();
        auto n = Make(NK::If, t);
        Expect("(");
        n->kids.push_back(Expr());
        Expect(")");
        n->kids.push_back(Statement());
        // The inner Statement takes any else first, so an else belongs to the nearest if.
        if (IsWord(Kw::Else)) {
          Next();
          n->kids.push_back(Statement());
        } else {
          n->kids.push_back(nullptr);
        }
        return n;
      }
      if (u == Kw::While) {
        Next();
        auto n = Make(NK::While, t);
        Expect("(");
        n->kids.push_back(Expr());
        Expect(")");
        n->kids.push_back(Statement());
        return n;
      }
      if (u == Kw::Do) {
        Next();
        auto n = Make(NK::DoWhile, t);
        n->kids.push_back(Statement());
        ExpectWord(Kw::While);
        Expect("(");
        n->kids.push_back(Expr());
        Expect(")");
        Expect(";");
        return n;
      }
      if (u == Kw::For) {
        Next();
        auto n = Make(NK::For, t);
        Expect("(");
        // A For node always has four kids: the init (nullptr, a VarDecl, or a Block of ExprStmt),
        // the condition or nullptr, the step list or nullptr, and the body.
        if (IsPunct(";")) {
          n->kids.push_back(nullptr);
        } else if (IsTypeAt(pos_) && Peek(1).kind == Tok::Ident) {
          n->kids.push_back(VarDecl());
        } else {
          n->kids.push_back(ExprList(t));
        }
        Expect(";");
        n->kids.push_back(IsPunct(";") ? nullptr : Expr());
        Expect(";");
        n->kids.push_back(IsPunct(")") ? nullptr : ExprList(t));
        Expect(")");
        n->kids.push_back(Statement());
        return n;
      }
      if (u == Kw::Switch) {
        Next();
        auto n = Make(NK::Switch, t);
        Expect("(");
        n->kids.push_back(Expr());
        Expect(")");
        Expect("{");
        bool haveDefault = false;
        while (!IsPunct("}")) {
          const Token& ct = Peek();
          auto c = Make(NK::Case, ct);
          if (IsWord(Kw::Case)) {
            Next();
            // A case label must be a constant. A default has no label kid and sets flag, and a
            // second default in the same switch fails.
            c->kids.push_back(Literal());
          } else if (IsWord(Kw::Default)) {
            Next();
            if (haveDefault) Fail("Duplicate default", ct);
            haveDefault = true;
            c->flag = true;
            c->kids.push_back(nullptr);
          } else {
            Fail("'case' expected", ct);
          }
          Expect(":");
          // Like a block, a case keeps where its statements start.
          c->bodyAt = static_cast<std::uint32_t>(pos_);
          // In the re-reading mode PassCase stops at the next label or the closing brace, so the
          // loop below does not run. In checking mode the statements are parsed and dropped.
          if (!checkBlocks_) PassCase();
          while (!IsPunct("}") && !IsWord(Kw::Case) && !IsWord(Kw::Default)) {
            if (AtEof()) Fail("'}' expected", Peek());
            Statement();
          }
          n->kids.push_back(std::move(c));
        }
        Next();
        return n;
      }
      if (u == Kw::Break || u == Kw::Continue) {
        Next();
        Expect(";");
        return Make(u == Kw::Break ? NK::Break : NK::Continue, t);
      }
      if (u == Kw::Return) {
        Next();
        auto n = Make(NK::Return, t);
        n->kids.push_back(IsPunct(";") ? nullptr : Expr());
        Expect(";");
        return n;
      }
      if (u == Kw::Throw) {
        Next();
        auto n = Make(NK::Throw, t);
        n->kids.push_back(Expr());
        Expect(";");
        return n;
      }
      if (u == Kw::Try) {
        Next();
        auto n = Make(NK::Try, t);
        if (!IsPunct("{")) Fail("'{' expected", Peek());
        n->kids.push_back(Block());
        NodePtr c, f;
        if (IsWord(Kw::Catch)) {
          Next();
          // Whatever lies inside the parentheses is skipped token by token up to the first ")".
          if (AcceptPunct("(")) {  // "catch (...)" and "catch (e)" are accepted; use ExceptionMessage()
            while (!IsPunct(")")) {
              if (AtEof()) Fail("')' expected", Peek());
              Next();
            }
            Next();
          }
          if (!IsPunct("{")) Fail("'{' expected", Peek());
          c = Block();
        }
        if (IsWord(Kw::Finally)) {
          Next();
          if (!IsPunct("{")) Fail("'{' expected", Peek());
          f = Block();
        }
        // A try needs a catch, a finally or both. Its kids are always the try block, then the
        // catch and finally blocks or nullptr.
        if (!c && !f) Fail("'catch' expected", Peek());
        n->kids.push_back(std::move(c));
        n->kids.push_back(std::move(f));
        return n;
      }
      // These words can only follow their own construct; at the start of a statement they are
      // errors.
      if (u == Kw::Else || u == Kw::Case || u == Kw::Default || u == Kw::Catch || u == Kw::Finally) Fail("Syntax error", t);
    }
    auto n = Make(NK::ExprStmt, t);
    n->kids.push_back(Expr());
    Expect(";");
    return n;
  }

  // Comma-separated expressions as a Block of ExprStmt (for loop parts).
  NodePtr ExprList(const Token& at) {
    // Each expression becomes its own ExprStmt, in source order, so "i++, j--" gives two
    // statements.
    auto b = Make(NK::Block, at);
    do {
      const Token& t = Peek();
      auto s = Make(NK::ExprStmt, t);
      s->kids.push_back(Expr());
      b->kids.push_back(std::move(s));
    } while (AcceptPunct(","));
    return b;
  }

  static bool IsAssignOp(std::string_view p) {
    return p == "=" || p == "+=" || p == "-=" || p == "*=" || p == "/=" || p == "%=" || p == "&=" || p == "|=" ||
           p == "^=" || p == "<<=" || p == ">>=";
  }

  // Assignment is right-associative: in "a = b = c", "b = c" is parsed as the right kid. name
  // holds the operator text, such as "+=".
  NodePtr Expr() {
    DepthGuard g(*this);
    auto lhs = Conditional();
    const Token& t = Peek();
    if (t.kind == Tok::Punct && IsAssignOp(t.text())) {
      // Only a name or an element access can be assigned.
      if (lhs->kind != NK::Ident && lhs->kind != NK::Index) Fail("Left side cannot be assigned to", t);
      Next();
      auto n = Make(NK::Assign, t);
      n->name = t.text();
      n->kids.push_back(std::move(lhs));
      n->kids.push_back(Expr());
      return n;
    }
    return lhs;
  }

  NodePtr Conditional() {
    // The middle part is a full expression and may contain an assignment; the else part is another
    // conditional.
    auto c = LogicalOr();
    if (IsPunct("?")) {
      const Token& t = Next();
      auto n = Make(NK::Cond, t);
      n->kids.push_back(std::move(c));
      n->kids.push_back(Expr());
      Expect(":");
      // "a ? b : c ? d : ..." nests on its else side: each level counts.
      DepthGuard g(*this);
      n->kids.push_back(Conditional());
      return n;
    }
    return c;
  }

  NodePtr LogicalOr() {
    auto l = LogicalAnd();
    // Left-associative: "a || b || c" groups as (a || b) || c, the same loop pattern as in
    // LogicalAnd.
    while (IsPunct("||")) {
      const Token& t = Next();
      auto n = Make(NK::LogOr, t);
      n->kids.push_back(std::move(l));
      n->kids.push_back(LogicalAnd());
      l = std::move(n);
    }
    return l;
  }

  NodePtr LogicalAnd() {
    auto l = Binary(0);
    while (IsPunct("&&")) {
      const Token& t = Next();
      auto n = Make(NK::LogAnd, t);
      n->kids.push_back(std::move(l));
      n->kids.push_back(Binary(0));
      l = std::move(n);
    }
    return l;
  }

  // The binary levels from loosest to tightest: | ^ & (== !=) (< <= > >=)
  // (<< >>) (+ -) (* / %). The level of the operator t is, or -1: found
  // from its characters, as every operand asks it at every level.
  static constexpr int kBinaryLevels = 8;
  // For example "<<" gives 5, "<=" gives 4 and "==" gives 3. "&&", "||" and three-character tokens
  // such as "<<=" give -1. That stops the binary loops, leaving them to the logical and assignment
  // levels.
  static int BinaryLevel(const Token& t) {
    if (t.kind != Tok::Punct || t.size == 0 || t.size > 2) return -1;
    const char c = t.near[0];
    if (t.size == 1) {
      switch (c) {
        case '|': return 0;
        case '^': return 1;
        case '&': return 2;
        case '<':
        case '>': return 4;
        case '+':
        case '-': return 6;
        case '*':
        case '/':
        case '%': return 7;
        default: return -1;
      }
    }
    const char d = t.near[1];
    if ((c == '=' || c == '!') && d == '=') return 3;
    if ((c == '<' || c == '>') && d == '=') return 4;
    if ((c == '<' && d == '<') || (c == '>' && d == '>')) return 5;
    return -1;
  }

  // Each level parses the tighter level for its operands and loops for left associativity. In "1 +
  // 2 * 3", level 6 sees "+", and its right side, parsed at level 7, takes "2 * 3" whole.
  NodePtr Binary(int level) {
    if (level >= kBinaryLevels) return Unary();
    auto l = Binary(level + 1);
    while (BinaryLevel(Peek()) == level) {
      const Token& t = Next();
      auto n = Make(NK::Binary, t);
      n->name = t.text();
      n->kids.push_back(std::move(l));
      n->kids.push_back(Binary(level + 1));
      l = std::move(n);
    }
    return l;
  }

  NodePtr Unary() {
    DepthGuard g(*this);
    const Token& t = Peek();
    if (t.kind == Tok::Punct) {
      if (t.text() == "!" || t.text() == "-" || t.text() == "+" || t.text() == "~") {
        Next();
        auto operand = Unary();
        // A minus before a numeric literal is folded into the literal, which takes the minus's
        // position, so "- -5" folds twice to 5. The integer negation wraps through uint64.
        if (t.text() == "-" && (operand->kind == NK::IntLit || operand->kind == NK::FloatLit)) {
          if (operand->kind == NK::IntLit)
            operand->value = Variant(static_cast<long long>(
                static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(operand->value.RawInt()))));
          else
            operand->value = Variant(-operand->value.RawDouble());
          operand->line = t.line;
          operand->col = t.col;
          return operand;
        }
        // Unary plus produces no node.
        if (t.text() == "+") return operand;
        auto n = Make(NK::Unary, t);
        n->name = t.text();
        n->kids.push_back(std::move(operand));
        return n;
      }
      if (t.text() == "++" || t.text() == "--") {
        Next();
        auto operand = Unary();
        // Prefix ++ and -- need a name or an element access, as assignment does.
        if (operand->kind != NK::Ident && operand->kind != NK::Index) Fail("Left side cannot be assigned to", t);
        auto n = Make(t.text() == "++" ? NK::PreInc : NK::PreDec, t);
        n->kids.push_back(std::move(operand));
        return n;
      }
    }
    return Postfix();
  }

  NodePtr Postfix() {
    auto e = Primary();
    // Each element access wraps the access before it: "a[0][0]..." nests as
    // deep as it is long, so every one counts as a level.
    struct ChainDepth {
      Parser& p;
      int levels = 0;
      ~ChainDepth() { p.depth_ -= levels; }
    } chain{*this};
    for (;;) {
      const Token& t = Peek();
      if (IsPunct("[")) {
        // Each "[" adds a level that ChainDepth gives back when Postfix returns or unwinds.
        Enter();
        ++chain.levels;
        Next();
        auto n = Make(NK::Index, t);
        n->kids.push_back(std::move(e));
        n->kids.push_back(Expr());
        Expect("]");
        e = std::move(n);
      } else if (IsPunct("++") || IsPunct("--")) {
        if (e->kind != NK::Ident && e->kind != NK::Index) Fail("Left side cannot be assigned to", t);
        Next();
        auto n = Make(t.text() == "++" ? NK::PostInc : NK::PostDec, t);
        n->kids.push_back(std::move(e));
        e = std::move(n);
      } else if (IsPunct("(")) {
        Fail("Syntax error", t);
      } else {
        break;
      }
    }
    return e;
  }

  NodePtr Primary() {
    const Token& t = Peek();
    switch (t.kind) {
      case Tok::Int: {
        Next();
        auto n = Make(NK::IntLit, t);
        n->value = Variant(static_cast<long long>(t.i));
        return n;
      }
      case Tok::Float: {
        Next();
        auto n = Make(NK::FloatLit, t);
        n->value = Variant(t.d);
        return n;
      }
      case Tok::String: {
        Next();
        auto n = Make(NK::StrLit, t);
        n->value = Variant(std::string(t.text()));
        return n;
      }
      case Tok::Ident: {
        const Kw u = t.word;
        if (u == Kw::True || u == Kw::False) {
          Next();
          auto n = Make(NK::BoolLit, t);
          n->value = Variant(u == Kw::True);
          return n;
        }
        if (u == Kw::Null) {
          Next();
          auto n = Make(NK::NullLit, t);
          n->value = Variant::MakeNull();
          return n;
        }
        if (IsTypeWord(u)) {
          const TypeKind tk = TypeOfWord(u);
          // A conversion written like a call: int(x), string(x), double(x).
          if (tk == TypeKind::Void || !IsPunct("(", 1)) Fail("Syntax error", t);
          Next();
          Next();
          auto n = Make(NK::Cast, t);
          n->type = tk;
          n->kids.push_back(Expr());
          Expect(")");
          return n;
        }
        const Token& id = Ident();
        if (IsPunct("(")) {
          Next();
          auto n = Make(NK::Call, id);
          n->name = id.text();
          n->key = UpperCase(id.text());
          if (!IsPunct(")")) {
            do {
              n->kids.push_back(Expr());
            } while (AcceptPunct(","));
          }
          Expect(")");
          return n;
        }
        auto n = Make(NK::Ident, id);
        n->name = id.text();
        n->key = UpperCase(id.text());
        return n;
      }
      case Tok::Punct: {
        // Parentheses produce no node; the inner expression is returned itself.
        if (t.text() == "(") {
          Next();
          auto e = Expr();
          Expect(")");
          return e;
        }
        // An array literal may be empty: "[]" gives an ArrayLit with no kids.
        if (t.text() == "[") {
          Next();
          auto n = Make(NK::ArrayLit, t);
          if (!IsPunct("]")) {
            do {
              n->kids.push_back(Expr());
            } while (AcceptPunct(","));
          }
          Expect("]");
          return n;
        }
        break;
      }
      default: break;
    }
    // A token that cannot start an expression is an error, with its own message at the end of
    // file.
    if (t.kind == Tok::Eof) Fail("Unexpected end of file", t);
    Fail("Syntax error", t);
  }

  const TokenList& toks_;
  // The index of the current token; it never goes past the last token.
  std::size_t pos_ = 0;
  // Open nesting levels, kept by Enter, DepthGuard and ChainDepth.
  int depth_ = 0;
  // False where the tokens were checked already: a block is then only
  // passed over up to its closing brace.
  bool checkBlocks_ = true;
  // The locals declared by the statements of the block checked last.
  std::size_t blockLocals_ = 0;
};

}  // namespace

// A fresh parser checks everything, since checkBlocks_ starts true.
ProgramOutline ParseProgram(const TokenList& tokens) { return Parser(tokens).Outline(); }
// at is meant to be one of the positions recorded in ProgramOutline::items.
NodePtr ParseItem(const TokenList& tokens, std::uint32_t at) { return Parser(tokens).ItemAt(at); }

// A case's bodyAt already points past its ":", so reading starts there. A block's bodyAt points at
// its "{", which is skipped.
StatementReader::StatementReader(const TokenList& tokens, const Node& blockOrCase)
    : tokens_(tokens), at_(blockOrCase.bodyAt + (blockOrCase.kind == NK::Case ? 0 : 1)),
      inCase_(blockOrCase.kind == NK::Case) {}

// openAt is the position of a "{", such as a function's bodyAt.
StatementReader::StatementReader(const TokenList& tokens, std::uint32_t openAt)
    : tokens_(tokens), at_(std::size_t{openAt} + 1), inCase_(false) {}

// Each call parses with a fresh parser: depth restarts at 0, and nested blocks come back as Block
// nodes that hold only where they start.
NodePtr StatementReader::Next() { return Parser(tokens_).StatementAt(at_, inCase_); }
NodePtr ParseExpression(const TokenList& tokens) { return Parser(tokens).SingleExpression(); }

}  // namespace cscript
