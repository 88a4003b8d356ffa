#pragma once

// The 2048-byte "dispatch_meta" record that the preparation kernel (prepare_dispatch_args.wgsl) fills
// from the frame's GPU counters: the indirect dispatch arguments of the count-dependent passes and the
// clamped counts, so no count is read back within a frame. This is the host's one copy of where each
// value lives; the kernel names the same words as constants, and a test reads them from its source.
// Pure code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexa
{

// The record as 512 u32 words; words no field covers are 0.
struct DispatchMeta
{
    static constexpr uint32_t kWordCount = 512;
    static constexpr uint64_t kBytes = 4 * uint64_t(kWordCount);

    static constexpr uint32_t kElementWord = 0;       // 3 words: per-element passes (one invocation per visible splat)
    static constexpr uint32_t kBlockSumsWord = 64;    // 3 words: first block-sums pass
    static constexpr uint32_t kBlockSums2Word = 128;  // 3 words: second block-sums pass
    static constexpr uint32_t kTileOffsetsWord = 192; // 3 words: compute_tile_offsets
    static constexpr uint32_t kBlockCountWord = 256;  // first-level block count, bound as a 4-byte window
    static constexpr uint32_t kClampedWord = 384;     // intersections processed, bound as a window and read back
    static constexpr uint32_t kAdd2Word = 448;        // 3 words: second-level add pass

    // The byte offset of `word`, for indirect dispatches, windows and copies.
    static constexpr uint64_t byteOffset(uint32_t word) { return 4 * uint64_t(word); }

    std::array<uint32_t, kWordCount> words{};
};

// The name of the record's length in words in prepare_dispatch_args.wgsl.
inline constexpr std::string_view kDispatchMetaWordCountWgslName = "DISPATCH_META_WORDS";

// One field of the record: its constant's name in prepare_dispatch_args.wgsl, its first word and its
// length in words (3 for workgroup counts x, y, z; 1 for a count).
struct DispatchMetaField
{
    std::string_view wgslName;
    uint32_t word;
    uint32_t wordCount;
};

inline constexpr DispatchMetaField kDispatchMetaFields[] = {
    {"ELEMENT_GROUPS_WORD", DispatchMeta::kElementWord, 3},
    {"BLOCK_SUMS_GROUPS_WORD", DispatchMeta::kBlockSumsWord, 3},
    {"BLOCK_SUMS2_GROUPS_WORD", DispatchMeta::kBlockSums2Word, 3},
    {"TILE_OFFSETS_GROUPS_WORD", DispatchMeta::kTileOffsetsWord, 3},
    {"BLOCK_COUNT_WORD", DispatchMeta::kBlockCountWord, 1},
    {"CLAMPED_WORD", DispatchMeta::kClampedWord, 1},
    {"ADD2_GROUPS_WORD", DispatchMeta::kAdd2Word, 3},
};

// Every field starts on a 256-byte boundary (the largest minStorageBufferOffsetAlignment WebGPU
// allows, so any field can be bound as a window), fits the record and overlaps no other.
constexpr bool dispatchMetaFieldsAreSound()
{
    for (size_t i = 0; i < std::size(kDispatchMetaFields); ++i)
    {
        const DispatchMetaField& a = kDispatchMetaFields[i];
        if (DispatchMeta::byteOffset(a.word) % 256 != 0 || a.wordCount == 0 ||
            a.word + a.wordCount > DispatchMeta::kWordCount)
            return false;
        for (size_t j = i + 1; j < std::size(kDispatchMetaFields); ++j)
        {
            const DispatchMetaField& b = kDispatchMetaFields[j];
            if (a.word < b.word + b.wordCount && b.word < a.word + a.wordCount)
                return false;
        }
    }
    return true;
}
static_assert(dispatchMetaFieldsAreSound(), "dispatch_meta fields must be aligned, inside the record and apart");

// True when the preparation kernel writes word `word`.
constexpr bool dispatchMetaWordWritten(uint32_t word)
{
    for (const DispatchMetaField& field : kDispatchMetaFields)
        if (word >= field.word && word < field.word + field.wordCount)
            return true;
    return false;
}

// What the preparation kernel writes for these GPU counters (its CPU mirror).
DispatchMeta prepareDispatchMeta(uint32_t visible, uint32_t intersections, uint32_t capacity);

} // namespace vexa
