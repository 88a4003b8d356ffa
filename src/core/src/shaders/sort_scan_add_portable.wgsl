// Per group of 1024 blocks: turns each block's digit counts into the block's starting position per
// digit: counts[b * 16 + d] = reduced[group * 16 + d] + the keys of digit d in earlier blocks of the group.
// Portable variant: the prefix over invocations runs in workgroup memory.

@group(0) @binding(0) var<storage, read> keyCount: u32;
@group(0) @binding(1) var<storage, read> reduced: array<u32>;
@group(0) @binding(2) var<storage, read_write> counts: array<u32>;

var<workgroup> partial: array<array<u32, 16>, 64>;

@compute @workgroup_size(64)
fn main(@builtin(workgroup_id) workgroupId: vec3<u32>, @builtin(local_invocation_index) lid: u32)
{
    let group = workgroupId.x;
    let blocks = sortHistogramBlocks(keyCount, arrayLength(&counts));
    if (!sortGroupActive(group, blocks, arrayLength(&reduced)))
    {
        return;
    }

    // sums of this invocation's 16 consecutive blocks
    let first = group * SORT_GROUP_BLOCKS + lid * SORT_BLOCKS_PER_INVOCATION;
    let end = min(first + SORT_BLOCKS_PER_INVOCATION, blocks);
    var sums: array<u32, 16>;
    for (var d = 0u; d < 16u; d++)
    {
        sums[d] = 0u;
    }
    for (var b = first; b < end; b++)
    {
        for (var d = 0u; d < 16u; d++)
        {
            sums[d] += counts[b * 16u + d];
        }
    }
    for (var d = 0u; d < 16u; d++)
    {
        partial[lid][d] = sums[d];
    }
    workgroupBarrier();

    // exclusive prefix over invocations, one digit per invocation
    if (lid < 16u)
    {
        var running = reduced[group * 16u + lid];
        for (var t = 0u; t < SORT_WG_SIZE; t++)
        {
            let value = partial[t][lid];
            partial[t][lid] = running;
            running += value;
        }
    }
    workgroupBarrier();

    var starts: array<u32, 16>;
    for (var d = 0u; d < 16u; d++)
    {
        starts[d] = partial[lid][d];
    }
    for (var b = first; b < end; b++)
    {
        for (var d = 0u; d < 16u; d++)
        {
            let value = counts[b * 16u + d];
            counts[b * 16u + d] = starts[d];
            starts[d] += value;
        }
    }
}
