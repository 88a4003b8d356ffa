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
const SORT_WG_SIZE: u32 = 64u; // the portable kernels' workgroups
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

// ---- Subgroup kernels: one workgroup is one subgroup of SORT_LANES invocations ----
//
// On a CPU device a workgroup that waits at a barrier runs its invocations as coroutines, and every
// loop iteration costs far more than its arithmetic; these kernels therefore share data only
// through subgroup operations, give each invocation a run of 128 keys (or blocks) and handle eight
// keys per loop iteration.

const SORT_LANES: u32 = 8u;
const SORT_RUN: u32 = 128u; // SORT_BLOCK_KEYS / SORT_LANES, also SORT_GROUP_BLOCKS / SORT_LANES

// Digit counters of at most 255 keys in 8-bit fields: digit d in word d >> 2 at bit (d & 3) * 8.
fn byteOne(d: u32) -> vec4<u32>
{
    let one = vec4<u32>(1u << ((d & 3u) << 3u));
    return select(vec4<u32>(0u), one, vec4<u32>(d >> 2u) == vec4<u32>(0u, 1u, 2u, 3u));
}

// byteOne of the digit of key `index` when it lies below `end`, else no count; the load is clamped to
// `last` so that it stays inside the array.
fn sortByteCount(keys: ptr<storage, array<u32>, read>, index: u32, end: u32, last: u32, shift: u32) -> vec4<u32>
{
    let one = byteOne(((*keys)[min(index, last)] >> shift) & 15u);
    return select(vec4<u32>(0u), one, index < end);
}

// sortByteCount of the eight keys first, first + step, ..., first + 7 * step (one loop iteration of
// the subgroup kernels: a CPU device pays for each iteration far more than for its arithmetic).
fn sortByteCount8(keys: ptr<storage, array<u32>, read>, first: u32, step: u32, end: u32, last: u32,
                  shift: u32) -> vec4<u32>
{
    var c = vec4<u32>(0u);
    c += sortByteCount(keys, first, end, last, shift);
    c += sortByteCount(keys, first + step, end, last, shift);
    c += sortByteCount(keys, first + 2u * step, end, last, shift);
    c += sortByteCount(keys, first + 3u * step, end, last, shift);
    c += sortByteCount(keys, first + 4u * step, end, last, shift);
    c += sortByteCount(keys, first + 5u * step, end, last, shift);
    c += sortByteCount(keys, first + 6u * step, end, last, shift);
    c += sortByteCount(keys, first + 7u * step, end, last, shift);
    return c;
}

// 8-bit fields widened to the 16-bit PackedDigits layout.
fn bytesToPacked(c: vec4<u32>) -> PackedDigits
{
    let lo = (c & vec4<u32>(0xFFu)) | (((c >> vec4<u32>(8u)) & vec4<u32>(0xFFu)) << vec4<u32>(16u));
    let hi = ((c >> vec4<u32>(16u)) & vec4<u32>(0xFFu)) | ((c >> vec4<u32>(24u)) << vec4<u32>(16u));
    // word w of the packed form holds digits 2w, 2w + 1: bytes 0, 1 of c[w / 2] for even w, 2, 3 for odd
    return PackedDigits(vec4<u32>(lo.x, hi.x, lo.y, hi.y), vec4<u32>(lo.z, hi.z, lo.w, hi.w));
}

// The 16-bit count of digit d (select tree instead of dynamic indexing, which a CPU device spills).
fn packedFieldSelect(p: PackedDigits, d: u32) -> u32
{
    let w = d >> 1u;
    let half = select(p.lo, p.hi, (w & 4u) != 0u);
    let pair = select(half.xy, half.zw, (w & 2u) != 0u);
    let word = select(pair.x, pair.y, (w & 1u) != 0u);
    return (word >> ((d & 1u) << 4u)) & 0xFFFFu;
}
