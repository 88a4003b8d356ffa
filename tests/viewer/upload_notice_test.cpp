#include <gtest/gtest.h>

#include "ui/text_table.h"
#include "viewer/upload_notice.h"

namespace
{

// Checks that only a plain positive decimal byte count is taken from the environment variable.
TEST(UploadNotice, ParsesBindingLimit)
{
    EXPECT_EQ(vexa::parseBindingLimit("200"), 200u);
    EXPECT_EQ(vexa::parseBindingLimit("134217728"), 134217728u);
    for (const char* bad : {"", "0", "-5", "+5", " 5", "5 ", "12MB", "1e6", "99999999999999999999999"})
        EXPECT_EQ(vexa::parseBindingLimit(bad), std::nullopt) << '"' << bad << '"';
    EXPECT_EQ(vexa::parseBindingLimit(nullptr), std::nullopt);
}

// Checks that the seam only ever lowers the device's binding limit and leaves the buffer limit alone.
TEST(UploadNotice, LowersBindingLimitOnly)
{
    const vexa::SplatUploadLimits device{4096, 1024};
    EXPECT_EQ(vexa::lowerBindingLimit(device, std::nullopt).maxBindingBytes, 1024u);
    EXPECT_EQ(vexa::lowerBindingLimit(device, 300).maxBindingBytes, 300u);
    EXPECT_EQ(vexa::lowerBindingLimit(device, 5000).maxBindingBytes, 1024u);
    EXPECT_EQ(vexa::lowerBindingLimit(device, 300).maxBufferBytes, 4096u);
}

// Checks the notices' texts in English and that their lead sentences are translated.
TEST(UploadNotice, Texts)
{
    EXPECT_EQ(vexa::shFallbackNotice(3, 3, 128u << 20), "");
    EXPECT_EQ(vexa::shFallbackNotice(3, 2, 128u << 20),
              "Shown at a lower SH degree to fit this GPU's storage buffer limit: SH Degree 2 / 3 (128 MiB)");
    EXPECT_EQ(vexa::shFallbackNotice(2, 0, 200),
              "Shown at a lower SH degree to fit this GPU's storage buffer limit: SH Degree 0 / 2 (200 bytes)");
    EXPECT_EQ(vexa::uploadFailureNotice("too large"), "The model does not fit this GPU: too large");

    vexa::setLanguage(vexa::UiLanguage::SimplifiedChinese);
    const std::string chinese = vexa::shFallbackNotice(3, 1, 128u << 20);
    const std::string failure = vexa::uploadFailureNotice("x");
    vexa::setLanguage(vexa::UiLanguage::English);
    EXPECT_EQ(chinese, "为适应此 GPU 的存储缓冲区上限，以较低的 SH 阶数显示: SH 阶数 1 / 3 (128 MiB)");
    EXPECT_EQ(failure, "模型超出此 GPU 的容量: x");
}

} // namespace
