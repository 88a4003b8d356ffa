// Shared bindings and the 256-wide workgroup scan of the three prefix-sum kernels. The scan is
// inclusive and works in blocks of 256 elements: level 1 scans each block, the block-sums kernel
// scans the block totals (in chunks of 256 blocks), and the add kernel adds each block's scanned
// predecessor total. Two levels of block sums cover 256^3 elements.

@group(0) @binding(0) var<storage, read> scan_in: array<u32>;
@group(0) @binding(1) var<storage, read_write> scan_out: array<u32>;
@group(0) @binding(2) var<storage, read> element_count: u32;

const SCAN_BLOCK: u32 = 256u;

var<workgroup> scan_buf: array<u32, 256>;

// Inclusive sum of `value` over invocations 0..lid of the workgroup (Hillis-Steele, 8 steps).
fn workgroup_inclusive_scan(value: u32, lid: u32) -> u32 {
    var sum = value;
    scan_buf[lid] = sum;
    workgroupBarrier();
    for (var offset = 1u; offset < SCAN_BLOCK; offset = offset << 1u) {
        var add = 0u;
        if (lid >= offset) {
            add = scan_buf[lid - offset];
        }
        workgroupBarrier();
        sum = sum + add;
        scan_buf[lid] = sum;
        workgroupBarrier();
    }
    return sum;
}

fn scan_index(wid: vec3<u32>, nwg: vec3<u32>, lid: u32) -> u32 {
    return (wid.y * nwg.x + wid.x) * SCAN_BLOCK + lid;
}
