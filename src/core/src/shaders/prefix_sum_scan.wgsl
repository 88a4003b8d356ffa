// Level 1: inclusive scan of each 256-element block of the input.

@compute @workgroup_size(256)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(num_workgroups) nwg: vec3<u32>,
        @builtin(local_invocation_index) lid: u32) {
    let i = scan_index(wid, nwg, lid);
    let n = element_count;
    var value = 0u;
    if (i < n) {
        value = scan_in[i];
    }
    let sum = workgroup_inclusive_scan(value, lid);
    if (i < n) {
        scan_out[i] = sum;
    }
}
