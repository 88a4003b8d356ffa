// Per block of 1024 keys: the histogram of the 16 values of digit (key >> shift) & 15 over the keys
// of the block that lie below the key count. counts[block * 16 + digit].
// Subgroup variant: invocation l counts the keys l, l + 8, ... of the block (eight per loop
// iteration), and a subgroup add combines the eight histograms.

@group(0) @binding(0) var<storage, read> shift: u32;
@group(0) @binding(1) var<storage, read> keyCount: u32;
@group(0) @binding(2) var<storage, read> keysIn: array<u32>;
@group(0) @binding(3) var<storage, read_write> counts: array<u32>;

@compute @workgroup_size(8)
fn main(@builtin(workgroup_id) workgroupId: vec3<u32>, @builtin(num_workgroups) workgroupCount: vec3<u32>,
        @builtin(local_invocation_index) lid: u32)
{
    let block = sortBlockIndex(workgroupId, workgroupCount);
    let n = min(keyCount, arrayLength(&keysIn));
    if (block >= sortBlockCount(n) || block >= arrayLength(&counts) / 16u)
    {
        return; // the whole workgroup leaves together
    }
    let s = shift;
    let first = block * SORT_BLOCK_KEYS;
    let end = min(first + SORT_BLOCK_KEYS, n);
    let last = n - 1u;
    var c = vec4<u32>(0u); // at most 128 keys per invocation: 8-bit fields suffice
    for (var i = first + lid; i < end; i += 8u * SORT_LANES)
    {
        c += sortByteCount8(&keysIn, i, 8u, end, last, s);
    }
    let p = bytesToPacked(c);
    let total = PackedDigits(subgroupAdd(p.lo), subgroupAdd(p.hi));
    // invocation l writes digits 2l and 2l + 1
    let word = packedFieldSelect(total, 2u * lid) | (packedFieldSelect(total, 2u * lid + 1u) << 16u);
    counts[block * 16u + 2u * lid] = word & 0xFFFFu;
    counts[block * 16u + 2u * lid + 1u] = word >> 16u;
}
