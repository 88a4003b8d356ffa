#include "online/http_transport.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "online/url_policy.h"

namespace vexa
{

// Keeps a transfer's multi handle on its cancel token's list while the transfer runs, so cancel()
// can wake it; the handle leaves the list before it is freed.
class HttpCancelRegistration
{
public:
    HttpCancelRegistration(HttpCancel* token, CURLM* multi) : token(token), multi(multi)
    {
        if (!token)
            return;
        const std::lock_guard<std::mutex> lock(token->mutex);
        cancelledAtStart = token->isCancelled;
        if (!cancelledAtStart)
            token->transfers.push_back(multi);
    }
    ~HttpCancelRegistration()
    {
        if (!token)
            return;
        const std::lock_guard<std::mutex> lock(token->mutex);
        std::erase(token->transfers, static_cast<void*>(multi));
    }
    HttpCancelRegistration(const HttpCancelRegistration&) = delete;
    HttpCancelRegistration& operator=(const HttpCancelRegistration&) = delete;

    bool cancelledAtStart = false;

private:
    HttpCancel* token;
    CURLM* multi;
};

void HttpCancel::cancel()
{
    const std::lock_guard<std::mutex> lock(mutex);
    isCancelled = true;
    for (void* multi : transfers)
        curl_multi_wakeup(static_cast<CURLM*>(multi)); // thread-safe by libcurl's contract
}

bool HttpCancel::cancelled() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return isCancelled;
}

