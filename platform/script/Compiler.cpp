// The program as a whole: the two passes over a program, and the names its
// code can reach, its own globals and functions first and then those of the
// units it is chained to. FuncCompiler compiles the code of each function.
#include "platform/script/Compiler.h"

#include <algorithm>

#include "platform/script/FuncCompiler.h"

namespace cscript {

namespace {

std::string HeaderOf(const Node& f) {
  // Builds a readable signature from the parsed definition: result type and name, then each
  // parameter's type and name, with "[]" for flagged parameters and " = value" for defaults.
  // Strings are shown in double quotes, null as null and booleans as true or false.
  std::string h = std::string(TypeKindName(f.type)) + " " + f.name + "(";
  const Node* params = f.kid(0);
  for (std::size_t i = 0; params && i < params->kids.size(); ++i) {
    const Node& p = *params->kids[i];
    if (i) h += ", ";
    h += std::string(TypeKindName(p.type)) + " " + p.name;
    if (p.flag) h += "[]";
    if (p.kid(0)) {
      const Variant& v = p.kid(0)->value;
      h += " = ";
      if (v.IsString())
        h += "\"" + v.RawString() + "\"";
      else if (v.IsNull())
        h += "null";
      else if (v.IsBoolean())
        h += v.RawBool() ? "true" : "false";
      else
        h += v.ToString();
    }
  }
  return h + ")";
}

// Plain code takes a few instructions per token; the floor leaves room for
// the repeated finally blocks of ordinary scripts.
std::size_t CodeBound(std::size_t sourceTokens) {
  // Worked through: a source of 1000 tokens gets 1,048,576 + 16 × 1000 = 1,064,576 as its budget
  // in codeLeft_.
  constexpr std::size_t kFloor = std::size_t{1} << 20;
  constexpr std::size_t kPerToken = 16;
  return kFloor + kPerToken * sourceTokens;
}

}  // namespace

Compiler::Compiler(Interpreter& owner, std::size_t sourceTokens)
    : owner_(owner), codeLeft_(CodeBound(sourceTokens)) {}

Interpreter* Compiler::NextInChain(Interpreter* p) const {
  // A unit's own parent comes first. A unit with no parent falls back to the global unit, and the
  // global unit ends the chain.
  if (p->parent_) return p->parent_;
  if (p->isGlobalUnit_) return nullptr;
  return &Interpreter::GlobalUnit();
}

int Compiler::ConstIndex(const Variant& v) {
  // Every call appends a new entry, even when the same value is already in the table; the returned
  // index is that new entry's.
  prog_->consts.push_back(v);
  return static_cast<int>(prog_->consts.size() - 1);
}

int Compiler::GlobalRefIndex(Variant* cell, TypeKind type) {
  // References are shared by cell address, so all uses of one variable get one index. The type is
  // recorded on the first request only.
  auto it = refIndex_.find(cell);
  if (it != refIndex_.end()) return it->second;
  prog_->globalRefs.push_back(cell);
  prog_->globalRefTypes.push_back(type);
  int k = static_cast<int>(prog_->globalRefs.size() - 1);
  refIndex_[cell] = k;
  return k;
}

int Compiler::FuncRefIndex(const Function* f) {
  auto it = funcRefIndex_.find(f);
  if (it != funcRefIndex_.end()) return it->second;
  prog_->funcRefs.push_back(f);
  int k = static_cast<int>(prog_->funcRefs.size() - 1);
  funcRefIndex_[f] = k;
  return k;
}

int Compiler::NativeRefIndex(const NativeFunc* f) {
  auto it = nativeRefIndex_.find(f);
  if (it != nativeRefIndex_.end()) return it->second;
  prog_->nativeRefs.push_back(f);
  int k = static_cast<int>(prog_->nativeRefs.size() - 1);
  nativeRefIndex_[f] = k;
  return k;
}

Compiler::VarRef Compiler::ResolveVar(const std::string& key) {
  VarRef r;
  // The program being compiled comes first, so its own globals hide any variable of the same name
  // in the chained units.
  auto g = prog_->globalIndex.find(key);
  if (g != prog_->globalIndex.end()) {
    r.kind = VarRef::Ref;
    r.type = prog_->globalInfo[static_cast<std::size_t>(g->second)].type;
    r.ref = GlobalRefIndex(&prog_->globals[static_cast<std::size_t>(g->second)], r.type);
    return r;
  }
  int hops = 0;
  // The walk stops after 32 units, even if a chain of parents were longer or loops back.
  for (Interpreter* p = &owner_; p && hops < 32; p = NextInChain(p), ++hops) {
    // The owner's own program is searched only in eval mode, where it supplies the script's
    // globals. The chained units' programs are searched in either mode.
    if ((p != &owner_ || evalMode_) && p->program_) {
      auto& pp = *p->program_;
      auto pg = pp.globalIndex.find(key);
      if (pg != pp.globalIndex.end()) {
        // The shared_ptr in keepAlive keeps the other program alive for as long as this one holds
        // raw pointers into its globals. kept_ makes sure each owner is added only once.
        if (!kept_[p->program_.get()]) {
          prog_->keepAlive.push_back(p->program_);
          kept_[p->program_.get()] = true;
        }
        r.kind = VarRef::Ref;
        r.type = pp.globalInfo[static_cast<std::size_t>(pg->second)].type;
        r.ref = GlobalRefIndex(&pp.globals[static_cast<std::size_t>(pg->second)], r.type);
        return r;
      }
    }
    auto v = p->vars_.find(key);
    if (v != p->vars_.end()) {
      VarCell& cell = *v->second;
      // Constants, and every variable of the global unit, are copied into the code as values; no
      // reference to the cell is kept.
      if (cell.constant || p->isGlobalUnit_) {
        r.kind = VarRef::Const;
        r.value = cell.value;
        return r;
      }
      if (!kept_[&cell]) {
        prog_->keepAlive.push_back(v->second);
        kept_[&cell] = true;
      }
      r.kind = VarRef::Ref;
      r.type = cell.type;
      r.ref = GlobalRefIndex(&cell.value, cell.type);
      return r;
    }
  }
  // When no name matches, r is returned as it was default-constructed, and the caller decides what
  // that means.
  return r;
}

Compiler::FuncRef Compiler::ResolveFunc(const std::string& key) {
  FuncRef r;
  auto f = prog_->funcIndex.find(key);
  if (f != prog_->funcIndex.end()) {
    // The script's own functions come first, so they hide natives and functions of the chained
    // units that have the same name.
    r.script = prog_->functions[static_cast<std::size_t>(f->second)].get();
    return r;
  }
  int hops = 0;
  for (Interpreter* p = &owner_; p && hops < 32; p = NextInChain(p), ++hops) {
    if ((p != &owner_ || evalMode_) && p->program_) {
      auto pf = p->program_->funcIndex.find(key);
      if (pf != p->program_->funcIndex.end()) {
        if (!kept_[p->program_.get()]) {
          prog_->keepAlive.push_back(p->program_);
          kept_[p->program_.get()] = true;
        }
        r.script = p->program_->functions[static_cast<std::size_t>(pf->second)].get();
        return r;
      }
    }
    auto n = p->natives_.find(key);
    if (n != p->natives_.end()) {
      // The native is kept alive through keepAlive, so the raw pointer in nativeRefs stays valid.
      if (!kept_[n->second.get()]) {
        prog_->keepAlive.push_back(n->second);
        kept_[n->second.get()] = true;
      }
      r.native = n->second.get();
      return r;
    }
  }
  return r;
}

std::shared_ptr<Program> Compiler::CompileProgram(const ProgramOutline& outline, const TokenList& tokens) {
  tokens_ = &tokens;
  prog_ = std::make_shared<Program>();
  Program& prog = *prog_;
  auto init = std::make_unique<Function>();
  init->name = "(init)";
  init->result = TypeKind::Void;
  init->prog = &prog;
  prog.functions.push_back(std::move(init));

  // Pass 1: every function and global is known before any code is compiled,
  // so functions may call functions defined further down.
  // Each item is parsed again where it is needed and let go after it. The
  // node memory of the thread goes with its last node: held by this one, it
  // serves item after item instead of being taken and given back for each.
  const NodePtr hold = std::make_unique<Node>(NK::Program, 1, 1);
  // The source positions of the definitions with bodies, in the order of functions[1..], so that
  // pass 2 can find each body again.
  std::vector<std::uint32_t> defs;
  // The reserves match the outline's count of globals. Pointers into globals are taken only in
  // pass 2, after every global has been pushed.
  prog.globals.reserve(outline.globals);
  prog.globalInfo.reserve(outline.globals);
  prog.globalIndex.reserve(outline.globals);
  for (const std::uint32_t at : outline.items) {
    const NodePtr item = ParseItem(tokens, at);
    if (item->kind == NK::FuncDef) {
      if (item->flag) continue;  // prototype
      if (prog.funcIndex.count(item->key) || prog.globalIndex.count(item->key))
        Fail("Identifier redeclared: '" + item->name + "'", *item);
      auto fn = std::make_unique<Function>();
      fn->name = item->name;
      fn->key = item->key;
      fn->result = item->type;
      fn->prog = &prog;
      fn->header = HeaderOf(*item);
      fn->line = item->line;
      fn->col = item->col;
      for (auto& p : item->kid(0)->kids) {
        // A flagged parameter is compiled as a variant. Any parameter typed other than variant or
        // array makes the function convert its arguments on entry.
        TypeKind t = p->flag ? TypeKind::Variant : p->type;
        fn->paramTypes.push_back(t);
        if (t != TypeKind::Variant && t != TypeKind::Array) fn->needsParamConversion = true;
        if (p->kid(0)) {
          Variant d = p->kid(0)->value;
          try {
            // A default is converted to its parameter's type once, here. A conversion error is
            // reported at the default's own position.
            ConvertTo(d, t);
          } catch (const ScriptError& ex) {
            Fail(ex.what(), *p->kid(0));
          }
          fn->defaults.push_back(d);
          fn->hasDefault.push_back(true);
        } else {
          // Once a parameter has a default, every later parameter needs one too.
          if (!fn->hasDefault.empty() && fn->hasDefault.back()) Fail("Default value required", *p);
          fn->defaults.emplace_back();
          fn->hasDefault.push_back(false);
        }
      }
      // A function's index is its position in functions. Index 0 holds the init function, so the
      // first definition gets 1.
      prog.funcIndex[item->key] = static_cast<int>(prog.functions.size());
      prog.functions.push_back(std::move(fn));
      defs.push_back(at);
    } else if (item->kind == NK::VarDecl) {
      for (auto& d : item->kids) {
        if (prog.globalIndex.count(d->key) || prog.funcIndex.count(d->key))
          Fail("Identifier redeclared: '" + d->name + "'", *d);
        TypeKind t = d->flag ? TypeKind::Variant : d->type;
        prog.globalIndex[d->key] = static_cast<int>(prog.globals.size());
        prog.globals.push_back(ZeroOf(t));
        prog.globalInfo.push_back(GlobalInfo{d->name, t});
      }
    }
  }
  // Functions defined after a global of the same name were caught above;
  // globals after functions too. Pass 2: code.
  FuncCompiler initc(*this, *prog.functions[0], true);
  for (const std::uint32_t at : outline.items) {
    const NodePtr item = ParseItem(tokens, at);
    // Each global's initialiser and each top-level block goes into function 0, in source order;
    // FinishInit closes that function once all of them are in.
    if (item->kind != NK::FuncDef) initc.InitItem(*item);
  }
  initc.FinishInit();
  std::size_t k = 1;
  for (const std::uint32_t at : defs) {
    Function& fn = *prog.functions[k++];
    const NodePtr def = ParseItem(tokens, at);
    FuncCompiler fc(*this, fn, false);
    fc.SetParamTypes(*def);
    // k has already been moved past this function, so k - 2 is its place in defs: the first body
    // uses bodyLocals[0].
    fc.CompileBody(*def, outline.bodyLocals[k - 2]);
  }
  return prog_;
}

std::shared_ptr<Program> Compiler::CompileExpression(const Node& expr, const std::vector<std::string>& localKeys) {
  // Each expression gets a new program of its own, whose single function holds the evaluated code.
  prog_ = std::make_shared<Program>();
  auto fn = std::make_unique<Function>();
  fn->name = "(evaluate)";
  fn->prog = prog_.get();
  Function& f = *fn;
  prog_->functions.push_back(std::move(fn));
  // The interpreter's own program supplies the script's globals and functions.
  evalMode_ = true;
  FuncCompiler fc(*this, f, false);
  fc.CompileEval(expr, localKeys);
  return prog_;
}

}  // namespace cscript
