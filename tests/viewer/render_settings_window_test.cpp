// End to end: the Render Settings and Statistics panels of the running viewer, driven with xdotool on
// an X server of the test's own. Widgets are found in screen captures by the default theme's colours,
// so the test follows the layout instead of hard-coding positions.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include "formats/ply_writer.h"
#include "tests/viewer/probe_file.h"
#include "tests/viewer/screen_probe.h"
#include "tests/viewer/viewer_process.h"
#include "ui/dock_layout.h"
#include "ui/theme_style.h"

namespace
{

namespace fs = std::filesystem;

using vexa::test::Image;
using vexa::test::PixelRect;
using vexa::test::PixelRun;
using vexa::test::Rgb;

// The default theme's colours of the widgets the test looks for.
struct ThemeColors
{
    std::vector<Rgb> tabs;   // every state of a tab
    std::vector<Rgb> frames; // a frame's background in every state
    Rgb checkMark;
    Rgb plotLines;
};

Rgb toRgb(const ImVec4& colour)
{
    const auto byte = [](float c) { return static_cast<uint8_t>(std::lround(c * 255.0f)); };
    return {byte(colour.x), byte(colour.y), byte(colour.z)};
}

ThemeColors defaultThemeColors()
{
    ImGuiStyle style;
    vexa::applyThemeTo(style, vexa::UiTheme::Graphite);
    ThemeColors colours;
    for (const ImGuiCol slot :
         {ImGuiCol_Tab, ImGuiCol_TabHovered, ImGuiCol_TabSelected, ImGuiCol_TabDimmed, ImGuiCol_TabDimmedSelected})
        colours.tabs.push_back(toRgb(style.Colors[slot]));
    colours.checkMark = toRgb(style.Colors[ImGuiCol_CheckMark]);
    for (const ImGuiCol slot : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive})
        colours.frames.push_back(toRgb(style.Colors[slot]));
    colours.plotLines = toRgb(style.Colors[ImGuiCol_PlotLines]);
    return colours;
}

bool anyOf(const std::vector<Rgb>& colours, const uint8_t* p)
{
    for (const Rgb& c : colours)
        if (c.matches(p))
            return true;
    return false;
}

