#include "platform/script/IntegerStretch.h"

#include "platform/script/Operations.h"

namespace cscript {

namespace {

// Declared types whose integer values need no conversion beyond the wrap
// of an int to 32 bits.
inline bool HoldsIntegers(std::int32_t t) {
  const auto kind = static_cast<TypeKind>(t);
  return kind == TypeKind::Int || kind == TypeKind::Long || kind == TypeKind::Variant;
}

inline std::int64_t Fit(std::int64_t n, std::int32_t t) {
  return static_cast<TypeKind>(t) == TypeKind::Int ? ops::WrapInt32(n) : n;
}

// A slot that can take an integer without letting go of a string or array.
inline bool Plain(const Variant& v) { return v.Type() < VarType::String; }

// The instructions this road runs (for integer values), and for each
// instruction its place in the jump table of RunIntegerStretch: 0, the
// hand-back, for the rest.
#define CS_TAKEN_OPS(X) X(PushI) X(Pop) X(LdL) X(StL) X(AddToL) X(AddLToL) X(IncL) X(DecL) X(BinLK) X(BinLL) \
  X(IdxLL) X(StIdxLL) X(Jmp) X(JCmpLK) X(JCmpLL) X(Loop) X(LoopCmpLK) X(LoopCmpLL) X(IncLoopLK) X(IncLoopLL)
struct JumpPlaces {
  std::uint8_t of[kOpCount];
};
constexpr JumpPlaces MakeJumpPlaces() {
  JumpPlaces places{};
  std::uint8_t next = 1;
#define CS_PLACE(NAME) places.of[static_cast<std::size_t>(Op::NAME)] = next++;
  CS_TAKEN_OPS(CS_PLACE)
#undef CS_PLACE
  return places;
}
constexpr JumpPlaces kJumpPlaces = MakeJumpPlaces();

}  // namespace

StretchEnd RunIntegerStretch(const Instr* pc, Variant* sp, Frame& frame,
                             const std::atomic<std::uint8_t>& attention) {
  const Instr* const code = frame.fn->code.data();
  Variant* const base = frame.base;
  const Variant* const K = frame.fn->prog->consts.data();
  const auto wanted = [&] { return attention.load(std::memory_order_relaxed) != 0; };

  // Threaded like the dispatch loop: every handler jumps to the next one.
#define CS_LABEL(NAME) &&op_##NAME,
  static const void* const taken[] = {&&handed_back, CS_TAKEN_OPS(CS_LABEL)};
#undef CS_LABEL
  const Instr* in;
#define CS_NEXT()                                                  \
  do {                                                             \
    in = pc;                                                       \
    goto* taken[kJumpPlaces.of[static_cast<std::size_t>(in->op)]]; \
  } while (0)

  CS_NEXT();

op_PushI:
  if (!Plain(*sp)) goto handed_back;
  (sp++)->SetInt(in->a);
  ++pc;
  CS_NEXT();
op_Pop:
  if (!Plain(sp[-1])) goto handed_back;
  (--sp)->Clear();
  ++pc;
  CS_NEXT();
op_LdL: {
  const Variant& v = base[in->a];
  if (!v.IsInteger() || !Plain(*sp)) goto handed_back;
  (sp++)->SetInt(v.RawInt());
  ++pc;
  CS_NEXT();
}
op_StL: {
  Variant& v = sp[-1];
  Variant& target = base[in->a];
  if (!v.IsInteger() || !HoldsIntegers(in->b) || !Plain(target)) goto handed_back;
  target.SetInt(Fit(v.RawInt(), in->b));
  (--sp)->Clear();
  ++pc;
  CS_NEXT();
}
op_AddToL: {
  Variant& target = base[in->a];
  Variant& v = sp[-1];
  if (!target.IsInteger() || !v.IsInteger() || !HoldsIntegers(in->b)) goto handed_back;
  target.SetRawInt(Fit(ops::WrapAdd(target.RawInt(), v.RawInt()), in->b));
  (--sp)->Clear();
  ++pc;
  CS_NEXT();
}
op_AddLToL: {
  Variant& target = base[in->a];
  const Variant& v = base[in->c];
  if (!target.IsInteger() || !v.IsInteger() || !HoldsIntegers(in->b)) goto handed_back;
  target.SetRawInt(Fit(ops::WrapAdd(target.RawInt(), v.RawInt()), in->b));
  ++pc;
  CS_NEXT();
}
op_IncL:
op_DecL: {
  Variant& v = base[in->a];
  if (!v.IsInteger() || !HoldsIntegers(in->b)) goto handed_back;
  v.SetRawInt(Fit(ops::WrapAdd(v.RawInt(), in->op == Op::IncL ? 1 : -1), in->b));
  ++pc;
  CS_NEXT();
}
op_BinLK:
op_BinLL: {
  const Variant& x = base[in->b];
  const Variant& y = in->op == Op::BinLK ? K[in->c] : base[in->c];
  std::int64_t r;
  if (!x.IsInteger() || !y.IsInteger() || !Plain(*sp) ||
      !ops::IntBinary(static_cast<Op>(in->k), x.RawInt(), y.RawInt(), r))
    goto handed_back;
  (sp++)->SetInt(r);
  ++pc;
  CS_NEXT();
}
// Integer elements of arrays, at integer indexes inside them.
op_IdxLL: {
  const Variant& i = base[in->c];
  const Variant* e = i.IsInteger() ? base[in->b].FindElement(i.RawInt()) : nullptr;
  if (!e || !e->IsInteger() || !Plain(*sp)) goto handed_back;
  (sp++)->SetInt(e->RawInt());
  ++pc;
  CS_NEXT();
}
op_StIdxLL: {
  const Variant& i = base[in->b];
  Variant& v = sp[-1];
  Variant* e = i.IsInteger() && v.IsInteger() ? base[in->a].FindOwnElement(i.RawInt()) : nullptr;
  if (!e || !Plain(*e)) goto handed_back;
  e->SetInt(v.RawInt());
  (--sp)->Clear();
  ++pc;
  CS_NEXT();
}
// Plain and conditional jumps go forward (the compiler makes every backward
// jump one of the loop instructions below, which look at attention); one that
// did not is handed back so that a stop request could never be missed here.
op_Jmp:
  if (code + in->a <= pc) goto handed_back;
  pc = code + in->a;
  CS_NEXT();
op_JCmpLK:
op_JCmpLL: {
  const Variant& x = base[in->b];
  const Variant& y = in->op == Op::JCmpLK ? K[in->c] : base[in->c];
  if (!x.IsInteger() || !y.IsInteger() || code + in->a <= pc) goto handed_back;
  pc = ops::IntCompare(x.RawInt(), y.RawInt(), in->k) ? pc + 1 : code + in->a;
  CS_NEXT();
}
// The backward jumps: the dispatch loop takes them itself while anything
// asks for attention, for its stop check.
op_Loop:
  if (wanted()) goto handed_back;
  frame.hookLine = -1;
  pc = code + in->a;
  CS_NEXT();
op_LoopCmpLK:
op_LoopCmpLL: {
  const Variant& x = base[in->b];
  const Variant& y = in->op == Op::LoopCmpLK ? K[in->c] : base[in->c];
  if (!x.IsInteger() || !y.IsInteger() || wanted()) goto handed_back;
  if (ops::IntCompare(x.RawInt(), y.RawInt(), in->k)) {
    frame.hookLine = -1;
    pc = code + in->a;
  } else {
    ++pc;
  }
  CS_NEXT();
}
// ++local and the jump back while it compares with the bound (a constant
// or a local, which may be the local itself: it is read after the step).
#define CS_COUNTING_LOOP(OPNAME, BOUND)                                       \
  op_##OPNAME : {                                                             \
    Variant& v = base[in->b];                                                 \
    if (!v.IsInteger() || !(BOUND).IsInteger() || wanted()) goto handed_back; \
    const std::int64_t n = Fit(ops::WrapAdd(v.RawInt(), 1), in->t);           \
    v.SetRawInt(n);                                                           \
    if (ops::IntCompare(n, (BOUND).RawInt(), in->k)) {                        \
      frame.hookLine = -1;                                                    \
      pc = code + in->a;                                                      \
    } else {                                                                  \
      ++pc;                                                                   \
    }                                                                         \
    CS_NEXT();                                                                \
  }
  CS_COUNTING_LOOP(IncLoopLK, K[in->c])
  CS_COUNTING_LOOP(IncLoopLL, base[in->c])
#undef CS_COUNTING_LOOP
handed_back:
  return {pc, sp};
#undef CS_NEXT
}

#undef CS_TAKEN_OPS

}  // namespace cscript
