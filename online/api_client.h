#pragma once

// The usage-event client. trackEvent (online/track_event.h) builds a small JSON body and queues it
// here; one worker thread sends the queued requests one at a time as POSTs to the event service.
// Nothing waits for delivery and nothing is retried; failures end in one debug log line. Without an
// event service address the client never starts, so events are dropped and no connection is made.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "online/http_transport.h"

namespace vexa
{

inline constexpr size_t kApiQueueCapacity = 64;
inline constexpr int32_t kApiTimeoutMs = 5000;

struct ApiConfig
{
    std::string baseUrl;                       // the event service's base URL; empty: the client stays off
    std::string appId = "PellixViewerDesktop"; // header "App-Name"
    std::string appVersion = "0.0.0";          // header "App-Version"
    std::string deviceType;                    // header "Device-Type"; init fills defaultDeviceType()
    std::string systemVersion;                 // header "System-Version"; init fills getOsVersionString()
    std::string deviceId;                      // header "X-Device-Id" when not empty
    int32_t timeoutMs = kApiTimeoutMs;         // of every request; init replaces <= 0 by 5000
    bool enabled = true;                       // false turns every event into a no-op
    std::string extraCaFile;                   // PEM CA file trusted besides the system's; empty: none
};

struct ApiRequest
{
    std::string path; // joined to the base URL
    std::string body; // compact JSON
};

class ApiClient
{
public:
    ApiClient() = default;
    // Stops the worker (see shutdown) if it still runs.
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // The process-wide client that trackEvent uses.
    static ApiClient& instance();

    // Starts the worker once: later calls while it is started do nothing. A config without a base
    // URL leaves the client off. Fills the empty device type, system version and a time-out <= 0.
    void init(ApiConfig config);

    // Queues one request; dropped silently unless the client is started, not stopping and enabled.
    // A full queue (64) drops the new request and logs the running count of drops at debug level.
    void enqueue(std::string path, std::string body);

    // Stops the client: queued requests are discarded, a request in flight is cancelled at once, and
    // the worker is joined, so no thread outlives the call. Returns without waiting for the network.
    void shutdown();

    // True between init (with a base URL) and the end of shutdown.
    bool started() const;
    // Requests refused because the queue was full, since the process started.
    uint32_t droppedCount() const;

private:
    void workerLoop();

    ApiConfig config;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<ApiRequest> queue;
    std::thread worker;
    std::shared_ptr<HttpCancel> cancel; // the worker's requests; a fresh token per start
    bool isStarted = false;
    bool stopping = false;
    bool inFlight = false;
    uint32_t dropped = 0;
};

// Sends one request to the config's service: POST of the body to joinUrl(baseUrl, path) with the
// apiHeaders. An exception becomes a failed response ("unknown transport exception" without a text).
HttpResponse sendApiRequest(const ApiConfig& config, const ApiRequest& request, HttpCancel* cancel = nullptr);

// base + path with exactly one '/' between them; an empty side gives the other one.
std::string joinUrl(std::string_view base, std::string_view path);

// "App-Name", "App-Version", "Device-Type", "Content-Type" ("application/json"), "System-Version",
// and "X-Device-Id" when the device id is not empty, in that order.
HttpHeaders apiHeaders(const ApiConfig& config);

// False for a failed response, and for a 2xx answer whose JSON object body has an integer "code"
// other than 0 and 200 (compared as a 64-bit integer, so no large value wraps to 0). True otherwise,
// also for an empty body, a body that is not JSON or not an object, and a floating-point "code".
bool isApiSuccess(const HttpResponse& response);

// The body's "message" text when the body is a JSON object holding one; else the response's error.
std::string apiErrorText(const HttpResponse& response);

// "Linux".
const char* defaultDeviceType();

} // namespace vexa
