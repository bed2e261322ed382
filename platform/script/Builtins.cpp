// The global unit: built-in functions and constants every script sees.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include "platform/script/Code.h"
#include "platform/script/Interpreter.h"
#include "platform/script/Lexer.h"

namespace cscript {

namespace {

const char* const kCategory = "Standard";

std::string LowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string Hex(std::uint64_t v, int digits, bool upper) {
  const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), d[v & 15]);
    v >>= 4;
  } while (v);
  while (static_cast<int>(s.size()) < digits) s.insert(s.begin(), '0');
  return s;
}

std::string FixedText(double d, int prec, std::chars_format fmt) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, d, fmt, prec);
  if (r.ec != std::errc()) return DoubleToText(d);
  return std::string(buf, r.ptr);
}

std::string Pad(std::string s, int width, bool left, char fill) {
  while (static_cast<int>(s.size()) < width) {
    if (left)
      s += ' ';
    else if (fill == '0' && !s.empty() && s[0] == '-')
      s.insert(s.begin() + 1, '0');
    else
      s.insert(s.begin(), fill);
  }
  return s;
}

std::string FormatText(const std::string& fmt, const Variant& args) {
  std::vector<Variant> list;
  if (args.IsArray())
    list = args.Items();
  else if (!args.IsEmpty())
    list.push_back(args);
  std::size_t next = 0;
  auto arg = [&]() -> const Variant& {
    if (next >= list.size()) throw ScriptError("Format '" + fmt + "' invalid or incompatible with argument");
    return list[next++];
  };
  std::string out;
  for (std::size_t p = 0; p < fmt.size(); ++p) {
    char c = fmt[p];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++p >= fmt.size()) throw ScriptError("Format '" + fmt + "' invalid or incompatible with argument");
    if (fmt[p] == '%') {
      out += '%';
      continue;
    }
    bool left = false;
    char fill = ' ';
    while (p < fmt.size() && (fmt[p] == '-' || fmt[p] == '0')) {
      if (fmt[p] == '-') left = true;
      if (fmt[p] == '0') fill = '0';
      ++p;
    }
    int width = 0, prec = -1;
    while (p < fmt.size() && fmt[p] >= '0' && fmt[p] <= '9') width = std::min(width * 10 + (fmt[p++] - '0'), 1000);
    if (p < fmt.size() && fmt[p] == '.') {
      ++p;
      prec = 0;
      while (p < fmt.size() && fmt[p] >= '0' && fmt[p] <= '9') prec = std::min(prec * 10 + (fmt[p++] - '0'), 100);
    }
    if (p >= fmt.size()) throw ScriptError("Format '" + fmt + "' invalid or incompatible with argument");
    std::string piece;
    switch (fmt[p]) {
      case 'd':
      case 'u': {
        std::int64_t v = arg().ToInt64();
        piece = std::to_string(v);
        if (prec > 0) piece = Pad(piece, prec, false, '0');
        break;
      }
      case 'x':
      case 'X': piece = Hex(static_cast<std::uint64_t>(arg().ToInt64()), prec, fmt[p] == 'X'); break;
      case 's': {
        piece = arg().ToString();
        if (prec >= 0 && static_cast<int>(piece.size()) > prec) piece.resize(static_cast<std::size_t>(prec));
        break;
      }
      case 'f':
      case 'n': piece = FixedText(arg().ToDouble(), prec < 0 ? 2 : prec, std::chars_format::fixed); break;
      case 'e': piece = FixedText(arg().ToDouble(), prec < 0 ? 6 : prec, std::chars_format::scientific); break;
      case 'g': piece = DoubleToText(arg().ToDouble()); break;
      default: throw ScriptError("Format '" + fmt + "' invalid or incompatible with argument");
    }
    out += Pad(piece, width, left, fill);
  }
  return out;
}

// Days from 1970-01-01 of a civil date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}
// The date-time value counts days from 1899-12-30.
constexpr std::int64_t kEpochShift = 25569;  // days from 1899-12-30 to 1970-01-01

double NowLocal() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  std::int64_t days = DaysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                    static_cast<unsigned>(tm.tm_mday));
  double frac = (tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + static_cast<double>(ms % 1000) / 1000.0) / 86400.0;
  return static_cast<double>(days + kEpochShift) + frac;
}

