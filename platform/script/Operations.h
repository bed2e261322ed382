// The operations of the virtual machine on values: arithmetic, comparison,
// conversion to a declared type and element access, with the fast paths of
// integers and doubles inline for the dispatch loop and the general cases
// out of line. Internal to the interpreter.
#pragma once

#include <cstdint>

#include "platform/script/Code.h"
#include "platform/script/Parser.h"
#include "platform/script/Variant.h"

namespace cscript::ops {

[[noreturn]] void InvalidOperation();

struct Num {
  bool isDouble;
  std::int64_t i;
  double d;
};

Num ToNum(const Variant& v, const char* target = "Double");
inline double AsDouble(const Num& n) { return n.isDouble ? n.d : static_cast<double>(n.i); }

inline std::int64_t WrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t WrapSub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t WrapMul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
// The low 32 bits of n, as an int holds them.
inline std::int64_t WrapInt32(std::int64_t n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(n)));
}

// a = a op b for the general case.
void Arith(Op op, Variant& a, const Variant& b);
bool Equal(const Variant& a, const Variant& b);
// -1, 0 or 1.
int Compare(const Variant& a, const Variant& b);

inline __attribute__((always_inline)) void Convert(Variant& v, std::int32_t t) {
  TypeKind k = static_cast<TypeKind>(t);
  switch (k) {
    case TypeKind::Variant:
    case TypeKind::Array:
    case TypeKind::Void: return;
    case TypeKind::Int:
      if (v.IsInteger()) {
        v.SetRawInt(WrapInt32(v.RawInt()));
        return;
      }
      break;
    case TypeKind::Long:
      if (v.IsInteger()) return;
      break;
    case TypeKind::Double:
      if (v.IsDouble()) return;
      break;
    case TypeKind::String:
      if (v.IsString()) return;
      break;
    case TypeKind::Bool:
      if (v.IsBoolean()) return;
      break;
    default: break;
  }
  ConvertTo(v, k);
}

// Without branches: the order of x and y (0 less, 1 equal, 2 greater)
// picks a bit of the comparison's mask, so a loop test costs no jump table.
inline __attribute__((always_inline)) bool IntCompare(std::int64_t x, std::int64_t y, std::uint8_t k) {
  // By comparison kind (CmpLt, CmpLe, CmpGt, CmpGe, CmpEq, CmpNe): the
  // orders that make it true.
  static constexpr std::uint8_t kHoldsFor[8] = {0b001, 0b011, 0b100, 0b110, 0b010, 0b101, 0b101, 0b101};
  const unsigned order = static_cast<unsigned>(x >= y) + static_cast<unsigned>(x > y);
  return (kHoldsFor[k & 7] >> order) & 1;
}

bool CompareSlow(const Variant& a, const Variant& b, std::uint8_t k);

inline __attribute__((always_inline)) bool CompareTrue(const Variant& a, const Variant& b, std::uint8_t k) {
  if (a.IsInteger() && b.IsInteger()) return IntCompare(a.RawInt(), b.RawInt(), k);
  return CompareSlow(a, b, k);
}

// The element container[index] (arrays; strings give a one-character string
// counted from 1).
inline Variant Element(const Variant& c, const Variant& i) {
  std::int64_t k = i.IsInteger() ? i.RawInt() : i.ToInt64();
  if (c.IsArray()) return c.At(k);
  if (c.IsString()) {
    const std::string& s = c.RawString();
    if (k < 1 || static_cast<std::uint64_t>(k) > s.size()) throw ScriptError("Index out of bounds");
    return Variant(std::string(1, s[static_cast<std::size_t>(k - 1)]));
  }
  throw ScriptError("Array expected");
}

// x op y for the binary operators done inline on two integers; false for
// the rest (and for a division by zero or a negative divisor, which the
// general path reports or rounds its own way).
inline __attribute__((always_inline)) bool IntBinary(Op op, std::int64_t x, std::int64_t y, std::int64_t& r) {
  switch (op) {
    case Op::Add: r = WrapAdd(x, y); return true;
    case Op::Sub: r = WrapSub(x, y); return true;
    case Op::Mul: r = WrapMul(x, y); return true;
    case Op::Mod:
      if (y <= 0) return false;
      r = x % y;
      return true;
    case Op::Div:
      if (y <= 0) return false;
      r = x / y;
      return true;
    case Op::BAnd: r = x & y; return true;
    case Op::BOr: r = x | y; return true;
    case Op::BXor: r = x ^ y; return true;
    default: return false;
  }
}

// out = a op b for integers and doubles; false for anything else.
inline __attribute__((always_inline)) bool BinaryFast(Op op, const Variant& a, const Variant& b, Variant& out) {
  if (a.IsInteger() && b.IsInteger()) {
    std::int64_t r;
    if (!IntBinary(op, a.RawInt(), b.RawInt(), r)) return false;
    out.SetInt(r);
    return true;
  }
  if (a.IsNumeric() && b.IsNumeric() && op <= Op::Mul) {
    double x = a.IsDouble() ? a.RawDouble() : static_cast<double>(a.RawInt());
    double y = b.IsDouble() ? b.RawDouble() : static_cast<double>(b.RawInt());
    out.SetDouble(op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y);
    return true;
  }
  return false;
}

// a = a op b with the fast paths of integers and doubles.
inline void BinaryInto(Op op, Variant& a, const Variant& b) {
  if (a.IsInteger() && b.IsInteger()) {
    std::int64_t r;
    if (IntBinary(op, a.RawInt(), b.RawInt(), r)) {
      a.SetRawInt(r);
      return;
    }
  } else if (a.IsNumeric() && b.IsNumeric() && op <= Op::Mul) {
    double x = a.IsDouble() ? a.RawDouble() : static_cast<double>(a.RawInt());
    double y = b.IsDouble() ? b.RawDouble() : static_cast<double>(b.RawInt());
    a.SetDouble(op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y);
    return;
  }
  Arith(op, a, b);
}

// target += v, in place.
inline __attribute__((always_inline)) void AddInto(Variant& target, const Variant& v) {
  if (target.IsInteger() && v.IsInteger()) {
    target.SetRawInt(WrapAdd(target.RawInt(), v.RawInt()));
  } else if (target.IsDouble() && v.IsNumeric()) {
    target.SetDouble(target.RawDouble() + (v.IsDouble() ? v.RawDouble() : static_cast<double>(v.RawInt())));
  } else if (target.IsString() && v.IsString()) {
    target.AppendString(v.RawString());
  } else {
    Arith(Op::Add, target, v);
  }
}

// A local of the declared type t += v ("s += x" and "s = s + x"), in place:
// strings append without a copy, and an int wraps to 32 bits.
inline __attribute__((always_inline)) void AddToLocal(Variant& target, const Variant& v, std::int32_t t) {
  const auto kind = static_cast<TypeKind>(t);
  if (__builtin_expect(target.IsInteger() && v.IsInteger(), 1)) {
    std::int64_t n = WrapAdd(target.RawInt(), v.RawInt());
    if (kind == TypeKind::Int) {
      target.SetRawInt(WrapInt32(n));
      return;
    }
    if (kind == TypeKind::Long || kind == TypeKind::Variant) {
      target.SetRawInt(n);
      return;
    }
  }
  if (&target == &v) {
    // "s += s": the addend must not change under the append
    Variant addend = v;
    AddInto(target, addend);
  } else {
    AddInto(target, v);
  }
  Convert(target, t);
}

}  // namespace cscript::ops
