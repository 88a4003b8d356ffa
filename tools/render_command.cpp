/*
 * Turns splat-render's arguments into a RenderCommand, or into an error message; an empty string
 * means success. One loop walks the arguments through a cursor, and an option that needs values
 * takes them from that same cursor, so the next turn starts behind them. The first problem ends
 * the parse with earlier fields already changed, so the command is meaningful only after an empty
 * return. Rules that join several options are checked after the loop, which lets the options come
 * in any order.
 */
#include "tools/render_command.h"

#include <algorithm>

#include <fmt/format.h>

#include "tools/tool_arguments.h"

namespace vexa::tools
{

namespace
{

constexpr std::string_view kTool = "splat-render";

// "WxH" with both sides in 1..kMaxRenderSide.
bool parseSize(std::string_view text, uint32_t& width, uint32_t& height)
{
    // Splits at the first 'x': "640x480" gives "640" and "480".
    const size_t x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    const std::optional<int64_t> w = parseInteger(text.substr(0, x));
    const std::optional<int64_t> h = parseInteger(text.substr(x + 1));
    // The range is checked on the 64-bit values, because narrowing first would turn -1 into
    // 4294967295. On failure, width and height keep their old values.
    if (!w || !h || *w < 1 || *h < 1 || *w > kMaxRenderSide || *h > kMaxRenderSide)
        return false;
    width = static_cast<uint32_t>(*w);
    height = static_cast<uint32_t>(*h);
    return true;
}

std::string readTriple(ArgumentCursor& cursor, std::string_view option, std::optional<std::array<float, 3>>& out)
{
    const std::optional<std::string_view> text = cursor.value();
    // Assigned either way, so a bad or absent value also clears what an earlier use of the option
    // stored.
    out = text ? parseTriple(*text) : std::nullopt;
    return out ? std::string() : badValue(kTool, option, "three numbers x,y,z", text);
}

// "N of M" as three arguments, 1 <= N <= M <= 10000.
std::string readView(ArgumentCursor& cursor, RenderView& view)
{
    // All three words are taken before any is checked, so "2 of 8" is consumed whole.
    const std::optional<std::string_view> index = cursor.value();
    const std::optional<std::string_view> of = cursor.value();
    const std::optional<std::string_view> count = cursor.value();
    const std::optional<int64_t> n = index ? parseInteger(*index) : std::nullopt;
    const std::optional<int64_t> m = count ? parseInteger(*count) : std::nullopt;
    // An absent middle word fails here too, since an empty optional never equals "of".
    if (!n || of != "of" || !m || *m < 1 || *m > 10000 || *n < 1 || *n > *m)
        return fmt::format("{}: --view needs \"N of M\" with 1 <= N <= M <= 10000", kTool);
    view = {static_cast<uint32_t>(*n), static_cast<uint32_t>(*m)};
    return {};
}

} // namespace

std::string parseRenderCommand(std::span<const std::string_view> arguments, RenderCommand& command)
{
    ArgumentCursor cursor(arguments);
    // Counts the plain arguments: the first is the input, the second the output, and a third is an
    // error. An argument with a single dash counts as plain, as only "--" marks an option.
    size_t positional = 0;
    // command.up holds a value even without --up, so this flag records that the option was given.
    bool explicitUp = false;
    while (!cursor.done())
    {
        const std::string_view argument = cursor.next();
        std::string problem;
        if (argument == "--size")
        {
            const std::optional<std::string_view> text = cursor.value();
            if (!text || !parseSize(*text, command.width, command.height))
                problem = badValue(kTool, argument, fmt::format("WxH with sides from 1 to {}", kMaxRenderSide), text);
        }
        else if (argument == "--eye")
            problem = readTriple(cursor, argument, command.eye);
        else if (argument == "--target")
            problem = readTriple(cursor, argument, command.target);
        else if (argument == "--up")
        {
            // Parsed into a local first, so command.up changes only when all three numbers are
            // good.
            std::optional<std::array<float, 3>> up;
            problem = readTriple(cursor, argument, up);
            if (up)
                command.up = *up;
            explicitUp = true;
        }
        else if (argument == "--view")
        {
            RenderView view;
            problem = readView(cursor, view);
            command.view = view;
        }
        else if (argument == "--fov")
        {
            const std::optional<std::string_view> text = cursor.value();
            const std::optional<double> fov = text ? parseReal(*text) : std::nullopt;
            if (!fov || *fov < 1.0 || *fov > 179.0)
                problem = badValue(kTool, argument, "degrees from 1 to 179", text);
            else
                command.fovDeg = static_cast<float>(*fov);
        }
        else if (argument == "--sh-degree")
        {
            const std::optional<std::string_view> text = cursor.value();
            const std::optional<int64_t> degree = text ? parseInteger(*text) : std::nullopt;
            if (!degree || *degree < 0 || *degree > 3)
                problem = badValue(kTool, argument, "0, 1, 2 or 3", text);
            else
                command.shDegree = static_cast<int32_t>(*degree);
        }
        else if (argument == "--background")
        {
            std::optional<std::array<float, 3>> colour;
            problem = readTriple(cursor, argument, colour);
            // colour is empty when the triple did not parse; both branches are then skipped and
            // the message from readTriple stands.
            if (colour && (std::min({(*colour)[0], (*colour)[1], (*colour)[2]}) < 0.0f ||
                           std::max({(*colour)[0], (*colour)[1], (*colour)[2]}) > 1.0f))
                problem = fmt::format("{}: --background needs r,g,b from 0 to 1", kTool);
            else if (colour)
                command.background = *colour;
        }
        else if (argument == "--no-guides")
            command.guides = false;
        else if (argument.starts_with("--"))
            problem = fmt::format("{}: unknown option {}", kTool, argument);
        else if (positional < 2)
            (positional++ == 0 ? command.input : command.output) = std::string(argument);
        else
            problem = fmt::format("{}: unexpected argument \"{}\"", kTool, argument);
        if (!problem.empty())
            return problem;
    }
    if (positional < 2)
        return fmt::format("{}: needs IN and OUT.png", kTool);
    // Unequal means exactly one was given; both or neither pass.
    if (command.eye.has_value() != command.target.has_value())
        return fmt::format("{}: --eye and --target go together", kTool);
    // Testing eye is enough to cover target as well, because the check above has made sure they
    // are present together.
    if (command.view && (command.eye || explicitUp))
        return fmt::format("{}: --view places the camera itself; it takes no --eye, --target or --up", kTool);
    return {};
}

} // namespace vexa::tools
