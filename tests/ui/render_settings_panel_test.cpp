/*
 * Drives the settings panel through its methods without drawing it, and checks the labels its
 * combos show. The panel tests write settings or a transform, then read the stored state back to
 * see what was clamped, replaced or kept. The label tests walk the name tables by index and also
 * try values outside them. Those that switch the language change state shared by the whole
 * process, so their fixture restores English afterwards.
 */
#include <cstring>
#include <iterator>
#include <limits>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "ui/render_settings_names.h"
#include "ui/render_settings_panel.h"
#include "ui/text_table.h"

namespace
{

// NaN is unequal even to itself, so a value that was not replaced cannot pass the equality checks
// below.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The translated label of value `value` of `Enum`.
template <typename Enum> const char* labelOf(int32_t value)
{
    // Taking an integer and casting here gives every instance the same signature, so labels of
    // different enumerations fit in one table of function pointers.
    return vexa::enumDisplayName(static_cast<Enum>(value));
}

class RenderSettingsNames : public ::testing::Test
{
protected:
    // Runs after a failed assertion too, so a test that stops while Chinese is active does not
    // change the labels later tests see.
    void TearDown() override { vexa::setLanguage(vexa::UiLanguage::English); }
};

// Checks the panel's start: default settings, identity transform, no centre request.
TEST(RenderSettingsPanel, StartsWithDefaults)
{
    vexa::RenderSettingsPanel panel;
    EXPECT_EQ(panel.settings(), vexa::RenderSettings{});
    EXPECT_EQ(panel.transform().position, glm::vec3(0.0f));
    EXPECT_EQ(panel.transform().rotationDegrees, glm::vec3(0.0f));
    EXPECT_EQ(panel.transform().uniformScale, 1.0f);
    EXPECT_FALSE(panel.takeCenterRequest());
}

// Checks that the setters sanitise: SH degree clamped, non-finite values replaced, scale clamped.
TEST(RenderSettingsPanel, SettersSanitise)
{
    vexa::RenderSettingsPanel panel;
    // The degree's range is 0 to 3: 5 comes down to 3, -1 goes up to 0 and 2 passes unchanged.
    const struct
    {
        int32_t degree;
        int32_t expected;
    } degrees[] = {{5, 3}, {-1, 0}, {2, 2}};
    for (const auto& c : degrees)
    {
        panel.setShDegree(c.degree);
        EXPECT_EQ(panel.settings().shDegree, c.expected) << c.degree;
    }

    vexa::RenderSettings settings;
    // NaN has no nearest bound to clamp to, so exposure gets the fixed value 1, while the finite
    // grid range of 1000 is clamped to its upper limit of 200.
    settings.exposure = kNan;
    settings.gridRange = 1000.0f;
    settings.skyboxId = static_cast<vexa::SkyboxId>(12); // kept: enumerations are mapped where they are used
    panel.setRenderSettings(settings);
    EXPECT_EQ(panel.settings().exposure, 1.0f);
    EXPECT_EQ(panel.settings().gridRange, 200.0f);
    EXPECT_EQ(panel.settings().skyboxId, static_cast<vexa::SkyboxId>(12));

    vexa::ModelTransform transform;
    // Replacement works per component: only x becomes 0, and y and z are kept.
    transform.position = glm::vec3(kNan, 2.0f, 3.0f);
    // A scale of 0 would make the model matrix impossible to invert; the setter raises it to
    // 0.001.
    transform.uniformScale = 0.0f;
    panel.setModelTransform(transform);
    EXPECT_EQ(panel.transform().position, glm::vec3(0.0f, 2.0f, 3.0f));
    EXPECT_EQ(panel.transform().uniformScale, 0.001f);

    // what draw() ends with: values written past the ranges come back
    panel.settings().pointSize = 100.0f;
    // settings() hands out the stored object itself, so the write above passed no setter and 100
    // stays in place until this call.
    panel.sanitize();
    EXPECT_EQ(panel.settings().pointSize, 24.0f);
}

// Checks "Reset Transform": position and rotation 0 and scale 1 in one step.
TEST(RenderSettingsPanel, ResetTransform)
{
    vexa::RenderSettingsPanel panel;
    vexa::ModelTransform transform;
    // Every field differs from its default, so a field the reset left out would show.
    transform.position = glm::vec3(1.0f, 2.0f, 3.0f);
    transform.rotationDegrees = glm::vec3(10.0f, 20.0f, 30.0f);
    transform.uniformScale = 4.0f;
    panel.setModelTransform(transform);
    panel.resetTransform();
    EXPECT_EQ(panel.transform().position, glm::vec3(0.0f));
    EXPECT_EQ(panel.transform().rotationDegrees, glm::vec3(0.0f));
    EXPECT_EQ(panel.transform().uniformScale, 1.0f);
}

// Checks the centre request (taken once) and centring: rotation and scale kept, the box centre mapped
// to the origin by the model matrix.
TEST(RenderSettingsPanel, CentersModelOnRequest)
{
    vexa::RenderSettingsPanel panel;
    panel.requestCenter();
    // Taking the request also clears it, so one press centres the model once and not on each later
    // frame.
    EXPECT_TRUE(panel.takeCenterRequest());
    EXPECT_FALSE(panel.takeCenterRequest());

    vexa::ModelTransform transform;
    // A position that is already off the origin shows that centring replaces the old offset
    // instead of adding to it.
    transform.position = glm::vec3(5.0f, 0.0f, 0.0f);
    transform.rotationDegrees = glm::vec3(30.0f, 45.0f, 60.0f);
    transform.uniformScale = 2.0f;
    panel.setModelTransform(transform);
    vexa::BoundingBox box;
    // The centre is (2, 4, 4). Scaled by 2 it becomes (4, 8, 8), 12 units from the origin under
    // any rotation, and the new position has to cancel exactly that offset.
    box.min = glm::vec3(1.0f, 2.0f, 3.0f);
    box.max = glm::vec3(3.0f, 6.0f, 5.0f);
    panel.centerModel(box);
    EXPECT_EQ(panel.transform().rotationDegrees, transform.rotationDegrees);
    EXPECT_EQ(panel.transform().uniformScale, 2.0f);
    // The fourth component is 1 so that the matrix's translation applies to the centre.
    const glm::vec4 centre = vexa::modelMatrix(panel.transform()) * glm::vec4(box.center(), 1.0f);
    // The rotation's sines and cosines are rounded, so the sum comes close to 0 but need not reach
    // it exactly.
    EXPECT_NEAR(centre.x, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.z, 0.0f, 1e-5f);
}

// Checks the combo labels, values without a label of their own included.
TEST_F(RenderSettingsNames, DisplayNames)
{
    // The loop runs to the length of kRenderModeNames, so a mode added there needs its label here,
    // at the same index.
    const char* const modes[] = {"Beauty", "Depth", "Opacity", "Radius", "Tile Heatmap", "Overdraw"};
    for (int32_t i = 0; i < std::ssize(vexa::kRenderModeNames); ++i)
        EXPECT_STREQ(vexa::enumDisplayName(static_cast<vexa::RenderMode>(i)), modes[i]);
    const char* const skyboxes[] = {"None",       "Sunrise",     "Whipple Creek", "Workshop",
                                    "Music Hall", "Flower Road", "Overcast Soil", "Kloofendal"};
    for (int32_t i = 0; i < std::ssize(vexa::kSkyboxIdNames); ++i)
        EXPECT_STREQ(vexa::enumDisplayName(static_cast<vexa::SkyboxId>(i)), skyboxes[i]);
    // Values past either end fall back to a fixed label instead of reading outside the table. This
    // is what makes it harmless that the setter keeps a skybox id of 12: it is shown as "None".
    EXPECT_STREQ(vexa::enumDisplayName(static_cast<vexa::RenderMode>(9)), "Beauty");
    EXPECT_STREQ(vexa::enumDisplayName(static_cast<vexa::RenderMode>(-1)), "Beauty");
    EXPECT_STREQ(vexa::enumDisplayName(static_cast<vexa::SkyboxId>(12)), "None");
    EXPECT_STREQ(vexa::enumDisplayName(static_cast<vexa::BackgroundMode>(3)), "Environment Map");
    EXPECT_STREQ(vexa::enumDisplayName(static_cast<vexa::BackgroundMode>(7)), "Solid");
    EXPECT_STREQ(vexa::enumDisplayName(static_cast<vexa::PointDisplayMode>(2)), "Gaussian + Points");
    EXPECT_STREQ(vexa::enumDisplayName(static_cast<vexa::PointDisplayMode>(3)), "Gaussian");
    EXPECT_STREQ(vexa::enumDisplayName(static_cast<vexa::PointColorMode>(0)), "SH0 Color");
    EXPECT_STREQ(vexa::enumDisplayName(static_cast<vexa::PointColorMode>(4)), "SH0 Color");
}

// Checks that every combo label has a Chinese row (the text scan cannot see these table entries).
TEST_F(RenderSettingsNames, DisplayNamesAreTranslated)
{
    const struct
    {
        const char* (*nameOf)(int32_t);
        ptrdiff_t count;
    } enumerations[] = {{labelOf<vexa::RenderMode>, std::ssize(vexa::kRenderModeNames)},
                        {labelOf<vexa::SkyboxId>, std::ssize(vexa::kSkyboxIdNames)},
                        {labelOf<vexa::BackgroundMode>, std::ssize(vexa::kBackgroundModeNames)},
                        {labelOf<vexa::PointDisplayMode>, std::ssize(vexa::kPointDisplayModeNames)},
                        {labelOf<vexa::PointColorMode>, std::ssize(vexa::kPointColorModeNames)}};
    for (const auto& e : enumerations)
    {
        for (int32_t i = 0; i < e.count; ++i)
        {
            // Set again for each value, because the previous pass left Chinese active.
            vexa::setLanguage(vexa::UiLanguage::English);
            // Only the pointer is kept across the language switch, so the label's text has to stay
            // in place when the language changes.
            const char* english = e.nameOf(i);
            vexa::setLanguage(vexa::UiLanguage::SimplifiedChinese);
            // Compares the texts, not the pointers: a translation spelled exactly like the English
            // label would count as missing.
            EXPECT_STRNE(e.nameOf(i), english) << english << " has no Chinese row";
        }
    }
}

} // namespace
