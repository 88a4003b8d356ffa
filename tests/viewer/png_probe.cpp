// png-probe FILE: prints "WIDTHxHEIGHT colours=N" for a PNG, N being the number of distinct colours
// at 4 bits per channel. The host-side script tests use it to tell a rendered scene (many colours)
// from an empty or flat frame without an image library on the host.

#include <cstdio>
#include <vector>

#include <stb_image.h>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: png-probe FILE.png\n");
        return 2;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load(argv[1], &width, &height, &channels, 4);
    if (pixels == nullptr)
    {
        std::fprintf(stderr, "png-probe: cannot read %s: %s\n", argv[1], stbi_failure_reason());
        return 1;
    }
    std::vector<bool> seen(4096, false);
    size_t distinct = 0;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    for (size_t i = 0; i < bytes; i += 4)
    {
        const size_t key =
            (size_t(pixels[i] >> 4) << 8) | (size_t(pixels[i + 1] >> 4) << 4) | size_t(pixels[i + 2] >> 4);
        if (!seen[key])
        {
            seen[key] = true;
            ++distinct;
        }
    }
    stbi_image_free(pixels);
    std::printf("%dx%d colours=%zu\n", width, height, distinct);
    return 0;
}
