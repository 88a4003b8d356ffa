// Per group of 1024 blocks: the per-digit totals of the block histograms. reduced[group * 16 + digit].
// Subgroup variant: each subgroup adds its partial sums and one invocation per subgroup adds them to
// workgroup atomics (the order of the additions does not matter, so any subgroup size or layout works).

@group(0) @binding(0) var<storage, read> keyCount: u32;
@group(0) @binding(1) var<storage, read> counts: array<u32>;
@group(0) @binding(2) var<storage, read_write> reduced: array<u32>;

var<workgroup> totals: array<atomic<u32>, 16>;

@compute @workgroup_size(64)
fn main(@builtin(workgroup_id) workgroupId: vec3<u32>, @builtin(local_invocation_index) lid: u32)
{
    let group = workgroupId.x;
    let blocks = sortHistogramBlocks(keyCount, arrayLength(&counts));
    if (!sortGroupActive(group, blocks, arrayLength(&reduced)))
    {
        return;
    }
    if (lid < 16u)
    {
        atomicStore(&totals[lid], 0u); // workgroup memory may start uninitialised
    }
    workgroupBarrier();

    let first = group * SORT_GROUP_BLOCKS + lid * SORT_BLOCKS_PER_INVOCATION;
    let end = min(first + SORT_BLOCKS_PER_INVOCATION, blocks);
    let sums = sortSumBlocks(&counts, first, end);
    let s0 = subgroupAdd(sums[0]);
    let s1 = subgroupAdd(sums[1]);
    let s2 = subgroupAdd(sums[2]);
    let s3 = subgroupAdd(sums[3]);
    if (subgroupElect())
    {
        for (var k = 0u; k < 4u; k++)
        {
            atomicAdd(&totals[k], s0[k]);
            atomicAdd(&totals[4u + k], s1[k]);
            atomicAdd(&totals[8u + k], s2[k]);
            atomicAdd(&totals[12u + k], s3[k]);
        }
    }
    workgroupBarrier();

    if (lid < 16u)
    {
        reduced[group * 16u + lid] = atomicLoad(&totals[lid]);
    }
}
