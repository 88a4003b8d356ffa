// Per group of 1024 blocks: turns each block's digit counts into the block's starting position per
// digit: counts[b * 16 + d] = reduced[group * 16 + d] + the keys of digit d in earlier blocks of the group.
// Subgroup variant: invocations are ranked densely through subgroup operations and a workgroup
// counter, so the prefix over ranks needs no assumption on subgroup size or layout; subgroup
// exclusive adds give the prefix inside a subgroup, and the totals of earlier subgroups are added
// from workgroup memory.

@group(0) @binding(0) var<storage, read> keyCount: u32;
@group(0) @binding(1) var<storage, read> reduced: array<u32>;
@group(0) @binding(2) var<storage, read_write> counts: array<u32>;

var<workgroup> rankCounter: atomic<u32>;
var<workgroup> slotCounter: atomic<u32>;
var<workgroup> slotBase: array<u32, 64>;
var<workgroup> slotTotals: array<array<vec4<u32>, 4>, 64>;

@compute @workgroup_size(64)
fn main(@builtin(workgroup_id) workgroupId: vec3<u32>, @builtin(local_invocation_index) lid: u32)
{
    let group = workgroupId.x;
    let blocks = sortHistogramBlocks(keyCount, arrayLength(&counts));
    if (!sortGroupActive(group, blocks, arrayLength(&reduced)))
    {
        return;
    }
    if (lid == 0u)
    {
        atomicStore(&rankCounter, 0u);
        atomicStore(&slotCounter, 0u);
    }
    workgroupBarrier();

    // dense rank: subgroup base from the counter, then the lane's rank among active lanes
    let laneRank = subgroupExclusiveAdd(1u);
    let laneCount = subgroupAdd(1u);
    var base = 0u;
    if (laneRank == 0u)
    {
        base = atomicAdd(&rankCounter, laneCount);
    }
    base = subgroupBroadcastFirst(base);
    let rank = base + laneRank;

    let first = group * SORT_GROUP_BLOCKS + rank * SORT_BLOCKS_PER_INVOCATION;
    let end = min(first + SORT_BLOCKS_PER_INVOCATION, blocks);
    var s0 = vec4<u32>(0u);
    var s1 = vec4<u32>(0u);
    var s2 = vec4<u32>(0u);
    var s3 = vec4<u32>(0u);
    for (var b = first; b < end; b++)
    {
        let o = b * 16u;
        s0 += vec4<u32>(counts[o], counts[o + 1u], counts[o + 2u], counts[o + 3u]);
        s1 += vec4<u32>(counts[o + 4u], counts[o + 5u], counts[o + 6u], counts[o + 7u]);
        s2 += vec4<u32>(counts[o + 8u], counts[o + 9u], counts[o + 10u], counts[o + 11u]);
        s3 += vec4<u32>(counts[o + 12u], counts[o + 13u], counts[o + 14u], counts[o + 15u]);
    }
    var p0 = subgroupExclusiveAdd(s0);
    var p1 = subgroupExclusiveAdd(s1);
    var p2 = subgroupExclusiveAdd(s2);
    var p3 = subgroupExclusiveAdd(s3);
    let t0 = subgroupAdd(s0);
    let t1 = subgroupAdd(s1);
    let t2 = subgroupAdd(s2);
    let t3 = subgroupAdd(s3);
    if (laneRank == 0u)
    {
        let slot = atomicAdd(&slotCounter, 1u);
        slotBase[slot] = base;
        slotTotals[slot][0] = t0;
        slotTotals[slot][1] = t1;
        slotTotals[slot][2] = t2;
        slotTotals[slot][3] = t3;
    }
    workgroupBarrier();

    // add the totals of every subgroup ranked before this one
    let slots = atomicLoad(&slotCounter);
    for (var j = 0u; j < slots; j++)
    {
        if (slotBase[j] < base)
        {
            p0 += slotTotals[j][0];
            p1 += slotTotals[j][1];
            p2 += slotTotals[j][2];
            p3 += slotTotals[j][3];
        }
    }
    let groupStart = sortLoadDigits(&reduced, group * 16u);
    p0 += groupStart[0];
    p1 += groupStart[1];
    p2 += groupStart[2];
    p3 += groupStart[3];

    for (var b = first; b < end; b++)
    {
        let o = b * 16u;
        let c0 = vec4<u32>(counts[o], counts[o + 1u], counts[o + 2u], counts[o + 3u]);
        let c1 = vec4<u32>(counts[o + 4u], counts[o + 5u], counts[o + 6u], counts[o + 7u]);
        let c2 = vec4<u32>(counts[o + 8u], counts[o + 9u], counts[o + 10u], counts[o + 11u]);
        let c3 = vec4<u32>(counts[o + 12u], counts[o + 13u], counts[o + 14u], counts[o + 15u]);
        for (var k = 0u; k < 4u; k++)
        {
            counts[o + k] = p0[k];
            counts[o + 4u + k] = p1[k];
            counts[o + 8u + k] = p2[k];
            counts[o + 12u + k] = p3[k];
        }
        p0 += c0;
        p1 += c1;
        p2 += c2;
        p3 += c3;
    }
}
