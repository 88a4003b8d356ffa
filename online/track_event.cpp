#include "online/track_event.h"

#include <nlohmann/json.hpp>

#include "online/api_client.h"
#include "src/core/shared_helpers.h"

namespace vexa
{

std::string makeEventBody(std::string_view action, std::string_view content)
{
    nlohmann::json body = nlohmann::json::object();
    // byte cuts; safeDumpJson writes the invalid sequences they may leave as U+FFFD
    body["action"] = std::string(action.substr(0, kEventActionMaxBytes));
    body["content"] = std::string(content.substr(0, kEventContentMaxBytes));
    return safeDumpJson(body);
}

void trackEvent(std::string_view action, std::string_view content)
{
    if (action.empty())
        return;
    try
    {
        std::string body = makeEventBody(action, content);
        if (!body.empty())
            ApiClient::instance().enqueue(kEventPath, std::move(body));
    }
    catch (...)
    {
        // an event is never worth an exception in the caller
    }
}

} // namespace vexa
