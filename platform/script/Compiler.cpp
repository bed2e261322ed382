#include "platform/script/Compiler.h"

#include <algorithm>

namespace cscript {

namespace {

[[noreturn]] void Fail(const std::string& msg, const Node& at) { throw CompileError(msg, at.line, at.col); }

std::string HeaderOf(const Node& f) {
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

class FuncCompiler {
public:
  FuncCompiler(Compiler& c, Function& fn, bool isInit) : c_(c), fn_(fn), isInit_(isInit) {}

  void CompileBody(const Node& f) {
    PushScope();
    const Node* params = f.kid(0);
    for (std::size_t i = 0; params && i < params->kids.size(); ++i) {
      const Node& p = *params->kids[i];
      DeclareLocal(p.key, p, 0);
    }
    fn_.line = f.line;
    fn_.col = f.col;
    const Node* body = f.kid(1);
    for (auto& s : body->kids) Statement(*s);
    PopScope();
    Emit(Op::RetE, 0, 0, 0);
    Finish();
  }

  // The initialiser function: global declarators and top-level blocks.
  void InitItem(const Node& item) {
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

  void FinishInit() {
    Emit(Op::RetE, 0, 0, 0);
    Finish();
  }

  void CompileEval(const Node& e, const std::vector<std::string>& keys) {
    PushScope();
    for (auto& k : keys) {
      int slot = next_++;
      scopes_.back()[k] = slot;
    }
    fn_.numSlots = next_;
    Expr(e);
    Emit(Op::Ret, 0, 0, -1);
    PopScope();
    Finish();
  }

private:
  struct Ctx {
    bool isLoop;                 // loop (break and continue) or switch (break)
    std::size_t tryDepth;        // active tries when entered
    std::vector<std::size_t> breaks, continues;
  };
  struct TryCtx {
    const Node* finallyBlock;  // null when the try has no finally
  };

  std::int32_t Here() const { return static_cast<std::int32_t>(fn_.code.size()); }
  std::size_t Emit(Op op, std::int32_t a, std::int32_t b, int delta) {
    if (posDirty_) {
      if (!fn_.positions.empty() && fn_.positions.back().pc == Here())
        fn_.positions.back() = PosEntry{Here(), curLine_, curCol_};
      else
        fn_.positions.push_back(PosEntry{Here(), curLine_, curCol_});
      posDirty_ = false;
    }
    if (!c_.TakeInstruction()) throw CompileError("Program too large", curLine_, curCol_);
    fn_.code.push_back(Instr{op, 0, pendingLine_ ? std::uint8_t{1} : std::uint8_t{0}, 0, a, b, 0});
    pendingLine_ = false;
    depth_ += delta;
    if (depth_ > fn_.maxStack) fn_.maxStack = depth_;
    return fn_.code.size() - 1;
  }
  void Patch(std::size_t at, std::int32_t target) { fn_.code[at].a = target; }
  void SetPos(const Node& n) {
    if (n.line != curLine_ || n.col != curCol_) {
      curLine_ = n.line;
      curCol_ = n.col;
      posDirty_ = true;
    }
  }
  // The next instruction starts a statement: the stop request and the line
  // hook are checked before it runs.
  void Line(const Node& n) {
    SetPos(n);
    pendingLine_ = true;
  }
  void Finish() {
    if (next_ > fn_.numSlots) fn_.numSlots = next_;
    fn_.maxStack += 2;
  }

  void PushScope() { scopes_.emplace_back(); }
  void PopScope() {
    for (auto& [k, slot] : scopes_.back())
      for (auto& l : fn_.locals)
        if (l.slot == slot && l.endPc < 0) l.endPc = Here();
    scopes_.pop_back();
  }
  int DeclareLocal(const std::string& key, const Node& at, int startPc) {
    if (scopes_.back().count(key)) Fail("Identifier redeclared: '" + at.name + "'", at);
    int slot = next_++;
    if (next_ > 60000) Fail("Too many local variables", at);
    scopes_.back()[key] = slot;
    fn_.locals.push_back(LocalInfo{key, slot, startPc, -1});
    return slot;
  }
  int Temp() { return next_++; }
  bool FindLocal(const std::string& key, int& slot) const {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      auto f = it->find(key);
      if (f != it->end()) {
        slot = f->second;
        return true;
      }
    }
    return false;
  }
  TypeKind LocalType(int slot) const {
    auto it = localTypes_.find(slot);
    return it == localTypes_.end() ? TypeKind::Variant : it->second;
  }

  // ---- statements ----

  void Statement(const Node& s) {
    switch (s.kind) {
      case NK::Block: {
        PushScope();
        for (auto& k : s.kids) Statement(*k);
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
          for (std::size_t k = 1; k < c.kids.size(); ++k) Statement(*c.kids[k]);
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

  void CloseCtx(std::int32_t cont, std::int32_t end) {
    Ctx c = std::move(ctx_.back());
    ctx_.pop_back();
    for (auto j : c.breaks) Patch(j, end);
    for (auto j : c.continues) Patch(j, cont);
  }

  // Leaves the active tries down to depth: each handler is dropped and its
  // finally block runs.
  void LeaveTries(std::size_t depth) {
    std::vector<TryCtx> saved(tries_.begin() + static_cast<std::ptrdiff_t>(depth), tries_.end());
    for (std::size_t k = tries_.size(); k > depth; --k) {
      TryCtx t = tries_[k - 1];
      Emit(Op::EndTry, 0, 0, 0);
      if (t.finallyBlock) {
        tries_.resize(k - 1);
        Statement(*t.finallyBlock);
      }
    }
    tries_.resize(depth);
    tries_.insert(tries_.end(), saved.begin(), saved.end());
  }

  void TryStatement(const Node& s) {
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
      Statement(*fin);
      std::size_t j = Emit(Op::Jmp, 0, 0, 0);
      Patch(t1, Here());
      Statement(*fin);
      Emit(Op::Rethrow, 0, 0, 0);
      Patch(j, Here());
    } else {
      std::size_t toFin = Emit(Op::Jmp, 0, 0, 0);
      Patch(t1, Here());
      std::size_t t2 = Emit(Op::Try, 0, 0, 0);
      tries_.push_back(TryCtx{fin});
      Statement(*katch);
      tries_.pop_back();
      Emit(Op::EndTry, 0, 0, 0);
      Patch(toFin, Here());
      Statement(*fin);
      std::size_t j = Emit(Op::Jmp, 0, 0, 0);
      Patch(t2, Here());
      Statement(*fin);
      Emit(Op::Rethrow, 0, 0, 0);
      Patch(j, Here());
    }
  }

  void LocalDecl(const Node& d, bool line = true) {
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
        localTypes_[slot] = v->type;
        Emit(Op::StL, slot, static_cast<int>(v->type), -1);
      }
    }
  }

  // ---- expressions ----

  void PushConst(const Variant& v) {
    if (v.IsInteger() && v.RawInt() >= INT32_MIN && v.RawInt() <= INT32_MAX)
      Emit(Op::PushI, static_cast<std::int32_t>(v.RawInt()), 0, 1);
    else if (v.IsEmpty())
      Emit(Op::PushE, 0, 0, 1);
    else
      Emit(Op::PushK, c_.ConstIndex(v), 0, 1);
  }

  static bool CompareKind(const std::string& op, std::uint8_t& k) {
    if (op == "<") k = CmpLt;
    else if (op == "<=") k = CmpLe;
    else if (op == ">") k = CmpGt;
    else if (op == ">=") k = CmpGe;
    else if (op == "==") k = CmpEq;
    else if (op == "!=") k = CmpNe;
    else return false;
    return true;
  }
  static bool IsLiteral(const Node& n) {
    return n.kind == NK::IntLit || n.kind == NK::FloatLit || n.kind == NK::StrLit || n.kind == NK::BoolLit;
  }

  // "for (...; i < n; i++)" over an integer local: the step and the test
  // become one instruction (continue then jumps to it).
  void FuseCountingLoop(std::int32_t cont, std::int32_t body, std::size_t entry) {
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
  void LoopIf(const Node& e, std::int32_t target) {
    std::uint8_t k;
    if (e.kind == NK::Binary && CompareKind(e.name, k)) {
      const Node& l = *e.kid(0);
      const Node& r = *e.kid(1);
      int ls, rs;
      if (l.kind == NK::Ident && FindLocal(l.key, ls)) {
        if (IsLiteral(r)) {
          std::size_t j = Emit(Op::LoopCmpLK, target, ls, 0);
          fn_.code[j].c = c_.ConstIndex(r.value);
          fn_.code[j].k = k;
          return;
        }
        if (r.kind == NK::Ident && FindLocal(r.key, rs)) {
          std::size_t j = Emit(Op::LoopCmpLL, target, ls, 0);
          fn_.code[j].c = rs;
          fn_.code[j].k = k;
          return;
        }
      }
      Expr(l);
      Expr(r);
      std::size_t j = Emit(Op::LoopCmp, target, 0, -2);
      fn_.code[j].k = k;
      return;
    }
    Expr(e);
    Emit(Op::LoopT, target, 0, -1);
  }

  // Compiles a condition; returns the jump taken when it is false.
  std::size_t CondJump(const Node& e) {
    std::uint8_t k;
    if (e.kind == NK::Binary && CompareKind(e.name, k)) {
      const Node& l = *e.kid(0);
      const Node& r = *e.kid(1);
      int ls, rs;
      if (l.kind == NK::Ident && FindLocal(l.key, ls)) {
        if (IsLiteral(r)) {
          std::size_t j = Emit(Op::JCmpLK, 0, ls, 0);
          fn_.code[j].c = c_.ConstIndex(r.value);
          fn_.code[j].k = k;
          return j;
        }
        if (r.kind == NK::Ident && FindLocal(r.key, rs)) {
          std::size_t j = Emit(Op::JCmpLL, 0, ls, 0);
          fn_.code[j].c = rs;
          fn_.code[j].k = k;
          return j;
        }
      }
      Expr(l);
      Expr(r);
      std::size_t j = Emit(Op::JCmp, 0, 0, -2);
      fn_.code[j].k = k;
      return j;
    }
    Expr(e);
    return Emit(Op::Jf, 0, 0, -1);
  }

  struct Target {
    enum Kind { Local, Global } kind;
    int index;
    TypeKind type;
  };

  Target ResolveTarget(const Node& id) {
    int slot;
    if (FindLocal(id.key, slot)) return Target{Target::Local, slot, LocalType(slot)};
    auto r = c_.ResolveVar(id.key);
    if (r.kind == Compiler::VarRef::Ref) return Target{Target::Global, r.ref, r.type};
    if (r.kind == Compiler::VarRef::Const) Fail("Left side cannot be assigned to", id);
    if (c_.ResolveFunc(id.key).script || c_.ResolveFunc(id.key).native) Fail("Variable required", id);
    Fail("Undeclared identifier: '" + id.name + "'", id);
  }
  void Load(const Target& t) { Emit(t.kind == Target::Local ? Op::LdL : Op::LdG, t.index, 0, 1); }
  void Store(const Target& t) { Emit(t.kind == Target::Local ? Op::StL : Op::StG, t.index, static_cast<int>(t.type), -1); }
  void StoreIndexed(const Target& t) { Emit(t.kind == Target::Local ? Op::StIdxL : Op::StIdxG, t.index, 0, -2); }

  static Op BinaryOp(const std::string& op) {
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

  // Compiles an expression whose value is not used.
  void Discard(const Node& e) {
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

  void Expr(const Node& e) {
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
      case NK::ArrayLit:
        for (auto& k : e.kids) Expr(*k);
        Emit(Op::NewArr, static_cast<std::int32_t>(e.kids.size()), 0, 1 - static_cast<int>(e.kids.size()));
        return;
      case NK::Cast:
        Expr(*e.kid(0));
        Emit(Op::Cast, 0, static_cast<int>(e.type), 0);
        return;
      default: Fail("Syntax error", e);
    }
  }

  static bool IsChainLink(const Node& n) {
    return n.kind == NK::Binary || n.kind == NK::LogAnd || n.kind == NK::LogOr;
  }

  // Binary and logical operators group to the left: "a + b + c" is
  // ((a + b) + c), a tree as deep as the chain is long. Its left spine is
  // walked in a loop, so a chain of any length compiles without a recursion
  // as deep as the chain; only the right operands recurse, and those nest no
  // deeper than the parser allows.
  void OperatorChain(const Node& top) {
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
  bool FusedBinary(const Node& e) {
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
  void ChainStep(const Node& e) {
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
  bool Call(const Node& e, bool wantValue) {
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
        Emit(Op::Redim, 0, 0, -1);
        Store(t);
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

  void Assign(const Node& e, bool wantValue) {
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

  void IncDec(const Node& e, bool wantValue) {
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

  Compiler& c_;
  Function& fn_;
  bool isInit_;
  int curLine_ = 0, curCol_ = 0;
  bool posDirty_ = false;
  bool pendingLine_ = false;
  int next_ = 0;
  int depth_ = 0;
  std::vector<std::unordered_map<std::string, int>> scopes_;
  std::unordered_map<int, TypeKind> localTypes_;
  std::vector<Ctx> ctx_;
  std::vector<TryCtx> tries_;

  friend class cscript::Compiler;

public:
  void SetParamTypes(const Node& f) {
    const Node* params = f.kid(0);
    for (std::size_t i = 0; params && i < params->kids.size(); ++i) {
      const Node& p = *params->kids[i];
      localTypes_[static_cast<int>(i)] = p.flag ? TypeKind::Variant : p.type;
    }
  }
};

}  // namespace

namespace {

// Plain code takes a few instructions per token; the floor leaves room for
// the repeated finally blocks of ordinary scripts.
std::size_t CodeBound(std::size_t sourceTokens) {
  constexpr std::size_t kFloor = std::size_t{1} << 20;
  constexpr std::size_t kPerToken = 16;
  return kFloor + kPerToken * sourceTokens;
}

}  // namespace

Compiler::Compiler(Interpreter& owner, std::size_t sourceTokens)
    : owner_(owner), codeLeft_(CodeBound(sourceTokens)) {}

Interpreter* Compiler::NextInChain(Interpreter* p) const {
  if (p->parent_) return p->parent_;
  if (p->isGlobalUnit_) return nullptr;
  return &Interpreter::GlobalUnit();
}

int Compiler::ConstIndex(const Variant& v) {
  prog_->consts.push_back(v);
  return static_cast<int>(prog_->consts.size() - 1);
}

int Compiler::GlobalRefIndex(Variant* cell, TypeKind type) {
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
  auto g = prog_->globalIndex.find(key);
  if (g != prog_->globalIndex.end()) {
    r.kind = VarRef::Ref;
    r.type = prog_->globalInfo[static_cast<std::size_t>(g->second)].type;
    r.ref = GlobalRefIndex(&prog_->globals[static_cast<std::size_t>(g->second)], r.type);
    return r;
  }
  int hops = 0;
  for (Interpreter* p = &owner_; p && hops < 32; p = NextInChain(p), ++hops) {
    if ((p != &owner_ || evalMode_) && p->program_) {
      auto& pp = *p->program_;
      auto pg = pp.globalIndex.find(key);
      if (pg != pp.globalIndex.end()) {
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
  return r;
}

Compiler::FuncRef Compiler::ResolveFunc(const std::string& key) {
  FuncRef r;
  auto f = prog_->funcIndex.find(key);
  if (f != prog_->funcIndex.end()) {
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

std::shared_ptr<Program> Compiler::CompileProgram(const Node& root) {
  prog_ = std::make_shared<Program>();
  Program& prog = *prog_;
  auto init = std::make_unique<Function>();
  init->name = "(init)";
  init->result = TypeKind::Void;
  init->prog = &prog;
  prog.functions.push_back(std::move(init));

  // Pass 1: every function and global is known before any code is compiled,
  // so functions may call functions defined further down.
  std::vector<const Node*> defs;
  std::size_t globalCount = 0;
  for (auto& item : root.kids)
    if (item->kind == NK::VarDecl) globalCount += item->kids.size();
  prog.globals.reserve(globalCount);
  for (auto& item : root.kids) {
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
        TypeKind t = p->flag ? TypeKind::Variant : p->type;
        fn->paramTypes.push_back(t);
        if (t != TypeKind::Variant && t != TypeKind::Array) fn->needsParamConversion = true;
        if (p->kid(0)) {
          Variant d = p->kid(0)->value;
          try {
            ConvertTo(d, t);
          } catch (const ScriptError& ex) {
            Fail(ex.what(), *p->kid(0));
          }
          fn->defaults.push_back(d);
          fn->hasDefault.push_back(true);
        } else {
          if (!fn->hasDefault.empty() && fn->hasDefault.back()) Fail("Default value required", *p);
          fn->defaults.emplace_back();
          fn->hasDefault.push_back(false);
        }
      }
      prog.funcIndex[item->key] = static_cast<int>(prog.functions.size());
      prog.functions.push_back(std::move(fn));
      defs.push_back(item.get());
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
  for (auto& item : root.kids)
    if (item->kind != NK::FuncDef) initc.InitItem(*item);
  initc.FinishInit();
  std::size_t k = 1;
  for (const Node* def : defs) {
    Function& fn = *prog.functions[k++];
    FuncCompiler fc(*this, fn, false);
    fc.SetParamTypes(*def);
    fc.CompileBody(*def);
  }
  return prog_;
}

std::shared_ptr<Program> Compiler::CompileExpression(const Node& expr, const std::vector<std::string>& localKeys) {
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
