/*
 * Formats text for scripts: printf-like conversions over one value or an array of values,
 * date-time values by letter tokens, and hex digits. Output collects in a ResultText and is handed
 * back by Take as a Variant. Each formatting loop feeds a StopPoll and returns an empty Variant
 * once the interpreter asks to stop, while bad input is thrown as ScriptError. Dates go from a day
 * count to year, month and day through CivilFromDays, the inverse of DaysFromCivil.
 */
#include "platform/script/BuiltinText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>

#include "platform/script/Interpreter.h"
#include "platform/script/MemoryAccount.h"

namespace cscript {

// Copies from a 256-byte run of c, so even a 1000-wide pad takes four appends and no heap buffer.
void ResultText::Append(std::size_t count, char c) {
  char run[256];
  std::memset(run, c, sizeof run);
  while (count > 0) {
    const std::size_t n = std::min(count, sizeof run);
    text_.AppendString(std::string_view(run, n));
    count -= n;
  }
}

// Checks room for the string representation plus bytes against the current account; with no
// account there is no check.
void CheckRoomForText(std::size_t bytes) {
  const MemoryAccount* account = MemoryAccount::Current();
  if (account && !account->Fits(static_cast<std::int64_t>(sizeof(detail::StrRep) + bytes)))
    throw ScriptError("Out of memory");
}

// Asks the interpreter only once per 2^20 counted steps; at 16 steps per format position that is
// every 65536 positions.
bool StopPoll::Stopped(std::size_t steps) {
  constexpr std::size_t kStepsBetweenQuestions = std::size_t{1} << 20;
  steps_ += steps;
  if (steps_ < kStepsBetweenQuestions) return false;
  steps_ = 0;
  return Interpreter::StopRequested();
}

std::string Excerpt(std::string_view text) {
  constexpr std::size_t kKept = 64;
  if (text.size() <= kKept) return std::string(text);
  return std::string(text.substr(0, kKept)) + "...";
}

namespace {

// The do-while gives one digit for 0, then zeros go in front up to digits, and digits of -1 adds
// none: Hex(255, 4, true) is "00FF".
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

// Falls back to DoubleToText when 400 bytes are too few, e.g. 1e308 in fixed form with 100
// decimals.
std::string FixedText(double d, int prec, std::chars_format fmt) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, d, fmt, prec);
  if (r.ec != std::errc()) return DoubleToText(d);
  return std::string(buf, r.ptr);
}

// A piece padded to width: blanks after it when left-aligned, else the fill
// in front of it (zeros after a minus sign).
void AppendPadded(ResultText& out, std::string_view piece, std::size_t width, bool left, char fill) {
  const std::size_t pad = piece.size() < width ? width - piece.size() : 0;
  if (left) {
    out.Append(piece);
    out.Append(pad, ' ');
  } else if (fill == '0' && !piece.empty() && piece[0] == '-') {
    out.Append(piece.substr(0, 1));
    out.Append(pad, '0');
    out.Append(piece.substr(1));
  } else {
    out.Append(pad, fill);
    out.Append(piece);
  }
}

}  // namespace

std::string HexText(std::uint64_t value, int digits) { return Hex(value, digits, true); }

