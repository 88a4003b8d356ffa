// Shared constants and helpers of the radix sort kernels (4-bit digits, blocks of 1024 keys,
// groups of 1024 blocks). Prepended to every sort kernel.
//
// Digit counters of one invocation are packed as sixteen 16-bit fields in two vec4<u32>: digit d
// lives in word d >> 1 at bit (d & 1) * 16. A block holds at most 1024 keys, so no field of a block's
// counts or prefixes can overflow.

// The kernels hand their storage arrays to the helpers below.
requires unrestricted_pointer_parameters;

const SORT_BLOCK_KEYS: u32 = 1024u;
const SORT_GROUP_BLOCKS: u32 = 1024u;
const SORT_WG_SIZE: u32 = 64u;
const SORT_KEYS_PER_INVOCATION: u32 = 16u; // SORT_BLOCK_KEYS / SORT_WG_SIZE
const SORT_BLOCKS_PER_INVOCATION: u32 = 16u; // SORT_GROUP_BLOCKS / SORT_WG_SIZE
// Dispatches wider than this use a second dimension (the WebGPU minimum of maxComputeWorkgroupsPerDimension).
const SORT_MAX_WORKGROUPS_X: u32 = 65535u;

struct PackedDigits
{
    lo: vec4<u32>, // digits 0..7
    hi: vec4<u32>, // digits 8..15
}

fn sortBlockCount(keyCount: u32) -> u32
{
    return keyCount / SORT_BLOCK_KEYS + select(0u, 1u, (keyCount % SORT_BLOCK_KEYS) != 0u);
}

fn sortGroupCount(blockCount: u32) -> u32
{
    return (blockCount + SORT_GROUP_BLOCKS - 1u) / SORT_GROUP_BLOCKS;
}

// Block index of a workgroup of a (possibly two-dimensional) count or scatter dispatch.
fn sortBlockIndex(workgroupId: vec3<u32>, workgroupCount: vec3<u32>) -> u32
{
    return workgroupId.y * workgroupCount.x + workgroupId.x;
}

fn packedZero() -> PackedDigits
{
    return PackedDigits(vec4<u32>(0u), vec4<u32>(0u));
}

// One count for digit d.
fn packedOne(d: u32) -> PackedDigits
{
    let word = d >> 1u;
    let one = vec4<u32>(1u << ((d & 1u) * 16u));
    let index = vec4<u32>(0u, 1u, 2u, 3u);
    return PackedDigits(select(vec4<u32>(0u), one, index == vec4<u32>(word)),
                        select(vec4<u32>(0u), one, index + 4u == vec4<u32>(word)));
}

fn packedAdd(a: PackedDigits, b: PackedDigits) -> PackedDigits
{
    return PackedDigits(a.lo + b.lo, a.hi + b.hi);
}

// The 16-bit count of digit d.
fn packedField(p: PackedDigits, d: u32) -> u32
{
    let word = d >> 1u;
    let half = select(p.lo, p.hi, word >= 4u);
    return (half[word & 3u] >> ((d & 1u) * 16u)) & 0xFFFFu;
}

fn packedWord(p: PackedDigits, w: u32) -> u32
{
    return select(p.lo, p.hi, w >= 4u)[w & 3u];
}

// Blocks a group pass works on: those holding keys, as far as the histogram array of `countWords`
// words has room for them.
fn sortHistogramBlocks(keyCount: u32, countWords: u32) -> u32
{
    return min(sortBlockCount(keyCount), countWords / 16u);
}

// Whether workgroup `group` of a reduce or scan_add pass has blocks and a row of `reduced` to work on.
fn sortGroupActive(group: u32, blocks: u32, reducedWords: u32) -> bool
{
    return group < sortGroupCount(blocks) && group < reducedWords / 16u;
}

