// Block sums: for each of the ceil(count / 256) blocks of a block-scanned input, its total (the
// block's last element), scanned inclusively within chunks of 256 blocks.

@compute @workgroup_size(256)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(num_workgroups) nwg: vec3<u32>,
        @builtin(local_invocation_index) lid: u32) {
    let b = scan_index(wid, nwg, lid);
    let n = element_count;
    let blocks = (n + SCAN_BLOCK - 1u) / SCAN_BLOCK;
    var value = 0u;
    if (b < blocks) {
        value = scan_in[min(b * SCAN_BLOCK + SCAN_BLOCK - 1u, n - 1u)];
    }
    let sum = workgroup_inclusive_scan(value, lid);
    if (b < blocks) {
        scan_out[b] = sum;
    }
}
