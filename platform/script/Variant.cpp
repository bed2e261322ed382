#include "platform/script/Variant.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace cscript {

namespace {

// The most elements one array may have, whatever the memory limit says.
constexpr std::int64_t kMaxElements = 64 * 1024 * 1024;

[[noreturn]] void OutOfMemory() { throw ScriptError("Out of memory"); }
[[noreturn]] void OutOfBounds() { throw ScriptError("Index out of bounds"); }

// The number of elements from low to high, high included (0 when high is
// below low), for any two bounds: "Out of memory" past the most one array may
// have. Counted without signs, as high - low passes the 64-bit range at its
// ends.
std::int64_t ElementCount(std::int64_t low, std::int64_t high) {
  if (high < low) return 0;
  const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
  if (span >= static_cast<std::uint64_t>(kMaxElements)) OutOfMemory();
  return static_cast<std::int64_t>(span) + 1;
}

std::int64_t StringBytes(std::size_t capacity) {
  return static_cast<std::int64_t>(sizeof(detail::StrRep) + capacity);
}
std::int64_t ArrayBytes(std::size_t capacity) {
  return static_cast<std::int64_t>(sizeof(detail::ArrRep) + capacity * sizeof(Variant));
}

// Charges a storage that is to hold bytes: to the account it has, or when it
// has none to the current one of this thread. False, and nothing changed,
// when that passes the account's limit.
bool TryCharge(detail::Charge& c, std::int64_t bytes) noexcept {
  MemoryAccount* a = c.account ? c.account : MemoryAccount::Current();
  if (!a) return true;
  if (bytes > c.bytes) {
    if (!a->TryCharge(bytes - c.bytes)) return false;
  } else if (bytes < c.bytes) {
    a->Refund(c.bytes - bytes);  // bytes stay held: the account lives on
  }
  c.account = a;
  c.bytes = bytes;
  return true;
}
void Charge(detail::Charge& c, std::int64_t bytes) {
  if (!TryCharge(c, bytes)) OutOfMemory();
}
// After the storage changed: charges what it holds now, whatever the limit
// says (it was charged what was asked for before).
void Settle(detail::Charge& c, std::int64_t bytes) noexcept {
  if (!c.account) return;
  if (bytes > c.bytes)
    c.account->ForceCharge(bytes - c.bytes);
  else if (bytes < c.bytes)
    c.account->Refund(c.bytes - bytes);
  c.bytes = bytes;
}

// Room for `want` elements or characters where `now` are held: twice as
// much, as a vector or string grows by itself, unless that passes the
// account's limit; then all the room the account has left, when `want`
// fits. So a value grown a little at a time near the limit is moved once
// more before it is refused, not at every step (each move touches as much
// fresh memory as the value holds).
template <class Bytes>
std::size_t Grow(detail::Charge& c, std::size_t now, std::size_t want, std::size_t most, Bytes bytes) {
  const std::size_t doubled = std::min(std::max(want, 2 * now), std::max(want, most));
  if (TryCharge(c, bytes(doubled))) return doubled;
  Charge(c, bytes(want));
  std::size_t fits = want, passes = doubled;  // the most that fits, between them
  while (passes - fits > 1) {
    const std::size_t middle = fits + (passes - fits) / 2;
    if (TryCharge(c, bytes(middle)))
      fits = middle;
    else
      passes = middle;
  }
  return fits;
}

}  // namespace

Variant::Variant(std::string s) : type_(VarType::String) {
  u_.s = new detail::StrRep;
  u_.s->text = std::move(s);
  if (MemoryAccount::Current()) {
    try {
      Charge(u_.s->charge, StringBytes(u_.s->text.capacity()));
    } catch (...) {
      delete u_.s;
      throw;
    }
  }
}

Variant Variant::MakeArray(std::int64_t low, std::int64_t high, const Variant& fill) {
  const std::int64_t n = ElementCount(low, high);
  Variant v;
  auto* a = new detail::ArrRep;
  v.type_ = VarType::Array;
  v.u_.a = a;  // from here on v frees it
  a->low = low;
  Charge(a->charge, ArrayBytes(static_cast<std::size_t>(n)));
  a->items.assign(static_cast<std::size_t>(n), fill);
  Settle(a->charge, ArrayBytes(a->items.capacity()));
  return v;
}

Variant Variant::MakeArray(std::vector<Variant> items, std::int64_t low) {
  Variant v;
  auto* a = new detail::ArrRep;
  v.type_ = VarType::Array;
  v.u_.a = a;
  a->low = low;
  a->items = std::move(items);
  Charge(a->charge, ArrayBytes(a->items.capacity()));
  return v;
}

