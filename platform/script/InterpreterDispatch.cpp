// The dispatch loop of the interpreter: one handler per instruction.
// Interpreter::Run calls it, on the thread that runs the script, for the frame
// it has just pushed; it returns that frame's result, runs the script's own
// calls and returns on the way without recursion, and lets every error pass
// to Run, which hands it to the script's catch block or unwinds. Loops over
// integer locals go on along the integer road of IntegerStretch.h.
#include "platform/script/Interpreter.h"

#include "platform/script/Code.h"
#include "platform/script/IntegerStretch.h"
#include "platform/script/Operations.h"

namespace cscript {

// Runs the frame on top of st.frames and every script call it makes, until the frame at index
// baseFrame is popped. Call pushes a frame and Ret pops one, both inside this loop, so script
// recursion never deepens the C++ stack. Locals and working values share one stack of Variants: a
// frame's locals start at base, and sp points one past the top value. Any exception first records
// pc and sp (see the catch at the end) and then passes to Run.
Variant Interpreter::Dispatch(ExecState& st, std::size_t baseFrame) {
  using namespace ops;
  // Cached copies of the top frame's state: the frame, the next instruction, its function's code,
  // its first local, its program's constants (K) and its pointers to global variables (G).
  // CS_LOAD_FRAME reloads all of them after each push or pop.
  Frame* f;
  const Instr* pc;
  const Instr* code;
  Variant* base;
  // sp lives in a local for speed and is written back to st.sp before anything outside the loop
  // may look at the stack: the line hook, a native handler, the return to Run, and any exception.
  Variant* sp = st.sp;
  const Variant* K;
  Variant* const* G;
  // Relaxed loads are enough here: Terminate on another thread only sets a bit, and the loop sees
  // it at the next statement start, loop turn or call.
  const std::atomic<std::uint8_t>& attention = attention_;
  // Read once, so changing it while the loop runs has no effect on this run.
  const bool hooks = st.hooks;  // Evaluate runs no hook

#define CS_LOAD_FRAME()           \
  f = &st.frames.back();          \
  pc = f->pc;                     \
  code = f->fn->code.data();      \
  base = f->base;                 \
  K = f->fn->prog->consts.data(); \
  G = f->fn->prog->globalRefs.data();

  CS_LOAD_FRAME();

// A handler: its case (for the switch that names them all) and its label.
#define CS_OP(NAME) \
  case Op::NAME:    \
  op_##NAME:
// At a statement's start the stop request and the line hook are looked at;
// only when either asks for something does it take the longer road.
#define CS_NEXT()                                                                    \
  do {                                                                               \
    ip = pc++;                                                                       \
    if (ip->line && attention.load(std::memory_order_relaxed)) goto statement_start; \
    goto* jump[static_cast<std::size_t>(ip->op)];                                    \
  } while (0)
#define CS_STOP_CHECK() \
  if (attention.load(std::memory_order_relaxed) & kStopRequested) throw TerminateSignal{}
// A loop's backward jump. When nothing asks for attention the loop goes on
// along the integer road for as far as that takes it (IntegerStretch.h);
// whatever it hands back is run here. Otherwise it goes the usual way.
#define CS_LOOP_BACK()                                                           \
  do {                                                                           \
    f->hookLine = -1;                                                            \
    if (attention.load(std::memory_order_relaxed)) {                             \
      CS_STOP_CHECK();                                                           \
    } else {                                                                     \
      const StretchEnd end = RunIntegerStretch(code + ip->a, sp, *f, attention); \
      pc = end.pc;                                                               \
      sp = end.sp;                                                               \
      CS_NEXT();                                                                 \
    }                                                                            \
    pc = code + ip->a;                                                           \
    CS_NEXT();                                                                   \
  } while (0)

// Integers and doubles inline; everything else through Arith.
#define CS_ARITH(OPNAME, INTEXPR, DBLEXPR)                                       \
  CS_OP(OPNAME) {                                                                \
    Variant& a = sp[-2];                                                         \
    Variant& b = sp[-1];                                                         \
    if (a.IsInteger() && b.IsInteger()) {                                        \
      std::int64_t x = a.RawInt(), y = b.RawInt();                               \
      a.SetRawInt(INTEXPR);                                                      \
    } else if (a.IsNumeric() && b.IsNumeric()) {                                 \
      double x = a.IsDouble() ? a.RawDouble() : static_cast<double>(a.RawInt()); \
      double y = b.IsDouble() ? b.RawDouble() : static_cast<double>(b.RawInt()); \
      a.SetDouble(DBLEXPR);                                                      \
    } else {                                                                     \
      Arith(Op::OPNAME, a, b);                                                   \
    }                                                                            \
    b = Variant();                                                               \
    --sp;                                                                        \
    CS_NEXT();                                                                   \
  }

// For the bitwise operators only a pair of integers is handled inline; there is no double path, so
// doubles, strings and every other mix go to Arith.
#define CS_INT_BINARY(OPNAME, EXPR)                \
  CS_OP(OPNAME) {                                  \
    Variant& a = sp[-2];                           \
    Variant& b = sp[-1];                           \
    if (a.IsInteger() && b.IsInteger()) {          \
      std::int64_t x = a.RawInt(), y = b.RawInt(); \
      a.SetRawInt(EXPR);                           \
    } else {                                       \
      Arith(Op::OPNAME, a, b);                     \
    }                                              \
    b.Clear();                                     \
    --sp;                                          \
    CS_NEXT();                                     \
  }

// ++local, then the jump back while it compares with the bound. An int or
// long local against an integer bound, the usual counting loop, takes one
// test of the types and no branch for the comparison.
#define CS_COUNTING_LOOP(OPNAME, BOUND)                                        \
  CS_OP(OPNAME) {                                                              \
    Variant& v = base[ip->b];                                                  \
    const Variant& bound = BOUND;                                              \
    if (__builtin_expect(v.IsInteger() && bound.IsInteger(), 1)) {             \
      std::int64_t n = WrapAdd(v.RawInt(), 1);                                 \
      if (ip->t == static_cast<std::uint8_t>(TypeKind::Int)) n = WrapInt32(n); \
      v.SetRawInt(n);                                                          \
      /* the bound may be the local itself: read it after the step */          \
      if (IntCompare(n, bound.RawInt(), ip->k))                                \
        CS_LOOP_BACK();                                                        \
      CS_NEXT();                                                               \
    }                                                                          \
    if (v.IsInteger()) {                                                       \
      std::int64_t n = WrapAdd(v.RawInt(), 1);                                 \
      if (ip->t == static_cast<std::uint8_t>(TypeKind::Int)) n = WrapInt32(n); \
      v.SetRawInt(n);                                                          \
    } else {                                                                   \
      Variant one(1);                                                          \
      Arith(Op::Add, v, one);                                                  \
      Convert(v, ip->t);                                                       \
    }                                                                          \
    if (CompareTrue(v, BOUND, ip->k)) CS_LOOP_BACK();                          \
    CS_NEXT();                                                                 \
  }

// The boolean result replaces the left operand and the right slot is cleared, so the stack shrinks
// by one.
#define CS_COMPARE(OPNAME, KIND)                \
  CS_OP(OPNAME) {                               \
    bool r = CompareTrue(sp[-2], sp[-1], KIND); \
    sp[-2].SetBool(r);                          \
    sp[-1].Clear();                             \
    --sp;                                       \
    CS_NEXT();                                  \
  }

  // Each handler ends by jumping straight to the next instruction's handler
  // (CS_NEXT): one indirect jump per handler predicts far better than the
  // single shared one of a switch in a loop.
#define CS_LABEL(NAME) &&op_##NAME,
  // Built with GCC's labels-as-values extension (&&label and goto*). The table is indexed by the
  // numeric value of Op, so CS_EVERY_OP must list the ops in enumeration order and give exactly
  // kOpCount entries. Being static, it is built only once.
  static const void* const jump[kOpCount] = {CS_EVERY_OP(CS_LABEL)};
#undef CS_LABEL

  // ip is the instruction being executed, and pc already points at the one after it. Handlers read
  // their operands through ip, and a jump only has to set pc.
  const Instr* ip;
  try {
    CS_NEXT();
  // Reached from CS_NEXT only when the instruction starts a statement (its line is nonzero) and
  // some attention bit is set.
  statement_start:
    // A statement starts: stop request and line hook.
    CS_STOP_CHECK();
    // Hooks run only when this state allows them and the hook bit is set. Evaluate's state turns
    // them off, so an expression evaluated from inside the hook cannot call the hook again.
    if (hooks && (attention.load(std::memory_order_relaxed) & kHookInstalled)) {
      int line, col;
      PositionAt(*f->fn, pc, line, col);
      // The hook runs once per source line, so a second statement on the same line does not call
      // it again. CS_LOOP_BACK and a new frame reset hookLine to -1, so each loop turn and each
      // call's first line calls the hook again.
      if (f->hookLine != line) {
        f->hookLine = line;
        // The frame's pc and the stack top are brought up to date first, so that while the hook
        // holds the script, the stored state matches this point.
        f->pc = pc;
        st.sp = sp;
        CallHook(st, line, col);
        // The hook may itself have called Terminate, or another thread may have done so while the
        // hook waited.
        CS_STOP_CHECK();
      }
    }
    // All checks have passed; execution goes on to the handler of ip, which has not run yet.
    goto* jump[static_cast<std::size_t>(ip->op)];
    {
      // Control enters these handlers only through the jump-table labels; the switch gives each
      // handler its case.
      switch (ip->op) {
        CS_OP(PushK) *sp++ = K[ip->a]; CS_NEXT();
        CS_OP(PushI) (sp++)->SetInt(ip->a); CS_NEXT();
        // Nothing is written: the slot at sp must already be Empty. This is why handlers clear the
        // slots they pop.
        CS_OP(PushE) ++sp; CS_NEXT();
        CS_OP(Pop) (--sp)->Clear(); CS_NEXT();
        // Copies the top value into the free slot above it.
        CS_OP(Dup) *sp = sp[-1]; ++sp; CS_NEXT();
        CS_OP(LdL) *sp++ = base[ip->a]; CS_NEXT();
        CS_OP(LdL2)
          sp[0] = base[ip->a];
          sp[1] = base[ip->b];
          sp += 2;
          CS_NEXT();
        // The value is converted to the local's declared type (ip->b) before it is stored, for
        // example an integer stored into a double local.
        CS_OP(StL) {
          Variant& v = *--sp;
          Convert(v, ip->b);
          base[ip->a] = std::move(v);
          CS_NEXT();
        }
        // The local's declared type travels in ip->b. The popped operand is cleared so that the
        // slot above sp is Empty again.
        CS_OP(AddToL) {
          Variant& v = *--sp;
          AddToLocal(base[ip->a], v, ip->b);
          v.Clear();
          CS_NEXT();
        }
        // local a += local c, with no stack traffic at all.
        CS_OP(AddLToL) AddToLocal(base[ip->a], base[ip->c], ip->b); CS_NEXT();
        // G holds pointers to the variables' values rather than the values themselves, so the
        // value is read through the pointer.
        CS_OP(LdG) *sp++ = *G[ip->a]; CS_NEXT();
        CS_OP(StG) {
          Variant& v = *--sp;
          Convert(v, ip->b);
          *G[ip->a] = std::move(v);
          CS_NEXT();
        }
        CS_OP(Idx) {
          {  // its objects end before the jump to the next handler
            // The element is built in a temporary and only then put into sp[-2], because sp[-2] is
            // the container that Element reads.
            Variant e = Element(sp[-2], sp[-1]);
            sp[-2] = std::move(e);
            sp[-1] = Variant();
            --sp;
          }
          CS_NEXT();
        }
        CS_OP(IdxL)
        CS_OP(IdxG) {
          // The container is a local or a global, and the index is on the stack. The element
          // replaces the index in the same slot, so the stack depth does not change.
          const Variant& c = ip->op == Op::IdxL ? base[ip->a] : *G[ip->a];
          Variant& i = sp[-1];
          if (c.IsArray() && i.IsInteger()) {
            Variant e = c.At(i.RawInt());
            i = std::move(e);
          } else {
            Variant e = Element(c, i);
            i = std::move(e);
          }
          CS_NEXT();
        }
        CS_OP(StIdxL)
        CS_OP(StIdxG) {
          // Stack layout: the index at sp[-2] and the value at sp[-1]. A non-integer index is
          // turned into an integer with ToInt64, and the value is moved into the element.
          Variant& target = ip->op == Op::StIdxL ? base[ip->a] : *G[ip->a];
          Variant& i = sp[-2];
          std::int64_t k = i.IsInteger() ? i.RawInt() : i.ToInt64();
          target.MutableAt(k) = std::move(sp[-1]);
          i = Variant();
          sp -= 2;
          CS_NEXT();
        }
          // For example 2 + 3 gives the integer 5, 2 + 0.5 gives the double 2.5, and a string
          // operand goes to Arith.
          CS_ARITH(Add, WrapAdd(x, y), x + y)
          CS_ARITH(Sub, WrapSub(x, y), x - y)
          CS_ARITH(Mul, WrapMul(x, y), x * y)
          CS_INT_BINARY(BAnd, x & y)
          CS_INT_BINARY(BOr, x | y)
          CS_INT_BINARY(BXor, x ^ y)
        CS_OP(Mod) {
          // The inline path is taken only for a positive divisor, using C++ truncating remainder:
          // 7 % 3 is 1 and -7 % 3 is -1. A zero or negative divisor, and any other type, is left
          // to Arith.
          Variant& a = sp[-2];
          Variant& b = sp[-1];
          if (a.IsInteger() && b.IsInteger() && b.RawInt() > 0)
            a.SetRawInt(a.RawInt() % b.RawInt());
          else
            Arith(Op::Mod, a, b);
          b = Variant();
          --sp;
          CS_NEXT();
        }
        // These three always go through Arith, with no inline path.
        CS_OP(Div)
        CS_OP(Shl)
        CS_OP(Shr) {
          Variant& a = sp[-2];
          Arith(ip->op, a, sp[-1]);
          sp[-1] = Variant();
          --sp;
          CS_NEXT();
        }
          CS_COMPARE(Lt, CmpLt)
          CS_COMPARE(Le, CmpLe)
          CS_COMPARE(Gt, CmpGt)
          CS_COMPARE(Ge, CmpGe)
          CS_COMPARE(Eq, CmpEq)
          CS_COMPARE(Ne, CmpNe)
        CS_OP(JCmp) {
          bool r = CompareTrue(sp[-2], sp[-1], ip->k);
          sp[-2].Clear();
          sp[-1].Clear();
          sp -= 2;
          if (!r) pc = code + ip->a;
          CS_NEXT();
        }
        // Compares a local with a constant directly, with nothing pushed.
        CS_OP(JCmpLK)
          if (!CompareTrue(base[ip->b], K[ip->c], ip->k)) pc = code + ip->a;
          CS_NEXT();
        CS_OP(JCmpLL)
          if (!CompareTrue(base[ip->b], base[ip->c], ip->k)) pc = code + ip->a;
          CS_NEXT();
        // Integers are negated with WrapSub(0, x). Values that are neither integer nor double are
        // first made a number with ToNum, and the result keeps the kind ToNum chose.
        CS_OP(Neg) {
          Variant& a = sp[-1];
          if (a.IsInteger())
            a.SetRawInt(WrapSub(0, a.RawInt()));
          else if (a.IsDouble())
            a = Variant(-a.RawDouble());
          else {
            Num x = ToNum(a);
            a = x.isDouble ? Variant(-x.d) : Variant(static_cast<long long>(WrapSub(0, x.i)));
          }
          CS_NEXT();
        }
        CS_OP(Not) sp[-1] = Variant(!sp[-1].ToBool()); CS_NEXT();
        CS_OP(BNot) sp[-1] = Variant(static_cast<long long>(~sp[-1].ToInt64())); CS_NEXT();
        CS_OP(Cast) Convert(sp[-1], ip->b); CS_NEXT();
        CS_OP(ToBool) sp[-1] = Variant(sp[-1].ToBool()); CS_NEXT();
        CS_OP(Jmp) pc = code + ip->a; CS_NEXT();
        // Pops the condition. Jt jumps when it is true, and Jf jumps when it is false.
        CS_OP(Jf)
        CS_OP(Jt) {
          Variant& v = *--sp;
          bool b = v.IsBoolean() ? v.RawBool() : v.ToBool();
          v = Variant();
          if (b == (ip->op == Op::Jt)) pc = code + ip->a;
          CS_NEXT();
        }
        // An unconditional backward jump. It still goes through CS_LOOP_BACK, so the stop check
        // and the integer road apply to every turn.
        CS_OP(Loop)
          CS_LOOP_BACK();
        // The opposite sense of JCmp: the loop goes on when the comparison is true.
        CS_OP(LoopCmp) {
          bool r = CompareTrue(sp[-2], sp[-1], ip->k);
          sp[-2].Clear();
          sp[-1].Clear();
          sp -= 2;
          if (r) {
            CS_LOOP_BACK();
          }
          CS_NEXT();
        }
        CS_OP(LoopCmpLK)
          if (CompareTrue(base[ip->b], K[ip->c], ip->k)) {
            CS_LOOP_BACK();
          }
          CS_NEXT();
        CS_OP(LoopCmpLL)
          if (CompareTrue(base[ip->b], base[ip->c], ip->k)) {
            CS_LOOP_BACK();
          }
          CS_NEXT();
        CS_OP(LoopT) {
          Variant& v = *--sp;
          bool b = v.IsBoolean() ? v.RawBool() : v.ToBool();
          v = Variant();
          if (b) {
            CS_LOOP_BACK();
          }
          CS_NEXT();
        }
        // The result goes into the free slot at sp, and the local itself is left unchanged. When
        // BinaryFast declines, the local is copied into that slot and Arith combines the copy with
        // the constant.
        CS_OP(BinLK) {
          if (!BinaryFast(static_cast<Op>(ip->k), base[ip->b], K[ip->c], *sp)) {
            *sp = base[ip->b];
            Arith(static_cast<Op>(ip->k), *sp, K[ip->c]);
          }
          ++sp;
          CS_NEXT();
        }
        CS_OP(BinLL) {
          if (!BinaryFast(static_cast<Op>(ip->k), base[ip->b], base[ip->c], *sp)) {
            *sp = base[ip->b];
            Arith(static_cast<Op>(ip->k), *sp, base[ip->c]);
          }
          ++sp;
          CS_NEXT();
        }
          // For example, in for (int i = 0; i < 10; i++), i is local b, 10 is constant c and k is
          // the kind of comparison. After each step i is compared again, and the loop goes back
          // while the comparison holds, so the body runs for i = 0 to 9. For an Int local the step
          // passes through WrapInt32.
          CS_COUNTING_LOOP(IncLoopLK, K[ip->c])
          CS_COUNTING_LOOP(IncLoopLL, base[ip->c])
        CS_OP(BinK) BinaryInto(static_cast<Op>(ip->k), sp[-1], K[ip->c]); CS_NEXT();
        // Both the container and the index are locals, and the element is pushed.
        CS_OP(IdxLL) {
          const Variant& c = base[ip->b];
          const Variant& i = base[ip->c];
          if (c.IsArray() && i.IsInteger())
            *sp = c.At(i.RawInt());
          else
            *sp = Element(c, i);
          ++sp;
          CS_NEXT();
        }
        // The index is local b, the value is on top of the stack, and the target is local a.
        CS_OP(StIdxLL) {
          const Variant& i = base[ip->b];
          std::int64_t k = i.IsInteger() ? i.RawInt() : i.ToInt64();
          base[ip->a].MutableAt(k) = std::move(sp[-1]);
          --sp;
          CS_NEXT();
        }
        // The top ip->b values become the callee's first locals where they lie (nb is its base),
        // with no copy. Reaching maxDepth frames, or failing to reserve room for the callee's
        // slots, its deepest stack and one more value, raises "Stack overflow".
        CS_OP(Call) {
          const Function* callee = f->fn->prog->funcRefs[static_cast<std::size_t>(ip->a)];
          Variant* nb = sp - ip->b;
          if (st.frames.size() >= static_cast<std::size_t>(st.maxDepth) ||
              !st.Reserve(nb + callee->numSlots + callee->maxStack + 1))
            throw ScriptError("Stack overflow");
          if (callee->needsParamConversion)
            for (std::size_t i = 0; i < callee->paramTypes.size(); ++i)
              Convert(nb[i], static_cast<std::int32_t>(callee->paramTypes[i]));
          // Checked before the frame is pushed, so a stopped script does not enter the callee.
          CS_STOP_CHECK();
          // Ret resumes the caller from this saved pc.
          f->pc = pc;
          // A hookLine of -1 makes the callee's first statement call the hook.
          st.frames.push_back(Frame{callee, callee->code.data(), nb, -1});
          CS_LOAD_FRAME();
          // For example, with 2 arguments and numSlots 5, sp starts at nb + 5, and slots 2 to 4
          // are the callee's other locals.
          sp = nb + callee->numSlots;
          CS_NEXT();
        }
        CS_OP(CallN) {
          {  // its objects end before the jump to the next handler
            const NativeFunc* nf = f->fn->prog->nativeRefs[static_cast<std::size_t>(ip->a)];
            Variant* args = sp - ip->b;
            for (std::size_t i = 0; i < nf->decl.params.size(); ++i)
              Convert(args[i], static_cast<std::int32_t>(nf->decl.params[i].type));
            // Written back because the handler runs outside this loop and may re-enter the
            // interpreter or throw.
            f->pc = pc;
            st.sp = sp;
            Variant r = nf->handler(nf->upperName, std::span<Variant>(args, static_cast<std::size_t>(ip->b)));
            // The argument slots are cleared and the result takes the first of them, so a call
            // with n arguments leaves one value.
            for (Variant* p = args; p < sp; ++p) *p = Variant();
            sp = args;
            *sp++ = std::move(r);
            // A long-running handler that saw StopRequested and returned early stops the script
            // here.
            CS_STOP_CHECK();
          }
          CS_NEXT();
        }
        // Ret converts the popped value to the declared result type, and RetE returns Empty. Every
        // slot from base to sp is cleared, then the try handlers of this frame and deeper ones are
        // dropped, then the frame is popped.
        CS_OP(Ret)
        CS_OP(RetE) {
          {  // its objects end before the jump to the next handler
            Variant r;
            if (ip->op == Op::Ret) {
              r = std::move(*--sp);
              Convert(r, static_cast<std::int32_t>(f->fn->result));
            }
            for (Variant* p = base; p < sp; ++p) *p = Variant();
            const std::size_t me = st.frames.size() - 1;
            while (!st.handlers.empty() && st.handlers.back().frame >= me) st.handlers.pop_back();
            Variant* calleeBase = base;
            st.frames.pop_back();
            // Back at the frame Run pushed: st.sp is left at the callee's base, where its
            // arguments began, and the result goes to Run.
            if (st.frames.size() == baseFrame) {
              st.sp = calleeBase;
              return r;
            }
            // Otherwise the caller resumes, and the result takes the callee's base slot, so its
            // arguments are replaced by one value.
            CS_LOAD_FRAME();
            sp = calleeBase;
            *sp++ = std::move(r);
          }
          CS_NEXT();
        }
        // Records the frame index, the catch block's address and the stack top, so that Run can
        // resume there after an error.
        CS_OP(Try)
          st.handlers.push_back(TryHandler{st.frames.size() - 1, code + ip->a, sp});
          CS_NEXT();
        // Drops the innermost handler when the try block ends without an error.
        CS_OP(EndTry)
          if (!st.handlers.empty()) st.handlers.pop_back();
          CS_NEXT();
        // Rethrows the stored exception object when there is one; otherwise it throws a
        // ScriptError made from the stored text.
        CS_OP(Rethrow)
          if (st.exception) std::rethrow_exception(st.exception);
          throw ScriptError(st.exceptionText);
        CS_OP(ExMsg) *sp++ = st.exceptionText; CS_NEXT();
        CS_OP(Throw) {
          // A string goes as it is: shared, not copied, every byte kept.
          Variant& v = sp[-1];
          // Any value that is not a string is thrown as its ToString text.
          throw ScriptThrow(v.IsString() ? v : Variant(v.ToString()));
        }
        // ip->a values are on the stack. With ip->b set they are appended to the array just below
        // the first of them; for example, with a = 3, first is sp - 3 and the array is at
        // first[-1].
        CS_OP(NewArr) {
          if (ip->b) {  // appends to the array below them
            Variant* first = sp - ip->a;
            first[-1].AppendItems(first, sp);
            sp = first;
            CS_NEXT();
          }
          {  // its objects end before the jump to the next handler
            std::vector<Variant> items;
            items.reserve(static_cast<std::size_t>(ip->a));
            Variant* first = sp - ip->a;
            for (Variant* p = first; p < sp; ++p) items.push_back(std::move(*p));
            sp = first;
            *sp++ = Variant::MakeArray(std::move(items), 0);
          }
          CS_NEXT();
        }
        CS_OP(DeclArr) {
          // Replaces the size with an array indexed 0 to size - 1, each element the zero value of
          // type ip->b. For example, 3 gives indices 0 to 2, 0 gives an empty array, and a
          // negative size fails.
          std::int64_t size = sp[-1].ToInt64();
          if (size < 0) throw ScriptError("Index out of bounds");
          sp[-1] = Variant::MakeArray(0, size - 1, ZeroOf(static_cast<TypeKind>(ip->b)));
          CS_NEXT();
        }
        CS_OP(IncL)
        CS_OP(DecL) {
          // After the step the local is converted back to its declared type (ip->b), also on the
          // integer path.
          Variant& v = base[ip->a];
          std::int64_t d = ip->op == Op::IncL ? 1 : -1;
          if (v.IsInteger()) {
            v.SetRawInt(WrapAdd(v.RawInt(), d));
          } else {
            Variant one(static_cast<long long>(d));
            Arith(Op::Add, v, one);
          }
          Convert(v, ip->b);
          CS_NEXT();
        }
        CS_OP(RedimL)
        CS_OP(RedimG) {
          // The variable's value was taken before the bound was worked
          // out; when it is still the variable's own array, the stack lets
          // go of it and the variable grows in place instead of a copy.
          Variant& v = ip->op == Op::RedimL ? base[ip->a] : *G[ip->a];
          // Stack layout: the value taken from the variable at sp[-2] and the new high bound at
          // sp[-1].
          Variant& held = sp[-2];
          const std::int64_t high = sp[-1].ToInt64();
          sp[-1] = Variant();
          if (v.SharesOnlyWith(held)) {
            held = Variant();
            v.Redim(high);
            Convert(v, ip->b);
          } else {
            // The value is shared elsewhere or is no longer the variable's own: the held value is
            // resized and converted, and then replaces the variable.
            held.Redim(high);
            Convert(held, ip->b);
            v = std::move(held);
          }
          sp -= 2;
          CS_NEXT();
        }
        // Compiles g += x. sp[-2] holds g's earlier value and sp[-1] holds x. When g's string is
        // shared only with that copy, the copy is dropped and x is appended in place, which avoids
        // copying the whole string.
        CS_OP(AddStG) {
          Variant& g = *G[ip->a];
          Variant& left = sp[-2];
          if (g.SharesOnlyWith(left) && g.IsString()) {
            left = Variant();
            AddInto(g, sp[-1]);
          } else {
            // Otherwise the sum is computed in the stack slot, converted to the global's type, and
            // stored.
            BinaryInto(Op::Add, left, sp[-1]);
            Convert(left, ip->b);
            g = std::move(left);
          }
          sp[-1] = Variant();
          sp -= 2;
          CS_NEXT();
        }
        CS_OP(AddStIdxL)
        CS_OP(AddStIdxG) {
          Variant& target = ip->op == Op::AddStIdxL ? base[ip->a] : *G[ip->a];
          Variant& i = sp[-3];
          Variant& left = sp[-2];
          // Stack layout: the index at sp[-3], the element's earlier value at sp[-2] and the
          // addend at sp[-1]. Only an integer index is looked for as an existing element, for the
          // in-place string append.
          Variant* element = i.IsInteger() ? target.FindOwnElement(i.RawInt()) : nullptr;
          if (element && element->SharesOnlyWith(left) && element->IsString()) {
            left = Variant();
            AddInto(*element, sp[-1]);
          } else {
            // Otherwise the sum is stored through MutableAt at the index, which has been made an
            // integer.
            BinaryInto(Op::Add, left, sp[-1]);
            const std::int64_t k = i.IsInteger() ? i.RawInt() : i.ToInt64();
            target.MutableAt(k) = std::move(left);
          }
          i = Variant();
          sp[-1] = Variant();
          sp -= 3;
          CS_NEXT();
        }
        default:
          throw ScriptError("Invalid instruction");
      }
    }
  } catch (...) {
    // Note where the error arose, for its position and the try handlers.
    f->pc = pc;
    st.sp = sp;
    // The exception is rethrown unchanged, so an exception from a handler reaches Run as it was
    // thrown.
    throw;
  }
#undef CS_LOAD_FRAME
#undef CS_ARITH
#undef CS_INT_BINARY
#undef CS_COMPARE
#undef CS_COUNTING_LOOP
#undef CS_OP
#undef CS_NEXT
#undef CS_STOP_CHECK
#undef CS_LOOP_BACK
}

}  // namespace cscript
