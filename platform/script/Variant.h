// The value type of the script interpreter: a small tagged union. Integers,
// doubles and booleans live inside the value; strings and arrays are shared,
// reference-counted and copied on write, so assignment has value semantics.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/MemoryAccount.h"

namespace cscript {

enum class VarType : std::uint8_t { Empty, Null, Error, Boolean, Integer, Double, String, Array };

class Variant;

namespace detail {
// What a string's or an array's storage is charged to (MemoryAccount.h):
// the account, or null for storage made outside a script run, and the bytes.
struct Charge {
  MemoryAccount* account = nullptr;
  std::int64_t bytes = 0;
  Charge() = default;
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;
  ~Charge() {
    if (account) account->Refund(bytes);
  }
};
struct StrRep {
  std::atomic<std::int32_t> refs{1};
  std::string text;
  Charge charge;
};
struct ArrRep {
  std::atomic<std::int32_t> refs{1};
  std::int64_t low = 0;
  std::vector<Variant> items;
  ArrRep* nextToFree = nullptr;  // while arrays inside arrays are let go of
  Charge charge;
};
}  // namespace detail

class Variant {
public:
  Variant() noexcept { u_.i = 0; }
  Variant(bool b) noexcept : type_(VarType::Boolean) { u_.i = 0; u_.b = b; }
  Variant(int v) noexcept : type_(VarType::Integer) { u_.i = v; }
  Variant(long v) noexcept : type_(VarType::Integer) { u_.i = v; }
  Variant(long long v) noexcept : type_(VarType::Integer) { u_.i = v; }
  Variant(unsigned v) noexcept : type_(VarType::Integer) { u_.i = v; }
  Variant(double v) noexcept : type_(VarType::Double) { u_.d = v; }
  Variant(std::string s);
  Variant(std::string_view s) : Variant(std::string(s)) {}
  Variant(const char* s) : Variant(std::string(s)) {}

  Variant(const Variant& o) noexcept : type_(o.type_), u_(o.u_) { AddRef(); }
  Variant(Variant&& o) noexcept : type_(o.type_), u_(o.u_) { o.type_ = VarType::Empty; }
  Variant& operator=(const Variant& o) noexcept {
    if (this != &o) {
      o.AddRef();
      Release();
      type_ = o.type_;
      u_ = o.u_;
    }
    return *this;
  }
  Variant& operator=(Variant&& o) noexcept {
    if (this != &o) {
      Release();
      type_ = o.type_;
      u_ = o.u_;
      o.type_ = VarType::Empty;
    }
    return *this;
  }
  ~Variant() { Release(); }

  static Variant MakeNull() { Variant v; v.type_ = VarType::Null; return v; }
  static Variant MakeError(std::int64_t code = 0) { Variant v; v.type_ = VarType::Error; v.u_.i = code; return v; }
  // An array with bounds low..high (an empty one when high < low), every
  // element set to fill.
  static Variant MakeArray(std::int64_t low, std::int64_t high, const Variant& fill = Variant());
  static Variant MakeArray(std::vector<Variant> items, std::int64_t low = 0);

  VarType Type() const noexcept { return type_; }
  bool IsEmpty() const noexcept { return type_ == VarType::Empty; }
  bool IsNull() const noexcept { return type_ == VarType::Null; }
  bool IsArray() const noexcept { return type_ == VarType::Array; }
  bool IsString() const noexcept { return type_ == VarType::String; }
  bool IsInteger() const noexcept { return type_ == VarType::Integer; }
  bool IsDouble() const noexcept { return type_ == VarType::Double; }
  bool IsBoolean() const noexcept { return type_ == VarType::Boolean; }
  bool IsNumeric() const noexcept { return type_ == VarType::Integer || type_ == VarType::Double; }

  // Direct access; the caller has checked the type.
  std::int64_t RawInt() const noexcept { return u_.i; }
  double RawDouble() const noexcept { return u_.d; }
  bool RawBool() const noexcept { return u_.b; }
  const std::string& RawString() const noexcept { return u_.s->text; }
  void SetRawInt(std::int64_t v) noexcept { u_.i = v; }
  // Replace the value in place.
  void SetInt(std::int64_t v) noexcept {
    Release();
    type_ = VarType::Integer;
    u_.i = v;
  }
  void SetDouble(double v) noexcept {
    Release();
    type_ = VarType::Double;
    u_.d = v;
  }
  void SetBool(bool v) noexcept {
    Release();
    type_ = VarType::Boolean;
    u_.i = 0;
    u_.b = v;
  }
  void Clear() noexcept {
    Release();
    type_ = VarType::Empty;
  }

  // Conversions; each throws ScriptError when the value cannot be converted.
  std::int64_t ToInt64() const;
  std::int32_t ToInt32() const;    // low 32 bits of the integer
  std::uint32_t ToUInt32() const;  // low 32 bits, unsigned
  double ToDouble() const;
  bool ToBool() const;
  std::string ToString() const;