bool isPureBlack(const uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

// The mean colour of `rect`.
glm::vec3 meanColour(const Image& image, PixelRect rect)
{
    rect = vexa::test::clipToImage(image, rect);
    glm::dvec3 sum(0.0);
    for (int y = rect.y; y < rect.bottom(); ++y)
        for (int x = rect.x; x < rect.right(); ++x)
            sum += glm::dvec3(image.at(x, y)[0], image.at(x, y)[1], image.at(x, y)[2]);
    const double count = std::max(1.0, static_cast<double>(rect.width) * rect.height);
    return glm::vec3(sum / count);
}

Image crop(const Image& image, PixelRect rect)
{
    rect = vexa::test::clipToImage(image, rect);
    Image out;
    out.width = rect.width;
    out.height = rect.height;
    out.rgba.reserve(static_cast<size_t>(rect.width) * rect.height * 4);
    for (int y = rect.y; y < rect.bottom(); ++y)
        out.rgba.insert(out.rgba.end(), image.at(rect.x, y), image.at(rect.x, y) + size_t(rect.width) * 4);
    return out;
}

// A splat far above the renderer's ground grid whose colour depends strongly on the SH degree: grey at
// degree 0, and at degree 3 seen along +z (the framing camera's view) red at full strength and green at
// none (or the other way round, should the sign differ). Four faint specks around it give the scene a
// box, so the framing leaves background all around the splat.
tes::SplatCloud shDependentCloud()
{
    tes::SplatCloud cloud = tes::makeSizedCloud(5, 3, "ply");
    cloud.positions = {0.0f, 50.0f, 0.0f, -3.0f, 47.0f, 0.0f, 3.0f, 47.0f, 0.0f, -3.0f, 53.0f, 0.0f, 3.0f, 53.0f, 0.0f};
    const float big = std::log(0.8f);
    const float speck = std::log(0.01f);
    cloud.scales = {big, big, big};
    cloud.alphas = {4.6f};
    for (int i = 1; i < 5; ++i)
    {
        cloud.scales.insert(cloud.scales.end(), {speck, speck, speck});
        cloud.alphas.push_back(-4.0f);
    }
    cloud.rotations.clear();
    for (int i = 0; i < 5; ++i)
        cloud.rotations.insert(cloud.rotations.end(), {1.0f, 0.0f, 0.0f, 0.0f});
    // colors stay 0: 0.5 grey at degree 0; splat 0's rest coefficient 1, band 1's z term: red +2, green -2
    const size_t zTerm = 1;
    cloud.sh[zTerm * 3 + 0] = 2.0f;
    cloud.sh[zTerm * 3 + 1] = -2.0f;
    return cloud;
}

// The running viewer: its X server, process and window. The destructor closes the window and waits.
class ViewerSession
{
public:
    static std::unique_ptr<ViewerSession> start(const fs::path& scene, const fs::path& home, const fs::path& work)
    {
        std::unique_ptr<vexa::test::XServer> server = vexa::test::XServer::start();
        if (!server)
            return nullptr;
        auto probe = std::make_unique<vexa::test::ProbeFile>(home.parent_path() / "probe.txt");
        fs::remove(probe->path());
        vexa::test::RunOptions options;
        options.args = {scene.string()};
        options.env = {{"DISPLAY", server->display()}, {"VEXA_ITEM_PROBE_FILE", probe->path().string()}};
        const pid_t pid = vexa::test::startProcess(VEXA_VIEWER_PATH, options, home, work);
        std::unique_ptr<ViewerSession> session(new ViewerSession(std::move(server), std::move(probe), pid));
        session->windowId = session->server->waitForWindow("Pellix Viewer", vexa::test::kFactLimit);
        if (session->windowId.empty() || !session->readGeometry())
            return nullptr;
        return session;
    }

    ~ViewerSession()
    {
        if (pid > 0)
            finish();
    }

    // Closes the window as a window manager would and waits for the program to end.
    vexa::test::ProcessResult finish()
    {
        server->requestClose(windowId);
        const vexa::test::ProcessResult result = vexa::test::waitProcess(pid, std::chrono::seconds(60));
        pid = -1;
        return result;
    }

    const PixelRect& windowRect() const { return window; }
    // The last capture a waitForScreen turned down: what the screen showed when it gave up.
    const Image& rejectedCapture() const { return lastCapture; }
    Image capture() const { return server->captureScreen(); }

    // The first capture within `limit` that `ready` accepts.
    std::optional<Image> waitForScreen(const std::function<bool(const Image&)>& ready,
                                       std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
        {
            Image image = capture();
            if (image.width > 0 && ready(image))
                return image;
            lastCapture = std::move(image);
            // the screen changes only when the program presents a frame
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            probe->waitForFramesPass(3, std::min<std::chrono::milliseconds>(left, std::chrono::seconds(2)));
        }
        return std::nullopt;
    }

    // The pointer off the window, so that nothing shows a hover state or a tooltip.
    void moveAway() const { server->xdotool({"mousemove", "1910", "1070"}); }

    // A left click at (x, y); with `modifier` (an X key name) held during the click.
    void click(int x, int y, const std::string& modifier = "") const
    {
        // a move to where the pointer is already sends no event: it comes from a pixel beside
        server->xdotool(
            {"mousemove", std::to_string(x + 1), std::to_string(y), "mousemove", std::to_string(x), std::to_string(y)});
        probe->expectPointerAt(x - window.x, y - window.y); // a frame sees the hover first
        if (!modifier.empty())
            server->xdotool({"keydown", modifier});
        server->xdotool({"click", "1"});
        if (!modifier.empty())
            server->xdotool({"keyup", modifier});
    }

    // Waits until `frames` frames have passed after the input sent so far (see ProbeFile).
    void framesPass(int32_t frames) const { probe->expectFramesPass(frames); }

    void type(const std::string& text) const { server->xdotool({"type", "--delay", "60", text}); }
    void key(const std::string& name) const { server->xdotool({"key", name}); }

private:
    ViewerSession(std::unique_ptr<vexa::test::XServer> s, std::unique_ptr<vexa::test::ProbeFile> f, pid_t p)
        : server(std::move(s)), probe(std::move(f)), pid(p)
    {
    }

    bool readGeometry()
    {
        const std::optional<vexa::test::WindowGeometry> geometry = server->windowGeometry(windowId);
        if (!geometry)
            return false;
        window = PixelRect{geometry->x, geometry->y, geometry->width, geometry->height};
        return true;
    }

    std::unique_ptr<vexa::test::XServer> server;
    std::unique_ptr<vexa::test::ProbeFile> probe;
    pid_t pid = -1;
    std::string windowId;
    PixelRect window;
    mutable Image lastCapture;
};

class RenderSettingsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("render_settings_window_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "home");
        fs::create_directories(root / "work");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path writeScene(const tes::SplatCloud& cloud)
    {
        const tes::WriteResult written = tes::PlyWriter().write(cloud, tes::WriteOptions{});
        EXPECT_TRUE(written.bytes.has_value());
        const fs::path path = root / "work" / "sh_scene.ply";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(written.bytes->data()),
                  static_cast<std::streamsize>(written.bytes->size()));
        return path;
    }

    fs::path root;
};

