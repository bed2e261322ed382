// Reading the arguments a script passes to a registered function: a missing,
// empty or null argument takes the default.
#pragma once

#include "platform/script/Variant.h"

#include <cstdint>
#include <span>
#include <string>

namespace ScriptArgs {

using cscript::Variant;

inline const Variant& Arg(std::span<Variant> args, std::size_t i)
{
    static const Variant empty;
    return i < args.size() ? args[i] : empty;
}

inline bool Missing(const Variant& v)
{
    return v.IsEmpty() || v.IsNull();
}

inline int ArgInt(std::span<Variant> args, std::size_t i, int def = 0)
{
    const Variant& v = Arg(args, i);
    return Missing(v) ? def : v.ToInt32();
}

inline std::int64_t ArgInt64(std::span<Variant> args, std::size_t i, std::int64_t def = 0)
{
    const Variant& v = Arg(args, i);
    return Missing(v) ? def : v.ToInt64();
}

// Identifiers, masks and addresses: unsigned 32-bit, so 0x80000000 and above arrive unchanged.
inline std::uint32_t ArgUInt32(std::span<Variant> args, std::size_t i)
{
    const Variant& v = Arg(args, i);
    return Missing(v) ? 0u : v.ToUInt32();
}

inline bool ArgBool(std::span<Variant> args, std::size_t i, bool def = false)
{
    const Variant& v = Arg(args, i);
    return Missing(v) ? def : v.ToBool();
}

inline double ArgDouble(std::span<Variant> args, std::size_t i)
{
    const Variant& v = Arg(args, i);
    return Missing(v) ? 0.0 : v.ToDouble();
}

inline std::string ArgText(std::span<Variant> args, std::size_t i)
{
    const Variant& v = Arg(args, i);
    return Missing(v) ? std::string() : v.ToString();
}

} // namespace ScriptArgs
