// splat-simplify IN OUT [options]
// Simplifies IN with the Simplify panel's parameters (see tools/simplify_command.h) and writes OUT
// with the writer of its extension. A progress bar with the stage shows on stderr when stderr is a
// terminal; the counts end the run on stdout. Exits 2 on bad arguments, 1 with the message when the
// input, the simplifier or the output fails.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "formats/format_registry.h"
#include "simplify/simplify_splats.h"
#include "tools/progress_bar.h"
#include "tools/simplify_command.h"
#include "tools/splat_file.h"

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    vexa::tools::SimplifyCommand command;
    if (const std::string problem = vexa::tools::parseSimplifyCommand(arguments, command); !problem.empty())
    {
        std::fprintf(stderr, "%s\n%s", problem.c_str(), vexa::tools::kSimplifyUsage);
        return 2;
    }

    const tes::FormatRegistry registry;
    const tes::IVexaReader* reader = vexa::tools::readerFor(registry, command.input);
    const tes::IVexaWriter* writer = vexa::tools::writerFor(registry, command.output);
    if (!reader || !writer)
    {
        std::fprintf(stderr, "splat-simplify: no %s for \"%s\"\n", reader ? "writer" : "reader",
                     (reader ? command.output : command.input).c_str());
        return 1;
    }
    std::string error;
    const std::optional<tes::SplatCloud> input =
        vexa::tools::readSplatFile(command.input, *reader, "splat-simplify", error);
    if (!input)
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    vexa::tools::ProgressBar bar(stderr, ::isatty(STDERR_FILENO) == 1);
    vexa::simplify::SimplifyStats stats;
    tes::ReadResult result = vexa::simplify::simplifySplats(*input, &stats, command.options,
                                                            [&bar](float progress, const std::string& stage)
                                                            {
                                                                bar.update(progress, stage);
                                                                return true;
                                                            });
    bar.finish();
    if (!result.ok())
    {
        std::fprintf(stderr, "%s\n", result.error->c_str());
        return 1;
    }
    if (!vexa::tools::writeSplatFile(command.output, *result.cloud, *writer, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%u splats -> %u after opacity pruning", stats.inputCount, stats.afterPruneCount);
    if (command.options.sorNeighbors > 0)
        std::printf(" -> %u after outlier removal", stats.afterOutlierCount);
    std::printf(" -> %u simplified (SH degree %d -> %d): %s\n", stats.outputCount, input->shDegree,
                result.cloud->shDegree, command.output.c_str());
    return 0;
}
