// Byte arrays of the script functions: a script array whose element 0 is the
// byte count n and whose elements 1..n are the bytes.
#pragma once

#include "platform/script/Variant.h"
#include "tree/Stream.h"

#include <cstdint>

namespace ScriptBytes {

// Text of the error a malformed array gives.
inline constexpr const char* kInvalidByteArray = "Error: Invalid byte array";

// Largest request honoured as an array bound; a larger one gets the bounds
// of the bytes actually returned.
inline constexpr std::int64_t kMaxArrayRequest = 1 << 20;

// Appends the array's bytes to the stream. Element 0 (null counts as 0) gives
// the count; nothing is written when it is 0 or less, or for an empty or null
// value. Each element is taken as an integer reduced to its low 8 bits. A
// value that is no array, a missing element or one that is not a number makes
// the array malformed: false, and nothing is written.
bool ArrayToStream(const cscript::Variant& array, TStream& stream);

// The next bytes of the stream from its position as an array: available =
// size - position; a negative request means all available bytes; n = the
// smaller of request and available; bounds 0..max(2, request) (a request
// above kMaxArrayRequest gets 0..max(2, n)); element 0 = n, elements 1..n the
// bytes (the stream moves past them), further elements 0.
cscript::Variant StreamToArray(TStream& stream, std::int64_t request);

// The whole stream (from its start) as an array.
cscript::Variant WholeStreamToArray(TStream& stream);

} // namespace ScriptBytes
