// The global unit: built-in functions and constants every script sees.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include "platform/script/BuiltinText.h"
#include "platform/script/Code.h"
#include "platform/script/Interpreter.h"
#include "platform/script/Lexer.h"
#include "platform/script/TextSearch.h"

namespace cscript {

namespace {

const char* const kCategory = "Standard";

// The text with its ASCII letters in one case, or Empty when the script
// was asked to stop on the way.
Variant InCase(std::string_view text, bool upper) {
  // The room is checked before the copy is made, so a text too large for the account is refused
  // before any memory is taken for it.
  CheckRoomForText(text.size());
  std::string s(text);
  const char from = upper ? 'a' : 'A';
  const int shift = upper ? -32 : 32;
  // A stop is checked once per character, so a very long text can give up partway through; the
  // half-converted copy is then dropped and Empty is returned.
  StopPoll poll;
  for (std::size_t k = 0; k < s.size(); ++k) {
    char& c = s[k];
    // Only the 26 ASCII letters of the source case move, by 32 in either direction: with upper
    // set, 'a' (97) becomes 'A' (65). Every other byte, including bytes of 128 and above, stays as
    // it was.
    if (c >= from && c <= from + 25) c = static_cast<char>(c + shift);
    if (poll.Stopped()) return Variant();
  }
  return Variant(std::move(s));
}

// The text without the blanks and control characters at its ends.
std::string_view Trimmed(std::string_view s) {
  // A byte counts as blank when it is at most ' ' read as unsigned, so tabs and newlines are
  // trimmed but bytes of 128 and above stay. For example, "  ab\t" becomes "ab".
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// A new string result copied from part of a text, refused before the copy
// when it would pass the memory limit.
Variant TextResult(std::string_view text) {
  // Used when a built-in copies only part of its argument, so even the copy a substring needs is
  // charged against the account first.
  CheckRoomForText(text.size());
  return Variant(std::string(text));
}

double NowLocal() {
  // The milliseconds are kept apart from the whole seconds because localtime_r only takes whole
  // seconds; they come back as the last term of the day's fraction.
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  std::int64_t days = DaysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                    static_cast<unsigned>(tm.tm_mday));
  // Time of day as a fraction of 86400 seconds: 12:00:00.500 gives 43200.5 / 86400, a little above
  // 0.5.
  double frac = (tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + static_cast<double>(ms % 1000) / 1000.0) / 86400.0;
  // DaysFromCivil counts from 1970-01-01, and kEpochShift moves that count to 1899-12-30, so
  // 1970-01-01 at midnight gives 25569.0.
  return static_cast<double>(days + kEpochShift) + frac;
}

// Gives the first value of each element for VarArrayCreate. The integer codes of the constants
// table below (varSmallint, varInteger, varByte to varInt64) get 0, varSingle, varDouble and
// varDate get 0.0, varOleStr and varString get "", varBoolean gets false, and any other code gets
// Empty.
Variant ZeroOfVarType(std::int64_t vt) {
  switch (vt) {
    case 2: case 3: case 16: case 17: case 18: case 19: case 20: case 21: return Variant(0);
    case 4: case 5: case 6: case 7: return Variant(0.0);
    case 8: case 256: return Variant(std::string());
    case 11: return Variant(false);
    default: return Variant();
  }
}

// Every built-in is entered with category kCategory. The wrapper ignores the name the interpreter
// passes and hands only the arguments to fn.
void Register(Interpreter& u, const char* decl, std::function<Variant(std::span<Variant>)> fn) {
  u.AddMethod(decl, [fn = std::move(fn)](const std::string&, std::span<Variant> a) { return fn(a); }, kCategory);
}

}  // namespace

void RegisterBuiltins(Interpreter& u) {
  // Strings
  Register(u, "function Length(S: variant): integer", [](std::span<Variant> a) {
    // Arrays give their element count and strings their byte count. Any other value gives the
    // length of its text form, so Length(123) is 3.
    if (a[0].IsArray()) return Variant(static_cast<long long>(a[0].Count()));
    if (a[0].IsString()) return Variant(static_cast<long long>(a[0].RawString().size()));
    return Variant(static_cast<long long>(a[0].ToString().size()));
  });
  Register(u, "function Copy(S: string; Index: integer; Count: integer): string", [](std::span<Variant> a) {
    const std::string& s = a[0].RawString();
    std::int64_t i = a[1].RawInt(), n = a[2].RawInt();
    // An Index below 1 counts as 1: Copy('abc', 0, 2) gives 'ab'. An Index past the end, or a
    // Count of zero or less, gives ''. substr clips a Count that runs past the end, so
    // Copy('hello', 2, 10) gives 'ello'.
    if (i < 1) i = 1;
    if (n <= 0 || static_cast<std::uint64_t>(i) > s.size()) return Variant(std::string());
    return TextResult(std::string_view(s).substr(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(n)));
  });
  Register(u, "function Pos(SubStr: string; S: string): integer", [](std::span<Variant> a) {
    // An empty SubStr is answered with 0 before any search is made.
    if (a[0].RawString().empty()) return Variant(0);
    // A stopped search answers 0; the script stops on its return.
    const std::size_t p = FindText(a[1].RawString(), a[0].RawString(), &Interpreter::StopRequested);
    // The offset from FindText starts at 0 and the script's positions start at 1, hence p + 1;
    // when nothing is found, Pos answers 0.
    return Variant(p == std::string_view::npos ? 0LL : static_cast<long long>(p + 1));
  });
  Register(u, "function UpperCase(S: string): string",
           [](std::span<Variant> a) { return InCase(a[0].RawString(), true); });
  Register(u, "function LowerCase(S: string): string",
           [](std::span<Variant> a) { return InCase(a[0].RawString(), false); });
  Register(u, "function Trim(S: string): string", [](std::span<Variant> a) {
    const std::string_view t = Trimmed(a[0].RawString());
    return t.size() == a[0].RawString().size() ? a[0] : TextResult(t);  // nothing to trim: the same string
  });
  Register(u, "function IntToStr(Value: int64): string",
           [](std::span<Variant> a) { return Variant(std::to_string(a[0].RawInt())); });
  Register(u, "function IntToHex(Value: int64; Digits: integer): string", [](std::span<Variant> a) {
    // Digits is capped at 64 before it is narrowed to int, so a huge request cannot ask HexText
    // for more padding than that.
    std::int64_t digits = std::min<std::int64_t>(a[1].RawInt(), 64);
    return Variant(HexText(static_cast<std::uint64_t>(a[0].RawInt()), static_cast<int>(digits)));
  });
  Register(u, "function StrToInt(S: string): integer", [](std::span<Variant> a) {
    bool isD;
    std::int64_t i;
    double d;
    const std::string_view t = Trimmed(a[0].RawString());
    // A text that parses as a number with a fraction or exponent (isD) is refused just like one
    // that does not parse. The error quotes the untrimmed argument, shortened by Excerpt.
    if (!ParseNumber(t, isD, i, d) || isD)
      throw ScriptError("'" + Excerpt(a[0].RawString()) + "' is not a valid integer value");
    return Variant(static_cast<long long>(i));
  });
  Register(u, "function StrToIntDef(S: string; Default: int64): integer", [](std::span<Variant> a) {
    bool isD;
    std::int64_t i;
    double d;
    const std::string_view t = Trimmed(a[0].RawString());
    // On failure, Default is returned as the script passed it.
    if (!ParseNumber(t, isD, i, d) || isD) return a[1];
    return Variant(static_cast<long long>(i));
  });
  Register(u, "function FloatToStr(Value: extended): string",
           [](std::span<Variant> a) { return Variant(DoubleToText(a[0].RawDouble())); });
  Register(u, "function StrToFloat(S: string): extended", [](std::span<Variant> a) {
    bool isD;
    std::int64_t i;
    double d;
    const std::string_view t = Trimmed(a[0].RawString());
    if (!ParseNumber(t, isD, i, d))
      throw ScriptError("'" + Excerpt(a[0].RawString()) + "' is not a valid floating point value");
    return Variant(isD ? d : static_cast<double>(i));
  });
  Register(u, "function Format(Fmt: string; Args: variant): string",
           [](std::span<Variant> a) { return FormatText(a[0].RawString(), a[1]); });
  Register(u, "function Chr(Code: integer): string",
           [](std::span<Variant> a) { return Variant(std::string(1, static_cast<char>(a[0].RawInt() & 0xFF))); });
  Register(u, "function Ord(S: string): integer", [](std::span<Variant> a) {
    const std::string& s = a[0].RawString();
    // The first byte is read as unsigned, so it lies in 0..255; an empty text gives 0.
    return Variant(s.empty() ? 0 : static_cast<int>(static_cast<unsigned char>(s[0])));
  });
  // Math
  Register(u, "function Abs(Value: variant): variant", [](std::span<Variant> a) {
    const Variant& v = a[0];
    // The negation is done on the unsigned value, where it wraps instead of overflowing, and then
    // cast back.
    if (v.IsInteger()) return Variant(static_cast<long long>(v.RawInt() < 0 ? 0 - static_cast<std::uint64_t>(v.RawInt()) : v.RawInt()));
    return Variant(std::fabs(v.ToDouble()));
  });
  Register(u, "function Round(Value: extended): int64", [](std::span<Variant> a) {
    std::int64_t r;
    // When RoundHalfEven reports that it failed, the script gets the same error that Trunc raises
    // when it is out of range.
    if (!RoundHalfEven(a[0].RawDouble(), r)) throw ScriptError("Invalid floating point operation");
    return Variant(static_cast<long long>(r));
  });
  Register(u, "function Trunc(Value: extended): int64", [](std::span<Variant> a) {
    double t = std::trunc(a[0].RawDouble());
    // -2^63 and 2^63 are exactly representable as doubles, so this accepts exactly the truncated
    // values an int64 holds. NaN fails both comparisons and is refused too.
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
      throw ScriptError("Invalid floating point operation");
    return Variant(static_cast<long long>(t));
  });
  Register(u, "function Sqrt(Value: extended): extended", [](std::span<Variant> a) {
    // NaN is not below 0, so it passes this check and goes on to std::sqrt.
    if (a[0].RawDouble() < 0) throw ScriptError("Invalid floating point operation");
    return Variant(std::sqrt(a[0].RawDouble()));
  });
  auto minmax = [](bool wantMax) {
    return [wantMax](std::span<Variant> a) {
      const Variant& x = a[0];
      const Variant& y = a[1];
      bool yBigger;
      // Two integers are compared as integers, so large int64 values do not lose precision through
      // double.
      if (x.IsInteger() && y.IsInteger())
        yBigger = y.RawInt() > x.RawInt();
      else
        yBigger = y.ToDouble() > x.ToDouble();
      // When either argument is not numeric, both are converted to double and a double is
      // returned, whatever their types were.
      if (!x.IsNumeric() || !y.IsNumeric()) {
        double r = wantMax ? std::max(x.ToDouble(), y.ToDouble()) : std::min(x.ToDouble(), y.ToDouble());
        return Variant(r);
      }
      // On a tie, yBigger is false, so Max returns A and Min returns B. For example, Max(2, 5)
      // returns B because yBigger equals wantMax.
      return (yBigger == wantMax) ? y : x;
    };
  };
  Register(u, "function Min(A: variant; B: variant): variant", minmax(false));
  Register(u, "function Max(A: variant; B: variant): variant", minmax(true));
  Register(u, "function Random(Range: integer = 0): variant", [](std::span<Variant> a) {
    // One generator, seeded once, is shared by every call and every thread running scripts; the
    // mutex serialises its use.
    static std::mutex mu;
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mu);
    std::int64_t range = a[0].RawInt();
    // A Range of zero or less gives a real number in [0, 1). Otherwise the result is an integer in
    // 0..Range-1, so Random(6) gives 0 to 5.
    if (range <= 0) return Variant(std::uniform_real_distribution<double>(0.0, 1.0)(gen));
    return Variant(static_cast<long long>(std::uniform_int_distribution<std::int64_t>(0, range - 1)(gen)));
  });
  // Dates: days since 1899-12-30, the fraction is the time of day.
  Register(u, "function Now: TDateTime", [](std::span<Variant>) { return Variant(NowLocal()); });
  // The whole days of now, at midnight, with the time of day cut off.
  Register(u, "function Date: TDateTime", [](std::span<Variant>) { return Variant(std::floor(NowLocal())); });
  Register(u, "function Time: TDateTime", [](std::span<Variant>) {
    double n = NowLocal();
    // Only the fraction remains, which is the time of day with a date part of 0.
    return Variant(n - std::floor(n));
  });
  Register(u, "function EncodeDate(Year: integer; Month: integer; Day: integer): TDateTime",
           [](std::span<Variant> a) {
             std::int64_t y = a[0].RawInt(), m = a[1].RawInt(), d = a[2].RawInt();
             static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
             // The Gregorian leap rule: 2000 is a leap year, while 1900 is not, so
             // EncodeDate(1900, 2, 29) is refused.
             bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
             // y and m are checked before kDays[m - 1] is read; the || short-circuits, so the
             // index always lies in 0..11.
             if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 ||
                 d > kDays[m - 1] + ((m == 2 && leap) ? 1 : 0))
               throw ScriptError("Invalid argument to date encode");
             return Variant(static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) +
                                                kEpochShift));
           });
  Register(u, "function EncodeTime(Hour: integer; Min: integer; Sec: integer; MSec: integer): TDateTime",
           [](std::span<Variant> a) {
             std::int64_t h = a[0].RawInt(), m = a[1].RawInt(), s = a[2].RawInt(), z = a[3].RawInt();
             if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || z < 0 || z > 999)
               throw ScriptError("Invalid argument to time encode");
             // Time is a fraction of 86,400,000 ms, so 12:00:00.000 gives 0.5 and 23:59:59.999
             // stays just below 1.
             return Variant((h * 3600000.0 + m * 60000.0 + s * 1000.0 + z) / 86400000.0);
           });
  Register(u, "function FormatDateTime(Fmt: string; DateTime: TDateTime): string", [](std::span<Variant> a) {
    // Days of 0001-01-01 and of the day after 9999-12-31: outside them the
    // day count does not fit the calendar arithmetic.
    const double dt = a[1].RawDouble();
    if (!std::isfinite(dt) || dt < -693593.0 || dt >= 2958466.0)
      throw ScriptError("Invalid argument to date encode");
    return FormatDateTime(a[0].RawString(), dt);
  });
  // Variants and arrays
  Register(u, "function VarIsNull(V: variant): boolean", [](std::span<Variant> a) { return Variant(a[0].IsNull()); });
  Register(u, "function VarIsEmpty(V: variant): boolean", [](std::span<Variant> a) { return Variant(a[0].IsEmpty()); });
  Register(u, "function VarIsArray(V: variant): boolean", [](std::span<Variant> a) { return Variant(a[0].IsArray()); });
  Register(u, "function VarToStr(V: variant): string", [](std::span<Variant> a) {
    if (a[0].IsArray()) throw ScriptError("Could not convert variant of type (Array) into type (String)");
    // A string argument is returned as it is, while any other value is converted through ToString.
    if (a[0].IsString()) return a[0];  // the same string, not a copy
    return Variant(a[0].ToString());
  });
  Register(u, "function VarArrayCreate(Bounds: array; VarType: integer): array", [](std::span<Variant> a) {
    const Variant& b = a[0];
    if (!b.IsArray() || b.Count() != 2) throw ScriptError("Array bounds expected: [low, high]");
    // Bounds are converted with ToInt64, so a bound may be any value that converts to an integer.
    std::int64_t low = b.Items()[0].ToInt64(), high = b.Items()[1].ToInt64();
    // Empty at the least: the high bound just below the low one.
    if (high < low && high != low - 1) throw ScriptError("Index out of bounds");
    return Variant::MakeArray(low, high, ZeroOfVarType(a[1].RawInt()));
  });
  Register(u, "function VarArrayLowBound(A: array; Dim: integer): integer", [](std::span<Variant> a) {
    // Only dimension 1 is accepted, since these arrays have a single dimension.
    if (a[1].RawInt() != 1) throw ScriptError("Index out of bounds");
    return Variant(static_cast<long long>(a[0].LowBound()));
  });
  Register(u, "function VarArrayHighBound(A: array; Dim: integer): integer", [](std::span<Variant> a) {
    if (a[1].RawInt() != 1) throw ScriptError("Index out of bounds");
    return Variant(static_cast<long long>(a[0].HighBound()));
  });
  Register(u, "procedure VarArrayRedim(A: array; HighBound: integer)",
           [](std::span<Variant>) -> Variant { throw ScriptError("Variable required"); });
  Register(u, "function ExceptionMessage: string", [](std::span<Variant>) { return Variant(std::string()); });
  // natives_ is keyed by the upper-case name, and at() throws when the key is missing, so these
  // lines must come after the two Register calls they refer to.
  u.natives_.at("VARARRAYREDIM")->intrinsic = Intrinsic::VarArrayRedim;
  u.natives_.at("EXCEPTIONMESSAGE")->intrinsic = Intrinsic::ExceptionMessage;

  static const struct {
    const char* name;
    int value;
  } kConstants[] = {{"varEmpty", 0},    {"varNull", 1},     {"varSmallint", 2}, {"varInteger", 3},
                    {"varSingle", 4},   {"varDouble", 5},   {"varDate", 7},     {"varOleStr", 8},
                    {"varBoolean", 11}, {"varVariant", 12}, {"varByte", 17},    {"varWord", 18},
                    {"varLongWord", 19}, {"varInt64", 20},  {"varString", 256}};
  // Each constant starts as an integer variable and is then marked constant. The compiler's
  // ResolveVar copies a constant's value into the code and does not keep a reference to the cell.
  for (auto& c : kConstants) {
    u.AddVariable(c.name, "integer", Variant(c.value));
    u.vars_.at(UpperCase(c.name))->constant = true;
  }
}

Interpreter& Interpreter::GlobalUnit() {
  // A function-local static is built once, even when the first calls come from several threads.
  // The unit is never deleted, so references into it stay valid for the life of the process.
  static Interpreter* unit = [] {
    auto* g = new Interpreter;
    RegisterBuiltins(*g);
    // isGlobalUnit_ is set only after registration. From then on, NextInChain ends its walk at
    // this unit, and ResolveVar copies this unit's variables as constants.
    g->isGlobalUnit_ = true;
    return g;
  }();
  return *unit;
}

}  // namespace cscript