  // Arrays (one dimension). Element access throws "Index out of bounds".
  std::int64_t LowBound() const;
  std::int64_t HighBound() const;
  std::int64_t Count() const;  // number of elements, 0 for a non-array
  const Variant& At(std::int64_t index) const;
  Variant& MutableAt(std::int64_t index);  // unshares the array first
  // The element at index, or null when this is no array or the index lies
  // outside it; the second also when the array is shared, as it may only
  // change an element in place. Never throw: for the interpreter's roads
  // that hand anything unusual back.
  const Variant* FindElement(std::int64_t index) const noexcept {
    if (type_ != VarType::Array) return nullptr;
    const std::uint64_t k = static_cast<std::uint64_t>(index) - static_cast<std::uint64_t>(u_.a->low);
    return k < u_.a->items.size() ? &u_.a->items[k] : nullptr;
  }
  Variant* FindOwnElement(std::int64_t index) noexcept {
    if (type_ != VarType::Array || u_.a->refs.load(std::memory_order_acquire) != 1) return nullptr;
    const std::uint64_t k = static_cast<std::uint64_t>(index) - static_cast<std::uint64_t>(u_.a->low);
    return k < u_.a->items.size() ? &u_.a->items[k] : nullptr;
  }
  // True when this and other hold one string or array and nothing else
  // holds it: the one may let go of it and the other change it in place.
  bool SharesOnlyWith(const Variant& other) const noexcept {
    if (type_ != other.type_) return false;
    if (type_ == VarType::String) return u_.s == other.u_.s && u_.s->refs.load(std::memory_order_acquire) == 2;
    if (type_ == VarType::Array) return u_.a == other.u_.a && u_.a->refs.load(std::memory_order_acquire) == 2;
    return false;
  }
  void Redim(std::int64_t high);           // keeps low bound and existing elements
  const std::vector<Variant>& Items() const;
  // Appends to the string in place when this value alone holds it; a value
  // of another type becomes its text first (ScriptError when it has none).
  void AppendString(std::string_view tail);
  // Moves values onto the end of the array.
  void AppendItems(Variant* first, Variant* last);

  static const char* TypeName(VarType t);

private:
  void AddRef() const noexcept {
    if (type_ >= VarType::String) {
      if (type_ == VarType::String)
        u_.s->refs.fetch_add(1, std::memory_order_relaxed);
      else
        u_.a->refs.fetch_add(1, std::memory_order_relaxed);
    }
  }
  void Release() noexcept {
    if (type_ >= VarType::String) ReleaseSlow();
  }
  void ReleaseSlow() noexcept;
  void UnshareArray();
  [[noreturn]] void ConversionError(const char* target) const;

  VarType type_ = VarType::Empty;
  union U {
    bool b;
    std::int64_t i;
    double d;
    detail::StrRep* s;
    detail::ArrRep* a;
  } u_;
};

// True unless the value is empty, null or error-typed.
bool VarHasValue(const Variant& v) noexcept;

// A runtime error of a script: the message is what the engine reports. The
// message is held as a script string, so that what a script throws travels
// shared, with every byte (NULs included) and without a copy however long
// it is; what() gives it as a C string, which ends at a first NUL.
class ScriptError : public std::runtime_error {
public:
  // A message of the interpreter or a host: charged to nobody.
  explicit ScriptError(std::string message);
  explicit ScriptError(const char* message) : ScriptError(std::string(message)) {}
  // A string value as it is, shared.
  explicit ScriptError(Variant text);
  const char* what() const noexcept override;
  const std::string& Message() const noexcept;
  const Variant& Text() const noexcept;

private:
  Variant text_;
};

// What a script throws itself: its own text, which may be empty.
class ScriptThrow : public ScriptError {
public:
  using ScriptError::ScriptError;
};

// The whole message of an error: a script error's with every byte, any
// other's what().
std::string_view ErrorText(const std::exception& e) noexcept;
// The same as a string value: a script error's shared, any other's copied
// and charged to nobody.
Variant ErrorValue(const std::exception& e);
// A string made by the interpreter or its host for the host, charged to
// nobody even while a script runs on this thread.
Variant HostText(std::string text);

// Strict number parsing of script and host texts: optional sign, decimal
// digits, "." or "," as decimal separator, exponent; integers also as "0x" hex.
// No blanks, no "inf"/"nan". Returns false when the text is not a number.
bool ParseNumber(std::string_view text, bool& isDouble, std::int64_t& i, double& d);
// Shortest text that reads back as the same double, with "." as separator.
std::string DoubleToText(double d);
// Round half to even, as the conversion of doubles to integers does.
bool RoundHalfEven(double d, std::int64_t& out);

}  // namespace cscript
