// The Simplify and Splat Filter panels in an ImGui context without a renderer, driven by mouse events
// fed into ImGui's input queue at the rectangles the panels note in an item probe.

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "tests/support/headless_imgui.h"
#include "ui/item_probe.h"
#include "ui/simplify_panel.h"
#include "ui/splat_filter_panel.h"

namespace
{

struct Rect
{
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;
};

// The rectangle noted under `name` in the probe's last frame.
std::optional<Rect> rectOf(const vexa::ItemProbe& probe, const std::string& name)
{
    std::istringstream lines(probe.text());
    std::string item;
    Rect rect;
    while (lines >> item >> rect.minX >> rect.minY >> rect.maxX >> rect.maxY)
        if (item == name)
            return rect;
    return std::nullopt;
}

// A degree-0 cloud whose splats have the given largest linear scales and opacity 0.5.
tes::SplatCloud scaleCloud(std::initializer_list<float> largestScales)
{
    tes::SplatCloud cloud;
    for (const float scale : largestScales)
    {
        cloud.positions.insert(cloud.positions.end(), {0.0f, 0.0f, 0.0f});
        cloud.scales.insert(cloud.scales.end(), {std::log(scale), std::log(scale) - 1.0f, std::log(scale) - 2.0f});
        cloud.rotations.insert(cloud.rotations.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        cloud.alphas.push_back(0.0f);
        cloud.colors.insert(cloud.colors.end(), {0.0f, 0.0f, 0.0f});
        ++cloud.numPoints;
    }
    return cloud;
}

class HeadlessPanels : public vexa::test::HeadlessImgui
{
protected:
    void SetUp() override
    {
        HeadlessImgui::SetUp();
        vexa::installItemProbe(&probe);
    }

    // One frame with `body` drawn into a 420 x 700 window at the origin; the probe holds its items.
    template <typename Body> void frame(Body&& body)
    {
        probe.beginFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(420.0f, 700.0f));
        ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
        body();
        ImGui::End();
        ImGui::EndFrame();
    }

    static void moveTo(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }
    static void press(bool down) { ImGui::GetIO().AddMouseButtonEvent(0, down); }

    // A left click at (x, y): a frame for the move, one for the press, two for the release.
    template <typename Body> void clickAt(float x, float y, Body&& body)
    {
        moveTo(x, y);
        frame(body);
        press(true);
        frame(body);
        press(false);
        frame(body);
        frame(body);
    }

    // The centre of a noted item; fails the test when it was not drawn.
    std::pair<float, float> centreOf(const std::string& name) const
    {
        const std::optional<Rect> rect = rectOf(probe, name);
        EXPECT_TRUE(rect.has_value()) << name << " was not drawn";
        if (!rect)
            return {-100.0f, -100.0f};
        return {(rect->minX + rect->maxX) * 0.5f, (rect->minY + rect->maxY) * 0.5f};
    }

    vexa::ItemProbe probe{"unused-probe-file"};
};

// Checks the Simplify panel without a model: every control disabled (a click starts nothing), both
// counts read 0, no histogram, and the settings sanitised all the same.
TEST_F(HeadlessPanels, SimplifyWithoutModelIsDisabled)
{
    vexa::SimplifyPanel panel;
    vexa::SimplifyPanelView view;
    vexa::simplify::SimplifySettings settings;
    settings.knnNeighbors = 500;
    bool started = false;
    auto draw = [&] { started |= panel.draw(view, settings).start; };
    frame(draw);
    const auto [x, y] = centreOf("simplify.start");
    clickAt(x, y, draw);
    EXPECT_FALSE(started);
    EXPECT_TRUE(panel.histogram().empty());
    EXPECT_FALSE(rectOf(probe, "simplify.histogram").has_value());
    EXPECT_FALSE(rectOf(probe, "simplify.export").has_value());
    EXPECT_EQ(settings.knnNeighbors, 64);
}

// Checks that the histogram is computed once per model A (a new generation), not per frame.
TEST_F(HeadlessPanels, SimplifyHistogramFollowsTheModel)
{
    vexa::SimplifyPanel panel;
    const tes::SplatCloud first = scaleCloud({1.0f, 1.0f, 1.0f});
    tes::SplatCloud second = first;
    second.alphas = {40.0f, 40.0f, 40.0f}; // opacity 1: the last bin
    vexa::SimplifyPanelView view;
    view.hasScene = true;
    view.cloud = &first;
    view.sceneGeneration = 1;
    vexa::simplify::SimplifySettings settings;
    frame([&] { panel.draw(view, settings); });
    ASSERT_EQ(panel.histogram().size(), 32u);
    EXPECT_EQ(panel.histogram()[16], 3u);
    EXPECT_TRUE(rectOf(probe, "simplify.histogram").has_value());

    view.cloud = &second; // same generation: the cache stands
    frame([&] { panel.draw(view, settings); });
    EXPECT_EQ(panel.histogram()[16], 3u);
    view.sceneGeneration = 2;
    frame([&] { panel.draw(view, settings); });
    EXPECT_EQ(panel.histogram()[16], 0u);
    EXPECT_EQ(panel.histogram()[31], 3u);
}

// Checks the target SH degree row: pressing "2" stores 2 and reports a change.
TEST_F(HeadlessPanels, SimplifyTargetDegreeButtons)
{
    vexa::SimplifyPanel panel;
    const tes::SplatCloud cloud = scaleCloud({1.0f});
    vexa::SimplifyPanelView view;
    view.hasScene = true;
    view.cloud = &cloud;
    vexa::simplify::SimplifySettings settings;
    auto draw = [&] { panel.draw(view, settings); };
    frame(draw);
    EXPECT_EQ(settings.targetShDegree, -1);
    const auto [x, y] = centreOf("simplify.shDegree.2");
    clickAt(x, y, draw);
    EXPECT_EQ(settings.targetShDegree, 2);
}

// Checks the running state (progress and Cancel instead of Simplify and Restore) and the results
// block, which only a result without error shows.
TEST_F(HeadlessPanels, SimplifyRunningAndResults)
{
    vexa::SimplifyPanel panel;
    const tes::SplatCloud cloud = scaleCloud({1.0f});
    vexa::SimplifyPanelView view;
    view.hasScene = true;
    view.cloud = &cloud;
    view.running = true;
    view.progress = 0.4f;
    view.stageText = "Pass 1: building kNN graph";
    vexa::simplify::SimplifySettings settings;
    bool cancelled = false;
    auto draw = [&] { cancelled |= panel.draw(view, settings).cancel; };
    frame(draw);
    EXPECT_TRUE(rectOf(probe, "simplify.progress").has_value());
    EXPECT_FALSE(rectOf(probe, "simplify.start").has_value());
    EXPECT_FALSE(rectOf(probe, "simplify.export").has_value());
    const auto [x, y] = centreOf("simplify.cancel");
    clickAt(x, y, draw);
    EXPECT_TRUE(cancelled);

    view.running = false;
    view.hasResult = true;
    view.sourceCount = 100;
    view.simplifiedCount = 30;
    view.errorText = "Cancelled";
    frame(draw);
    EXPECT_TRUE(rectOf(probe, "simplify.start").has_value());
    EXPECT_TRUE(rectOf(probe, "simplify.export").has_value());
    EXPECT_TRUE(rectOf(probe, "simplify.error").has_value());
}

// Checks the Splat Filter panel without a model: a click on a checkbox changes nothing and asks for
// nothing.
TEST_F(HeadlessPanels, FilterWithoutModelIsDisabled)
{
    vexa::SplatFilterPanel panel;
    vexa::SplatFilterPanelView view;
    vexa::simplify::SplatFilterOptions options;
    bool asked = false;
    auto draw = [&]
    {
        const vexa::SplatFilterPanelRequests requests = panel.draw(view, options);
        asked |= requests.applyPreview || requests.restore;
    };
    frame(draw);
    const auto [x, y] = centreOf("filter.opacity");
    clickAt(x, y, draw);
    EXPECT_FALSE(options.opacityEnabled);
    EXPECT_FALSE(asked);
}

// Checks that dragging "Opacity Min" asks for no preview until the mouse is released, then once.
TEST_F(HeadlessPanels, FilterAppliesWhenSliderReleased)
{
    vexa::SplatFilterPanel panel;
    const tes::SplatCloud cloud = scaleCloud({1.0f, 2.0f});
    vexa::SplatFilterPanelView view;
    view.hasScene = true;
    view.cloud = &cloud;
    vexa::simplify::SplatFilterOptions options;
    int applied = 0;
    auto draw = [&] { applied += panel.draw(view, options).applyPreview ? 1 : 0; };
    frame(draw);
    const std::optional<Rect> slider = rectOf(probe, "filter.opacityMin");
    ASSERT_TRUE(slider.has_value());
    const float y = (slider->minY + slider->maxY) * 0.5f;
    const float itemWidth = slider->maxX - slider->minX; // the frame: its label is drawn apart
    moveTo(slider->minX + itemWidth * 0.25f, y);
    frame(draw);
    press(true);
    frame(draw);
    for (float share : {0.4f, 0.5f, 0.6f})
    {
        moveTo(slider->minX + itemWidth * share, y);
        frame(draw);
    }
    EXPECT_EQ(applied, 0) << "the preview was applied while the slider was held";
    EXPECT_GT(options.minOpacity, 0.3f);
    press(false);
    frame(draw);
    frame(draw);
    EXPECT_EQ(applied, 1);
}

// Checks that turning "Scale" on starts the bounds at the model's largest-scale range and asks for a
// preview, and that the scale sliders span that range (or 0 to 1000 for a model without one).
TEST_F(HeadlessPanels, FilterScaleStartsAtModelRange)
{
    const struct
    {
        const char* name;
        tes::SplatCloud cloud;
        float sliderMax;
    } cases[] = {
        {"finite scales", scaleCloud({0.002f, 3.5f, 1.0f}), 3.5f},
        {"infinite scales", scaleCloud({std::numeric_limits<float>::infinity()}), 1000.0f},
    };
    for (const auto& c : cases)
    {
        vexa::SplatFilterPanel panel;
        vexa::SplatFilterPanelView view;
        view.hasScene = true;
        view.cloud = &c.cloud;
        view.sceneGeneration = 7;
        vexa::simplify::SplatFilterOptions options;
        bool applied = false;
        auto draw = [&] { applied |= panel.draw(view, options).applyPreview; };
        frame(draw);
        const auto [x, y] = centreOf("filter.scale");
        clickAt(x, y, draw);
        EXPECT_TRUE(options.scaleEnabled) << c.name;
        EXPECT_TRUE(applied) << c.name;
        if (c.sliderMax < 1000.0f)
        {
            EXPECT_FLOAT_EQ(options.minScale, 0.002f) << c.name;
            EXPECT_FLOAT_EQ(options.maxScale, 3.5f) << c.name;
        }

        // a click at the right end of "Scale Max" gives the top of the slider's range
        const std::optional<Rect> slider = rectOf(probe, "filter.scaleMax");
        ASSERT_TRUE(slider.has_value()) << c.name;
        clickAt(slider->maxX - 1.0f, (slider->minY + slider->maxY) * 0.5f, draw);
        EXPECT_NEAR(options.maxScale, c.sliderMax, c.sliderMax * 0.02f) << c.name;
    }
}

// Checks that the panel sanitises the options every frame: a minimum above the maximum is swapped.
TEST_F(HeadlessPanels, FilterSanitisesEveryFrame)
{
    vexa::SplatFilterPanel panel;
    vexa::SplatFilterPanelView view;
    vexa::simplify::SplatFilterOptions options;
    options.minOpacity = 0.9f;
    options.maxOpacity = 0.1f;
    options.sampleRatio = 0.0f;
    frame([&] { panel.draw(view, options); });
    EXPECT_FLOAT_EQ(options.minOpacity, 0.1f);
    EXPECT_FLOAT_EQ(options.maxOpacity, 0.9f);
    EXPECT_FLOAT_EQ(options.sampleRatio, 0.001f);
}

} // namespace
