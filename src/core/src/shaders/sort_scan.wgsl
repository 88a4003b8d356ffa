// One workgroup: turns the group totals into starting positions. Afterwards reduced[g * 16 + d] is
// the number of keys with a smaller digit plus the keys of digit d in groups before g.
// Subgroup variant: invocation l handles digits 2l and 2l + 1; a subgroup exclusive add of the
// pairs' totals gives each pair's base.

@group(0) @binding(0) var<storage, read> keyCount: u32;
@group(0) @binding(1) var<storage, read_write> reduced: array<u32>;

@compute @workgroup_size(8)
fn main(@builtin(local_invocation_index) lid: u32)
{
    let groups = min(sortGroupCount(sortBlockCount(keyCount)), arrayLength(&reduced) / 16u);
    let d = 2u * lid;
    let even = sortPrefixOverGroups(&reduced, groups, d);
    let odd = sortPrefixOverGroups(&reduced, groups, d + 1u);
    let base = subgroupExclusiveAdd(even + odd);
    sortAddDigitBase(&reduced, groups, d, base);
    sortAddDigitBase(&reduced, groups, d + 1u, base + even);
}