namespace
{

// How long one wait for socket activity may last before the loop looks at the cancel token again;
// cancel() wakes the wait at once, so this only bounds a lost wake-up.
constexpr int kPollIntervalMs = 1000;

struct EasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

struct ListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct BodySink
{
    std::string body;
    bool tooLarge = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* user)
{
    BodySink& sink = *static_cast<BodySink*>(user);
    const size_t bytes = size * count; // libcurl passes size 1
    const size_t room = kMaxResponseBodyBytes - sink.body.size();
    if (bytes > room)
    {
        // keep what fits; a short count ends the transfer with CURLE_WRITE_ERROR
        sink.body.append(data, room);
        sink.tooLarge = true;
        return 0;
    }
    sink.body.append(data, bytes);
    return bytes;
}

// Adds the extra CA file to the trust store libcurl has already filled from the system's.
CURLcode addExtraCaFile(CURL*, void* sslContext, void* user)
{
    const std::string& path = *static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (store == nullptr || X509_STORE_load_file(store, path.c_str()) != 1)
    {
        ERR_clear_error();
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

// A header line libcurl sends as it is: nothing that could end the line or the header block early.
bool validHeader(const std::pair<std::string, std::string>& header)
{
    const auto unsafe = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    const std::string& name = header.first;
    if (name.empty() || std::ranges::any_of(name, [&](char c) { return unsafe(c) || c == ':' || c == ' '; }))
        return false;
    return std::ranges::none_of(header.second, unsafe);
}

bool hasHeader(const HttpHeaders& headers, std::string_view name)
{
    return std::ranges::any_of(
        headers,
        [&](const auto& header)
        {
            return std::ranges::equal(
                header.first, name, [](char a, char b)
                { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
        });
}

struct TransferOutcome
{
    CURLcode code = CURLE_OK;
    bool cancelled = false;
    std::string multiError; // a failure of the multi interface itself
};

// Runs the transfer on a multi handle of its own, so that a cancel can wake the wait at once.
TransferOutcome runTransfer(CURL* easy, HttpCancel* cancel)
{
    TransferOutcome outcome;
    CURLM* multi = curl_multi_init();
    if (multi == nullptr)
    {
        outcome.multiError = "curl_multi_init failed";
        return outcome;
    }
    curl_multi_add_handle(multi, easy);
    {
        HttpCancelRegistration registration(cancel, multi);
        outcome.cancelled = registration.cancelledAtStart;
        int running = 1;
        while (!outcome.cancelled)
        {
            CURLMcode status = curl_multi_perform(multi, &running);
            if (status == CURLM_OK && running != 0 && cancel != nullptr && cancel->cancelled())
                outcome.cancelled = true;
            else if (status == CURLM_OK && running != 0)
                status = curl_multi_poll(multi, nullptr, 0, kPollIntervalMs, nullptr);
            if (status != CURLM_OK)
            {
                outcome.multiError = fmt::format("curl multi failed ({})", curl_multi_strerror(status));
                break;
            }
            if (running == 0)
                break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE)
                outcome.code = message->data.result;
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return outcome;
}

} // namespace

bool initHttpTransport()
{
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void shutdownHttpTransport()
{
    curl_global_cleanup();
}

HttpResponse httpRequest(HttpMethod method, const std::string& url, const HttpHeaders& headers, const std::string& body,
                         int32_t timeoutMs, const HttpOptions& options)
{
    HttpResponse response;
    if (url.empty())
    {
        response.error = "invalid url";
        return response;
    }
    UrlCheck target = checkRequestUrl(url);
    if (!target.error.empty())
    {
        response.error = std::move(target.error);
        return response;
    }
    if (!std::ranges::all_of(headers, validHeader))
    {
        response.error = "invalid header (a name is empty or a line holds CR, LF or NUL)";
        return response;
    }

    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
    {
        response.error = "curl_easy_init failed";
        return response;
    }
    CURL* handle = easy.get();
    char errorText[CURL_ERROR_SIZE] = {};
    BodySink sink;
    const long totalMs = timeoutMs > 0 ? timeoutMs : kDefaultHttpTimeoutMs;
    const long connectMs = options.connectTimeoutMs > 0 ? options.connectTimeoutMs : totalMs;

    // request line and limits
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, totalMs);
    // a cancelled or timed-out name lookup is abandoned instead of waited for
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kHttpUserAgent);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    // TLS: the system's store, and the extra CA file on top of it
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.extraCaFile.empty())
    {
        // the store is changed per connection, so it must not come from libcurl's shared cache
        curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, addExtraCaFile);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &options.extraCaFile);
    }
    // a proxy taken from the environment must not carry loopback traffic elsewhere
    if (target.loopback)
        curl_easy_setopt(handle, CURLOPT_PROXY, "");

    // headers in list order; no "Expect: 100-continue" pause and no form content type of libcurl's own
    curl_slist* rawList = nullptr;
    for (const auto& [name, value] : headers)
    {
        // "Name;" is libcurl's way to send a header with an empty value
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        rawList = curl_slist_append(rawList, line.c_str());
    }
    rawList = curl_slist_append(rawList, "Expect:");
    if (method == HttpMethod::Post && !hasHeader(headers, "Content-Type"))
        rawList = curl_slist_append(rawList, "Content-Type:");
    const std::unique_ptr<curl_slist, ListDeleter> headerList(rawList);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());

    if (method == HttpMethod::Post)
    {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    else
    {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }

    const TransferOutcome outcome = runTransfer(handle, options.cancel);
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0 && status < 1000)
        response.status = static_cast<int32_t>(status);
    response.body = std::move(sink.body);

    if (outcome.cancelled)
        response.error = "request cancelled";
    else if (!outcome.multiError.empty())
        response.error = outcome.multiError;
    else if (sink.tooLarge)
        response.error = fmt::format("response body exceeds {} bytes", kMaxResponseBodyBytes);
    else if (outcome.code != CURLE_OK)
        response.error = fmt::format("curl request failed (curl={}: {})", static_cast<int>(outcome.code),
                                     errorText[0] != '\0' ? errorText : curl_easy_strerror(outcome.code));
    else if (response.status >= 200 && response.status <= 299)
        response.ok = true;
    else
        response.error = "http error";
    return response;
}

HttpResponse httpGet(const std::string& url, const HttpHeaders& headers, int32_t timeoutMs, const HttpOptions& options)
{
    return httpRequest(HttpMethod::Get, url, headers, std::string(), timeoutMs, options);
}

HttpResponse httpPost(const std::string& url, const HttpHeaders& headers, const std::string& body, int32_t timeoutMs,
                      const HttpOptions& options)
{
    return httpRequest(HttpMethod::Post, url, headers, body, timeoutMs, options);
}

} // namespace vexa
