/*
 * Turns the arguments of splat-simplify into a SimplifyCommand and stops at the first one refused.
 * A single loop draws arguments from a cursor, and an option's branch draws its value from that
 * same cursor, mostly through two range-checking helpers. Arguments that do not start with "--"
 * fill the input path, then the output path. Success and failure travel as strings, where empty
 * means accepted. Options that are not given keep what the command held on entry.
 */
#include "tools/simplify_command.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "tools/tool_arguments.h"

namespace vexa::tools
{

namespace
{

constexpr std::string_view kTool = "splat-simplify";

// A real option value within [lo, hi], or the message.
std::string readReal(ArgumentCursor& cursor, std::string_view option, double lo, double hi, double& out)
{
    const std::optional<std::string_view> text = cursor.value();
    const std::optional<double> value = text ? parseReal(*text) : std::nullopt;
    // Both bounds are accepted, so --ratio takes 0.01 and 1 themselves. A missing value and
    // unparsable text end in the same message as a number out of range.
    if (!value || *value < lo || *value > hi)
        return badValue(kTool, option, fmt::format("a number from {} to {}", lo, hi), text);
    out = *value;
    return {};
}

std::string readInteger(ArgumentCursor& cursor, std::string_view option, int64_t lo, int64_t hi, int32_t& out)
{
    const std::optional<std::string_view> text = cursor.value();
    const std::optional<int64_t> value = text ? parseInteger(*text) : std::nullopt;
    if (!value || *value < lo || *value > hi)
        return badValue(kTool, option, fmt::format("a whole number from {} to {}", lo, hi), text);
    // The narrowing loses nothing because the range check comes first: the callers' upper bounds
    // are 64 and 256.
    out = static_cast<int32_t>(*value);
    return {};
}

} // namespace

std::string parseSimplifyCommand(std::span<const std::string_view> arguments, SimplifyCommand& command)
{
    ArgumentCursor cursor(arguments);
    // Paths taken so far: 0 sends the next one to the input, 1 to the output, and 2 refuses it.
    size_t positional = 0;
    simplify::SimplifyOptions& options = command.options;
    while (!cursor.done())
    {
        const std::string_view argument = cursor.next();
        std::string problem;
        double real = 0.0;
        if (argument == "--ratio")
            problem = readReal(cursor, argument, 0.01, 1.0, options.ratio);
        else if (argument == "--merge-cap")
            problem = readReal(cursor, argument, 0.01, 0.5, options.mergeCap);
        else if (argument == "--opacity-threshold")
        {
            problem = readReal(cursor, argument, 0.0, 1.0, real);
            // Runs even when the value was refused, storing the 0.0 that real started with; the
            // command is therefore not meaningful once a message is returned.
            options.opacityPruneThreshold = static_cast<float>(real);
        }
        else if (argument == "--sor-std-ratio")
        {
            problem = readReal(cursor, argument, 0.1, 10.0, real);
            options.sorStdRatio = static_cast<float>(real);
        }
        else if (argument == "--knn")
            problem = readInteger(cursor, argument, 1, 64, options.knnNeighbors);
        else if (argument == "--sor-neighbors")
            problem = readInteger(cursor, argument, 0, 256, options.sorNeighbors);
        else if (argument == "--sh-degree")
        {
            const std::optional<std::string_view> text = cursor.value();
            // A missing value compares unequal to "keep", so it falls through to the refusal
            // below. Keep is stored as -1, outside the 0 to 3 a typed degree may have.
            if (text == "keep")
                options.targetShDegree = -1;
            else
            {
                const std::optional<int64_t> degree = text ? parseInteger(*text) : std::nullopt;
                if (!degree || *degree < 0 || *degree > 3)
                    problem = badValue(kTool, argument, "0, 1, 2, 3 or keep", text);
                else
                    options.targetShDegree = static_cast<int32_t>(*degree);
            }
        }
        else if (argument == "--merge-by")
        {
            const std::optional<std::string_view> text = cursor.value();
            // "distance" is the criterion's earlier name: scripts written for it keep working
            if (text == "coverage" || text == "distance")
                options.mergeCriterion = simplify::MergeCriterion::Coverage;
            else if (text == "contribution")
                options.mergeCriterion = simplify::MergeCriterion::Contribution;
            else
                problem = badValue(kTool, argument, "coverage or contribution", text);
        }
        else if (argument.starts_with("--"))
            problem = fmt::format("{}: unknown option {}", kTool, argument);
        else if (positional < 2)
            (positional++ == 0 ? command.input : command.output) = std::string(argument);
        else
            problem = fmt::format("{}: unexpected argument \"{}\"", kTool, argument);
        // One check serves every branch, so a new option only has to set problem. A repeated
        // option overwrites the earlier value.
        if (!problem.empty())
            return problem;
    }
    // Tested only after the loop, since paths and options may be mixed in any order.
    if (positional < 2)
        return fmt::format("{}: needs IN and OUT", kTool);
    return {};
}

} // namespace vexa::tools