std::string FormatDateTime(const std::string& fmt, double dt) {
  double dayPart = std::floor(dt);
  std::int64_t msOfDay = static_cast<std::int64_t>(std::llround((dt - dayPart) * 86400000.0));
  std::int64_t days = static_cast<std::int64_t>(dayPart);
  if (msOfDay >= 86400000) {
    msOfDay -= 86400000;
    ++days;
  }
  std::int64_t y;
  unsigned mo, d;
  CivilFromDays(days - kEpochShift, y, mo, d);
  int h = static_cast<int>(msOfDay / 3600000), n = static_cast<int>(msOfDay / 60000 % 60);
  int s = static_cast<int>(msOfDay / 1000 % 60), z = static_cast<int>(msOfDay % 1000);
  auto pad = [](long v, std::size_t width) {
    std::string t = std::to_string(v);
    if (t.size() < width) t.insert(t.begin(), width - t.size(), '0');
    return t;
  };
  auto two = [&](long v) { return pad(v, 2); };
  std::string out;
  std::string f = fmt;
  std::string u = UpperCase(f);
  for (std::size_t p = 0; p < f.size();) {
    auto starts = [&](const char* t) { return u.compare(p, std::strlen(t), t) == 0; };
    if (f[p] == '\'' || f[p] == '"') {
      char q = f[p++];
      while (p < f.size() && f[p] != q) out += f[p++];
      if (p < f.size()) ++p;
    } else if (starts("YYYY")) {
      out += std::to_string(y), p += 4;
    } else if (starts("YY")) {
      out += two(static_cast<long>(((y % 100) + 100) % 100)), p += 2;
    } else if (starts("MM")) {
      out += two(mo), p += 2;
    } else if (starts("M")) {
      out += std::to_string(mo), p += 1;
    } else if (starts("DD")) {
      out += two(d), p += 2;
    } else if (starts("D")) {
      out += std::to_string(d), p += 1;
    } else if (starts("HH")) {
      out += two(h), p += 2;
    } else if (starts("H")) {
      out += std::to_string(h), p += 1;
    } else if (starts("NN")) {
      out += two(n), p += 2;
    } else if (starts("N")) {
      out += std::to_string(n), p += 1;
    } else if (starts("SS")) {
      out += two(s), p += 2;
    } else if (starts("S")) {
      out += std::to_string(s), p += 1;
    } else if (starts("ZZZ")) {
      out += pad(z, 3), p += 3;
    } else {
      out += f[p++];
    }
  }
  return out;
}

Variant ZeroOfVarType(std::int64_t vt) {
  switch (vt) {
    case 2: case 3: case 16: case 17: case 18: case 19: case 20: case 21: return Variant(0);
    case 4: case 5: case 6: case 7: return Variant(0.0);
    case 8: case 256: return Variant(std::string());
    case 11: return Variant(false);
    default: return Variant();
  }
}

void Register(Interpreter& u, const char* decl, std::function<Variant(std::span<Variant>)> fn) {
  u.AddMethod(decl, [fn = std::move(fn)](const std::string&, std::span<Variant> a) { return fn(a); }, kCategory);
}

}  // namespace