namespace {

// An array may hold arrays to any depth ("a = [a]" in a loop). Freeing one
// frees its elements, which would free theirs in a recursion as deep as the
// nesting; instead, arrays whose last reference goes while another is being
// freed on this thread wait in a list and are freed in a loop.
thread_local detail::ArrRep* arraysToFree = nullptr;
thread_local bool freeingArrays = false;

void FreeArray(detail::ArrRep* a) noexcept {
  if (freeingArrays) {
    a->nextToFree = arraysToFree;
    arraysToFree = a;
    return;
  }
  freeingArrays = true;
  delete a;
  while (arraysToFree) {
    detail::ArrRep* next = arraysToFree;
    arraysToFree = next->nextToFree;
    delete next;
  }
  freeingArrays = false;
}

}  // namespace

void Variant::ReleaseSlow() noexcept {
  if (type_ == VarType::String) {
    if (u_.s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete u_.s;
  } else {
    if (u_.a->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) FreeArray(u_.a);
  }
  type_ = VarType::Empty;
}

const char* Variant::TypeName(VarType t) {
  switch (t) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Error: return "Error";
    case VarType::Boolean: return "Boolean";
    case VarType::Integer: return "Integer";
    case VarType::Double: return "Double";
    case VarType::String: return "String";
    case VarType::Array: return "Array";
  }
  return "Unknown";
}

void Variant::ConversionError(const char* target) const {
  throw ScriptError(std::string("Could not convert variant of type (") + TypeName(type_) + ") into type (" + target +
                    ")");
}

bool RoundHalfEven(double d, std::int64_t& out) {
  if (!std::isfinite(d)) return false;
  double r = std::nearbyint(d);  // default rounding mode: to nearest, ties to even
  if (std::fabs(r - d) == 0.5) {
    double f = std::floor(d);
    r = (std::fmod(f, 2.0) == 0.0) ? f : f + 1.0;
  }
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  out = static_cast<std::int64_t>(r);
  return true;
}

bool ParseNumber(std::string_view t, bool& isDouble, std::int64_t& i, double& d) {
  isDouble = false;
  if (t.empty()) return false;
  std::size_t p = 0;
  bool neg = false;
  if (t[p] == '+' || t[p] == '-') {
    neg = t[p] == '-';
    ++p;
  }
  if (p >= t.size()) return false;
  if (t.size() - p > 2 && t[p] == '0' && (t[p + 1] == 'x' || t[p + 1] == 'X')) {
    std::uint64_t u = 0;
    auto r = std::from_chars(t.data() + p + 2, t.data() + t.size(), u, 16);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    i = static_cast<std::int64_t>(neg ? (0 - u) : u);
    return true;
  }
  // The form is checked first; the number is then read from the text
  // itself, or from a copy only when it has a comma for a decimal point or a
  // plus sign (a text may be as long as a script's memory allows).
  const std::size_t digitsFrom = p;
  std::size_t digits = 0, comma = std::string_view::npos;
  while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p, ++digits;
  bool frac = false, expo = false;
  if (p < t.size() && (t[p] == '.' || t[p] == ',')) {
    frac = true;
    if (t[p] == ',') comma = p;
    ++p;
    while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p, ++digits;
  }
  if (digits == 0) return false;
  if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
    expo = true;
    ++p;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) ++p;
    std::size_t ed = 0;
    while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p, ++ed;
    if (ed == 0) return false;
  }
  if (p != t.size()) return false;
  std::string copy;
  std::string_view text = t;
  if (t[0] == '+' || comma != std::string_view::npos) {
    copy.reserve(t.size());
    if (neg) copy += '-';
    copy.append(t.substr(digitsFrom));
    if (comma != std::string_view::npos) copy[comma - digitsFrom + (neg ? 1 : 0)] = '.';
    text = copy;
  }
  const char* end = text.data() + text.size();
  if (!frac && !expo) {
    auto r = std::from_chars(text.data(), end, i);
    if (r.ec == std::errc() && r.ptr == end) return true;
  }
  auto r = std::from_chars(text.data(), end, d);
  if (r.ec != std::errc() || r.ptr != end) return false;
  isDouble = true;
  return true;
}

