// One workgroup: turns the group totals into starting positions. Afterwards reduced[g * 16 + d] is
// the number of keys with a smaller digit plus the keys of digit d in groups before g.

@group(0) @binding(0) var<storage, read> keyCount: u32;
@group(0) @binding(1) var<storage, read_write> reduced: array<u32>;

var<workgroup> digitTotals: array<u32, 16>;

@compute @workgroup_size(16)
fn main(@builtin(local_invocation_index) d: u32)
{
    let groups = min(sortGroupCount(sortBlockCount(keyCount)), arrayLength(&reduced) / 16u);

    // exclusive prefix over the groups, one digit per invocation
    var running = 0u;
    for (var g = 0u; g < groups; g++)
    {
        let value = reduced[g * 16u + d];
        reduced[g * 16u + d] = running;
        running += value;
    }
    digitTotals[d] = running;
    workgroupBarrier();

    // keys of smaller digits come first
    var digitBase = 0u;
    for (var e = 0u; e < d; e++)
    {
        digitBase += digitTotals[e];
    }
    for (var g = 0u; g < groups; g++)
    {
        reduced[g * 16u + d] += digitBase;
    }
}
