// The expressions of a function: constants, names, elements, calls, the
// operators and assignments, with the single instructions that take a
// local or a constant operand directly.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/script/FuncCompiler.h"

namespace cscript {

namespace {

Op BinaryOp(const std::string& op) {
  if (op == "+") return Op::Add;
  if (op == "-") return Op::Sub;
  if (op == "*") return Op::Mul;
  if (op == "/") return Op::Div;
  if (op == "%") return Op::Mod;
  if (op == "&") return Op::BAnd;
  if (op == "|") return Op::BOr;
  if (op == "^") return Op::BXor;
  if (op == "<<") return Op::Shl;
  if (op == ">>") return Op::Shr;
  if (op == "==") return Op::Eq;
  if (op == "!=") return Op::Ne;
  if (op == "<") return Op::Lt;
  if (op == "<=") return Op::Le;
  if (op == ">") return Op::Gt;
  return Op::Ge;
}

// "x + y": the right side of an assignment that may join in place.
bool IsPlus(const Node& n) { return n.kind == NK::Binary && n.name == "+"; }

bool IsChainLink(const Node& n) {
  return n.kind == NK::Binary || n.kind == NK::LogAnd || n.kind == NK::LogOr;
}

}  // namespace

void FuncCompiler::PushConst(const Variant& v) {
  if (v.IsInteger() && v.RawInt() >= INT32_MIN && v.RawInt() <= INT32_MAX)
    Emit(Op::PushI, static_cast<std::int32_t>(v.RawInt()), 0, 1);
  else if (v.IsEmpty())
    Emit(Op::PushE, 0, 0, 1);
  else
    Emit(Op::PushK, c_.ConstIndex(v), 0, 1);
}

FuncCompiler::Target FuncCompiler::ResolveTarget(const Node& id) {
  int slot;
  if (FindLocal(id.key, slot)) return Target{Target::Local, slot, LocalType(slot)};
  auto r = c_.ResolveVar(id.key);
  if (r.kind == Compiler::VarRef::Ref) return Target{Target::Global, r.ref, r.type};
  if (r.kind == Compiler::VarRef::Const) Fail("Left side cannot be assigned to", id);
  if (c_.ResolveFunc(id.key).script || c_.ResolveFunc(id.key).native) Fail("Variable required", id);
  Fail("Undeclared identifier: '" + id.name + "'", id);
}

// Compiles an expression whose value is not used.
void FuncCompiler::Discard(const Node& e) {
  switch (e.kind) {
    case NK::Assign: Assign(e, false); return;
    case NK::PreInc:
    case NK::PreDec:
    case NK::PostInc:
    case NK::PostDec: IncDec(e, false); return;
    case NK::Call:
      if (Call(e, false)) return;
      Emit(Op::Pop, 0, 0, -1);
      return;
    default:
      Expr(e);
      Emit(Op::Pop, 0, 0, -1);
  }
}

void FuncCompiler::Expr(const Node& e) {
  switch (e.kind) {
    case NK::IntLit:
    case NK::FloatLit:
    case NK::StrLit:
    case NK::BoolLit:
    case NK::NullLit: PushConst(e.value); return;
    case NK::Ident: {
      int slot;
      if (FindLocal(e.key, slot)) {
        Emit(Op::LdL, slot, 0, 1);
        return;
      }
      auto r = c_.ResolveVar(e.key);
      if (r.kind == Compiler::VarRef::Ref) {
        Emit(Op::LdG, r.ref, 0, 1);
        return;
      }
      if (r.kind == Compiler::VarRef::Const) {
        PushConst(r.value);
        return;
      }
      auto f = c_.ResolveFunc(e.key);
      if (f.script || f.native) Fail("Variable required", e);
      Fail("Undeclared identifier: '" + e.name + "'", e);
    }
    case NK::Index: {
      const Node& b = *e.kid(0);
      if (b.kind == NK::Ident) {
        int slot, islot;
        if (FindLocal(b.key, slot)) {
          if (e.kid(1)->kind == NK::Ident && FindLocal(e.kid(1)->key, islot)) {
            Emit(Op::IdxLL, 0, slot, 1);
            fn_.code.back().c = islot;
            return;
          }
          Expr(*e.kid(1));
          Emit(Op::IdxL, slot, 0, 0);
          return;
        }
        auto r = c_.ResolveVar(b.key);
        if (r.kind == Compiler::VarRef::Ref) {
          Expr(*e.kid(1));
          Emit(Op::IdxG, r.ref, 0, 0);
          return;
        }
      }
      Expr(b);
      Expr(*e.kid(1));
      Emit(Op::Idx, 0, 0, -1);
      return;
    }
    case NK::Call: Call(e, true); return;
    case NK::Unary:
      Expr(*e.kid(0));
      Emit(e.name == "-" ? Op::Neg : e.name == "!" ? Op::Not : Op::BNot, 0, 0, 0);
      return;
    case NK::Binary:
    case NK::LogAnd:
    case NK::LogOr: OperatorChain(e); return;
    case NK::Cond: {
      Expr(*e.kid(0));
      std::size_t jf = Emit(Op::Jf, 0, 0, -1);
      Expr(*e.kid(1));
      std::size_t j = Emit(Op::Jmp, 0, 0, 0);
      Patch(jf, Here());
      depth_ -= 1;
      Expr(*e.kid(2));
      Patch(j, Here());
      return;
    }
    case NK::Assign: Assign(e, true); return;
    case NK::PreInc:
    case NK::PreDec:
    case NK::PostInc:
    case NK::PostDec: IncDec(e, true); return;
    case NK::ArrayLit: {
      // The elements go on the stack a run at a time, each run then made
      // into the array or appended to it: a literal of any length needs no
      // more stack than a short one.
      constexpr std::size_t kRun = 64;
      const std::size_t n = e.kids.size();
      for (std::size_t first = 0; first == 0 || first < n; first += kRun) {
        const std::size_t end = std::min(n, first + kRun);
        for (std::size_t k = first; k < end; ++k) Expr(*e.kids[k]);
        const auto count = static_cast<int>(end - first);
        Emit(Op::NewArr, count, first ? 1 : 0, (first ? 0 : 1) - count);
      }
      return;
    }
    case NK::Cast:
      Expr(*e.kid(0));
      Emit(Op::Cast, 0, static_cast<int>(e.type), 0);
      return;
    default: Fail("Syntax error", e);
  }
}

// Binary and logical operators group to the left: "a + b + c" is
// ((a + b) + c), a tree as deep as the chain is long. Its left spine is
// walked in a loop, so a chain of any length compiles without a recursion
// as deep as the chain; only the right operands recurse, and those nest no
// deeper than the parser allows.
void FuncCompiler::OperatorChain(const Node& top) {
  std::vector<const Node*> spine;
  for (const Node* n = &top; IsChainLink(*n); n = n->kid(0)) spine.push_back(n);
  const Node& first = *spine.back();
  if (!FusedBinary(first)) {
    Expr(*first.kid(0));
    ChainStep(first);
  }
  for (std::size_t k = spine.size() - 1; k-- > 0;) ChainStep(*spine[k]);
}

// An operation of a local with a constant or another local, in one
// instruction; false when e is not of that form.
bool FuncCompiler::FusedBinary(const Node& e) {
  if (e.kind != NK::Binary) return false;
  Op op = BinaryOp(e.name);
  const Node& l = *e.kid(0);
  const Node& r = *e.kid(1);
  int ls, rs;
  if (op > Op::Shr || l.kind != NK::Ident || !FindLocal(l.key, ls)) return false;
  if (IsLiteral(r)) {
    std::size_t j = Emit(Op::BinLK, 0, ls, 1);
    fn_.code[j].c = c_.ConstIndex(r.value);
    fn_.code[j].k = static_cast<std::uint8_t>(op);
    return true;
  }
  if (r.kind == NK::Ident && FindLocal(r.key, rs)) {
    std::size_t j = Emit(Op::BinLL, 0, ls, 1);
    fn_.code[j].c = rs;
    fn_.code[j].k = static_cast<std::uint8_t>(op);
    return true;
  }
  return false;
}

// The rest of one operator of a chain, its left operand on the stack.
void FuncCompiler::ChainStep(const Node& e) {
  const Node& r = *e.kid(1);
  if (e.kind == NK::Binary) {
    Op op = BinaryOp(e.name);
    if (op <= Op::Shr && IsLiteral(r)) {
      std::size_t j = Emit(Op::BinK, 0, 0, 0);
      fn_.code[j].c = c_.ConstIndex(r.value);
      fn_.code[j].k = static_cast<std::uint8_t>(op);
      return;
    }
    Expr(r);
    Emit(op, 0, 0, -1);
    return;
  }
  bool isAnd = e.kind == NK::LogAnd;
  std::size_t j1 = Emit(isAnd ? Op::Jf : Op::Jt, 0, 0, -1);
  Expr(r);
  std::size_t j2 = Emit(isAnd ? Op::Jf : Op::Jt, 0, 0, -1);
  PushConst(Variant(isAnd));
  std::size_t j3 = Emit(Op::Jmp, 0, 0, 0);
  Patch(j1, Here());
  Patch(j2, Here());
  depth_ -= 1;
  PushConst(Variant(!isAnd));
  Patch(j3, Here());
}

// Returns true when nothing was left on the stack (only with wantValue false).
bool FuncCompiler::Call(const Node& e, bool wantValue) {
  auto f = c_.ResolveFunc(e.key);
  int slot;
  if (FindLocal(e.key, slot) && !f.script && !f.native) Fail("Function expected: '" + e.name + "'", e);
  if (f.script) {
    const Function& fn = *f.script;
    std::size_t n = fn.paramTypes.size();
    if (e.kids.size() > n) Fail("Too many actual parameters", e);
    for (std::size_t i = e.kids.size(); i < n; ++i)
      if (!fn.hasDefault[i]) Fail("Not enough actual parameters", e);
    for (auto& a : e.kids) Expr(*a);
    for (std::size_t i = e.kids.size(); i < n; ++i) PushConst(fn.defaults[i]);
    Emit(Op::Call, c_.FuncRefIndex(&fn), static_cast<std::int32_t>(n), 1 - static_cast<int>(n));
    return false;
  }
  if (f.native) {
    const NativeFunc& nf = *f.native;
    if (nf.intrinsic == Intrinsic::ExceptionMessage) {
      if (!e.kids.empty()) Fail("Too many actual parameters", e);
      Emit(Op::ExMsg, 0, 0, 1);
      return false;
    }
    if (nf.intrinsic == Intrinsic::VarArrayRedim) {
      if (e.kids.size() < 2) Fail("Not enough actual parameters", e);
      if (e.kids.size() > 2) Fail("Too many actual parameters", e);
      if (e.kid(0)->kind != NK::Ident) Fail("Variable required", *e.kid(0));
      Target t = ResolveTarget(*e.kid(0));
      Load(t);
      Expr(*e.kid(1));
      Emit(t.kind == Target::Local ? Op::RedimL : Op::RedimG, t.index, static_cast<int>(t.type), -2);
      if (!wantValue) return true;
      Emit(Op::PushE, 0, 0, 1);
      return false;
    }
    const auto& ps = nf.decl.params;
    if (e.kids.size() > ps.size()) Fail("Too many actual parameters", e);
    for (std::size_t i = e.kids.size(); i < ps.size(); ++i)
      if (!ps[i].hasDefault) Fail("Not enough actual parameters", e);
    for (auto& a : e.kids) Expr(*a);
    for (std::size_t i = e.kids.size(); i < ps.size(); ++i) PushConst(ps[i].defaultValue);
    Emit(Op::CallN, c_.NativeRefIndex(&nf), static_cast<std::int32_t>(ps.size()), 1 - static_cast<int>(ps.size()));
    return false;
  }
  Fail("Undeclared identifier: '" + e.name + "'", e);
}

void FuncCompiler::Assign(const Node& e, bool wantValue) {
  const Node& lhs = *e.kid(0);
  const Node& rhs = *e.kid(1);
  const bool plain = e.name == "=";
  Op op = plain ? Op::Add : BinaryOp(e.name.substr(0, e.name.size() - 1));
  if (lhs.kind == NK::Ident) {
    Target t = ResolveTarget(lhs);
    // x += e and x = x + e on a local add in place (strings grow without copying).
    if (t.kind == Target::Local) {
      const Node* addend = nullptr;
      if (e.name == "+=") addend = &rhs;
      int same;
      if (plain && rhs.kind == NK::Binary && rhs.name == "+" && rhs.kid(0)->kind == NK::Ident &&
          FindLocal(rhs.kid(0)->key, same) && same == t.index)
        addend = rhs.kid(1);
      int from;
      if (addend && addend->kind == NK::Ident && FindLocal(addend->key, from)) {
        std::size_t j = Emit(Op::AddLToL, t.index, static_cast<int>(t.type), 0);
        fn_.code[j].c = from;
        if (wantValue) Load(t);
        return;
      }
      if (addend) {
        Expr(*addend);
        Emit(Op::AddToL, t.index, static_cast<int>(t.type), -1);
        if (wantValue) Load(t);
        return;
      }
    }
    // A global joined to: left and right operand, then one instruction
    // that appends in place when the left one is the global's own string.
    if (t.kind == Target::Global && (e.name == "+=" || (plain && IsPlus(rhs)))) {
      if (plain) {
        Expr(*rhs.kid(0));
        Expr(*rhs.kid(1));
      } else {
        Load(t);
        Expr(rhs);
      }
      Emit(Op::AddStG, t.index, static_cast<int>(t.type), -2);
      if (wantValue) Load(t);
      return;
    }
    if (plain) {
      Expr(rhs);
    } else {
      Load(t);
      Expr(rhs);
      Emit(op, 0, 0, -1);
    }
    Store(t);
    if (wantValue) Load(t);
    return;
  }
  // Element of an array variable: a[i] = v.
  const Node& base = *lhs.kid(0);
  if (base.kind != NK::Ident) Fail("Left side cannot be assigned to", lhs);
  Target t = ResolveTarget(base);
  // An element joined to, as a global above: index, left and right operand,
  // then one instruction.
  const Op addStore = t.kind == Target::Local ? Op::AddStIdxL : Op::AddStIdxG;
  if (e.name == "+=") {
    int ti = Temp();
    Expr(*lhs.kid(1));
    Emit(Op::StL, ti, 0, -1);
    Emit(Op::LdL, ti, 0, 1);
    Load(t);
    Emit(Op::LdL, ti, 0, 1);
    Emit(Op::Idx, 0, 0, -1);
    Expr(rhs);
    Emit(addStore, t.index, 0, -3);
    if (wantValue) ReloadElement(t, ti);
    return;
  }
  if (plain && IsPlus(rhs)) {
    int ti = -1;
    Expr(*lhs.kid(1));
    if (wantValue) {
      ti = Temp();
      Emit(Op::StL, ti, 0, -1);
      Emit(Op::LdL, ti, 0, 1);
    }
    Expr(*rhs.kid(0));
    Expr(*rhs.kid(1));
    Emit(addStore, t.index, 0, -3);
    if (wantValue) ReloadElement(t, ti);
    return;
  }
  if (plain && !wantValue) {
    int islot;
    if (t.kind == Target::Local && lhs.kid(1)->kind == NK::Ident && FindLocal(lhs.kid(1)->key, islot)) {
      Expr(rhs);
      Emit(Op::StIdxLL, t.index, islot, -1);
      return;
    }
    Expr(*lhs.kid(1));
    Expr(rhs);
    StoreIndexed(t);
    return;
  }
  int ti = Temp(), tv = Temp();
  Expr(*lhs.kid(1));
  Emit(Op::StL, ti, 0, -1);
  if (plain) {
    Expr(rhs);
  } else {
    Load(t);
    Emit(Op::LdL, ti, 0, 1);
    Emit(Op::Idx, 0, 0, -1);
    Expr(rhs);
    Emit(op, 0, 0, -1);
  }
  Emit(Op::StL, tv, 0, -1);
  Emit(Op::LdL, ti, 0, 1);
  Emit(Op::LdL, tv, 0, 1);
  StoreIndexed(t);
  if (wantValue) Emit(Op::LdL, tv, 0, 1);
}

void FuncCompiler::IncDec(const Node& e, bool wantValue) {
  const bool inc = e.kind == NK::PreInc || e.kind == NK::PostInc;
  const bool post = e.kind == NK::PostInc || e.kind == NK::PostDec;
  const Node& target = *e.kid(0);
  if (target.kind == NK::Ident) {
    Target t = ResolveTarget(target);
    if (t.kind == Target::Local) {
      if (wantValue && post) Load(t);
      Emit(inc ? Op::IncL : Op::DecL, t.index, static_cast<int>(t.type), 0);
      if (wantValue && !post) Load(t);
      return;
    }
    if (wantValue && post) Load(t);
    Load(t);
    Emit(Op::PushI, 1, 0, 1);
    Emit(inc ? Op::Add : Op::Sub, 0, 0, -1);
    Store(t);
    if (wantValue && !post) Load(t);
    return;
  }
  const Node& base = *target.kid(0);
  if (base.kind != NK::Ident) Fail("Left side cannot be assigned to", target);
  Target t = ResolveTarget(base);
  int ti = Temp(), tv = Temp();
  Expr(*target.kid(1));
  Emit(Op::StL, ti, 0, -1);
  Load(t);
  Emit(Op::LdL, ti, 0, 1);
  Emit(Op::Idx, 0, 0, -1);
  if (wantValue && post) {
    Emit(Op::Dup, 0, 0, 1);
    Emit(Op::StL, tv + 0, 0, -1);
  }
  Emit(Op::PushI, 1, 0, 1);
  Emit(inc ? Op::Add : Op::Sub, 0, 0, -1);
  int tn = Temp();
  Emit(Op::StL, tn, 0, -1);
  Emit(Op::LdL, ti, 0, 1);
  Emit(Op::LdL, tn, 0, 1);
  StoreIndexed(t);
  if (wantValue) Emit(Op::LdL, post ? tv : tn, 0, 1);
}

}  // namespace cscript