std::string DoubleToText(double d) {
  if (d == 0) return "0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

std::int64_t Variant::ToInt64() const {
  switch (type_) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return u_.b ? -1 : 0;
    case VarType::Integer: return u_.i;
    case VarType::Double: {
      std::int64_t r;
      if (!RoundHalfEven(u_.d, r)) ConversionError("Integer");
      return r;
    }
    case VarType::String: {
      bool isD;
      std::int64_t i;
      double d;
      if (!ParseNumber(u_.s->text, isD, i, d)) ConversionError("Integer");
      if (!isD) return i;
      std::int64_t r;
      if (!RoundHalfEven(d, r)) ConversionError("Integer");
      return r;
    }
    default: ConversionError("Integer");
  }
}

std::int32_t Variant::ToInt32() const {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(ToInt64())));
}

std::uint32_t Variant::ToUInt32() const { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ToInt64())); }

double Variant::ToDouble() const {
  switch (type_) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return u_.b ? -1 : 0;
    case VarType::Integer: return static_cast<double>(u_.i);
    case VarType::Double: return u_.d;
    case VarType::String: {
      bool isD;
      std::int64_t i;
      double d;
      if (!ParseNumber(u_.s->text, isD, i, d)) ConversionError("Double");
      return isD ? d : static_cast<double>(i);
    }
    default: ConversionError("Double");
  }
}

static bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    char x = a[k], y = b[k];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool Variant::ToBool() const {
  switch (type_) {
    case VarType::Empty: return false;
    case VarType::Boolean: return u_.b;
    case VarType::Integer: return u_.i != 0;
    case VarType::Double: return u_.d != 0;
    case VarType::String: {
      const std::string& s = u_.s->text;
      if (EqualsNoCase(s, "true")) return true;
      if (EqualsNoCase(s, "false")) return false;
      bool isD;
      std::int64_t i;
      double d;
      if (!ParseNumber(s, isD, i, d)) ConversionError("Boolean");
      return isD ? d != 0 : i != 0;
    }
    default: ConversionError("Boolean");
  }
}

std::string Variant::ToString() const {
  switch (type_) {
    case VarType::Empty:
    case VarType::Null: return std::string();
    case VarType::Boolean: return u_.b ? "True" : "False";
    case VarType::Integer: return std::to_string(u_.i);
    case VarType::Double: return DoubleToText(u_.d);
    case VarType::String: return u_.s->text;
    default: ConversionError("String");
  }
}

std::int64_t Variant::LowBound() const {
  if (type_ != VarType::Array) throw ScriptError("Array expected");
  return u_.a->low;
}

std::int64_t Variant::HighBound() const {
  if (type_ != VarType::Array) throw ScriptError("Array expected");
  // Every array's high bound is a 64-bit integer: the elements end at the
  // highest one at most, and an empty array never starts at the lowest one.
  const std::int64_t n = static_cast<std::int64_t>(u_.a->items.size());
  if (n > 0) return u_.a->low + (n - 1);
  if (u_.a->low == std::numeric_limits<std::int64_t>::min()) OutOfBounds();
  return u_.a->low - 1;
}

std::int64_t Variant::Count() const {
  return type_ == VarType::Array ? static_cast<std::int64_t>(u_.a->items.size()) : 0;
}

const std::vector<Variant>& Variant::Items() const {
  if (type_ != VarType::Array) throw ScriptError("Array expected");
  return u_.a->items;
}

const Variant& Variant::At(std::int64_t index) const {
  if (type_ != VarType::Array) throw ScriptError("Array expected");
  std::uint64_t k = static_cast<std::uint64_t>(index) - static_cast<std::uint64_t>(u_.a->low);
  if (k >= u_.a->items.size()) throw ScriptError("Index out of bounds");
  return u_.a->items[k];
}

void Variant::UnshareArray() {
  if (u_.a->refs.load(std::memory_order_acquire) == 1) return;
  Variant copy;
  auto* a = new detail::ArrRep;
  copy.type_ = VarType::Array;
  copy.u_.a = a;
  a->low = u_.a->low;
  Charge(a->charge, ArrayBytes(u_.a->items.size()));
  a->items = u_.a->items;
  Settle(a->charge, ArrayBytes(a->items.capacity()));
  *this = std::move(copy);
}

Variant& Variant::MutableAt(std::int64_t index) {
  if (type_ != VarType::Array) throw ScriptError("Array expected");
  std::uint64_t k = static_cast<std::uint64_t>(index) - static_cast<std::uint64_t>(u_.a->low);
  if (k >= u_.a->items.size()) throw ScriptError("Index out of bounds");
  UnshareArray();
  return u_.a->items[k];
}

