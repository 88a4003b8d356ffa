// Shared constants and helpers of the radix sort kernels (4-bit digits, blocks of 1024 keys,
// groups of 1024 blocks). Prepended to every sort kernel.
//
// Digit counters of one invocation are packed as sixteen 16-bit fields in two vec4<u32>: digit d
// lives in word d >> 1 at bit (d & 1) * 16. A block holds at most 1024 keys, so no field of a block's
// counts or prefixes can overflow.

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
