#include "tests/support/crafted_webp.h"

#include "formats/byte_io.h"

namespace vexa::test
{
namespace
{

// Writes bits least significant first, as the VP8L bitstream reads them.
class BitWriter
{
public:
    void put(uint32_t value, int bitCount)
    {
        for (int b = 0; b < bitCount; ++b, ++used)
        {
            if (used % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((value >> b) & 1u) << (used % 8));
        }
    }
    std::vector<uint8_t> bytes;

private:
    size_t used = 0;
};

// The VP8L signature and image header: size, no alpha hint, version 0.
void putHeader(BitWriter& bits, uint32_t width, uint32_t height)
{
    bits.put(0x2F, 8);
    bits.put(width - 1, 14);
    bits.put(height - 1, 14);
    bits.put(0, 1); // alpha hint
    bits.put(0, 3); // version
}

// The RIFF file of one VP8L chunk holding `chunk`.
std::vector<uint8_t> riffFile(std::vector<uint8_t> chunk)
{
    const uint32_t chunkBytes = static_cast<uint32_t>(chunk.size());
    if (chunk.size() % 2)
        chunk.push_back(0); // RIFF chunks are padded to even sizes
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    tes::appendLittleEndian<uint32_t>(file, static_cast<uint32_t>(4 + 8 + chunk.size()));
    file.insert(file.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    tes::appendLittleEndian<uint32_t>(file, chunkBytes);
    file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

} // namespace

std::vector<uint8_t> oneColourWebp(uint32_t width, uint32_t height, size_t paddingBytes)
{
    BitWriter bits;
    putHeader(bits, width, height);
    bits.put(0, 1);                                // no transform
    bits.put(0, 1);                                // no colour cache
    bits.put(0, 1);                                // no meta prefix codes
    for (uint32_t symbol : {0u, 0u, 0u, 255u, 0u}) // green, red, blue, alpha, distance
    {
        bits.put(1, 1); // simple code
        bits.put(0, 1); // one symbol
        const bool wide = symbol > 1;
        bits.put(wide ? 1 : 0, 1);
        bits.put(symbol, wide ? 8 : 1);
    }
    std::vector<uint8_t> chunk = bits.bytes;
    chunk.resize(chunk.size() + paddingBytes, 0);
    return riffFile(std::move(chunk));
}

std::vector<uint8_t> undecodableWebp(uint32_t width, uint32_t height, size_t bodyBytes)
{
    BitWriter bits;
    putHeader(bits, width, height);
    std::vector<uint8_t> chunk = bits.bytes;
    uint32_t state = 2463534242u;
    for (size_t i = 0; i < bodyBytes; ++i)
    {
        state ^= state << 13; // xorshift32
        state ^= state >> 17;
        state ^= state << 5;
        chunk.push_back(static_cast<uint8_t>(state));
    }
    return riffFile(std::move(chunk));
}

} // namespace vexa::test
