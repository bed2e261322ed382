// Syntax tree of the script dialect and the parser that builds it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/script/Lexer.h"
#include "platform/script/Variant.h"

namespace cscript {

// Declared types of variables, parameters and results. Values stored into a
// typed variable are converted to its type.
enum class TypeKind : std::uint8_t { Variant, Int, Long, Byte, Word, Bool, Double, String, Array, Void };

const char* TypeKindName(TypeKind t);
// Converts v in place to the declared type (no change for Variant/Array).
void ConvertTo(Variant& v, TypeKind t);
// The zero value of a type (0, 0.0, false, "" or Empty).
Variant ZeroOf(TypeKind t);

enum class NK : std::uint8_t {
  // expressions
  IntLit, FloatLit, StrLit, BoolLit, NullLit, Ident, Index, Call, Unary, Binary, LogAnd, LogOr, Cond, Assign,
  PreInc, PreDec, PostInc, PostDec, ArrayLit, Cast,
  // statements
  Block, VarDecl, Declarator, ExprStmt, If, While, DoWhile, For, Switch, Case, Break, Continue, Return, Throw, Try,
  Empty,
  // top level
  FuncDef, Param, Program
};

struct Node {
  // The one-byte fields side by side keep a node at 120 bytes: a large
  // source has a few nodes for each of its lines.
  NK kind;
  TypeKind type = TypeKind::Variant;
  bool flag = false;  // Declarator/Param: declared as array; Case: is default; FuncDef: prototype only
  int line = 0, col = 0;
  // FuncDef with a body and Block: the token of its "{"; Case: the token its
  // statements start at. The statements are not kept in the tree: the
  // compiler reads them again from here (StatementReader), one at a time.
  std::uint32_t bodyAt = 0;
  std::string name;  // identifier as written, or operator text
  std::string key;   // identifier in capitals
  Variant value;     // literal value
  std::vector<std::unique_ptr<Node>> kids;  // entries may be null where a part is optional

  Node(NK k, int l, int c);
  // Frees the subtree without recursing: a flat operator chain is a tree as
  // deep as the chain is long.
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Nodes come from blocks of their thread that the next tree reuses (a
  // large script's bodies are parsed twice, one after the other) and that go
  // when the thread's last node does.
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;
  Node* kid(std::size_t i) const { return i < kids.size() ? kids[i].get() : nullptr; }

  // The nodes alive on this thread, and the most there were since the last
  // ResetPeak: what a large source's trees cost at once.
  static std::size_t Live();
  static std::size_t Peak();
  static void ResetPeak();
};

using NodePtr = std::unique_ptr<Node>;

// Where the items of a program start: functions, global declarations and
// top-level blocks in source order, and how many globals they declare.
struct ProgramOutline {
  std::vector<std::uint32_t> items;  // the token each item starts at
  std::size_t globals = 0;
  // Per function with a body, in order: the locals its body's own
  // declarations declare (not those of blocks inside it).
  std::vector<std::size_t> bodyLocals;
};

// Checks the whole token stream, every statement of it, and returns its
// outline. Throws CompileError. No tree is kept: the compiler parses each
// item again (ParseItem) and reads the statements of its blocks one at a
// time (StatementReader), so that one statement's tree is alive at a time.
ProgramOutline ParseProgram(const TokenList& tokens);
// The item of ParseProgram's outline at token at: a FuncDef (its parameters
// and where its body starts, bodyAt, without the body), a VarDecl or a Block.
NodePtr ParseItem(const TokenList& tokens, std::uint32_t at);

// The statements of a Block or of a Case of a switch, from tokens that
// ParseProgram checked, parsed one at a time where they are. A Block or Case
// node keeps only where its statements start (bodyAt) and no kids for them;
// so do the blocks inside a statement that Next returns.
class StatementReader {
public:
  StatementReader(const TokenList& tokens, const Node& blockOrCase);
  // The statements of the block whose "{" is token openAt.
  StatementReader(const TokenList& tokens, std::uint32_t openAt);
  // The next statement, or null after the last.
  NodePtr Next();

private:
  const TokenList& tokens_;
  std::size_t at_;
  bool inCase_;
};

// Parses a single expression (for Evaluate). Throws CompileError.
NodePtr ParseExpression(const TokenList& tokens);

// Recognises a type keyword (int, long, byte, word, bool, boolean, double,
// float, extended, string, variant, array, TDateTime, void).
bool TypeFromName(const std::string& upper, TypeKind& out);

}  // namespace cscript
