/*
 * Converts between script byte arrays and streams. ArrayToStream checks a whole array into a
 * buffer before a single write. StreamToArray reads from the stream's current position into a
 * zero-filled array sized by the request. WholeStreamToArray rewinds the stream first and then
 * reads all of it.
 */
#include "modules/ScriptBytes.h"

#include <algorithm>
#include <exception>
#include <vector>

using cscript::Variant;

namespace ScriptBytes {

namespace {

// A variant that cannot be converted throws; turning that into false lets the callers treat a
// non-numeric element as a malformed array.
bool ToInteger(const Variant& value, std::int64_t& out)
{
    try {
        out = value.ToInt64();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool ArrayToStream(const Variant& array, TStream& stream)
{
    if (array.IsEmpty() || array.IsNull())
        return true;
    if (!array.IsArray())
        return false;
    const std::int64_t low = array.LowBound();
    const std::int64_t high = array.HighBound();
    // Element 0 must exist: a low bound above 0 or a high bound below 0 leaves no element 0 to
    // read the count from.
    if (low > 0 || high < 0)
        return false;
    std::int64_t count = 0;
    const Variant& first = array.At(0);
    if (!first.IsNull() && !ToInteger(first, count))
        return false;
    if (count <= 0)
        return true;
    // Example: a count of 3 with a high bound of 2 has no element 3, so the array is rejected.
    if (count > high)
        return false; // elements missing
    // The whole array is checked before anything is written.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    for (std::int64_t i = 1; i <= count; ++i) {
        std::int64_t value = 0;
        if (!ToInteger(array.At(i), value))
            return false;
        // Only the low 8 bits are kept, so 300 is stored as 44 and -1 as 255.
        bytes[std::size_t(i - 1)] = static_cast<std::uint8_t>(value & 0xFF);
    }
    stream.WriteBuffer(bytes.data(), count);
    return true;
}

Variant StreamToArray(TStream& stream, std::int64_t request)
{
    const std::int64_t available = std::max<std::int64_t>(0, stream.Size() - stream.Position());
    if (request < 0)
        request = available;
    const std::int64_t n = std::min(request, available);
    // Example: request 5 with 3 bytes available gives n = 3 and bounds 0..5, and request -1 with
    // nothing available gives bounds 0..2; a request above kMaxArrayRequest is sized by n, so a
    // huge count cannot allocate a huge array.
    const std::int64_t high = std::max<std::int64_t>(2, request > kMaxArrayRequest ? n : request);
    std::vector<Variant> items(static_cast<std::size_t>(high + 1), Variant(0));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    // A short read stores the real count in element 0, and the remaining elements stay 0; a
    // negative read result counts as 0.
    const std::int64_t got = n > 0 ? std::max<std::int64_t>(0, stream.Read(bytes.data(), n)) : 0;
    items[0] = Variant(static_cast<long long>(got));
    for (std::int64_t i = 0; i < got; ++i)
        items[std::size_t(i + 1)] = Variant(int(bytes[std::size_t(i)]));
    return Variant::MakeArray(std::move(items), 0);
}

Variant WholeStreamToArray(TStream& stream)
{
    stream.SetPosition(0);
    return StreamToArray(stream, -1);
}

} // namespace ScriptBytes
