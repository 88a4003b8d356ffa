#pragma once

// Sends one piece of user feedback (text, category, optional e-mail address) to the feedback service
// as an authenticated POST of a small JSON document. One click, one request: no queue, no retry, no
// persistence. Without a configured service nothing is sent and the result says so.

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "online/http_transport.h"
#include "online/secret_text.h"

namespace vexa
{

inline constexpr int32_t kFeedbackTimeoutMs = 5000;
inline constexpr const char* kFeedbackPlatform = "linux";
inline constexpr const char* kFeedbackNotConfigured = "feedback service not configured";

enum class FeedbackType : uint8_t
{
    Bug = 0,
    Feature = 1,
    Question = 2,
    Praise = 3,
    Other = 4,
};

struct FeedbackRequest
{
    std::string content; // UTF-8
    FeedbackType type = FeedbackType::Bug;
    std::string authorEmail;                // may be empty
    int32_t timeoutMs = kFeedbackTimeoutMs; // 0 or less means 5000
};

struct FeedbackResult
{
    bool success = false; // the service answered with a 2xx status
    int32_t status = 0;   // HTTP status, 0 when no response was received
    std::string message;  // "ok" on success, else the transport's or the HTTP error text
};

struct FeedbackHttpRequest
{
    std::string url;
    HttpHeaders headers;
    std::string body; // compact JSON
    int32_t timeoutMs = kFeedbackTimeoutMs;
};

// Where feedback goes.
struct FeedbackService
{
    std::string endpoint;    // empty: not configured
    SecretText token;        // the bearer token; empty: not configured
    std::string extraCaFile; // PEM CA file trusted besides the system's; empty: none

    bool configured() const { return !endpoint.empty() && !token.empty(); }
};

// "BUG", "FEATURE", "QUESTION", "PRAISE"; every other value "OTHER".
const char* feedbackTypeWireName(FeedbackType type);

// The popup's type index: 0 to 3 name their type, every other value is Other.
FeedbackType feedbackTypeFromIndex(int32_t index);

// "Authorization" ("Bearer " and the token), then "Content-Type" ("application/json").
HttpHeaders feedbackHeaders(const SecretText& token);

// The compact JSON text {"appVersion":"0.3.0","platform":"linux"}.
std::string feedbackMetadata();

// The request: compact JSON body with the sorted keys "authorEmail", "content", "metadata" (the
// metadata text, as a string) and "type" (its wire name), invalid UTF-8 written as U+FFFD; the
// service's endpoint and headers; the request's time-out, or 5000 ms when it is 0 or less.
FeedbackHttpRequest buildFeedbackRequest(const FeedbackRequest& request, const FeedbackService& service);

// Sends the feedback and waits for the answer. `sender` replaces the transport when it is not empty;
// otherwise httpPost sends it (under `cancel` when given). Never throws: an exception becomes a
// failure whose message is its text ("unknown feedback exception" without one). An unconfigured
// service fails with kFeedbackNotConfigured and sends nothing.
FeedbackResult submitFeedback(const FeedbackRequest& request, const FeedbackService& service,
                              const HttpSender& sender = {}, HttpCancel* cancel = nullptr);

// Runs submitFeedback on a task of its own and returns its future (always valid). The future's
// destructor waits for the task, so its holder cancels `cancel` first when it must not wait. When
// the task cannot start, the future is ready at once with "failed to start feedback request".
std::future<FeedbackResult> submitFeedbackAsync(FeedbackRequest request, FeedbackService service,
                                                std::shared_ptr<HttpCancel> cancel);

} // namespace vexa
