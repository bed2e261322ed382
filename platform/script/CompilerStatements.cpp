// The statements of a function: its body, the initialiser's items, blocks,
// branches, loops, switch, the exits through try and finally, and the
// conditions of branches and loops, which become one compare-and-jump
// instruction where they can.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/script/FuncCompiler.h"

namespace cscript {

namespace {

bool CompareKind(const std::string& op, std::uint8_t& k) {
  if (op == "<") k = CmpLt;
  else if (op == "<=") k = CmpLe;
  else if (op == ">") k = CmpGt;
  else if (op == ">=") k = CmpGe;
  else if (op == "==") k = CmpEq;
  else if (op == "!=") k = CmpNe;
  else return false;
  return true;
}

}  // namespace

void FuncCompiler::CompileBody(const Node& f, std::size_t locals) {
  PushScope();
  const Node* params = f.kid(0);
  // A function may declare tens of thousands of locals: the tables of names
  // and locals take their size once instead of growing (and rehashing) step
  // by step. Each declarator gives at least two instructions.
  const std::size_t names = (params ? params->kids.size() : 0) + locals;
  names_.Reserve(names);
  declared_.reserve(names);
  localTypes_.reserve(names);
  fn_.locals.reserve(names);
  fn_.code.reserve(2 * locals + 1);
  for (std::size_t i = 0; params && i < params->kids.size(); ++i) {
    const Node& p = *params->kids[i];
    DeclareLocal(p.key, p, 0);
  }
  fn_.line = f.line;
  fn_.col = f.col;
  StatementReader body(c_.Tokens(), f.bodyAt);
  while (const NodePtr s = body.Next()) Statement(*s);
  PopScope();
  Emit(Op::RetE, 0, 0, 0);
  Finish();
}

// The initialiser function: global declarators and top-level blocks.
void FuncCompiler::InitItem(const Node& item) {
  if (item.kind == NK::VarDecl) {
    for (auto& d : item.kids) {
      Line(item);
      auto ref = c_.ResolveVar(d->key);
      if (d->flag) {
        Expr(*d->kid(0));
        Emit(Op::DeclArr, 0, static_cast<int>(d->type), 0);
        if (d->kid(1)) Fail("Array initialisers are not supported", *d->kid(1));
        Emit(Op::StG, ref.ref, static_cast<int>(TypeKind::Variant), -1);
      } else if (d->kid(1)) {
        Expr(*d->kid(1));
        Emit(Op::StG, ref.ref, static_cast<int>(d->type), -1);
      }
    }
  } else {
    Statement(item);
  }
}

void FuncCompiler::FinishInit() {
  Emit(Op::RetE, 0, 0, 0);
  Finish();
}

void FuncCompiler::CompileEval(const Node& e, const std::vector<std::string>& keys) {
  PushScope();
  for (auto& k : keys) Bind(names_.Add(k), next_++, kNoLocal);
  fn_.numSlots = next_;
  Expr(e);
  Emit(Op::Ret, 0, 0, -1);
  PopScope();
  Finish();
}

void FuncCompiler::SetParamTypes(const Node& f) {
  const Node* params = f.kid(0);
  for (std::size_t i = 0; params && i < params->kids.size(); ++i) {
    const Node& p = *params->kids[i];
    SetLocalType(static_cast<int>(i), p.flag ? TypeKind::Variant : p.type);
  }
}

// ---- statements ----

void FuncCompiler::Statement(const Node& s) {
  switch (s.kind) {
    case NK::Block: {
      // Each statement is parsed again, compiled and let go before the next.
      PushScope();
      StatementReader block(c_.Tokens(), s);
      while (const NodePtr k = block.Next()) Statement(*k);
      PopScope();
      break;
    }
    case NK::Empty: break;
    case NK::VarDecl: LocalDecl(s); break;
    case NK::ExprStmt:
      Line(s);
      Discard(*s.kid(0));
      break;
    case NK::If: {
      Line(s);
      std::size_t jf = CondJump(*s.kid(0));
      Statement(*s.kid(1));
      if (s.kid(2)) {
        std::size_t j = Emit(Op::Jmp, 0, 0, 0);
        Patch(jf, Here());
        Statement(*s.kid(2));
        Patch(j, Here());
      } else {
        Patch(jf, Here());
      }
      break;
    }
    case NK::While: {
      // Tested at the bottom: one fused instruction per turn.
      Line(s);
      std::size_t toCond = Emit(Op::Jmp, 0, 0, 0);
      std::int32_t body = Here();
      ctx_.push_back(Ctx{true, tries_.size(), {}, {}});
      Statement(*s.kid(1));
      std::int32_t cond = Here();
      Patch(toCond, cond);
      Line(s);
      LoopIf(*s.kid(0), body);
      CloseCtx(cond, Here());
      break;
    }
    case NK::DoWhile: {
      std::int32_t body = Here();
      ctx_.push_back(Ctx{true, tries_.size(), {}, {}});
      Statement(*s.kid(0));
      std::int32_t cont = Here();
      Line(*s.kid(1));
      LoopIf(*s.kid(1), body);
      CloseCtx(cont, Here());
      break;
    }
    case NK::For: {
      Line(s);
      PushScope();
      if (const Node* init = s.kid(0)) {
        if (init->kind == NK::VarDecl)
          LocalDecl(*init, false);
        else
          for (auto& e : init->kids) Discard(*e->kid(0));
      }
      std::size_t toCond = Emit(Op::Jmp, 0, 0, 0);
      std::int32_t body = Here();
      ctx_.push_back(Ctx{true, tries_.size(), {}, {}});
      Statement(*s.kid(3));
      std::int32_t cont = Here();
      SetPos(s);
      if (const Node* step = s.kid(2))
        for (auto& e : step->kids) Discard(*e->kid(0));
      Patch(toCond, Here());
      Line(s);
      if (s.kid(1))
        LoopIf(*s.kid(1), body);
      else
        Emit(Op::Loop, body, 0, 0);
      FuseCountingLoop(cont, body, toCond);
      CloseCtx(cont, Here());
      PopScope();
      break;
    }
    case NK::Switch: {
      Line(s);
      int tmp = Temp();
      Expr(*s.kid(0));
      Emit(Op::StL, tmp, static_cast<int>(TypeKind::Variant), -1);
      std::vector<std::size_t> jumps;
      std::size_t defaultCase = SIZE_MAX;
      for (std::size_t i = 1; i < s.kids.size(); ++i) {
        const Node& c = *s.kids[i];
        if (c.flag) {
          defaultCase = i;
          jumps.push_back(SIZE_MAX);
          continue;
        }
        Emit(Op::LdL, tmp, 0, 1);
        Emit(Op::PushK, c_.ConstIndex(c.kid(0)->value), 0, 1);
        Emit(Op::Eq, 0, 0, -1);
        jumps.push_back(Emit(Op::Jt, 0, 0, -1));
      }
      std::size_t toDefault = Emit(Op::Jmp, 0, 0, 0);
      ctx_.push_back(Ctx{false, tries_.size(), {}, {}});
      PushScope();
      for (std::size_t i = 1; i < s.kids.size(); ++i) {
        const Node& c = *s.kids[i];
        if (i == defaultCase)
          Patch(toDefault, Here());
        else
          Patch(jumps[i - 1], Here());
        StatementReader body(c_.Tokens(), c);
        while (const NodePtr k = body.Next()) Statement(*k);
      }
      PopScope();
      if (defaultCase == SIZE_MAX) Patch(toDefault, Here());
      CloseCtx(-1, Here());
      break;
    }
    case NK::Break:
    case NK::Continue: {
      bool isBreak = s.kind == NK::Break;
      Ctx* target = nullptr;
      for (auto it = ctx_.rbegin(); it != ctx_.rend(); ++it)
        if (isBreak || it->isLoop) {
          target = &*it;
          break;
        }
      if (!target) Fail(isBreak ? "'break' outside a loop" : "'continue' outside a loop", s);
      Line(s);
      LeaveTries(target->tryDepth);
      std::size_t j = Emit(Op::Jmp, 0, 0, 0);
      // LeaveTries may compile finally blocks that push contexts: look the target up again.
      Ctx* t2 = nullptr;
      for (auto it = ctx_.rbegin(); it != ctx_.rend(); ++it)
        if (isBreak || it->isLoop) {
          t2 = &*it;
          break;
        }
      (isBreak ? t2->breaks : t2->continues).push_back(j);
      break;
    }
    case NK::Return: {
      Line(s);
      const Node* e = s.kid(0);
      bool value = e && fn_.result != TypeKind::Void && !isInit_;
      if (e && !value) Discard(*e);
      if (value) {
        Expr(*e);
        if (!tries_.empty()) {
          int tmp = Temp();
          Emit(Op::StL, tmp, 0, -1);
          LeaveTries(0);
          SetPos(s);
          Emit(Op::LdL, tmp, 0, 1);
        }
        Emit(Op::Ret, 0, 0, -1);
      } else {
        LeaveTries(0);
        Emit(Op::RetE, 0, 0, 0);
      }
      break;
    }
    case NK::Throw:
      Line(s);
      Expr(*s.kid(0));
      Emit(Op::Throw, 0, 0, -1);
      break;
    case NK::Try: TryStatement(s); break;
    default: Fail("Syntax error", s);
  }
}

void FuncCompiler::CloseCtx(std::int32_t cont, std::int32_t end) {
  Ctx c = std::move(ctx_.back());
  ctx_.pop_back();
  for (auto j : c.breaks) Patch(j, end);
  for (auto j : c.continues) Patch(j, cont);
}

// Leaves the active tries down to depth: each handler is dropped and its
// finally block runs.
void FuncCompiler::LeaveTries(std::size_t depth) {
  std::vector<TryCtx> saved(tries_.begin() + static_cast<std::ptrdiff_t>(depth), tries_.end());
  for (std::size_t k = tries_.size(); k > depth; --k) {
    TryCtx t = tries_[k - 1];
    Emit(Op::EndTry, 0, 0, 0);
    if (t.finallyBlock) {
      tries_.resize(k - 1);
      // The finally block stands outside its try: a break or continue in it
      // belongs to the loops around the try, not to the loops inside it that
      // this way out leaves.
      const auto inside = std::find_if(ctx_.begin(), ctx_.end(), [k](const Ctx& c) { return c.tryDepth >= k; });
      std::vector<Ctx> left(std::make_move_iterator(inside), std::make_move_iterator(ctx_.end()));
      ctx_.erase(inside, ctx_.end());
      Statement(*t.finallyBlock);
      ctx_.insert(ctx_.end(), std::make_move_iterator(left.begin()), std::make_move_iterator(left.end()));
    }
  }
  tries_.resize(depth);
  tries_.insert(tries_.end(), saved.begin(), saved.end());
}

void FuncCompiler::TryStatement(const Node& s) {
  Line(s);
  const Node* body = s.kid(0);
  const Node* katch = s.kid(1);
  const Node* fin = s.kid(2);
  std::size_t t1 = Emit(Op::Try, 0, 0, 0);
  tries_.push_back(TryCtx{fin});
  Statement(*body);
  tries_.pop_back();
  Emit(Op::EndTry, 0, 0, 0);
  if (katch && !fin) {
    std::size_t j = Emit(Op::Jmp, 0, 0, 0);
    Patch(t1, Here());
    Statement(*katch);
    Patch(j, Here());
  } else if (!katch && fin) {
    FinallyBothWays(*fin, t1);
  } else {
    std::size_t toFin = Emit(Op::Jmp, 0, 0, 0);
    Patch(t1, Here());
    std::size_t t2 = Emit(Op::Try, 0, 0, 0);
    tries_.push_back(TryCtx{fin});
    Statement(*katch);
    tries_.pop_back();
    Emit(Op::EndTry, 0, 0, 0);
    Patch(toFin, Here());
    FinallyBothWays(*fin, t2);
  }
}

// The finally block once for the way out without an error and once, at the
// handler of the try, for the way out with one, which it throws on.
void FuncCompiler::FinallyBothWays(const Node& fin, std::size_t handler) {
  Statement(fin);
  std::size_t j = Emit(Op::Jmp, 0, 0, 0);
  Patch(handler, Here());
  Statement(fin);
  Emit(Op::Rethrow, 0, 0, 0);
  Patch(j, Here());
}

void FuncCompiler::LocalDecl(const Node& d, bool line) {
  for (auto& v : d.kids) {
    if (line) Line(d);
    std::int32_t start = Here();
    if (v->flag) {
      Expr(*v->kid(0));
      Emit(Op::DeclArr, 0, static_cast<int>(v->type), 0);
      if (v->kid(1)) Fail("Array initialisers are not supported", *v->kid(1));
      int slot = DeclareLocal(v->key, *v, start);
      Emit(Op::StL, slot, static_cast<int>(TypeKind::Variant), -1);
    } else {
      if (v->kid(1))
        Expr(*v->kid(1));
      else
        PushConst(ZeroOf(v->type));
      int slot = DeclareLocal(v->key, *v, start);
      SetLocalType(slot, v->type);
      Emit(Op::StL, slot, static_cast<int>(v->type), -1);
    }
  }
}

// ---- loops and conditions ----

// "for (...; i < n; i++)" over an integer local: the step and the test
// become one instruction (continue then jumps to it).
void FuncCompiler::FuseCountingLoop(std::int32_t cont, std::int32_t body, std::size_t entry) {
  if (Here() - cont != 2) return;
  Instr& step = fn_.code[static_cast<std::size_t>(cont)];
  Instr& test = fn_.code[static_cast<std::size_t>(cont) + 1];
  if (step.op != Op::IncL || step.line) return;
  if (test.op != Op::LoopCmpLK && test.op != Op::LoopCmpLL) return;
  if (test.b != step.a || test.a != body) return;
  TypeKind t = static_cast<TypeKind>(step.b);
  if (t != TypeKind::Int && t != TypeKind::Long) return;
  Instr fused = test;
  fused.op = test.op == Op::LoopCmpLK ? Op::IncLoopLK : Op::IncLoopLL;
  fused.t = static_cast<std::uint8_t>(t);
  // The first test, without the step, moves to the loop's entry.
  Instr first = test;
  first.op = test.op == Op::LoopCmpLK ? Op::JCmpLK : Op::JCmpLL;
  first.line = fn_.code[entry].line;
  first.a = Here() - 1;
  fn_.code[entry] = first;
  step = fused;
  fn_.code.pop_back();
  // The position table may name the removed instruction.
  while (!fn_.positions.empty() && fn_.positions.back().pc >= Here()) {
    PosEntry e = fn_.positions.back();
    fn_.positions.pop_back();
    if (fn_.positions.empty() || fn_.positions.back().pc < cont) fn_.positions.push_back(PosEntry{cont, e.line, e.col});
  }
}

// The backward jump of a loop, taken while the condition holds.
void FuncCompiler::LoopIf(const Node& e, std::int32_t target) {
  CompareJump(e, target, {Op::LoopCmpLK, Op::LoopCmpLL, Op::LoopCmp, Op::LoopT});
}

// Compiles a condition; returns the jump taken when it is false.
std::size_t FuncCompiler::CondJump(const Node& e) {
  return CompareJump(e, 0, {Op::JCmpLK, Op::JCmpLL, Op::JCmp, Op::Jf});
}

// A comparison of a local with a constant or another local becomes one
// compare-and-jump instruction; other comparisons compare their two values
// on the stack, and any other condition is tested as a value.
std::size_t FuncCompiler::CompareJump(const Node& e, std::int32_t target, const JumpOps& ops) {
  std::uint8_t k;
  if (e.kind == NK::Binary && CompareKind(e.name, k)) {
    const Node& l = *e.kid(0);
    const Node& r = *e.kid(1);
    int ls, rs;
    if (l.kind == NK::Ident && FindLocal(l.key, ls)) {
      if (IsLiteral(r)) {
        std::size_t j = Emit(ops.localConst, target, ls, 0);
        fn_.code[j].c = c_.ConstIndex(r.value);
        fn_.code[j].k = k;
        return j;
      }
      if (r.kind == NK::Ident && FindLocal(r.key, rs)) {
        std::size_t j = Emit(ops.localLocal, target, ls, 0);
        fn_.code[j].c = rs;
        fn_.code[j].k = k;
        return j;
      }
    }
    Expr(l);
    Expr(r);
    std::size_t j = Emit(ops.values, target, 0, -2);
    fn_.code[j].k = k;
    return j;
  }
  Expr(e);
  return Emit(ops.test, target, 0, -1);
}

}  // namespace cscript
