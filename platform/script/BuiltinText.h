// The texts that the built-in functions make: Format's and FormatDateTime's
// patterns, and the pieces of the errors they raise. Scripts hand these
// functions texts and arrays as large as their memory limit allows, so a
// result is charged to the current account as it grows (ResultText) and
// refused with "Out of memory" where it would pass the limit, before the
// memory is taken; and an error names a long value by its beginning only.
// Called on the thread that runs the script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/script/Variant.h"

namespace cscript {

// A string result made piece by piece; each piece is charged before it is
// added.
class ResultText {
public:
  ResultText() : text_(std::string()) {}
  void Append(std::string_view piece) { text_.AppendString(piece); }
  void Append(std::size_t count, char c);
  Variant Take() { return std::move(text_); }

private:
  Variant text_;
};

// "Out of memory" unless a new string of `bytes` characters fits the current
// account: asked before a function copies a text for its result.
void CheckRoomForText(std::size_t bytes);

// Counts the steps of a built-in's loop and, every so many, asks whether
// the script has been asked to stop (Interpreter::StopRequested): a
// function on a text as long as the memory limit allows then gives up
// within a small fraction of a second and the script stops on its return.
class StopPoll {
public:
  bool Stopped(std::size_t steps = 1);

private:
  std::size_t steps_ = 0;
};

// The text of a value in an error message: whole when it is short, else its
// beginning followed by "...".
std::string Excerpt(std::string_view text);

// The value in upper-case hexadecimal digits, at least `digits` of them.
std::string HexText(std::uint64_t value, int digits);

// Format (Fmt, Args): Args is an array of the values, or a single value.
Variant FormatText(std::string_view fmt, const Variant& args);
// FormatDateTime (Fmt, DateTime) for a date-time within years 1 to 9999.
Variant FormatDateTime(std::string_view fmt, double dt);

// Days from 1970-01-01 of a civil date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d);
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d);
// The date-time value counts days from 1899-12-30.
constexpr std::int64_t kEpochShift = 25569;  // days from 1899-12-30 to 1970-01-01

}  // namespace cscript
