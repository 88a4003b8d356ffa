// The peak signal-to-noise ratio of one image against another of the same size, over their red,
// green and blue bytes, for the quality benchmark of the simplifier:
//
//   build/bench/image_psnr REFERENCE.png TEST.png
//
// Prints the PSNR in dB ("inf" for identical images). Exits 1 when an image cannot be read or the
// sizes differ.

#include <cmath>
#include <cstdio>
#include <vector>

#include <stb_image.h>

namespace
{

struct Image
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

bool load(const char* path, Image& image)
{
    int channels = 0;
    unsigned char* pixels = stbi_load(path, &image.width, &image.height, &channels, 4);
    if (!pixels)
        return false;
    image.rgba.assign(pixels, pixels + static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
    stbi_image_free(pixels);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: image_psnr REFERENCE.png TEST.png\n");
        return 2;
    }
    Image reference;
    Image test;
    if (!load(argv[1], reference) || !load(argv[2], test))
    {
        std::fprintf(stderr, "image_psnr: cannot read \"%s\"\n", reference.rgba.empty() ? argv[1] : argv[2]);
        return 1;
    }
    if (reference.width != test.width || reference.height != test.height)
    {
        std::fprintf(stderr, "image_psnr: %dx%d against %dx%d\n", reference.width, reference.height, test.width,
                     test.height);
        return 1;
    }
    double squares = 0.0;
    for (size_t i = 0; i < reference.rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
        {
            const double d = double(reference.rgba[i + c]) - double(test.rgba[i + c]);
            squares += d * d;
        }
    const double meanSquare = squares / (double(reference.rgba.size()) / 4.0 * 3.0);
    if (meanSquare == 0.0)
        std::printf("inf\n");
    else
        std::printf("%.3f\n", 10.0 * std::log10(255.0 * 255.0 / meanSquare));
    return 0;
}
