#include <gtest/gtest.h>

#include "ui/simplify_texts.h"
#include "ui/text_table.h"

namespace
{

// Returns the language to English after each test, as the program starts.
class SimplifyTexts : public ::testing::Test
{
protected:
    void TearDown() override { vexa::setLanguage(vexa::UiLanguage::English); }
};

// Checks the mapping of the simplifier's messages to user texts in both languages; other messages,
// near misses included, pass through untranslated.
TEST_F(SimplifyTexts, ErrorTexts)
{
    const struct
    {
        const char* message;
        const char* english;
        const char* chinese;
    } cases[] = {
        {"", "Simplify failed", "简化失败"},
        {"Input scene is empty", "Input scene is empty", "输入场景为空"},
        {"Splat simplify: input is empty", "Input scene is empty", "输入场景为空"},
        {"Cancelled", "Cancelled", "已取消"},
        {"Splat simplify: no visible gaussians after pruning", "No visible gaussians after pruning", nullptr},
        {"Splat simplify: no gaussians left after statistical outlier removal",
         "No gaussians left after statistical outlier removal", nullptr},
        {"Splat simplify stalled at 12 gaussians (target 5)", "Splat simplify stalled at 12 gaussians (target 5)",
         "Splat simplify stalled at 12 gaussians (target 5)"},
        {"Cancelled ", "Cancelled ", "Cancelled "},
        {"cancelled", "cancelled", "cancelled"},
    };
    for (const auto& c : cases)
    {
        vexa::setLanguage(vexa::UiLanguage::English);
        EXPECT_EQ(vexa::simplifyErrorText(c.message), c.english) << '"' << c.message << '"';
        vexa::setLanguage(vexa::UiLanguage::SimplifiedChinese);
        const std::string chinese = vexa::simplifyErrorText(c.message);
        // the two long texts: whatever the table says, but translated
        EXPECT_EQ(chinese, c.chinese ? std::string(c.chinese) : std::string(vexa::translate(c.english)))
            << '"' << c.message << '"';
        if (!c.chinese)
        {
            EXPECT_NE(chinese, c.english);
        }
    }
}

// Checks the stage texts: fixed stages whole, pass stages around their numbers, and texts that only
// look like a pass stage left as they are.
TEST_F(SimplifyTexts, StageTexts)
{
    const struct
    {
        const char* stage;
        const char* english;
        const char* chinese;
    } cases[] = {
        {"Starting", "Starting", nullptr},
        {"Complete", "Complete", nullptr},
        {"Pass 3: building kNN graph", "Pass 3: building kNN graph", nullptr},
        {"Pass 3: merging 1234 pairs", "Pass 3: merging 1234 pairs", nullptr},
        {"Pass 12: selecting pairs", "Pass 12: selecting pairs", nullptr},
        {"Pass 2: merging pairs", "Pass 2: merging pairs", nullptr}, // too short to carry a count
        {"Unknown stage", "Unknown stage", "Unknown stage"},
        {"Pass", "Pass", nullptr},
    };
    for (const auto& c : cases)
    {
        vexa::setLanguage(vexa::UiLanguage::English);
        EXPECT_EQ(vexa::translateSimplifyStage(c.stage), c.english) << c.stage;
    }

    vexa::setLanguage(vexa::UiLanguage::SimplifiedChinese);
    const std::string pass = vexa::translate("Pass");
    EXPECT_EQ(vexa::translateSimplifyStage("Starting"), vexa::translate("Starting"));
    EXPECT_EQ(vexa::translateSimplifyStage("Pass 3: building kNN graph"),
              pass + " 3: " + vexa::translate("building kNN graph"));
    EXPECT_EQ(vexa::translateSimplifyStage("Pass 3: merging 1234 pairs"),
              pass + " 3: " + vexa::translate("merging") + " 1234 " + vexa::translate("pairs"));
    EXPECT_EQ(vexa::translateSimplifyStage("Pass 2: merging pairs"), pass + " 2: merging pairs");
    EXPECT_EQ(vexa::translateSimplifyStage("Unknown stage"), "Unknown stage");
    EXPECT_NE(pass, "Pass");
}

} // namespace
