#pragma once

// Little-endian loads and stores, a bounds-checked read cursor over untrusted bytes, and saturating
// float-to-integer conversions. Every binary splat format is little-endian.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

namespace tes
{

template <typename T> T byteSwap(T value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// Reads a little-endian T from p (no alignment needed).
template <typename T> T loadLittleEndian(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        value = byteSwap(value);
    return value;
}

// Writes v as little-endian to p (no alignment needed).
template <typename T> void storeLittleEndian(uint8_t* p, T value)
{
    if constexpr (std::endian::native == std::endian::big)
        value = byteSwap(value);
    std::memcpy(p, &value, sizeof(T));
}

// Appends v as little-endian to a byte array.
template <typename T> void appendLittleEndian(std::vector<uint8_t>& out, T value)
{
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    storeLittleEndian(out.data() + at, value);
}

// Sequential reads over untrusted bytes. Every read checks the remaining length first; a failed read
// consumes nothing and returns false (or an empty span).
class ByteCursor
{
public:
    ByteCursor(const uint8_t* data, size_t size) : begin(data), size(data ? size : 0) {}

    size_t remaining() const { return size - offset; }
    size_t position() const { return offset; }
    const uint8_t* current() const { return begin + offset; }

    bool skip(size_t count)
    {
        if (count > remaining())
            return false;
        offset += count;
        return true;
    }

    // The next `count` bytes, or an empty span when fewer remain.
    std::span<const uint8_t> take(size_t count)
    {
        if (count > remaining())
            return {};
        std::span<const uint8_t> bytes(begin + offset, count);
        offset += count;
        return bytes;
    }

    template <typename T> bool read(T& value)
    {
        if (sizeof(T) > remaining())
            return false;
        value = loadLittleEndian<T>(begin + offset);
        offset += sizeof(T);
        return true;
    }

private:
    const uint8_t* begin;
    size_t size;
    size_t offset = 0;
};

// Converts to an integer type by truncation, clamping in floating point first: NaN gives 0, values
// beyond the type's range give its limits. A plain cast of such values is undefined behaviour.
template <typename Int> Int saturatingCast(double value)
{
    static_assert(std::is_integral_v<Int>);
    if (std::isnan(value))
        return 0;
    constexpr double lo = double(std::numeric_limits<Int>::min());
    constexpr double hi = double(std::numeric_limits<Int>::max());
    if (value <= lo)
        return std::numeric_limits<Int>::min();
    if (value >= hi)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

// As saturatingCast, rounding half away from zero.
template <typename Int> Int saturatingRound(double value)
{
    return saturatingCast<Int>(std::round(value));
}

// Clamps to [lo, hi] with NaN mapped to lo, then rounds to the nearest integer of that range.
inline int clampRoundToInt(double value, int lo, int hi)
{
    if (!(value > lo))
        return lo;
    if (value >= hi)
        return hi;
    return static_cast<int>(std::lround(value));
}

} // namespace tes
