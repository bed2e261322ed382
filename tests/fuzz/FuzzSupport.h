// Helpers shared by the fuzz targets: the input as a stream or as text, and a
// property check that stops the run with a finding.
#pragma once

#include "tree/TextUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// A failed property is a finding like a crash: libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "\nFUZZ PROPERTY FAILED: %s (%s:%d)\n", what, file, line);
    std::abort();
}

inline std::string Text(const std::uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The bytes as a stream at position 0 (a TMemoryStream; a template, so that
// targets without the tree library need not know the class).
template <class TMemory>
void Fill(TMemory& stream, const std::uint8_t* data, std::size_t size)
{
    stream.WriteBuffer(data, static_cast<std::int64_t>(size));
    stream.SetPosition(0);
}

template <class TMemory>
std::string Bytes(TMemory& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

// Seeds and regression inputs are text: one that starts with the line
// "#hex" holds the bytes as hexadecimal digits (blanks and line breaks
// between them are ignored). True and the bytes in `bytes` for such input.
inline bool DecodeHexInput(const std::uint8_t* data, std::size_t size, std::string& bytes)
{
    if (size < 5 || std::string_view(reinterpret_cast<const char*>(data), 5) != "#hex\n")
        return false;
    bytes.clear();
    int high = -1;
    for (std::size_t i = 5; i < size; ++i) {
        const int digit = HexDigitValue(char(data[i]));
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes += char(high * 16 + digit);
            high = -1;
        }
    }
    return true;
}

// The bytes a target works on: the fuzzer's, or those of a "#hex" input.
class TInput {
public:
    TInput(const std::uint8_t* input, std::size_t size)
    {
        if (DecodeHexInput(input, size, FDecoded)) {
            Data = reinterpret_cast<const std::uint8_t*>(FDecoded.data());
            Size = FDecoded.size();
        } else {
            Data = input;
            Size = size;
        }
    }
    TInput(const TInput&) = delete;
    TInput& operator=(const TInput&) = delete;

    const std::uint8_t* Data;
    std::size_t Size;

private:
    std::string FDecoded;
};

} // namespace fuzz

#define FUZZ_CHECK(condition)                                \
    do {                                                     \
        if (!(condition))                                    \
            ::fuzz::Fail(#condition, __FILE__, __LINE__);    \
    } while (false)
