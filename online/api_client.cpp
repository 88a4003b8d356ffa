#include "online/api_client.h"

#include <exception>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "formats/bounded_json.h"
#include "src/core/shared_helpers.h"

namespace vexa
{
namespace
{

// An answer's body as JSON, within the bounds every JSON document is read in.
tes::BoundedJson parseAnswer(std::string_view body)
{
    return tes::parseBoundedJson(body, {kMaxResponseBodyBytes, tes::kMaxJsonNesting});
}

// The process-wide client. It is a plain object rather than a heap singleton: shutdown joins the
// worker, so no thread can still use it while it is destroyed at exit.
ApiClient processClient;

} // namespace

ApiClient::~ApiClient()
{
    shutdown();
}

ApiClient& ApiClient::instance()
{
    return processClient;
}

void ApiClient::init(ApiConfig newConfig)
{
    try
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (isStarted)
            return;
        if (newConfig.baseUrl.empty())
            return; // no event service: no thread, no connection
        if (newConfig.deviceType.empty())
            newConfig.deviceType = defaultDeviceType();
        if (newConfig.systemVersion.empty())
            newConfig.systemVersion = getOsVersionString();
        if (newConfig.timeoutMs <= 0)
            newConfig.timeoutMs = kApiTimeoutMs;
        config = std::move(newConfig);
        stopping = false;
        cancel = std::make_shared<HttpCancel>();
        worker = std::thread(&ApiClient::workerLoop, this);
        // only a running worker makes the client accept events
        isStarted = true;
    }
    catch (const std::exception& error)
    {
        spdlog::debug("API init failed: {}", error.what());
    }
    catch (...)
    {
        spdlog::debug("API init failed: unknown exception");
    }
}

void ApiClient::enqueue(std::string path, std::string body)
{
    try
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!isStarted || stopping || !config.enabled)
                return;
            if (queue.size() >= kApiQueueCapacity)
            {
                // the new request is the one dropped; the queue keeps the older ones
                ++dropped;
                spdlog::debug("API request dropped: queue full (dropped={})", dropped);
                return;
            }
            queue.push_back(ApiRequest{std::move(path), std::move(body)});
        }
        wake.notify_one();
    }
    catch (const std::exception& error)
    {
        spdlog::debug("API enqueue failed: {}", error.what());
    }
    catch (...)
    {
        spdlog::debug("API enqueue failed: unknown exception");
    }
}

void ApiClient::shutdown()
{
    std::thread finishing;
    std::shared_ptr<HttpCancel> token;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!isStarted || stopping)
            return;
        stopping = true;
        queue.clear();
        finishing = std::move(worker);
        token = cancel;
    }
    wake.notify_all();
    // a request in flight ends at once instead of running into its time-out, so joining is quick
    if (token)
        token->cancel();
    if (finishing.joinable())
        finishing.join();

    const std::lock_guard<std::mutex> lock(mutex);
    queue.clear();
    isStarted = false;
    stopping = false;
    inFlight = false;
    cancel.reset();
}

bool ApiClient::started() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return isStarted;
}

uint32_t ApiClient::droppedCount() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return dropped;
}

void ApiClient::workerLoop()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;)
    {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping)
        {
            queue.clear();
            return;
        }

        // take the oldest request and a copy of the config; the network call runs without the lock
        const ApiRequest request = std::move(queue.front());
        queue.pop_front();
        const ApiConfig used = config;
        const std::shared_ptr<HttpCancel> token = cancel;
        inFlight = true;
        lock.unlock();

        HttpResponse response;
        if (used.enabled)
            response = sendApiRequest(used, request, token.get());

        lock.lock();
        inFlight = false;
        if (stopping || !used.enabled)
            continue; // the result is not examined; a failed request is never retried
        lock.unlock();
        if (!isApiSuccess(response))
            spdlog::debug("API request failed: path={} status={} error={}", request.path, response.status,
                          apiErrorText(response));
        lock.lock();
    }
}

HttpResponse sendApiRequest(const ApiConfig& config, const ApiRequest& request, HttpCancel* cancel)
{
    try
    {
        HttpOptions options;
        options.extraCaFile = config.extraCaFile;
        options.cancel = cancel;
        return httpPost(joinUrl(config.baseUrl, request.path), apiHeaders(config), request.body, config.timeoutMs,
                        options);
    }
    catch (const std::exception& error)
    {
        HttpResponse failed;
        failed.error = error.what();
        return failed;
    }
    catch (...)
    {
        HttpResponse failed;
        failed.error = "unknown transport exception";
        return failed;
    }
}

std::string joinUrl(std::string_view base, std::string_view path)
{
    if (base.empty())
        return std::string(path);
    if (path.empty())
        return std::string(base);
    const bool baseSlash = base.back() == '/';
    const bool pathSlash = path.front() == '/';
    if (baseSlash && pathSlash)
        return std::string(base) + std::string(path.substr(1));
    if (!baseSlash && !pathSlash)
        return std::string(base) + "/" + std::string(path);
    return std::string(base) + std::string(path);
}

HttpHeaders apiHeaders(const ApiConfig& config)
{
    HttpHeaders headers = {
        {"App-Name", config.appId},
        {"App-Version", config.appVersion},
        {"Device-Type", config.deviceType},
        {"Content-Type", "application/json"},
        {"System-Version", config.systemVersion},
    };
    if (!config.deviceId.empty())
        headers.emplace_back("X-Device-Id", config.deviceId);
    return headers;
}

bool isApiSuccess(const HttpResponse& response)
{
    if (!response.ok)
        return false;
    if (response.body.empty())
        return true;
    const tes::BoundedJson parsed = parseAnswer(response.body);
    if (!parsed.ok() || !parsed.value.is_object())
        return true;
    const auto code = parsed.value.find("code");
    if (code == parsed.value.end())
        return true;
    // compared at full width: a 32-bit cast would read 4294967296 as 0 and 4294967496 as 200
    if (code->is_number_unsigned())
    {
        const uint64_t value = code->get<uint64_t>();
        return value == 0 || value == 200;
    }
    if (code->is_number_integer())
    {
        const int64_t value = code->get<int64_t>();
        return value == 0 || value == 200;
    }
    return true; // a floating-point or non-numeric "code" is ignored
}

std::string apiErrorText(const HttpResponse& response)
{
    if (!response.body.empty())
    {
        const tes::BoundedJson parsed = parseAnswer(response.body);
        if (parsed.ok() && parsed.value.is_object())
        {
            const auto message = parsed.value.find("message");
            if (message != parsed.value.end() && message->is_string())
                return message->get<std::string>();
        }
    }
    return response.error;
}

const char* defaultDeviceType()
{
    return "Linux";
}

} // namespace vexa
