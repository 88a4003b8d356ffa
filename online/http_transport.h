#pragma once

// The one HTTP client of the program, over libcurl. Every call is synchronous and self-contained: its
// own easy handle, no connection reuse, no retry, no redirects followed (a 3xx answer is a failure, so
// a bearer token never travels to another host). Only http and https are spoken, TLS is verified
// against the system's trust store (plus an optional extra CA file), and plain http is refused for
// anything but a loopback host. Calls run on worker threads, never on the main thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa
{

// The largest response body kept; every answer the program reads is far smaller.
inline constexpr size_t kMaxResponseBodyBytes = 64 * 1024;
// Used for a time-out of 0 or less: libcurl would read 0 as "wait forever".
inline constexpr int32_t kDefaultHttpTimeoutMs = 5000;
inline constexpr const char* kHttpUserAgent = "Pellix Viewer API/1.0";

// Request headers, sent in list order after the client's own (Host, User-Agent, Accept).
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse
{
    bool ok = false;    // a complete response arrived with a status from 200 to 299
    int32_t status = 0; // HTTP status, 0 when none was read
    std::string body;   // the body's bytes as received, at most kMaxResponseBodyBytes
    std::string error;  // empty on success; the transport's error, or "http error" for a non-2xx status
};

enum class HttpMethod
{
    Get,
    Post,
};

// Ends running and future transfers made under it at once, from any thread. One token may serve
// several transfers at the same time; it stays cancelled.
class HttpCancel
{
public:
    void cancel();
    bool cancelled() const;

private:
    friend class HttpCancelRegistration;
    mutable std::mutex mutex;
    bool isCancelled = false;
    std::vector<void*> transfers; // libcurl multi handles running under this token, woken by cancel()
};

struct HttpOptions
{
    // PEM certificates trusted in addition to the system's store (for test servers); empty: none.
    std::string extraCaFile;
    // Cancels the request when set; must outlive the call.
    HttpCancel* cancel = nullptr;
    // The connect phase's own limit (name lookup, TCP and TLS handshake); 0 or less: the request's.
    int32_t connectTimeoutMs = 0;
};

// A replacement transport (url, headers, body, time-out in ms) for callers that take one.
using HttpSender = std::function<HttpResponse(const std::string& url, const HttpHeaders& headers,
                                              const std::string& body, int32_t timeoutMs)>;

// Initialises libcurl for the process; call once at program start before any thread exists. False
// when libcurl cannot be initialised (every request then fails).
bool initHttpTransport();
// Releases what initHttpTransport set up; call after every request has ended.
void shutdownHttpTransport();

// Sends one request and reads the whole response. `timeoutMs` bounds the connect phase and the whole
// exchange (so a server that drips bytes cannot hold the thread). Never throws on network problems:
// every failure is in the result, with `ok` false and `status` 0 unless a status was read.
HttpResponse httpRequest(HttpMethod method, const std::string& url, const HttpHeaders& headers, const std::string& body,
                         int32_t timeoutMs, const HttpOptions& options = {});

// httpRequest with GET and no body.
HttpResponse httpGet(const std::string& url, const HttpHeaders& headers, int32_t timeoutMs,
                     const HttpOptions& options = {});

// httpRequest with POST.
HttpResponse httpPost(const std::string& url, const HttpHeaders& headers, const std::string& body, int32_t timeoutMs,
                      const HttpOptions& options = {});

} // namespace vexa
