// Adds to every element of block k > 0 the scanned total of the blocks before it.

@compute @workgroup_size(256)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(num_workgroups) nwg: vec3<u32>,
        @builtin(local_invocation_index) lid: u32) {
    let i = scan_index(wid, nwg, lid);
    let block = i / SCAN_BLOCK;
    if (i < element_count && block > 0u) {
        scan_out[i] = scan_out[i] + scan_in[block - 1u];
    }
}
