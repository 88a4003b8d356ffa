// Real spherical harmonics up to degree 3 with the sign convention of 3D Gaussian Splatting
// (Kerbl et al. 2023, after Sloan's "Stupid Spherical Harmonics Tricks"). The including module
// provides sh_coeff(base, k): coefficient k (0 = DC) of one splat's record as RGB.

const SH_C0: f32 = 0.28209479177387814;
const SH_C1: f32 = 0.4886025119029199;
const SH_C2_0: f32 = 1.0925484305920792;
const SH_C2_1: f32 = -1.0925484305920792;
const SH_C2_2: f32 = 0.31539156525252005;
const SH_C2_3: f32 = -1.0925484305920792;
const SH_C2_4: f32 = 0.5462742152960396;
const SH_C3_0: f32 = -0.5900435899266435;
const SH_C3_1: f32 = 2.890611442640554;
const SH_C3_2: f32 = -0.4570457994644658;
const SH_C3_3: f32 = 0.3731763325901154;
const SH_C3_4: f32 = -0.4570457994644658;
const SH_C3_5: f32 = 1.445305721320277;
const SH_C3_6: f32 = -0.5900435899266435;

// Colour of a splat seen along the unit direction `d` (from the camera to the splat, in the splat's
// own coordinates), evaluated to `degree`, plus the 0.5 offset of the DC term; may be negative.
fn eval_sh(base: u32, degree: u32, d: vec3<f32>) -> vec3<f32> {
    var c = SH_C0 * sh_coeff(base, 0u);
    if (degree >= 1u) {
        let x = d.x;
        let y = d.y;
        let z = d.z;
        c = c - SH_C1 * y * sh_coeff(base, 1u) + SH_C1 * z * sh_coeff(base, 2u) - SH_C1 * x * sh_coeff(base, 3u);
        if (degree >= 2u) {
            let xx = x * x;
            let yy = y * y;
            let zz = z * z;
            let xy = x * y;
            let yz = y * z;
            let xz = x * z;
            c = c + SH_C2_0 * xy * sh_coeff(base, 4u) + SH_C2_1 * yz * sh_coeff(base, 5u)
                + SH_C2_2 * (2.0 * zz - xx - yy) * sh_coeff(base, 6u) + SH_C2_3 * xz * sh_coeff(base, 7u)
                + SH_C2_4 * (xx - yy) * sh_coeff(base, 8u);
            if (degree >= 3u) {
                c = c + SH_C3_0 * y * (3.0 * xx - yy) * sh_coeff(base, 9u)
                    + SH_C3_1 * xy * z * sh_coeff(base, 10u)
                    + SH_C3_2 * y * (4.0 * zz - xx - yy) * sh_coeff(base, 11u)
                    + SH_C3_3 * z * (2.0 * zz - 3.0 * xx - 3.0 * yy) * sh_coeff(base, 12u)
                    + SH_C3_4 * x * (4.0 * zz - xx - yy) * sh_coeff(base, 13u)
                    + SH_C3_5 * z * (xx - yy) * sh_coeff(base, 14u)
                    + SH_C3_6 * x * (xx - 3.0 * yy) * sh_coeff(base, 15u);
            }
        }
    }
    return c + vec3<f32>(0.5);
}
