// Shared bindings and the block scan of the three prefix-sum kernels. The scan is inclusive and
// works in blocks of 256 elements: level 1 scans each block, the block-sums kernel scans the block
// totals (in chunks of 256 blocks), and the add kernel adds each block's scanned predecessor total.
// Two levels of block sums cover 256^3 elements.
//
// A workgroup of 32 invocations handles one block, eight consecutive elements per invocation in
// straight-line code, and meets at one barrier: on a CPU device each barrier and each loop
// iteration costs far more than the additions.

@group(0) @binding(0) var<storage, read> scan_in: array<u32>;
@group(0) @binding(1) var<storage, read_write> scan_out: array<u32>;
@group(0) @binding(2) var<storage, read> element_count: u32;

const SCAN_BLOCK: u32 = 256u;
const SCAN_LANES: u32 = 32u; // invocations per workgroup
const SCAN_RUN: u32 = 8u;    // consecutive elements per invocation

var<workgroup> scan_totals: array<vec4<u32>, 8>; // the 32 runs' totals

// Eight elements as two vec4: elements 0..3 and 4..7.
struct Run {
    lo: vec4<u32>,
    hi: vec4<u32>,
}

fn scan_block(wid: vec3<u32>, nwg: vec3<u32>) -> u32 {
    return wid.y * nwg.x + wid.x;
}

// First element of invocation `lane`'s run in block `block`.
fn run_start(block: u32, lane: u32) -> u32 {
    return block * SCAN_BLOCK + lane * SCAN_RUN;
}

fn inclusive4(v: vec4<u32>) -> vec4<u32> {
    let a = v + vec4<u32>(0u, v.x, v.y, v.z);
    return a + vec4<u32>(0u, 0u, a.x, a.y);
}

// Sum of the totals of the runs before `lane`.
fn runs_before(lane: u32) -> u32 {
    var sum = vec4<u32>(0u);
    let index = vec4<u32>(0u, 1u, 2u, 3u);
    sum += select(vec4<u32>(0u), scan_totals[0], index < vec4<u32>(lane));
    sum += select(vec4<u32>(0u), scan_totals[1], index + 4u < vec4<u32>(lane));
    sum += select(vec4<u32>(0u), scan_totals[2], index + 8u < vec4<u32>(lane));
    sum += select(vec4<u32>(0u), scan_totals[3], index + 12u < vec4<u32>(lane));
    sum += select(vec4<u32>(0u), scan_totals[4], index + 16u < vec4<u32>(lane));
    sum += select(vec4<u32>(0u), scan_totals[5], index + 20u < vec4<u32>(lane));
    sum += select(vec4<u32>(0u), scan_totals[6], index + 24u < vec4<u32>(lane));
    sum += select(vec4<u32>(0u), scan_totals[7], index + 28u < vec4<u32>(lane));
    return sum.x + sum.y + sum.z + sum.w;
}

// Inclusive scan of the block whose invocation `lane` holds `run`: each element becomes the sum of
// the block's elements up to and including it.
fn workgroup_scan_run(run: Run, lane: u32) -> Run {
    let lo = inclusive4(run.lo);
    let hi = inclusive4(run.hi) + vec4<u32>(lo.w);
    scan_totals[lane >> 2u][lane & 3u] = hi.w;
    workgroupBarrier();
    let base = vec4<u32>(runs_before(lane));
    return Run(lo + base, hi + base);
}

// Element i of the first `n` of scan_in, 0 at and beyond n.
fn load_element(i: u32, n: u32) -> u32 {
    return select(0u, scan_in[min(i, max(n, 1u) - 1u)], i < n);
}

// The eight elements of scan_in from `first`, of which the first `n` count.
fn load_run(first: u32, n: u32) -> Run {
    return Run(vec4<u32>(load_element(first, n), load_element(first + 1u, n), load_element(first + 2u, n),
                         load_element(first + 3u, n)),
               vec4<u32>(load_element(first + 4u, n), load_element(first + 5u, n), load_element(first + 6u, n),
                         load_element(first + 7u, n)));
}

fn store_element(i: u32, n: u32, value: u32) {
    if (i < n) {
        scan_out[i] = value;
    }
}

// Writes the elements of `run` from `first` that lie below `n`.
fn store_run(first: u32, n: u32, run: Run) {
    store_element(first, n, run.lo.x);
    store_element(first + 1u, n, run.lo.y);
    store_element(first + 2u, n, run.lo.z);
    store_element(first + 3u, n, run.lo.w);
    store_element(first + 4u, n, run.hi.x);
    store_element(first + 5u, n, run.hi.y);
    store_element(first + 6u, n, run.hi.z);
    store_element(first + 7u, n, run.hi.w);
}
