// Per group of 1024 blocks: the per-digit totals of the block histograms. reduced[group * 16 + digit].
// Subgroup variant: invocation l adds the histograms of 128 consecutive blocks, a subgroup add
// combines the eight sums.

@group(0) @binding(0) var<storage, read> keyCount: u32;
@group(0) @binding(1) var<storage, read> counts: array<u32>;
@group(0) @binding(2) var<storage, read_write> reduced: array<u32>;

@compute @workgroup_size(8)
fn main(@builtin(workgroup_id) workgroupId: vec3<u32>, @builtin(local_invocation_index) lid: u32)
{
    let group = workgroupId.x;
    let blocks = sortHistogramBlocks(keyCount, arrayLength(&counts));
    if (!sortGroupActive(group, blocks, arrayLength(&reduced)))
    {
        return;
    }
    let first = group * SORT_GROUP_BLOCKS + lid * SORT_RUN;
    let end = min(first + SORT_RUN, blocks);
    let sums = sortSumBlocks(&counts, first, end);
    let t0 = subgroupAdd(sums[0]);
    let t1 = subgroupAdd(sums[1]);
    let t2 = subgroupAdd(sums[2]);
    let t3 = subgroupAdd(sums[3]);
    // invocation l writes digits 2l and 2l + 1
    let pairs = array<vec2<u32>, 8>(t0.xy, t0.zw, t1.xy, t1.zw, t2.xy, t2.zw, t3.xy, t3.zw);
    var mine = vec2<u32>(0u);
    for (var k = 0u; k < 8u; k++)
    {
        mine = select(mine, pairs[k], k == lid);
    }
    reduced[group * 16u + 2u * lid] = mine.x;
    reduced[group * 16u + 2u * lid + 1u] = mine.y;
}
