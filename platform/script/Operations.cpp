/*
 * Carries out the general, slower cases of the value operations: converting an operand to a
 * number, the arithmetic and bitwise operators, equality and ordering. ToNum turns each scalar
 * into a Num holding either an int64 or a double. Arith, Equal and Compare branch on that flag, so
 * two integers stay in integer arithmetic and any double moves the whole operation to doubles.
 * CompareSlow handles what the inline integer test in CompareTrue does not, sending equality to
 * Equal and ordering to Compare. Every failure is reported by throwing ScriptError.
 */
#include "platform/script/Operations.h"

#include <string>

namespace cscript::ops {

void InvalidOperation() { throw ScriptError("Invalid variant operation"); }

// A boolean becomes -1 for true and 0 for false, and Empty becomes integer 0. A string is parsed
// by ParseNumber, which also decides whether it is an integer or a double. target only names the
// type in the error message.
Num ToNum(const Variant& v, const char* target) {
  switch (v.Type()) {
    case VarType::Integer: return Num{false, v.RawInt(), 0};
    case VarType::Double: return Num{true, 0, v.RawDouble()};
    case VarType::Boolean: return Num{false, v.RawBool() ? -1 : 0, 0};
    case VarType::Empty: return Num{false, 0, 0};
    case VarType::String: {
      Num n{};
      if (!ParseNumber(v.RawString(), n.isDouble, n.i, n.d))
        throw ScriptError(std::string("Could not convert variant of type (String) into type (") + target + ")");
      return n;
    }
    // An array falls into InvalidOperation, which never returns, so the default message only ever
    // names the remaining kinds.
    case VarType::Array: InvalidOperation();
    default:
      throw ScriptError(std::string("Could not convert variant of type (") + Variant::TypeName(v.Type()) +
                        ") into type (" + target + ")");
  }
}

void Arith(Op op, Variant& a, const Variant& b) {
  // Add with a string on either side joins text instead of adding numbers, so "1" + 2 gives "12".
  if (op == Op::Add && (a.IsString() || b.IsString())) {
    if (a.IsArray() || b.IsArray()) InvalidOperation();
    // A string operand is read where it is: copied first, a long one would
    // take its size again before the account saw it.
    if (a.IsString()) {
      if (b.IsString())
        a.AppendString(b.RawString());
      else
        a.AppendString(b.ToString());
    } else {
      // A non-string left operand is turned into text first, so the result keeps the operand
      // order: 1 + "a" gives "1a".
      Variant joined(a.ToString());
      joined.AppendString(b.RawString());
      a = std::move(joined);
    }
    return;
  }
  // These operators work on integers only, and a double operand is taken through ToInt64.
  if (op == Op::Mod || op == Op::BAnd || op == Op::BOr || op == Op::BXor || op == Op::Shl || op == Op::Shr) {
    std::int64_t x = ToNum(a, "Integer").isDouble ? a.ToInt64() : ToNum(a, "Integer").i;
    Num nb = ToNum(b, "Integer");
    std::int64_t y = nb.isDouble ? b.ToInt64() : nb.i;
    std::int64_t r = 0;
    switch (op) {
      case Op::Mod:
        if (y == 0) throw ScriptError("Division by zero");
        // x % -1 is 0 for every x. The shortcut also keeps INT64_MIN % -1, which overflows in C++,
        // out of the division.
        r = (y == -1) ? 0 : x % y;
        break;
      case Op::BAnd: r = x & y; break;
      case Op::BOr: r = x | y; break;
      case Op::BXor: r = x ^ y; break;
      // The count is masked to 0..63, so a shift by 65 shifts by 1. The left shift goes through
      // uint64, so bits pushed past the top are dropped instead of overflowing a signed value.
      case Op::Shl: r = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << (y & 63)); break;
      default: r = x >> (y & 63); break;
    }
    a = Variant(static_cast<long long>(r));
    return;
  }
  Num x = ToNum(a), y = ToNum(b);
  if (!x.isDouble && !y.isDouble) {
    std::int64_t r = 0;
    switch (op) {
      case Op::Add: r = WrapAdd(x.i, y.i); break;
      case Op::Sub: r = WrapSub(x.i, y.i); break;
      case Op::Mul: r = WrapMul(x.i, y.i); break;
      case Op::Div:
        if (y.i == 0) throw ScriptError("Division by zero");
        // Dividing by -1 is a wrapping negation, so INT64_MIN / -1 gives INT64_MIN instead of
        // overflowing. Other quotients truncate toward zero.
        r = (y.i == -1) ? WrapSub(0, x.i) : x.i / y.i;
        break;
      default: InvalidOperation();
    }
    a = Variant(static_cast<long long>(r));
    return;
  }
  // Reached when either operand is a double: both are widened, and only the four basic operators
  // are accepted.
  double p = AsDouble(x), q = AsDouble(y), r = 0;
  switch (op) {
    case Op::Add: r = p + q; break;
    case Op::Sub: r = p - q; break;
    case Op::Mul: r = p * q; break;
    case Op::Div:
      if (q == 0) throw ScriptError("Division by zero");
      r = p / q;
      break;
    default: InvalidOperation();
  }
  a = Variant(r);
}

