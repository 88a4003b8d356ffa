// Level 1: inclusive scan of each 256-element block of the input.

@compute @workgroup_size(32)
fn main(@builtin(workgroup_id) wid: vec3<u32>, @builtin(num_workgroups) nwg: vec3<u32>,
        @builtin(local_invocation_index) lane: u32) {
    let n = min(element_count, min(arrayLength(&scan_in), arrayLength(&scan_out)));
    let first = run_start(scan_block(wid, nwg), lane);
    store_run(first, n, workgroup_scan_run(load_run(first, n), lane));
}
