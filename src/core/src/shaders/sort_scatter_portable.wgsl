// Writes every key of a block and its value to its sorted position for this digit. Each invocation
// owns 16 consecutive keys, so the position of a key is: the block's start for its digit, plus the
// keys of that digit owned by earlier invocations, plus those before it in its own run. Equal digits
// thus keep their input order (stable). Portable variant: the prefix over invocations runs in
// workgroup memory.

@group(0) @binding(0) var<storage, read> shift: u32;
@group(0) @binding(1) var<storage, read> keyCount: u32;
@group(0) @binding(2) var<storage, read> keysIn: array<u32>;
@group(0) @binding(3) var<storage, read> valuesIn: array<u32>;
@group(0) @binding(4) var<storage, read> counts: array<u32>;
@group(0) @binding(5) var<storage, read_write> keysOut: array<u32>;
@group(0) @binding(6) var<storage, read_write> valuesOut: array<u32>;

var<workgroup> blockStart: array<u32, 16>;
var<workgroup> partial: array<vec4<u32>, 128>; // two packed halves per invocation

@compute @workgroup_size(64)
fn main(@builtin(workgroup_id) workgroupId: vec3<u32>, @builtin(num_workgroups) workgroupCount: vec3<u32>,
        @builtin(local_invocation_index) lid: u32)
{
    let block = sortBlockIndex(workgroupId, workgroupCount);
    let n = min(min(keyCount, arrayLength(&keysIn)), arrayLength(&valuesIn));
    if (block >= sortBlockCount(n) || block >= arrayLength(&counts) / 16u)
    {
        return;
    }
    if (lid < 16u)
    {
        blockStart[lid] = counts[block * 16u + lid];
    }

    let s = shift;
    let first = block * SORT_BLOCK_KEYS + lid * SORT_KEYS_PER_INVOCATION;
    let end = min(first + SORT_KEYS_PER_INVOCATION, n);
    let digits = sortCountDigits(&keysIn, first, end, 1u, s);
    partial[lid * 2u] = digits.lo;
    partial[lid * 2u + 1u] = digits.hi;
    workgroupBarrier();

    // exclusive prefix over invocations, one packed word per invocation (fields stay below 1024)
    if (lid < 8u)
    {
        let half = lid >> 2u;
        let k = lid & 3u;
        var running = 0u;
        for (var t = 0u; t < SORT_WG_SIZE; t++)
        {
            let value = partial[t * 2u + half][k];
            partial[t * 2u + half][k] = running;
            running += value;
        }
    }
    workgroupBarrier();

    let offsets = PackedDigits(partial[lid * 2u], partial[lid * 2u + 1u]);
    sortScatterRun(&keysIn, &valuesIn, &keysOut, &valuesOut, &blockStart, first, end, s, offsets);
}