bool Equal(const Variant& a, const Variant& b) {
  // Null equals only null, and any other value compared with null is unequal.
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  if (a.IsArray() || b.IsArray()) InvalidOperation();
  if (a.IsString() && b.IsString()) return a.RawString() == b.RawString();
  // When either side is a boolean, both sides are compared as booleans through ToBool.
  if (a.IsBoolean() || b.IsBoolean()) return a.ToBool() == b.ToBool();
  // A string equals Empty only when the string has no characters.
  if ((a.IsString() && b.IsEmpty()) || (a.IsEmpty() && b.IsString()))
    return (a.IsString() ? a.RawString() : b.RawString()).empty();
  // What is left goes through ToNum, so a string that does not parse as a number throws here.
  Num x = ToNum(a), y = ToNum(b);
  if (!x.isDouble && !y.isDouble) return x.i == y.i;
  return AsDouble(x) == AsDouble(y);
}

int Compare(const Variant& a, const Variant& b) {
  if (a.IsArray() || b.IsArray()) InvalidOperation();
  // A string against a string or Empty compares as text, with Empty read as "". Two Empty values
  // fall through to the numeric path and compare as 0 against 0.
  if ((a.IsString() || a.IsEmpty()) && (b.IsString() || b.IsEmpty()) && (a.IsString() || b.IsString())) {
    const std::string empty;
    const std::string& s = a.IsString() ? a.RawString() : empty;
    const std::string& t = b.IsString() ? b.RawString() : empty;
    int c = s.compare(t);  // std::string compares chars as unsigned via char_traits
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  Num x = ToNum(a), y = ToNum(b);
  if (!x.isDouble && !y.isDouble) return x.i < y.i ? -1 : x.i > y.i ? 1 : 0;
  double p = AsDouble(x), q = AsDouble(y);
  return p < q ? -1 : p > q ? 1 : 0;
}

bool CompareSlow(const Variant& a, const Variant& b, std::uint8_t k) {
  if (a.IsInteger() && b.IsInteger()) return IntCompare(a.RawInt(), b.RawInt(), k);
  // Two doubles compare directly, so a NaN makes every kind false except CmpNe. An unlisted k is
  // treated as CmpNe here.
  if (a.IsDouble() && b.IsDouble()) {
    double x = a.RawDouble(), y = b.RawDouble();
    switch (k) {
      case CmpLt: return x < y;
      case CmpLe: return x <= y;
      case CmpGt: return x > y;
      case CmpGe: return x >= y;
      case CmpEq: return x == y;
      default: return x != y;
    }
  }
  if (k == CmpEq) return Equal(a, b);
  if (k == CmpNe) return !Equal(a, b);
  // Any kind other than the five named ones is handled as CmpGe.
  int c = Compare(a, b);
  switch (k) {
    case CmpLt: return c < 0;
    case CmpLe: return c <= 0;
    case CmpGt: return c > 0;
    default: return c >= 0;
  }
}

}  // namespace cscript::ops
