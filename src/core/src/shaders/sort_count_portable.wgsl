// Per block of 1024 keys: the histogram of the 16 values of digit (key >> shift) & 15 over the keys
// of the block that lie below the key count. counts[block * 16 + digit].
// Portable variant: 64 invocations count strided keys and eight of them add the partial histograms
// from workgroup memory.

@group(0) @binding(0) var<storage, read> shift: u32;
@group(0) @binding(1) var<storage, read> keyCount: u32;
@group(0) @binding(2) var<storage, read> keysIn: array<u32>;
@group(0) @binding(3) var<storage, read_write> counts: array<u32>;

var<workgroup> partial: array<vec4<u32>, 128>; // two packed halves per invocation

@compute @workgroup_size(64)
fn main(@builtin(workgroup_id) workgroupId: vec3<u32>, @builtin(num_workgroups) workgroupCount: vec3<u32>,
        @builtin(local_invocation_index) lid: u32)
{
    let block = sortBlockIndex(workgroupId, workgroupCount);
    let n = min(keyCount, arrayLength(&keysIn));
    if (block >= sortBlockCount(n) || block >= arrayLength(&counts) / 16u)
    {
        return; // the whole workgroup leaves together
    }

    // each invocation counts every 64th key of the block (order does not matter for a histogram)
    let first = block * SORT_BLOCK_KEYS;
    let end = min(first + SORT_BLOCK_KEYS, n);
    let s = shift;
    let digits = sortCountDigits(&keysIn, first + lid, end, SORT_WG_SIZE, s);
    partial[lid * 2u] = digits.lo;
    partial[lid * 2u + 1u] = digits.hi;
    workgroupBarrier();

    // eight invocations add one packed word each over the workgroup
    if (lid < 8u)
    {
        var total = 0u;
        for (var t = 0u; t < SORT_WG_SIZE; t++)
        {
            total += partial[t * 2u + (lid >> 2u)][lid & 3u];
        }
        counts[block * 16u + lid * 2u] = total & 0xFFFFu;
        counts[block * 16u + lid * 2u + 1u] = total >> 16u;
    }
}