// Each conversion takes the next argument; too few throw the invalid-format error, extra ones are
// ignored, and an empty value gives no arguments.
Variant FormatText(std::string_view fmt, const Variant& args) {
  // The values are read where they are: an array of them may be as large as
  // the memory limit.
  std::span<const Variant> list;
  if (args.IsArray())
    list = args.Items();
  else if (!args.IsEmpty())
    list = std::span<const Variant>(&args, 1);
  std::size_t next = 0;
  auto invalid = [&] { return ScriptError("Format '" + Excerpt(fmt) + "' invalid or incompatible with argument"); };
  auto arg = [&]() -> const Variant& {
    if (next >= list.size()) throw invalid();
    return list[next++];
  };
  ResultText out;
  StopPoll poll;
  for (std::size_t p = 0; p < fmt.size(); ++p) {
    if (poll.Stopped(16)) return Variant();
    const std::size_t mark = fmt.find('%', p);
    // Literal text up to the next '%' goes out in one append; with no '%' left, the rest is copied
    // and the loop ends.
    if (mark != p) {
      out.Append(fmt.substr(p, mark - p));
      if (mark == std::string_view::npos) break;
      p = mark;
    }
    if (++p >= fmt.size()) throw invalid();
    if (fmt[p] == '%') {
      out.Append("%");
      continue;
    }
    bool left = false;
    char fill = ' ';
    // Flags repeat in any order; '-' wins over '0', since left alignment always pads with blanks.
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
    if (p >= fmt.size()) throw invalid();
    std::string own;
    std::string_view piece;
    switch (fmt[p]) {
      case 'd':
      case 'u': {
        own = std::to_string(arg().ToInt64());
        // Both letters print the signed value, and the precision counts a minus sign: -42 with
        // "%.5d" gives "-0042".
        if (prec > 0 && static_cast<int>(own.size()) < prec) {
          const bool negative = own[0] == '-';
          own.insert(negative ? 1 : 0, static_cast<std::size_t>(prec) - own.size(), '0');
        }
        piece = own;
        break;
      }
      case 'x':
      // Negative values print as their 64-bit two's complement: -1 gives 16 'f' digits.
      case 'X': piece = own = Hex(static_cast<std::uint64_t>(arg().ToInt64()), prec, fmt[p] == 'X'); break;
      case 's': {
        const Variant& v = arg();
        if (v.IsString()) {
          piece = v.RawString();
        } else {
          own = v.ToString();
          piece = own;
        }
        // Precision cuts the text to at most prec bytes: "%.3s" of "abcdef" gives "abc".
        if (prec >= 0 && piece.size() > static_cast<std::size_t>(prec)) piece = piece.substr(0, static_cast<std::size_t>(prec));
        break;
      }
      case 'f':
      // 'f' and 'n' default to 2 decimals and 'e' to 6, while 'g' ignores the precision.
      case 'n': piece = own = FixedText(arg().ToDouble(), prec < 0 ? 2 : prec, std::chars_format::fixed); break;
      case 'e': piece = own = FixedText(arg().ToDouble(), prec < 0 ? 6 : prec, std::chars_format::scientific); break;
      case 'g': piece = own = DoubleToText(arg().ToDouble()); break;
      default: throw invalid();
    }
    AppendPadded(out, piece, static_cast<std::size_t>(width), left, fill);
  }
  return out.Take();
}

// y -= m <= 2 starts each year in March so the leap day comes last, and the era division rounds
// down for years below 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil; the closing y += m <= 2 moves January and February back to their
// calendar year.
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

Variant FormatDateTime(std::string_view f, double dt) {
  // The integer part counts days and the fraction is the time of day in whole milliseconds; floor
  // keeps the fraction non-negative below 0.
  double dayPart = std::floor(dt);
  std::int64_t msOfDay = static_cast<std::int64_t>(std::llround((dt - dayPart) * 86400000.0));
  std::int64_t days = static_cast<std::int64_t>(dayPart);
  // A fraction of 0.9999999999 rounds to 86400000 ms, which carries into the next day at 0 ms.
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
  ResultText out;
  StopPoll poll;
  for (std::size_t p = 0; p < f.size();) {
    if (poll.Stopped(16)) return Variant();
    // The tokens in capitals; the pattern's letters match in either case.
    auto starts = [&](std::string_view token) {
      if (f.size() - p < token.size()) return false;
      for (std::size_t k = 0; k < token.size(); ++k) {
        char c = f[p + k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != token[k]) return false;
      }
      return true;
    };
    // Quoted text goes out without its quotes, and an unclosed quote takes the rest of the
    // pattern.
    if (f[p] == '\'' || f[p] == '"') {
      const char q = f[p++];
      const std::size_t end = std::min(f.find(q, p), f.size());
      out.Append(f.substr(p, end - p));
      p = end < f.size() ? end + 1 : end;
    } else if (starts("YYYY")) {
      out.Append(std::to_string(y)), p += 4;
    } else if (starts("YY")) {
      // Negative years still give two digits: -5 gives "95".
      out.Append(two(static_cast<long>(((y % 100) + 100) % 100))), p += 2;
    } else if (starts("MM")) {
      out.Append(two(mo)), p += 2;
    } else if (starts("M")) {
      out.Append(std::to_string(mo)), p += 1;
    } else if (starts("DD")) {
      out.Append(two(d)), p += 2;
    } else if (starts("D")) {
      out.Append(std::to_string(d)), p += 1;
    } else if (starts("HH")) {
      out.Append(two(h)), p += 2;
    } else if (starts("H")) {
      out.Append(std::to_string(h)), p += 1;
    } else if (starts("NN")) {
      out.Append(two(n)), p += 2;
    } else if (starts("N")) {
      out.Append(std::to_string(n)), p += 1;
    } else if (starts("SS")) {
      out.Append(two(s)), p += 2;
    } else if (starts("S")) {
      out.Append(std::to_string(s)), p += 1;
    } else if (starts("ZZZ")) {
      out.Append(pad(z, 3)), p += 3;
    } else {
      // Up to the next letter or quote that may begin a token, at once.
      std::size_t end = p + 1;
      while (end < f.size() && !std::strchr("YyMmDdHhNnSsZz'\"", f[end])) ++end;
      // The first character is always taken, so a lone 'Z', which is no token, cannot stall the
      // loop.
      out.Append(f.substr(p, end - p));
      p = end;
    }
  }
  return out.Take();
}

}  // namespace cscript