// The screen regions of the window's default layout: the columns come from the layout of the window's
// width; the rows span the window (a menu bar above the panels only moves what is searched for).
struct ScreenLayout
{
    PixelRect rightColumn;
    PixelRect viewportCentre; // 20 x 20 in the middle of the viewport, on the splat
    PixelRect viewportCorner; // 60 x 60 near the viewport's top left, on the background
};

ScreenLayout screenLayout(const PixelRect& window)
{
    const vexa::DockLayout layout =
        vexa::computeDockLayout(0.0f, 0.0f, static_cast<float>(window.width), static_cast<float>(window.height));
    ScreenLayout out;
    const int panelsHeight = window.height - static_cast<int>(vexa::kStatusBarHeight);
    out.rightColumn = {window.x + static_cast<int>(layout.right.x) + 2, window.y,
                       static_cast<int>(layout.right.width) - 4, panelsHeight};
    const int centreX = window.x + static_cast<int>(layout.centre.x + layout.centre.width / 2.0f);
    const int centreY = window.y + window.height / 2;
    out.viewportCentre = {centreX - 10, centreY - 10, 20, 20};
    out.viewportCorner = {window.x + static_cast<int>(layout.centre.x) + 20, window.y + 70, 60, 60};
    return out;
}

// Where the right column's tabs are: one run per tab and the line through it, in reading order (the
// strip wraps onto more rows in a narrow column), and the first line below the strip.
struct TabStrip
{
    struct Tab
    {
        PixelRun run;
        int y = 0;
    };
    std::vector<Tab> tabs;
    int bottom = 0;
};

std::optional<TabStrip> findTabs(const Image& image, const PixelRect& column, const ThemeColors& colours)
{
    const auto isTab = [&colours](const uint8_t* p) { return anyOf(colours.tabs, p); };
    const std::optional<PixelRect> bar = vexa::test::firstBlock(image, column, isTab, 20);
    if (!bar)
        return std::nullopt;
    // every row of the strip starts at the bar's left edge, where each tab has its padding: down that
    // column a row is a run of tab-coloured lines, rows are apart by the item spacing, and the strip
    // ends at a taller gap. Each row's tabs are read three lines below its top (below the rounded
    // corners, above the labels).
    const int edge = bar->x + 3;
    TabStrip strip;
    int lastTabLine = bar->y - 2;
    for (int y = bar->y; y < column.bottom() && y - lastTabLine <= 8; ++y)
    {
        if (!isTab(image.at(edge, y)))
            continue;
        if (y - lastTabLine > 1)
        {
            for (const PixelRun& run : vexa::test::rowRuns(image, column, y + 3, isTab, 12, 1))
                strip.tabs.push_back({run, y + 10});
        }
        lastTabLine = y;
    }
    strip.bottom = lastTabLine + 1;
    if (strip.tabs.empty())
        return std::nullopt;
    return strip;
}

