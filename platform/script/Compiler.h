// Turns the syntax tree into the compact form of Code.h, resolving every name
// to a slot, a global reference, a constant or a function at compile time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/script/Code.h"
#include "platform/script/Parser.h"

namespace cscript {

class Compiler {
public:
  // The instructions of what is compiled are bounded by the size of its
  // source, sourceTokens: finally blocks are compiled again at every exit
  // through them, so a few hundred bytes of tries nested in finally blocks
  // could otherwise ask for code that doubles with every level. Past the
  // bound compiling fails with "Program too large".
  Compiler(Interpreter& owner, std::size_t sourceTokens);
  // Counts one instruction against the bound; false when it is used up.
  bool TakeInstruction() {
    if (codeLeft_ == 0) return false;
    --codeLeft_;
    return true;
  }

  // The bindings of locals to names that compiling has looked at: made, found
  // or let go at the end of their scope. A few for each name in the source,
  // however many locals a function has or however deep its scopes nest.
  std::size_t NameSteps() const { return nameSteps_; }
  void CountNameSteps(std::size_t n) { nameSteps_ += n; }

  // Compiles a whole program, outline from ParseProgram(tokens): its items
  // and the statements of their blocks are parsed again from the tokens one
  // at a time. Throws CompileError.
  std::shared_ptr<Program> CompileProgram(const ProgramOutline& outline, const TokenList& tokens);
  // The tokens of the program being compiled.
  const TokenList& Tokens() const { return *tokens_; }

  // Compiles one expression into a function of its own, for Evaluate. The
  // given locals (name in capitals -> slot of the new function) are visible.
  // Throws CompileError.
  std::shared_ptr<Program> CompileExpression(const Node& expr, const std::vector<std::string>& localKeys);

  struct VarRef {
    enum Kind { None, Ref, Const } kind = None;
    int ref = 0;
    TypeKind type = TypeKind::Variant;
    Variant value;
  };
  struct FuncRef {
    const Function* script = nullptr;
    const NativeFunc* native = nullptr;
  };

  VarRef ResolveVar(const std::string& key);
  FuncRef ResolveFunc(const std::string& key);
  int ConstIndex(const Variant& v);
  int FuncRefIndex(const Function* f);
  int NativeRefIndex(const NativeFunc* f);
  Program& Prog() { return *prog_; }

private:
  int GlobalRefIndex(Variant* cell, TypeKind type);
  Interpreter* NextInChain(Interpreter* p) const;

  Interpreter& owner_;
  std::shared_ptr<Program> prog_;
  std::unordered_map<const void*, int> refIndex_;
  std::unordered_map<const void*, int> funcRefIndex_;
  std::unordered_map<const void*, int> nativeRefIndex_;
  std::unordered_map<const void*, bool> kept_;
  bool evalMode_ = false;
  const TokenList* tokens_ = nullptr;
  std::size_t codeLeft_;  // instructions still allowed
  std::size_t nameSteps_ = 0;
};

}  // namespace cscript
