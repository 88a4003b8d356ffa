// Turns the key count of the count window into the indirect dispatch sizes of the sort passes:
// count and scatter get one workgroup per block of 1024 keys (split over y when wider than
// SORT_MAX_WORKGROUPS_X), reduce and scan_add one per group of 1024 blocks. Zero keys dispatch nothing.

@group(0) @binding(0) var<storage, read> keyCount: u32;
@group(0) @binding(1) var<storage, read_write> args: array<u32>;

fn writeArgs(offsetWords: u32, x: u32, y: u32)
{
    args[offsetWords + 0u] = x;
    args[offsetWords + 1u] = y;
    args[offsetWords + 2u] = 1u;
}

@compute @workgroup_size(1)
fn main()
{
    let blocks = sortBlockCount(keyCount);
    let groups = sortGroupCount(blocks);
    let x = min(blocks, SORT_MAX_WORKGROUPS_X);
    let y = select(0u, (blocks + x - 1u) / max(x, 1u), blocks > 0u);
    writeArgs(0u, x, max(y, 1u));    // count, byte 0
    writeArgs(64u, groups, 1u);      // reduce, byte 256
    writeArgs(128u, groups, 1u);     // scan_add, byte 512
    writeArgs(192u, x, max(y, 1u));  // scatter, byte 768
}
