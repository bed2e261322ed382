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
  // FuncDef with a body: the token of its "{". The program's parse lets each
  // body go once it is checked, and the compiler parses it again from here
  // when its turn comes, so that no more than one body's tree is alive.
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

// Parses the whole token stream into a Program node whose kids are FuncDef,
// VarDecl and Block nodes in source order. Throws CompileError. Every
// function body is checked, but the FuncDef keeps only where it starts
// (bodyAt) and no body node: ParseFunctionBody makes it again.
NodePtr ParseProgram(const TokenList& tokens);
// The body Block of a FuncDef from ParseProgram over the same tokens, the
// same tree the program's parse had made.
NodePtr ParseFunctionBody(const TokenList& tokens, const Node& def);
// Parses a single expression (for Evaluate). Throws CompileError.
NodePtr ParseExpression(const TokenList& tokens);

// Recognises a type keyword (int, long, byte, word, bool, boolean, double,
// float, extended, string, variant, array, TDateTime, void).
bool TypeFromName(const std::string& upper, TypeKind& out);

}  // namespace cscript