// Words o .. o + 15 of a per-digit array as four vec4: digits 0..3, 4..7, 8..11, 12..15.
fn sortLoadDigits(words: ptr<storage, array<u32>, read>, o: u32) -> array<vec4<u32>, 4>
{
    return array<vec4<u32>, 4>(vec4<u32>((*words)[o], (*words)[o + 1u], (*words)[o + 2u], (*words)[o + 3u]),
                               vec4<u32>((*words)[o + 4u], (*words)[o + 5u], (*words)[o + 6u], (*words)[o + 7u]),
                               vec4<u32>((*words)[o + 8u], (*words)[o + 9u], (*words)[o + 10u], (*words)[o + 11u]),
                               vec4<u32>((*words)[o + 12u], (*words)[o + 13u], (*words)[o + 14u], (*words)[o + 15u]));
}

// Per-digit sums of the histograms of blocks first .. end - 1.
fn sortSumBlocks(counts: ptr<storage, array<u32>, read>, first: u32, end: u32) -> array<vec4<u32>, 4>
{
    var sums = array<vec4<u32>, 4>();
    for (var b = first; b < end; b++)
    {
        let c = sortLoadDigits(counts, b * 16u);
        sums[0] += c[0];
        sums[1] += c[1];
        sums[2] += c[2];
        sums[3] += c[3];
    }
    return sums;
}

// Digit histogram of the keys first, first + step, ... below end, digit (key >> shift) & 15.
fn sortCountDigits(keys: ptr<storage, array<u32>, read>, first: u32, end: u32, step: u32, shift: u32) -> PackedDigits
{
    var digits = packedZero();
    for (var i = first; i < end; i += step)
    {
        digits = packedAdd(digits, packedOne(((*keys)[i] >> shift) & 15u));
    }
    return digits;
}

// Scan pass, digit d: exclusive prefix of the digit's totals over the first `groups` rows of
// `reduced`, in place. Returns the digit's total over all groups.
fn sortPrefixOverGroups(reduced: ptr<storage, array<u32>, read_write>, groups: u32, d: u32) -> u32
{
    var running = 0u;
    for (var g = 0u; g < groups; g++)
    {
        let value = (*reduced)[g * 16u + d];
        (*reduced)[g * 16u + d] = running;
        running += value;
    }
    return running;
}

// Scan pass, digit d: the keys of all smaller digits.
fn sortSmallerDigits(digitTotals: ptr<workgroup, array<u32, 16>>, d: u32) -> u32
{
    var base = 0u;
    for (var e = 0u; e < d; e++)
    {
        base += (*digitTotals)[e];
    }
    return base;
}

// Scan pass, digit d: adds the digit's base to its first `groups` rows of `reduced`.
fn sortAddDigitBase(reduced: ptr<storage, array<u32>, read_write>, groups: u32, d: u32, digitBase: u32)
{
    for (var g = 0u; g < groups; g++)
    {
        (*reduced)[g * 16u + d] += digitBase;
    }
}

// Scatter pass: writes the keys first .. end - 1 and their values to their sorted places, the
// block's start of the key's digit plus `offsets`, the keys of that digit placed before.
fn sortScatterRun(keysIn: ptr<storage, array<u32>, read>, valuesIn: ptr<storage, array<u32>, read>,
                  keysOut: ptr<storage, array<u32>, read_write>, valuesOut: ptr<storage, array<u32>, read_write>,
                  blockStart: ptr<workgroup, array<u32, 16>>, first: u32, end: u32, shift: u32,
                  startOffsets: PackedDigits)
{
    var offsets = startOffsets;
    let limit = min(arrayLength(keysOut), arrayLength(valuesOut));
    for (var i = first; i < end; i++)
    {
        let key = (*keysIn)[i];
        let d = (key >> shift) & 15u;
        let dest = (*blockStart)[d] + packedField(offsets, d);
        if (dest < limit)
        {
            (*keysOut)[dest] = key;
            (*valuesOut)[dest] = (*valuesIn)[i];
        }
        offsets = packedAdd(offsets, packedOne(d));
    }
}