// Checks the panels through real input: the SH degree radio button and the solid background colour
// change what the viewport shows in the next captures, and the Statistics tab shows its history plot.
// Keeps render_settings_window.png and statistics_window.png in the build folder for a person to see.
TEST_F(RenderSettingsWindow, PanelInputChangesTheView)
{
    using namespace std::chrono_literals;
    const ThemeColors colours = defaultThemeColors();
    const fs::path scene = writeScene(shDependentCloud());
    std::unique_ptr<ViewerSession> viewer = ViewerSession::start(scene, root / "home", root / "work");
    ASSERT_NE(viewer, nullptr) << "the viewer window did not come up";
    const ScreenLayout regions = screenLayout(viewer->windowRect());
    // a wait that gives up keeps what the screen showed, for a person to look at
    const fs::path failureCapture = fs::path(VEXA_TEST_OUTPUT_DIR) / "render_settings_failure.png";
    const auto keptOnFailure = [&](bool found)
    {
        if (!found)
            vexa::test::savePng(viewer->rejectedCapture(), failureCapture);
        return found;
    };

    // degree 3 (the model's): one channel full, the other dark
    const auto shaded = [&](const Image& image)
    {
        const glm::vec3 c = meanColour(image, regions.viewportCentre);
        return std::abs(c.r - c.g) > 120.0f;
    };
    const std::optional<Image> first = viewer->waitForScreen(shaded, 90s);
    ASSERT_TRUE(keptOnFailure(first.has_value())) << "the splat never showed its degree-3 colour";
    const glm::vec3 background = meanColour(*first, regions.viewportCorner);
    EXPECT_LT(std::max({background.r, background.g, background.b}), 20.0f) << "the default background is black";

    // the Render Settings tab: the one whose panel shows, as its first row of radio buttons, the four SH
    // degrees (the Camera panel's first row has two)
    const std::optional<TabStrip> strip = findTabs(*first, regions.rightColumn, colours);
    ASSERT_TRUE(strip) << "no tabs in the right column";
    PixelRect belowTabs = regions.rightColumn;
    belowTabs.y = strip->bottom + 8;
    belowTabs.height = regions.rightColumn.bottom() - belowTabs.y;
    const auto isDot = [&](const uint8_t* p) { return colours.checkMark.matches(p); };
    const auto isRadio = [&](const uint8_t* p) { return isDot(p) || anyOf(colours.frames, p); };
    std::optional<PixelRect> dot;
    std::vector<PixelRun> radios;
    const auto showsRenderSettings = [&](const Image& image)
    {
        dot = vexa::test::firstBlock(image, belowTabs, isDot, 2);
        if (!dot)
            return false;
        radios = vexa::test::rowRuns(image, belowTabs, dot->centerY(), isRadio, 10, 1);
        return radios.size() == 4;
    };
    std::optional<size_t> settingsTab;
    for (size_t i = 0; i < strip->tabs.size() && !settingsTab; ++i)
    {
        viewer->click(strip->tabs[i].run.center(), strip->tabs[i].y);
        viewer->moveAway(); // a hovered widget's tooltip would cover the panel's first row
        if (viewer->waitForScreen(showsRenderSettings, 5s))
            settingsTab = i;
    }
    ASSERT_TRUE(keptOnFailure(settingsTab.has_value())) << "no tab shows the Render Settings panel";
    ASSERT_TRUE(dot.has_value());
    EXPECT_GE(dot->x, radios[3].begin) << "the loaded model's degree 3 is selected";
    viewer->click(radios[0].center(), dot->centerY());
    const auto grey = [&](const Image& image)
    {
        const glm::vec3 c = meanColour(image, regions.viewportCentre);
        return std::abs(c.r - c.g) < 20.0f && c.r > 60.0f;
    };
    const std::optional<Image> degreeZero = viewer->waitForScreen(grey);
    ASSERT_TRUE(keptOnFailure(degreeZero.has_value())) << "SH degree 0 did not turn the splat grey";

    // background: type 255 into the red field of "Solid Color", the first black swatch of the panel
    const std::optional<PixelRect> swatch = vexa::test::firstBlock(*degreeZero, belowTabs, isPureBlack, 10);
    ASSERT_TRUE(swatch) << "no black colour swatch";
    PixelRect leftOfSwatch = belowTabs;
    leftOfSwatch.width = swatch->x - belowTabs.x;
    const auto isFrame = [&](const uint8_t* p) { return anyOf(colours.frames, p); };
    const std::vector<PixelRun> fields = vexa::test::rowRuns(*degreeZero, leftOfSwatch, swatch->centerY(), isFrame, 4);
    ASSERT_FALSE(fields.empty()) << "no colour fields left of the swatch";
    viewer->click(fields.front().begin + 4, swatch->centerY(), "Control_L"); // Ctrl+click edits the number
    viewer->framesPass(3);                                                   // the field takes the keys
    viewer->type("255");
    viewer->key("Return");
    const auto redBackground = [&](const Image& image)
    {
        const glm::vec3 c = meanColour(image, regions.viewportCorner);
        return c.r > 220.0f && c.g < 30.0f && c.b < 30.0f;
    };
    const std::optional<Image> red = viewer->waitForScreen(redBackground);
    ASSERT_TRUE(keptOnFailure(red.has_value())) << "the solid colour did not turn the background red";
    EXPECT_TRUE(grey(*red)) << "the splat keeps SH degree 0";
    EXPECT_TRUE(vexa::test::savePng(crop(*red, viewer->windowRect()),
                                    fs::path(VEXA_TEST_OUTPUT_DIR) / "render_settings_window.png"));

    // the Statistics tab follows the Render Settings tab; its frame-rate history is drawn
    ASSERT_LT(*settingsTab + 1, strip->tabs.size());
    viewer->click(strip->tabs[*settingsTab + 1].run.center(), strip->tabs[*settingsTab + 1].y);
    const auto plotted = [&](const Image& image)
    {
        // the plot's line colour, also where anti-aliasing blends it with the frame behind
        const auto isPlot = [&](const uint8_t* p)
        {
            const Rgb line = colours.plotLines;
            return p[1] > line.g / 2 && p[1] > p[0] + 40 && p[1] > p[2] + 20;
        };
        return vexa::test::countPixelsIn(image, regions.rightColumn, isPlot) >= 20 && !showsRenderSettings(image);
    };
    const std::optional<Image> statistics = viewer->waitForScreen(plotted);
    ASSERT_TRUE(keptOnFailure(statistics.has_value())) << "the Statistics tab shows no frame-rate plot";
    EXPECT_TRUE(vexa::test::savePng(crop(*statistics, viewer->windowRect()),
                                    fs::path(VEXA_TEST_OUTPUT_DIR) / "statistics_window.png"));

    const vexa::test::ProcessResult result = viewer->finish();
    EXPECT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.exitCode, 0);
}

} // namespace
