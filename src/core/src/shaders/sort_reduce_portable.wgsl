// Per group of 1024 blocks: the per-digit totals of the block histograms. reduced[group * 16 + digit].
// Portable variant: partial sums meet in workgroup memory.

@group(0) @binding(0) var<storage, read> keyCount: u32;
@group(0) @binding(1) var<storage, read> counts: array<u32>;
@group(0) @binding(2) var<storage, read_write> reduced: array<u32>;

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

    // each invocation sums 16 consecutive blocks
    let first = group * SORT_GROUP_BLOCKS + lid * SORT_BLOCKS_PER_INVOCATION;
    let end = min(first + SORT_BLOCKS_PER_INVOCATION, blocks);
    let sums = sortSumBlocks(&counts, first, end);
    for (var k = 0u; k < 4u; k++)
    {
        partial[lid][k] = sums[0][k];
        partial[lid][4u + k] = sums[1][k];
        partial[lid][8u + k] = sums[2][k];
        partial[lid][12u + k] = sums[3][k];
    }
    workgroupBarrier();

    if (lid < 16u)
    {
        var total = 0u;
        for (var t = 0u; t < SORT_WG_SIZE; t++)
        {
            total += partial[t][lid];
        }
        reduced[group * 16u + lid] = total;
    }
}
