/*
 * Turns one piece of user feedback into a JSON POST and reports the outcome as a plain result
 * value. Control runs from submitFeedbackAsync, which moves its arguments into a task, to
 * submitFeedback, which has buildFeedbackRequest prepare the request and hands it to the given
 * sender or to httpPost. The functions keep no state between calls, so they need no lock or order;
 * the cancel token is the one object a caller and a running task can share.
 */
#include "online/feedback_client.h"

#include <exception>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "src/core/shared_helpers.h"

namespace vexa
{

const char* feedbackTypeWireName(FeedbackType type)
{
    switch (type)
    {
    case FeedbackType::Bug:
        return "BUG";
    case FeedbackType::Feature:
        return "FEATURE";
    case FeedbackType::Question:
        return "QUESTION";
    case FeedbackType::Praise:
        return "PRAISE";
    case FeedbackType::Other:
        return "OTHER";
    }
    return "OTHER"; // a value outside the enumeration
}

FeedbackType feedbackTypeFromIndex(int32_t index)
{
    // The cast relies on the enumerators keeping the values 0 to 3: index 3 gives Praise, while 4
    // and -1 both fall through to Other.
    if (index >= 0 && index <= 3)
        return static_cast<FeedbackType>(index);
    return FeedbackType::Other;
}

HttpHeaders feedbackHeaders(const SecretText& token)
{
    return {{"Authorization", "Bearer " + token.reveal()}, {"Content-Type", "application/json"}};
}

std::string feedbackMetadata()
{
    // Each inner pair starts with a string, so nlohmann::json builds an object here, not an array
    // of arrays.
    const nlohmann::json metadata = {{"appVersion", "0.3.0"}, {"platform", kFeedbackPlatform}};
    return safeDumpJson(metadata);
}

FeedbackHttpRequest buildFeedbackRequest(const FeedbackRequest& request, const FeedbackService& service)
{
    nlohmann::json body = nlohmann::json::object();
    body["content"] = request.content;
    body["type"] = feedbackTypeWireName(request.type);
    body["authorEmail"] = request.authorEmail;
    // Already serialized text, so the dump below escapes its quotes and the service receives a
    // string, not a nested object.
    body["metadata"] = feedbackMetadata();

    FeedbackHttpRequest prepared;
    prepared.url = service.endpoint;
    prepared.headers = feedbackHeaders(service.token);
    prepared.body = safeDumpJson(body); // sorted keys: authorEmail, content, metadata, type
    prepared.timeoutMs = request.timeoutMs > 0 ? request.timeoutMs : kFeedbackTimeoutMs;
    return prepared;
}

FeedbackResult submitFeedback(const FeedbackRequest& request, const FeedbackService& service, const HttpSender& sender,
                              HttpCancel* cancel)
{
    FeedbackResult result;
    if (!service.configured())
    {
        result.message = kFeedbackNotConfigured;
        return result;
    }
    try
    {
        const FeedbackHttpRequest prepared = buildFeedbackRequest(request, service);
        HttpResponse response;
        if (sender)
        {
            // A sender gets neither the cancel token nor the extra CA file; those reach only
            // httpPost.
            response = sender(prepared.url, prepared.headers, prepared.body, prepared.timeoutMs);
        }
        else
        {
            HttpOptions options;
            options.extraCaFile = service.extraCaFile;
            options.cancel = cancel;
            response = httpPost(prepared.url, prepared.headers, prepared.body, prepared.timeoutMs, options);
        }
        result.success = response.ok;
        result.status = response.status;
        // A 404 answer, for example, gives status 404 and the transport's "http error"; the
        // response body is not looked at.
        result.message = response.ok ? "ok" : response.error;
    }
    catch (const std::exception& error)
    {
        // Starts afresh, because an exception while the message is assigned would otherwise leave
        // success and status already set.
        result = FeedbackResult{};
        result.message = error.what()[0] != '\0' ? error.what() : "unknown feedback exception";
    }
    catch (...)
    {
        result = FeedbackResult{};
        result.message = "unknown feedback exception";
    }
    return result;
}

std::future<FeedbackResult> submitFeedbackAsync(FeedbackRequest request, FeedbackService service,
                                                std::shared_ptr<HttpCancel> cancel)
{
    // std::async throws when no thread can be started. The lambda owns the shared token, so the
    // raw pointer it passes on stays valid for the whole request.
    try
    {
        // a task whose future waits for it, so no thread outlives the App that holds the future
        return std::async(std::launch::async,
                          [request = std::move(request), service = std::move(service), cancel = std::move(cancel)]
                          { return submitFeedback(request, service, {}, cancel.get()); });
    }
    catch (const std::exception& error)
    {
        spdlog::debug("Feedback async submit failed: {}", error.what());
    }
    catch (...)
    {
        spdlog::debug("Feedback async submit failed: unknown exception");
    }
    // The value is set before the promise is destroyed, so the returned future keeps it and get()
    // does not block.
    std::promise<FeedbackResult> failed;
    failed.set_value(FeedbackResult{false, 0, "failed to start feedback request"});
    return failed.get_future();
}

} // namespace vexa