void Variant::Redim(std::int64_t high) {
  if (type_ != VarType::Array) throw ScriptError("Array expected");
  // Empty at the least, with the high bound just below the low one.
  const std::int64_t low = u_.a->low;
  if (high < low && high != low - 1) OutOfBounds();
  const std::int64_t n = ElementCount(low, high);
  const auto want = static_cast<std::size_t>(n);
  if (u_.a->refs.load(std::memory_order_acquire) != 1) {
    // Shared: a new array of the new size with the elements kept, copied
    // once.
    const std::vector<Variant>& from = u_.a->items;
    Variant copy;
    auto* a = new detail::ArrRep;
    copy.type_ = VarType::Array;
    copy.u_.a = a;
    a->low = low;
    Charge(a->charge, ArrayBytes(want));
    a->items.reserve(want);
    a->items.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(from.size(), want)));
    a->items.resize(want);
    Settle(a->charge, ArrayBytes(a->items.capacity()));
    *this = std::move(copy);
    return;
  }
  detail::ArrRep& a = *u_.a;
  if (want > a.items.capacity()) {
    const std::size_t room =
        Grow(a.charge, a.items.size(), want, static_cast<std::size_t>(kMaxElements), ArrayBytes);
    try {
      a.items.reserve(room);
    } catch (...) {
      Settle(a.charge, ArrayBytes(a.items.capacity()));
      throw;
    }
    Settle(a.charge, ArrayBytes(a.items.capacity()));
  }
  a.items.resize(want);
}

void Variant::AppendItems(Variant* first, Variant* last) {
  if (type_ != VarType::Array) throw ScriptError("Array expected");
  const std::int64_t high = HighBound();
  std::int64_t newHigh;
  if (__builtin_add_overflow(high, static_cast<std::int64_t>(last - first), &newHigh)) OutOfBounds();
  Redim(newHigh);
  Variant* to = u_.a->items.data() + (high + 1 - u_.a->low);
  for (Variant* p = first; p < last; ++p) *to++ = std::move(*p);
}

void Variant::AppendString(std::string_view tail) {
  if (type_ == VarType::String && u_.s->refs.load(std::memory_order_acquire) == 1) {
    detail::StrRep& s = *u_.s;
    const std::size_t want = s.text.size() + tail.size();
    if (want > s.text.capacity()) {
      const std::size_t room = Grow(s.charge, s.text.capacity(), want, s.text.max_size(), StringBytes);
      try {
        // Exactly the room charged: reserve on a string that holds text
        // may take twice its capacity, past what the account allowed.
        // The tail goes in before the old text goes: it may lie in it.
        std::string grown;
        grown.reserve(room);
        grown.append(s.text);
        grown.append(tail);
        s.text.swap(grown);
      } catch (...) {
        Settle(s.charge, StringBytes(s.text.capacity()));
        throw;
      }
      Settle(s.charge, StringBytes(s.text.capacity()));
      return;
    }
    s.text.append(tail);
    return;
  }
  // A string of its own: a copy of a shared one, or the text of another
  // value. A shared one may be long: the copy is not made past the limit.
  std::string joined;
  if (type_ == VarType::String) {
    const std::string& head = u_.s->text;
    MemoryAccount* a = MemoryAccount::Current();
    if (a && !a->Fits(StringBytes(head.size() + tail.size()))) OutOfMemory();
    joined.reserve(head.size() + tail.size());
    joined.append(head);
  } else {
    joined = ToString();
  }
  joined.append(tail);
  *this = Variant(std::move(joined));
}

Variant HostText(std::string text) {
  MemoryAccount::Scope uncharged(nullptr);
  return Variant(std::move(text));
}

// Not a value of the script: an error raised because the account is full
// must not need room in it.
ScriptError::ScriptError(std::string message)
    : std::runtime_error(std::string()), text_(HostText(std::move(message))) {}

ScriptError::ScriptError(Variant text) : std::runtime_error(std::string()), text_(std::move(text)) {
  if (!text_.IsString()) text_ = HostText(text_.ToString());
}

const std::string& ScriptError::Message() const noexcept {
  static const std::string none;
  return text_.IsString() ? text_.RawString() : none;
}

const char* ScriptError::what() const noexcept { return Message().c_str(); }

const Variant& ScriptError::Text() const noexcept { return text_; }

std::string_view ErrorText(const std::exception& e) noexcept {
  if (const auto* s = dynamic_cast<const ScriptError*>(&e)) return s->Message();
  return e.what();
}

Variant ErrorValue(const std::exception& e) {
  if (const auto* s = dynamic_cast<const ScriptError*>(&e)) return s->Text();
  return HostText(e.what());
}

bool VarHasValue(const Variant& v) noexcept {
  return v.Type() != VarType::Empty && v.Type() != VarType::Null && v.Type() != VarType::Error;
}

}  // namespace cscript
