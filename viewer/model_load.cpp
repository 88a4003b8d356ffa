/*
 * Builds the overlay's detail line: "/m/a.ply" with stage text "Parsing" gives "Parsing: a.ply",
 * while "/m/" stays whole as "Parsing: /m/".
 */
#include "viewer/model_load.h"

namespace vexa
{

std::string loadStageDetail(std::string_view path, std::string_view stageText)
{
    const size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty())
        name = path;
    std::string detail(stageText);
    detail += ": ";
    detail += name;
    return detail;
}

} // namespace vexa