void RegisterBuiltins(Interpreter& u) {
  // Strings
  Register(u, "function Length(S: variant): integer", [](std::span<Variant> a) {
    if (a[0].IsArray()) return Variant(static_cast<long long>(a[0].Count()));
    if (a[0].IsString()) return Variant(static_cast<long long>(a[0].RawString().size()));
    return Variant(static_cast<long long>(a[0].ToString().size()));
  });
  Register(u, "function Copy(S: string; Index: integer; Count: integer): string", [](std::span<Variant> a) {
    const std::string& s = a[0].RawString();
    std::int64_t i = a[1].RawInt(), n = a[2].RawInt();
    if (i < 1) i = 1;
    if (n <= 0 || static_cast<std::uint64_t>(i) > s.size()) return Variant(std::string());
    return Variant(s.substr(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(n)));
  });
  Register(u, "function Pos(SubStr: string; S: string): integer", [](std::span<Variant> a) {
    if (a[0].RawString().empty()) return Variant(0);
    auto p = a[1].RawString().find(a[0].RawString());
    return Variant(p == std::string::npos ? 0LL : static_cast<long long>(p + 1));
  });
  Register(u, "function UpperCase(S: string): string",
           [](std::span<Variant> a) { return Variant(UpperCase(a[0].RawString())); });
  Register(u, "function LowerCase(S: string): string",
           [](std::span<Variant> a) { return Variant(LowerCase(a[0].RawString())); });
  Register(u, "function Trim(S: string): string", [](std::span<Variant> a) { return Variant(Trim(a[0].RawString())); });
  Register(u, "function IntToStr(Value: int64): string",
           [](std::span<Variant> a) { return Variant(std::to_string(a[0].RawInt())); });
  Register(u, "function IntToHex(Value: int64; Digits: integer): string", [](std::span<Variant> a) {
    std::int64_t digits = std::min<std::int64_t>(a[1].RawInt(), 64);
    return Variant(Hex(static_cast<std::uint64_t>(a[0].RawInt()), static_cast<int>(digits), true));
  });
  Register(u, "function StrToInt(S: string): integer", [](std::span<Variant> a) {
    bool isD;
    std::int64_t i;
    double d;
    std::string t = Trim(a[0].RawString());
    if (!ParseNumber(t, isD, i, d) || isD)
      throw ScriptError("'" + a[0].RawString() + "' is not a valid integer value");
    return Variant(static_cast<long long>(i));
  });
  Register(u, "function StrToIntDef(S: string; Default: int64): integer", [](std::span<Variant> a) {
    bool isD;
    std::int64_t i;
    double d;
    std::string t = Trim(a[0].RawString());
    if (!ParseNumber(t, isD, i, d) || isD) return a[1];
    return Variant(static_cast<long long>(i));
  });
  Register(u, "function FloatToStr(Value: extended): string",
           [](std::span<Variant> a) { return Variant(DoubleToText(a[0].RawDouble())); });
  Register(u, "function StrToFloat(S: string): extended", [](std::span<Variant> a) {
    bool isD;
    std::int64_t i;
    double d;
    std::string t = Trim(a[0].RawString());
    if (!ParseNumber(t, isD, i, d))
      throw ScriptError("'" + a[0].RawString() + "' is not a valid floating point value");
    return Variant(isD ? d : static_cast<double>(i));
  });
  Register(u, "function Format(Fmt: string; Args: variant): string",
           [](std::span<Variant> a) { return Variant(FormatText(a[0].RawString(), a[1])); });
  Register(u, "function Chr(Code: integer): string",
           [](std::span<Variant> a) { return Variant(std::string(1, static_cast<char>(a[0].RawInt() & 0xFF))); });
  Register(u, "function Ord(S: string): integer", [](std::span<Variant> a) {
    const std::string& s = a[0].RawString();
    return Variant(s.empty() ? 0 : static_cast<int>(static_cast<unsigned char>(s[0])));
  });
  // Math
  Register(u, "function Abs(Value: variant): variant", [](std::span<Variant> a) {
    const Variant& v = a[0];
    if (v.IsInteger()) return Variant(static_cast<long long>(v.RawInt() < 0 ? 0 - static_cast<std::uint64_t>(v.RawInt()) : v.RawInt()));
    return Variant(std::fabs(v.ToDouble()));
  });
  Register(u, "function Round(Value: extended): int64", [](std::span<Variant> a) {
    std::int64_t r;
    if (!RoundHalfEven(a[0].RawDouble(), r)) throw ScriptError("Invalid floating point operation");
    return Variant(static_cast<long long>(r));
  });
  Register(u, "function Trunc(Value: extended): int64", [](std::span<Variant> a) {
    double t = std::trunc(a[0].RawDouble());
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
      throw ScriptError("Invalid floating point operation");
    return Variant(static_cast<long long>(t));
  });
  Register(u, "function Sqrt(Value: extended): extended", [](std::span<Variant> a) {
    if (a[0].RawDouble() < 0) throw ScriptError("Invalid floating point operation");
    return Variant(std::sqrt(a[0].RawDouble()));
  });
  auto minmax = [](bool wantMax) {
    return [wantMax](std::span<Variant> a) {
      const Variant& x = a[0];
      const Variant& y = a[1];
      bool yBigger;
      if (x.IsInteger() && y.IsInteger())
        yBigger = y.RawInt() > x.RawInt();
      else
        yBigger = y.ToDouble() > x.ToDouble();
      if (!x.IsNumeric() || !y.IsNumeric()) {
        double r = wantMax ? std::max(x.ToDouble(), y.ToDouble()) : std::min(x.ToDouble(), y.ToDouble());
        return Variant(r);
      }
      return (yBigger == wantMax) ? y : x;
    };
  };
  Register(u, "function Min(A: variant; B: variant): variant", minmax(false));
  Register(u, "function Max(A: variant; B: variant): variant", minmax(true));
  Register(u, "function Random(Range: integer = 0): variant", [](std::span<Variant> a) {
    static std::mutex mu;
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mu);
    std::int64_t range = a[0].RawInt();
    if (range <= 0) return Variant(std::uniform_real_distribution<double>(0.0, 1.0)(gen));
    return Variant(static_cast<long long>(std::uniform_int_distribution<std::int64_t>(0, range - 1)(gen)));
  });
  // Dates: days since 1899-12-30, the fraction is the time of day.
  Register(u, "function Now: TDateTime", [](std::span<Variant>) { return Variant(NowLocal()); });
  Register(u, "function Date: TDateTime", [](std::span<Variant>) { return Variant(std::floor(NowLocal())); });
  Register(u, "function Time: TDateTime", [](std::span<Variant>) {
    double n = NowLocal();
    return Variant(n - std::floor(n));
  });
  Register(u, "function EncodeDate(Year: integer; Month: integer; Day: integer): TDateTime",
           [](std::span<Variant> a) {
             std::int64_t y = a[0].RawInt(), m = a[1].RawInt(), d = a[2].RawInt();
             static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
             bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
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
             return Variant((h * 3600000.0 + m * 60000.0 + s * 1000.0 + z) / 86400000.0);
           });
  Register(u, "function FormatDateTime(Fmt: string; DateTime: TDateTime): string", [](std::span<Variant> a) {
    // Days of 0001-01-01 and of the day after 9999-12-31: outside them the
    // day count does not fit the calendar arithmetic.
    const double dt = a[1].RawDouble();
    if (!std::isfinite(dt) || dt < -693593.0 || dt >= 2958466.0)
      throw ScriptError("Invalid argument to date encode");
    return Variant(FormatDateTime(a[0].RawString(), dt));
  });
  // Variants and arrays
  Register(u, "function VarIsNull(V: variant): boolean", [](std::span<Variant> a) { return Variant(a[0].IsNull()); });
  Register(u, "function VarIsEmpty(V: variant): boolean", [](std::span<Variant> a) { return Variant(a[0].IsEmpty()); });
  Register(u, "function VarIsArray(V: variant): boolean", [](std::span<Variant> a) { return Variant(a[0].IsArray()); });
  Register(u, "function VarToStr(V: variant): string", [](std::span<Variant> a) {
    if (a[0].IsArray()) throw ScriptError("Could not convert variant of type (Array) into type (String)");
    return Variant(a[0].ToString());
  });
  Register(u, "function VarArrayCreate(Bounds: array; VarType: integer): array", [](std::span<Variant> a) {
    const Variant& b = a[0];
    if (!b.IsArray() || b.Count() != 2) throw ScriptError("Array bounds expected: [low, high]");
    std::int64_t low = b.Items()[0].ToInt64(), high = b.Items()[1].ToInt64();
    if (high < low - 1) throw ScriptError("Index out of bounds");
    return Variant::MakeArray(low, high, ZeroOfVarType(a[1].RawInt()));
  });
  Register(u, "function VarArrayLowBound(A: array; Dim: integer): integer", [](std::span<Variant> a) {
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
  u.natives_.at("VARARRAYREDIM")->intrinsic = Intrinsic::VarArrayRedim;
  u.natives_.at("EXCEPTIONMESSAGE")->intrinsic = Intrinsic::ExceptionMessage;

  static const struct {
    const char* name;
    int value;
  } kConstants[] = {{"varEmpty", 0},    {"varNull", 1},     {"varSmallint", 2}, {"varInteger", 3},
                    {"varSingle", 4},   {"varDouble", 5},   {"varDate", 7},     {"varOleStr", 8},
                    {"varBoolean", 11}, {"varVariant", 12}, {"varByte", 17},    {"varWord", 18},
                    {"varLongWord", 19}, {"varInt64", 20},  {"varString", 256}};
  for (auto& c : kConstants) {
    u.AddVariable(c.name, "integer", Variant(c.value));
    u.vars_.at(UpperCase(c.name))->constant = true;
  }
}

Interpreter& Interpreter::GlobalUnit() {
  static Interpreter* unit = [] {
    auto* g = new Interpreter;
    RegisterBuiltins(*g);
    g->isGlobalUnit_ = true;
    return g;
  }();
  return *unit;
}

}  // namespace cscript
